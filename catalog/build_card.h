// The cataloging card of a document, built from its summary block:
//
//   line 0, columns 0-7     the document's stored name
//   line 0, columns 38-48   the change date's display form
//   AUTHOR, ADDRESSEE,      20 characters each from the summary
//   OPERATOR
//   DISK-TITLE              the disk name
//   CREATION DATE           +0..+7 year/month/day, +10..+20 the display form
//   PAGES, KEY LAST,        the count right-aligned, ending before +5 / +9
//   KEY TOTAL
//   line 11                 the keywords, in the form the box stores them
//   lines 6-9, 12, 13       the comment, reflowed at blanks
// The areas' lines and columns come from the box's cataloging template; the
// CHANGE DATE area must exist but is not filled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "box/card_data.h"
#include "box/template_file.h"
#include "penscript/summary.h"

namespace catalog {

// The nine areas of the cataloging template, in the order they are looked up.
enum AreaIndex : std::uint8_t {
  kAuthorArea,
  kAddresseeArea,
  kOperatorArea,
  kDiskTitleArea,
  kCreationDateArea,
  kChangeDateArea,
  kPagesArea,
  kKeyLastArea,
  kKeyTotalArea,
  kCatalogAreaCount,
};

// Each area's template name and the width the card gets there (not the
// template's length).
struct AreaName {
  std::string_view name;
  int width;
};
inline constexpr std::array<AreaName, kCatalogAreaCount> kAreaNames = {{
    {"AUTHOR", 20},
    {"ADDRESSEE", 20},
    {"OPERATOR", 20},
    {"DISK-TITLE", 20},
    {"CREATION DATE", 8},
    {"CHANGE DATE", 8},
    {"PAGES", 5},
    {"KEY LAST", 9},
    {"KEY TOTAL", 9},
}};

// Where an area lies on the card, from the template.
struct CatalogArea {
  int line = 0;
  int column = 0;
  int length = 0;  // the template's length (the DISK-TITLE area is read over it)
  friend bool operator==(const CatalogArea&, const CatalogArea&) = default;
};
using CatalogAreas = std::array<CatalogArea, kCatalogAreaCount>;

// Finds the "DOCUMENT CATALOGING" template in the list and the nine areas in
// it (the first of each name), comparing names trimmed and in capitals; the
// names in the list are left that way. False when the template or an area is
// missing.
bool find_cataloging_template(box::TemplateList& list, std::size_t& index, CatalogAreas& areas);

// The comment lines of the card, in the order the reflowed text fills them.
inline constexpr std::array<int, 6> kCommentCardLines = {6, 7, 8, 9, 12, 13};
// Lines 0-13 are what a document gives its card; lines 14-23 are the user's.
inline constexpr int kBuiltLines = 14;

// The card of a summary block. The block is not changed.
box::CardImage build_card(const penscript::SummaryBlock& block, std::string_view disk_name,
                          const CatalogAreas& areas);

// The comment text as the card lays it out: the four lines joined by one
// blank, every run of blanks made one blank.
std::string joined_comment(const penscript::SummaryBlock& block);
// The keyword line: a blank and the three keyword fields each after a blank,
// the first 60 characters normalised as keywords, cut to 50, and normalised
// again as the box stores the keyword line (so a word cut at column 50 does
// not make the stored card differ from the built one).
box::CardLine keyword_line(const penscript::SummaryBlock& block);

// True when lines 0-13 of the two cards are equal.
bool same_built_lines(const box::CardImage& a, const box::CardImage& b);

}  // namespace catalog
