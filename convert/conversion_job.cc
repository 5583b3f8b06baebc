/*
 * Carries a conversion from its prompts to its end, with one ConversionJob holding the open
 * source, the target and the card count. The source has to be open before accept_target runs,
 * because the target is compared with it, and create_target comes after those checks. When either
 * of these two returns false it has already closed the source, so the caller has nothing left to
 * end. Once the target exists, the loop's result goes to end_conversion, which closes both files
 * on each path.
 */
#include "convert/conversion_job.h"

#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/shared_routines.h"
#include "platform/program.h"

namespace convert {

namespace {

// The new target, not yet in place, goes with its close; an old file of
// the name stays as it was.
void close_and_discard(ConversionJob& job) {
  job.source.close();
  job.target.file.close();
}

}  // namespace

bool ask(const console::Question& prompt, std::string& value) {
  console::show_question(prompt);
  return enter_field(prompt.field_row, prompt.field_col, prompt.field_width, value);
}

// The letter is upper-cased in place, so the caller and the summary see the same form. After ESC
// or Alt-F10 it is left as ask returned it and the question stays on the screen.
bool ask_drive(const console::Question& prompt, std::string& letter) {
  if (!ask(prompt, letter)) return false;
  console::to_upper(letter);
  console::show_answer(prompt, letter);
  return true;
}

bool open_source(ConversionJob& job, std::string path) {
  if (!path_check(path, false)) {
    error_notice(22, "Invalid filename or drive");
    return false;
  }
  if (job.source.open(path, platform::OpenMode::read) != platform::kFileOk) {
    error_notice(22, "File not found");
    return false;
  }
  return true;
}

void draw_conversion_screen(std::string_view title) {
  const console::ScreenText texts[] = {
      {1, console::kCentred, 0, console::kHighlight, title},
      {25, console::kCentred, 0, console::kHighlight, " ESC - Return to Conversion Utilities menu "},
  };
  // The clearing has to come first, since it would wipe the frame and both bars.
  console::clear_screen(7, 0);
  console::draw_box(8, 20, 6, 74, 106);
  console::show_texts(texts);
}

bool accept_target(ConversionJob& job) {
  int percent = 0;
  if (!path_check(job.target_path, false, percent)) {
    error_notice(23, "Invalid filename or drive");
    job.source.close();
    return false;
  }
  // A note only: 89 passes silently, 90 shows it, and the checks go on either way.
  if (percent >= 90) console::disk_full_note(1, 1, 4, 8, percent);
  const platform::FileIdentity existing = platform::file_identity(job.target_path);
  // An identity that is not valid is never taken for the source, whatever it compares equal to.
  if (existing.valid && existing == job.source.identity()) {
    error_notice(23, "File may not be copied to itself");
    job.source.close();
    return false;
  }
  // Opened only to learn whether a file of that name can be read, and closed again before the
  // question is asked.
  platform::File probe;
  if (probe.open(job.target_path, platform::OpenMode::read) == platform::kFileOk) {
    probe.close();
    if (console::ask_replace() == 1) {
      job.source.close();
      return false;
    }
    console::clear_window(23, 1, 24, 80, 7, 0);
  }
  return true;
}

bool create_target(ConversionJob& job, std::string_view converting) {
  console::sound(1);
  console::center_text(25, 0, console::highlight_bg,
                       " ESC - Cancel this conversion and return to Conversion Utilities menu ");
  console::put_text(18, 13, 2, 8, converting);
  if (!create_output(job.target, job.target_path)) {
    // Nothing was made, so nothing is deleted: an old target stays.
    static constexpr console::ScreenText kLine[] = {{23, console::kCentred, 4, 8, "Disk or file error"}};
    console::error_notice({.lines = kLine, .press_key = {24, console::kCentred, 2, 0, {}}, .wait = false});
    console::wait_key();
    job.source.close();
    return false;
  }
  return true;
}

void cancel_conversion(ConversionJob& job) {
  cancel_notice();
  close_and_discard(job);
}

void fail_conversion(ConversionJob& job) {
  close_and_discard(job);
  error_notice(23, "Disk or file error");
}

void finish_conversion(ConversionJob& job) {
  job.source.close();
  // The count is reported only after this succeeds, so a failure here never shows a finished
  // message.
  if (!finish_output(job.target)) {
    fail_conversion(job);
    return;
  }
  console::clear_window(21, 1, 25, 80, 7, 0);
  console::clear_window(18, 10, 18, 60, 7, 0);
  const std::string finished = "Finished converting " + std::to_string(job.count) + " card(s)";
  platform::add_result_line("KAVUXXX3: " + std::to_string(job.count) + " card(s) converted to " + job.target_path);
  // The table only views the text of finished, which must therefore outlive the notice.
  const console::ScreenText lines[] = {{24, console::kCentred, 14, 0, finished}};
  console::error_notice({.lines = lines, .press_key = {25, console::kCentred, 2, 0, {}}, .sound_kind = 1});
}

void end_conversion(ConversionJob& job, int result) {
  if (result == kCancelled)
    cancel_conversion(job);
  else if (result == kConverted)
    finish_conversion(job);
  else
    fail_conversion(job);
}

}  // namespace convert
