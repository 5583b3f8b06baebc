#include "catalog/build_card.h"

#include <algorithm>
#include <array>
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
// End columns are exclusive and count from the area's own column: with end 5, the count 123 fills
// columns 2 to 4 of the area.
constexpr int kPagesEnd = 5;
constexpr int kKeyCountEnd = 9;

// Writes text into the card from (line, column) on, never past column 49 and
// only on the card's lines.
void place(box::CardImage& card, int line, int column, std::string_view text) {
  // A negative column drops the whole text instead of clipping its left part; cast to an unsigned
  // type it would become a huge index.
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

// The summary block with every byte cleaned: the text fields as a card takes
// them, read in place (a card is built with no text copied to the heap).
penscript::SummaryBlock cleaned_block(const penscript::SummaryBlock& block) {
  penscript::SummaryBlock out;
  for (std::size_t i = 0; i < block.size(); ++i) out[i] = penscript::clean_byte(block[i]);
  return out;
}

std::string_view field(const penscript::SummaryBlock& cleaned, std::size_t offset, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(cleaned.data()) + offset, size);
}

// The display form of a date field, or blanks when it is not a date.
void place_display_form(box::CardImage& card, int line, int column, const penscript::SummaryBlock& cleaned,
                        std::size_t offset) {
  constexpr std::string_view kBlanks = "           ";
  static_assert(kBlanks.size() == box::kDisplayFormLength);
  box::NormalisedDate date{};
  if (box::normalise_date(field(cleaned, offset, penscript::kDateSize), date) != 0) {
    place(card, line, column, kBlanks);
  } else {
    place(card, line, column, std::string_view(date.data() + box::kDisplayFormOffset, box::kDisplayFormLength));
  }
}

// A count right-aligned so that its last digit stands just before column end.
void place_count(box::CardImage& card, const CatalogArea& area, int end, std::uint16_t count) {
  std::array<char, 5> digits{};
  std::size_t n = digits.size();
  do {
    digits[--n] = static_cast<char>('0' + count % 10);
    count = static_cast<std::uint16_t>(count / 10);
  } while (count != 0);
  const std::string_view text(digits.data() + n, digits.size() - n);
  place_area(card, area, end - static_cast<int>(text.size()), text);
}

// Fills the comment lines in order; text left over after the sixth is dropped.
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
      // This start value means that no blank was found; the text is then cut at the width and no
      // character is lost. The search includes the index just past the last column, so a word
      // ending exactly at the edge stays whole: on a 50-column line, a blank at index 50 gives 50
      // characters and the rest starts at 51.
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

// The comment's lines joined by one blank, every run of blanks one blank.
constexpr std::size_t kJoinedMax = penscript::kCommentLines * (penscript::kCommentLineSize + 1);
using JoinedComment = std::array<char, kJoinedMax>;

std::string_view join_comment(const penscript::SummaryBlock& cleaned, JoinedComment& out) {
  std::size_t n = 0;
  bool blank_before = false;  // the last character taken was a blank (or was left out as one)
  const auto put = [&](char c) {
    const bool blank = c == ' ';
    out[n] = c;
    n += blank && blank_before ? 0 : 1;
    blank_before = blank;
  };
  constexpr std::string_view kEightBlanks = "        ";
  for (std::size_t i = 0; i < penscript::kCommentLines; ++i) {
    if (i != 0) put(' ');
    std::string_view line = field(cleaned, penscript::kCommentOffset + i * penscript::kCommentLineSize,
                                  penscript::kCommentLineSize);
    while (!line.empty()) {
      // Blanks after a blank are left out: eight at a time where they run on.
      if (blank_before && line.substr(0, kEightBlanks.size()) == kEightBlanks) {
        line.remove_prefix(kEightBlanks.size());
        continue;
      }
      put(line.front());
      line.remove_prefix(1);
    }
  }
  return std::string_view(out.data(), n);
}

