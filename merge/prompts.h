// The start screen and the prompts for the box, the merge data file and the
// output file; each ends the program itself on ESC and on every error.
#pragma once

namespace merge {

// The note that the program disk may be removed; any key but ESC and
// Alt-F10 goes on.
void show_start_screen();

// Asks the six questions, loads the template list, opens the merge data file
// and creates the output (under its temporary name).
void ask_for_files();

}  // namespace merge
