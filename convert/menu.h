// The conversion utilities' menu.
#pragma once

namespace convert {

// Menu choices.
inline constexpr int kToText = 1;
inline constexpr int kToTransfer = 2;
inline constexpr int kTemplateCopy = 3;
inline constexpr int kLeave = 10;

// Draws the menu and waits for F1, F2, F3 or ESC / Alt-F10 (any other key
// sounds the error sound).
int show_menu();

}  // namespace convert
