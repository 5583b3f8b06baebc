// The closing lines of a run: the cards written and, on request, the records
// rejected by kind.
#pragma once

namespace recover {

// The run's result line for the shell (platform::add_result_line): the cards
// written so far and the file, with the command that reads them into a box.
// Called once, when the copying ends (finished or stopped).
void note_result();

// Shows the summary, closes the files, waits for a key and ends the program.
[[noreturn]] void show_summary();

}  // namespace recover