box::CardLine keyword_line_of(const penscript::SummaryBlock& cleaned) {
  std::array<char, kKeywordText> text{};
  std::size_t n = 0;
  const auto put = [&](char c) {
    if (n < text.size()) text[n++] = c;
  };
  for (std::size_t i = 0; i < penscript::kKeywordFields; ++i) {
    put(' ');
    for (char c : field(cleaned, penscript::kKeywordsOffset + i * penscript::kKeywordSize, penscript::kKeywordSize))
      put(c);
  }
  // The keyword rule over the 60 characters, then over the line they give.
  box::CardLine line;
  line.fill(' ');
  std::size_t column = 0;
  bool cut = false;
  for (const std::string& word : box::keyword_words(std::string_view(text.data(), n))) {
    if (column != 0) ++column;  // the blank between words
    cut = column + word.size() > line.size();
    for (std::size_t i = 0; i < word.size() && column < line.size(); ++i) line[column++] = word[i];
    if (cut) break;
  }
  // Words the rule made, laid out whole, are what the rule makes of them again.
  if (cut) box::normalise_keyword_line(line);
  return line;
}

}  // namespace

std::string joined_comment(const penscript::SummaryBlock& block) {
  JoinedComment joined;
  return std::string(join_comment(cleaned_block(block), joined));
}

box::CardLine keyword_line(const penscript::SummaryBlock& block) { return keyword_line_of(cleaned_block(block)); }

box::CardImage build_card(const penscript::SummaryBlock& summary, std::string_view disk_name,
                          const CatalogAreas& areas) {
  // The texts from the cleaned block, the counts from the block as it is.
  penscript::SummaryBlock block = cleaned_block(summary);
  box::CardImage card;
  place(card, box::kTitleLine, 0, penscript::stored_name(block));
  JoinedComment joined;
  reflow_comment(card, join_comment(block, joined));
  card.lines[box::kKeywordLine] = keyword_line_of(block);
  auto person = [&](AreaIndex area, std::size_t offset) {
    place_area(card, areas[area], 0, field(block, offset, penscript::kPersonSize));
  };
  person(kAuthorArea, penscript::kAuthorOffset);
  person(kAddresseeArea, penscript::kAddresseeOffset);
  person(kOperatorArea, penscript::kOperatorOffset);
  const std::string_view created = field(block, penscript::kCreationDateOffset, penscript::kDateSize);
  const CatalogArea& creation = areas[kCreationDateArea];
  const std::array<char, penscript::kDateSize> ymd = {created[6], created[7], '/',        created[0],
                                                      created[1], created[2], created[3], created[4]};
  place_area(card, creation, kYmdOffset, std::string_view(ymd.data(), ymd.size()));
  place_display_form(card, creation.line, creation.column + kCreationDisplayOffset, block,
                     penscript::kCreationDateOffset);
  place_display_form(card, box::kTitleLine, static_cast<int>(box::kTitleDateColumn), block, penscript::kChangeDateOffset);
  place_area(card, areas[kDiskTitleArea], 0,
             disk_name.substr(0, static_cast<std::size_t>(kAreaNames[kDiskTitleArea].width)));
  place_count(card, areas[kPagesArea], kPagesEnd, penscript::summary_number(summary, penscript::kPagesOffset));
  place_count(card, areas[kKeyLastArea], kKeyCountEnd, penscript::summary_number(summary, penscript::kKeyLastOffset));
  place_count(card, areas[kKeyTotalArea], kKeyCountEnd, penscript::summary_number(summary, penscript::kKeyTotalOffset));
  for (auto& line : card.lines) {
    for (char& c : line) c = static_cast<char>(penscript::clean_byte(static_cast<std::uint8_t>(c)));
  }
  // The box stores the keyword line normalised; an area placed on it must not
  // make the stored card differ from the built one. (A line the rule made
  // stays as it is under the rule: its words fit, sorted and each once.)
  if (std::any_of(areas.begin(), areas.end(), [](const CatalogArea& a) { return a.line == box::kKeywordLine; }))
    box::normalise_keyword_line(card.lines[box::kKeywordLine]);
  return card;
}

// Only the first template with the name counts: if it lacks an area, no other is tried. On false,
// `index` and some of the areas may already have been set, so they mean nothing to the caller.
bool find_cataloging_template(box::TemplateList& list, std::size_t& index, CatalogAreas& areas) {
  bool found = false;
  for (std::size_t i = 0; i < list.size() && !found; ++i) {
    list[i].name = trimmed_capitals(list[i].name);
    if (list[i].name == kCatalogingTemplate) {
      index = i;
      found = true;
    }
  }
  // `found` is cleared for each area, so the loop stops at the first one missing and that result
  // is returned.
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
