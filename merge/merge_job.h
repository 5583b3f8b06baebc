// The conversion's program-wide state: the files named at the prompts, the
// template list, the menu's choices, the constants and the run's count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "box/card_data.h"
#include "box/template_file.h"
#include "merge/merge_reader.h"

namespace merge {

struct MergeJob {
  std::string template_path;  // box path + ".tem"
  std::string merge_path;     // drive ":" NAME ".DOC"
  std::string output_path;    // drive ":" NAME ".KTX"
  // The box's templates in block order after a placeholder without areas;
  // circular.
  box::TemplateList templates;
  std::size_t current = 0;  // the template shown and used
  std::uint16_t colour = box::kBlue;
  box::CardImage constants;  // the constant page
  MergeReader reader;
  int cards_written = 0;
};

MergeJob& job();

const box::Template& current_template();

// Leaving the program: clear_screen (7, 0), the attention sound, the cursor
// home, exit status 0.
[[noreturn]] void leave_with_sound();

}  // namespace merge
