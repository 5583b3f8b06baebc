// Picking templates out of one source file: F7 steps through them, F8
// copies the current one into the target, F10 ends the file.
#pragma once

#include "convert/template_copy.h"

namespace convert {

// Selection results.
inline constexpr int kSourceDone = 0;
inline constexpr int kTargetFilled = 2;
inline constexpr int kStoreFailed = 3;  // a template could not be written ("Disk or file error" shown)

int select_templates(TemplateCopy& run);

}  // namespace convert
