// Building one card from a merge record: the constants, the values of the
// items whose names match the template's areas, and the title line rebuilt
// around a normalised date.
#pragma once

#include <cstddef>
#include <string_view>

#include "box/card_data.h"
#include "box/template_file.h"
#include "merge/merge_reader.h"

namespace merge {

// The columns of an area that lie on the card: from its start column for its
// length, never past column 49; 0 for an area off the card (line above 23,
// column above 49).
std::size_t area_room(const box::TemplateArea& area);

// Writes text into the area's line from its start column: at most the area's
// room of its characters, then blanks up to the end of the room.
void put_in_area(box::CardImage& card, const box::TemplateArea& area, std::string_view text);

// Copies a constant into the constant page at the area's line from its
// start column, stopping at the end of the text or at column 49. Bytes no
// transfer record can carry (LF, CR, SUB) become blanks.
void put_constant(box::CardImage& page, const box::TemplateArea& area, std::string_view text);

// True when the text holds a character other than a blank.
bool has_non_blank(std::string_view text);

// The title line rebuilt: the subject (from a first non-blank column below
// 16, at most 35 characters up to two blanks in a row) in columns 0-34, then
// the next text of at most 14 characters as a date, normalised, its display
// form in columns 38-48; blanks where there is no valid date.
void rebuild_title_line(box::CardLine& line);

// The card of one merge record: the constant page, each area filled from the
// last matching item with a non-blank value, the title line rebuilt.
box::CardImage build_card(const box::Template& t, const box::CardImage& constants, const MergePage& items,
                          std::uint16_t colour);

}  // namespace merge
