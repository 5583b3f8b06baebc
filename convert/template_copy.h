// Template copy between boxes (menu choice 3): a new template file for a
// target box, filled with templates picked from the template files of one or
// more source boxes.
//
// The new file is built under a temporary name next to the target and put in
// the target's place only when the copy is finished, so a cancel or a failure
// leaves the box's old template file as it was.
#pragma once

#include <string>

#include "platform/files.h"

namespace convert {

// The run of one template copy (program-wide while it lasts).
struct TemplateCopy {
  std::string target_text;  // drive, ":", box name: shown in the final message
  std::string target_path;  // target_text + ".TEM"
  std::string work_path;    // the new file's name until it is finished
  int target_drive = 0;
  platform::File target;    // the new file
  platform::File source;
  int copied = 0;           // templates stored in this run, 0-16
  int source_number = 1;
};

inline constexpr int kTargetFull = 16;

void copy_templates();

// "Enter 2nd" ...: "Enter ", the number, "st" for 1, "nd" for 2, "rd" for 3,
// "th" for any other number.
std::string ordinal_prompt(int number, std::string_view rest);

// The name the new template file is known by until it takes the target's
// name: the target's name with ".$T0". Nothing of that name is made on the
// disk, so files left there by earlier runs are never in the way.
std::string work_file_name(const std::string& target_text);

}  // namespace convert
