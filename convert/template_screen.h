// The template copy's screen: the card picture with its labels, the status
// lines at the top left and the messages at the bottom.
#pragma once

#include <string_view>

#include "box/template_file.h"

namespace convert {

// The picture of the card front, its labels and the title.
void draw_card_picture();
// The inside of the picture blank again.
void clear_card_picture();
// The template's areas on lines 0-11 as black-on-white fields with their
// names (the back of the card is outside the picture).
void draw_areas(const box::Template& t);

// Clears the status lines (row 1, and row 2 up to column 30).
void clear_status();
// `text` on row 1 (red on grey) or in the given colours, "Press any key" on row 2, a wait.
void status_notice(std::string_view text, int fg = 4);

// The error sound, rows 23 and 24 cleared, the text in red on grey at row 23,
// column 13 and "Press any key to continue" below it, a wait.
void bottom_error(std::string_view text);

// Polls the keyboard up to count * 5000 times: the first key, or 0.
int pause_for(int count);
// "Room for N more" / "templates in target file" and a short pause.
void room_warning(int copied);

}  // namespace convert
