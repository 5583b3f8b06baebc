// The constants screen: a constant for each area of the chosen template,
// typed once for every card of the run.
#pragma once

namespace merge {

// Fills the constant page. F9 stops asking; ESC and Alt-F10 leave the program.
void ask_constants();

}  // namespace merge
