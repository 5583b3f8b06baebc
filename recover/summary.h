// The closing lines of a run: the cards written and, on request, the records
// rejected by kind.
#pragma once

namespace recover {

// Shows the summary, closes the files, waits for a key and ends the program.
[[noreturn]] void show_summary();

}  // namespace recover
