// The card colours by name, as the delimited text file writes and reads them.
// The names are kept padded with one blank on each side (" BLUE "), entry 0
// being a single blank for a code outside 1-8; writers drop the blanks, the
// colour match works on the padded form.
#pragma once

#include <string_view>

#include "box/card_data.h"

namespace convert {

using box::kColourCount;

// " BLUE " ... " YELLOW " for 1-8, " " for any other code.
using box::padded_colour_name;
// The name without its blanks: "BLUE" ... "YELLOW", "" for any other code.
inline std::string_view colour_field(int code) { return box::colour_name(code); }

// True when the candidate, read as a pattern, matches the padded name of the
// code (1-8): it may match from any position of the name and must take at
// least one character; an empty candidate never matches. In the candidate "?"
// is any one character; a character followed by "*" is a run of zero or more
// of it, followed by "+" a run of one or more ("?*" and "?+" run over
// anything, as does a "*" or "+" with nothing before it); "\" makes the next
// character an ordinary one. A run must leave at least one character for the
// rest of the pattern, so a run at the very end never matches; "?" at the
// very end may also match nothing once the name has ended.
bool colour_matches(std::string_view candidate, int code);

// The first code 1-8 whose name the candidate matches, or 0.
int match_colour(std::string_view candidate);

// The colour a first field's text (upper-cased) names: exactly a colour's
// own name (the usual case), else that match_colour gives. A text longer
// than any padded name and without pattern characters (a first field that
// is line 0, as a rule) names none.
int named_colour(std::string_view candidate);

}  // namespace convert
