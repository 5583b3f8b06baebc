/*
 * Turns the items of one merge record into a finished card. build_card starts from a copy of the
 * constant page, lays matching values over it through put_in_area, and then has the title line put
 * in its fixed columns. area_room does the clipping for values, so template areas that reach off
 * the card cannot write outside its lines.
 */
#include "merge/card_building.h"

#include <algorithm>
#include <string>

#include "box/date.h"
#include "transfer/transfer_format.h"

namespace merge {

namespace {

constexpr std::size_t kLastSubjectColumn = 15;  // a first text from column 16 on is a date alone
constexpr std::size_t kDateTextLength = 15;
constexpr std::size_t kDateKept = 14;

// True at a blank followed by another blank.
bool two_blanks(const box::CardLine& line, std::size_t at) {
  return line[at] == ' ' && at + 1 < line.size() && line[at + 1] == ' ';
}

}  // namespace

std::size_t area_room(const box::TemplateArea& area) {
  if (area.line >= box::kCardLines || area.column >= box::kLineWidth) return 0;
  // With lines of 50 columns, an area at column 45 with length 10 has room for 5 characters. The
  // check above keeps the subtraction from wrapping below zero.
  return std::min<std::size_t>(area.length, box::kLineWidth - area.column);
}

void put_in_area(box::CardImage& card, const box::TemplateArea& area, std::string_view text) {
  const std::size_t room = area_room(area);
  if (room == 0) return;
  char* at = card.lines[area.line].data() + area.column;
  const std::size_t n = std::min(room, text.size());
  std::copy_n(text.begin(), n, at);
  std::fill(at + n, at + room, ' ');
}

// Unlike put_in_area, this neither pads with blanks nor looks at the area's length; the caller has
// to limit the text.
void put_constant(box::CardImage& page, const box::TemplateArea& area, std::string_view text) {
  if (area.line >= box::kCardLines || area.column >= box::kLineWidth) return;
  char* at = page.lines[area.line].data() + area.column;
  const std::size_t n = std::min<std::size_t>(text.size(), box::kLineWidth - area.column);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    at[i] = transfer::is_reserved_byte(b) ? ' ' : text[i];
  }
}

bool has_non_blank(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c != ' '; });
}

void rebuild_title_line(box::CardLine& line) {
  const std::size_t width = line.size();
  std::size_t p = 0;
  while (p < width && line[p] == ' ') ++p;
  std::string subject;
  // Text starting at column 16 or later leaves the subject empty and is read as the date below.
  if (p <= kLastSubjectColumn) {
    while (p < width && subject.size() < box::kTitleSubjectWidth && !two_blanks(line, p)) subject += line[p++];
    while (p < width && line[p] != ' ') ++p;  // the rest of a word cut at 35
  }
  while (p < width && line[p] == ' ') ++p;
  std::string date;
  while (p < width && date.size() < kDateTextLength && !two_blanks(line, p)) date += line[p++];
  while (!date.empty() && date.back() == ' ') date.pop_back();
  if (date.size() > kDateKept) date.resize(kDateKept);

  box::NormalisedDate normalised{};
  const bool valid = box::normalise_date(date, normalised) == 0;
  // Subject and date are copies by now, so the line can be blanked. Anything not put back, such as
  // an invalid date, is lost.
  line.fill(' ');
  std::copy(subject.begin(), subject.end(), line.begin());
  if (valid)
    std::copy_n(normalised.begin() + box::kDisplayFormOffset, box::kDisplayFormLength, line.begin() + box::kTitleDateColumn);
}

box::CardImage build_card(const box::Template& t, const box::CardImage& constants, const MergePage& items,
                          std::uint16_t colour) {
  box::CardImage card = constants;
  card.colour = colour;
  for (const box::TemplateArea& area : t.areas) {
    for (int i = 0; i < items.count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const std::string_view value = items.values[at].view();
      // A later match overwrites an earlier one, and the padding removes the rest of a longer
      // constant. A blank value is skipped, so the constant shows through.
      if (items.names[at].view() == area.name && has_non_blank(value)) put_in_area(card, area, value);
    }
  }
  // Must follow the loop, since the subject and date are read from what the areas put on this
  // line.
  rebuild_title_line(card.lines[box::kTitleLine]);
  return card;
}

}  // namespace merge
