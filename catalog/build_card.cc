#include "catalog/build_card.h"

#include <algorithm>
#include <vector>

#include "box/card_keys.h"
#include "box/date.h"
#include "catalog/catalog_lists.h"

namespace catalog {

namespace {

constexpr std::string_view kCatalogingTemplate = "DOCUMENT CATALOGING";
constexpr int kYmdOffset = 0;
constexpr int kCreationDisplayOffset = 10;
constexpr std::size_t kKeywordText = 60;
constexpr int kPagesEnd = 5;
constexpr int kKeyCountEnd = 9;

// Writes text into the card from (line, column) on, never past column 49 and
// only on the card's lines.
void place(box::CardImage& card, int line, int column, std::string_view text) {
  if (line < 0 || line >= box::kCardLines || column < 0) return;
  auto& row = card.lines[static_cast<std::size_t>(line)];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(column) + i;
    if (at >= row.size()) return;
    row[at] = text[i];
  }
}

void place_area(box::CardImage& card, const CatalogArea& area, int offset, std::string_view text) {
  place(card, area.line, area.column + offset, text);
}

// The display form of a date field, or blanks when it is not a date.
std::string display_form(const penscript::SummaryBlock& block, std::size_t offset) {
  const std::string text = penscript::summary_text(block, offset, penscript::kDateSize);
  box::NormalisedDate date{};
  if (box::normalise_date(text, date) != 0) return std::string(box::kDisplayFormLength, ' ');
  return std::string(date.data() + box::kDisplayFormOffset, box::kDisplayFormLength);
}

// A count right-aligned so that its last digit stands just before column end.
void place_count(box::CardImage& card, const CatalogArea& area, int end, std::uint16_t count) {
  const std::string digits = std::to_string(count);
  place_area(card, area, end - static_cast<int>(digits.size()), digits);
}

void reflow_comment(box::CardImage& card, std::string_view text) {
  constexpr std::size_t kWidth = box::kLineWidth;
  for (int line : kCommentCardLines) {
    if (text.empty()) return;
    std::string_view taken;
    if (text.size() <= kWidth) {
      // The end of the text breaks like a blank.
      taken = text;
      text = {};
    } else {
      std::size_t at = kWidth + 1;
      for (std::size_t i = kWidth + 1; i-- > 0;) {
        if (text[i] == ' ') {
          at = i;
          break;
        }
      }
      if (at > kWidth) {
        taken = text.substr(0, kWidth);
        text.remove_prefix(kWidth);
      } else {
        taken = text.substr(0, at);
        text.remove_prefix(at + 1);
      }
    }
    place(card, line, 0, taken);
  }
}

}  // namespace

std::string joined_comment(const penscript::SummaryBlock& block) {
  std::string joined;
  for (std::size_t i = 0; i < penscript::kCommentLines; ++i) {
    if (i != 0) joined.push_back(' ');
    joined += penscript::summary_text(block, penscript::kCommentOffset + i * penscript::kCommentLineSize,
                                      penscript::kCommentLineSize);
  }
  std::string collapsed;
  collapsed.reserve(joined.size());
  for (char c : joined) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(c);
  }
  return collapsed;
}

box::CardLine keyword_line(const penscript::SummaryBlock& block) {
  std::string text;
  for (std::size_t i = 0; i < penscript::kKeywordFields; ++i) {
    text.push_back(' ');
    text += penscript::summary_text(block, penscript::kKeywordsOffset + i * penscript::kKeywordSize,
                                    penscript::kKeywordSize);
  }
  text.resize(kKeywordText);
  // The keyword rule over the 60 characters, then over the line they give.
  const std::vector<std::string> words = box::keyword_words(text);
  std::string normalised;
  for (const std::string& w : words) {
    if (!normalised.empty()) normalised.push_back(' ');
    normalised += w;
  }
  box::CardLine line;
  line.fill(' ');
  std::copy_n(normalised.begin(), std::min(normalised.size(), line.size()), line.begin());
  box::normalise_keyword_line(line);
  return line;
}

box::CardImage build_card(const penscript::SummaryBlock& summary, std::string_view disk_name,
                          const CatalogAreas& areas) {
  penscript::SummaryBlock block = summary;
  box::CardImage card;
  place(card, box::kTitleLine, 0, penscript::stored_name(block));
  reflow_comment(card, joined_comment(block));
  card.lines[box::kKeywordLine] = keyword_line(block);
  auto person = [&](AreaIndex area, std::size_t offset) {
    place_area(card, areas[area], 0, penscript::summary_text(block, offset, penscript::kPersonSize));
  };
  person(kAuthorArea, penscript::kAuthorOffset);
  person(kAddresseeArea, penscript::kAddresseeOffset);
  person(kOperatorArea, penscript::kOperatorOffset);
  place_area(card, areas[kCreationDateArea], kYmdOffset, penscript::creation_date_ymd(block));
  place_area(card, areas[kCreationDateArea], kCreationDisplayOffset,
             display_form(block, penscript::kCreationDateOffset));
  place(card, box::kTitleLine, static_cast<int>(box::kTitleDateColumn), display_form(block, penscript::kChangeDateOffset));
  place_area(card, areas[kDiskTitleArea], 0,
             disk_name.substr(0, static_cast<std::size_t>(kAreaNames[kDiskTitleArea].width)));
  place_count(card, areas[kPagesArea], kPagesEnd, penscript::summary_number(block, penscript::kPagesOffset));
  place_count(card, areas[kKeyLastArea], kKeyCountEnd, penscript::summary_number(block, penscript::kKeyLastOffset));
  place_count(card, areas[kKeyTotalArea], kKeyCountEnd, penscript::summary_number(block, penscript::kKeyTotalOffset));
  for (auto& line : card.lines) {
    for (char& c : line) c = static_cast<char>(penscript::clean_byte(static_cast<std::uint8_t>(c)));
  }
  // The box stores the keyword line normalised; an area placed on it must not
  // make the stored card differ from the built one.
  box::normalise_keyword_line(card.lines[box::kKeywordLine]);
  return card;
}

bool find_cataloging_template(box::TemplateList& list, std::size_t& index, CatalogAreas& areas) {
  bool found = false;
  for (std::size_t i = 0; i < list.size() && !found; ++i) {
    list[i].name = trimmed_capitals(list[i].name);
    if (list[i].name == kCatalogingTemplate) {
      index = i;
      found = true;
    }
  }
  for (std::size_t a = 0; found && a < kAreaNames.size(); ++a) {
    found = false;
    for (box::TemplateArea& area : list[index].areas) {
      area.name = trimmed_capitals(area.name);
      if (area.name != kAreaNames[a].name) continue;
      areas[a] = {area.line, area.column, area.length};
      found = true;
      break;
    }
  }
  return found;
}

bool same_built_lines(const box::CardImage& a, const box::CardImage& b) {
  return std::equal(a.lines.begin(), a.lines.begin() + kBuiltLines, b.lines.begin());
}

}  // namespace catalog
