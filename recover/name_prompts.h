// The two name entries: the box to recover and the transfer file to write.
// Each ends the program itself on ESC, F10 and every error.
#pragma once

namespace recover {

// Asks for the box name and opens its card file.
void ask_box_name();
// Asks for the transfer file name and creates the file (after the replace
// question when it exists).
void ask_transfer_name();

}  // namespace recover
