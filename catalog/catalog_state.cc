/*
 * Holds the one CatalogState the cataloging code shares, created at the first call of state(), and
 * gives colours their text and foreground.
 */
#include "catalog/catalog_state.h"

#include "box/card_data.h"
#include "console/screen.h"

namespace catalog {

CatalogState& state() {
  static CatalogState s;
  return s;
}

std::string box_path() { return state().box_drive + ":" + state().box_name; }

std::string_view colour_text(int colour) {
  return colour == 9 ? "No change" : box::padded_colour_name(colour);
}

int colour_screen(int colour) { return console::card_colour_screen(colour); }

}  // namespace catalog
