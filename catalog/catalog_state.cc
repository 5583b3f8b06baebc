/*
 * Keeps the one CatalogState that the cataloging steps share, built at the first call of state(),
 * and looks up colours by number. A colour outside 1 to 9 falls back to row 0, a blank in colour
 * 7, so no lookup leaves the table.
 */
#include "catalog/catalog_state.h"

#include <array>

namespace catalog {

namespace {

struct ColourShown {
  std::string_view text;
  int fg;
};
constexpr std::array<ColourShown, 10> kColours = {{
    {" ", 7},
    {" BLUE ", 3},
    {" BROWN ", 6},
    {" GREEN ", 2},
    {" PINK ", 13},
    {" PURPLE ", 5},
    {" RED ", 4},
    {" WHITE ", 15},
    {" YELLOW ", 14},
    {"No change", 7},
}};

}  // namespace

CatalogState& state() {
  static CatalogState s;
  return s;
}

std::string box_path() { return state().box_drive + ":" + state().box_name; }

std::string_view colour_text(int colour) {
  return colour >= 1 && colour <= 9 ? kColours[static_cast<std::size_t>(colour)].text : kColours[0].text;
}

int colour_screen(int colour) {
  return colour >= 1 && colour <= 9 ? kColours[static_cast<std::size_t>(colour)].fg : kColours[0].fg;
}

}  // namespace catalog
