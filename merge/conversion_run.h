// The conversion run: one card per merge record into the output transfer
// file, then the end screen; a failed write ends with the write-error screen.
#pragma once

namespace merge {

// Writes the signature and the cards; ESC or Alt-F10 between cards stops the
// run. The output takes its name when the run ends, however it ends.
void convert_records();

// The count of cards written and the way on; waits for a key and ends the
// program.
[[noreturn]] void show_end_screen();

}  // namespace merge
