#include "recover/summary.h"

#include <string>
#include <string_view>

#include "console/entry.h"
#include "console/screen.h"
#include "recover/recovery_job.h"
#include "recover/recovery_screen.h"

namespace recover {

namespace {

struct DetailLine {
  box::RecordCheck kind;
  std::string_view text;
};

constexpr DetailLine kDetailLines[] = {
    {box::RecordCheck::bad_length, " card(s) had incorrect length"},
    {box::RecordCheck::bad_block, " card(s) had incorrect block"},
    {box::RecordCheck::bad_colour, " card(s) had incorrect color"},
    {box::RecordCheck::bad_terminators, " card(s) had incorrect nulls"},
};

}  // namespace

void show_summary() {
  RecoveryJob& j = job();
  console::clear_window(14, 13, 14, 70, 7, 0);
  if (j.write_error) {
    console::sound(2);
    console::put_text(16, 13, 4, 8, "Error in writing file");
  } else if (j.read_error) {
    console::sound(2);
    console::put_text(16, 13, 4, 8, "Error in reading file");
  }
  console::sound(1);
  close_files();
  console::put_text(17, 13, 14, 0, std::to_string(j.cards_written) + " card(s) written");
  int row = 18;
  if (j.detailed_report) {
    for (const DetailLine& line : kDetailLines) {
      const std::uint64_t count = j.rejected[static_cast<std::size_t>(line.kind)];
      if (count == 0) continue;
      console::put_text(row++, 13, 14, 0, std::to_string(count) + std::string(line.text));
    }
  }
  console::put_text(row, 13, 2, 0, console::std_message(0));
  if (console::wait_key() == console::kEscape) console::quit_program();
  end_now();
}

}  // namespace recover
