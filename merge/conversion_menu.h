// The conversion menu: the card preview with the template's areas, the card
// colour, and the keys that choose them; the items of the first merge record
// stand in the "MERGE ITEMS" column.
#pragma once

#include <cstdint>
#include <string_view>

#include "box/template_file.h"

namespace merge {

// Returns at F10 with the template and colour chosen. Ends the program when
// the merge data file has no record, when no template with areas is found,
// and when the user cancels.
void run_conversion_menu();

// The card colour's name text (" BLUE " ...) and its foreground on black.
std::string_view colour_text(std::uint16_t colour);
int colour_screen(std::uint16_t colour);

// Marks an area in the preview (black on white, characters kept) and writes
// its name there; areas off the front of the card are not shown.
void mark_area(const box::TemplateArea& area);

// The preview position of card line l, column c: row l + 4, column c + 2.
inline constexpr int kPreviewRowOffset = 4;
inline constexpr int kPreviewColOffset = 2;

}  // namespace merge
