// The start screen and the main menu with its two colour settings.
#pragma once

namespace catalog {

// The start screen; ESC or Alt-F10 ends the program.
void show_start_screen();

// The main menu. F3 and F4 show the listings and come back; F5 and F6 step
// the colours. Returns the run mode chosen with F1 (1) or F2 (2); ESC and
// Alt-F10 end the program.
int main_menu();

// The menu's background (also under the listings): cursor hidden, screen
// cleared, four frames.
void draw_menu_background();

}  // namespace catalog
