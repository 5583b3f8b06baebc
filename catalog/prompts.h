// The prompts of a pass: the box's drive and name (opening the box and
// checking its cataloging template), the document folder, the document name
// (run modes 2 and 3) and the disk name.
#pragma once

#include "box/engine.h"

namespace catalog {

// Results of ask_box_and_documents.
inline constexpr int kPromptsDone = 0;  // the box is open, the answers are set
inline constexpr int kPromptsLeft = 1;  // ESC or Alt-F10: back to the menu

int ask_box_and_documents();

// The last step of opening the box: finds the "DOCUMENT CATALOGING" template
// and its nine areas (names trimmed and put in capitals in the list). 0, or
// the key with which the user dismissed "Missing or invalid Document
// Cataloging Library".
int check_cataloging_template(box::Box& box);

}  // namespace catalog
