/*
 * Ends a run by turning the shared job's counters and error flags into a result line for the shell
 * and a closing screen. The transfer file is closed before either is made, because that close can
 * still set the write error both of them report. The screen then waits for a key and the program
 * ends, so control does not return to the caller.
 */
#include "recover/summary.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/entry.h"
#include "platform/program.h"
#include "console/screen.h"
#include "console/screens.h"
#include "recover/recovery_job.h"
#include "recover/recovery_screen.h"

namespace recover {

namespace {

struct DetailLine {
  box::RecordCheck kind;
  std::string_view text;
};

// Shown in this order; a rejection kind without an entry here is counted in the job but not
// reported.
constexpr DetailLine kDetailLines[] = {
    {box::RecordCheck::bad_length, " card(s) had incorrect length"},
    {box::RecordCheck::bad_block, " card(s) had incorrect block"},
    {box::RecordCheck::bad_colour, " card(s) had incorrect color"},
    {box::RecordCheck::bad_terminators, " card(s) had incorrect nulls"},
};

}  // namespace

// Both error clauses can appear in one line; the import hint is left out when no card was written.
void note_result() {
  const RecoveryJob& j = job();
  std::string line = "KAVUXXX4: " + std::to_string(j.cards_written) + " card(s) written to " + j.transfer_name;
  if (j.write_error) line += ", then a write failed";
  if (j.read_error) line += ", then the card file could not be read on";
  if (j.cards_written > 0) line += " (boxtool import BOX " + j.transfer_name + ")";
  platform::add_result_line(line);
}

void show_summary() {
  RecoveryJob& j = job();
  // Closing the transfer file is its last write: a failure there is a write error too.
  if (j.transfer_file.close() != platform::kFileOk) j.write_error = true;
  note_result();
  console::clear_window(14, 13, 14, 70, 7, 0);
  // A write error hides a read error on the screen, though the result line names both.
  if (j.write_error) {
    console::sound(2);
    console::put_text(16, 13, 4, 8, "Error in writing file");
  } else if (j.read_error) {
    console::sound(2);
    console::put_text(16, 13, 4, 8, "Error in reading file");
  }
  console::sound(1);
  // The transfer file is closed by now, so this is for the card file.
  close_files();
  // The counts, then "Press any key to continue" after them and the wait.
  std::vector<std::string> texts = {std::to_string(j.cards_written) + " card(s) written"};
  if (j.detailed_report) {
    for (const DetailLine& line : kDetailLines) {
      const std::uint64_t count = j.rejected[static_cast<std::size_t>(line.kind)];
      if (count != 0) texts.push_back(std::to_string(count) + std::string(line.text));
    }
  }
  std::vector<console::ScreenText> lines;
  // With 5 cards written and, in a detailed report, 2 rejected for length alone, the texts take
  // rows 17 and 18 and the key prompt row 19.
  int row = 17;
  for (const std::string& text : texts) lines.push_back({row++, 13, 14, 0, text});
  const int key = console::error_notice({.lines = lines, .press_key = {row, 13, 2, 0, {}}, .error_sound = false});
  if (key == console::kEscape) console::quit_program();
  end_now();
}

}  // namespace recover
