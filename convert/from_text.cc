#include "convert/from_text.h"

#include <array>
#include <string>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "convert/conversion_job.h"
#include "convert/shared_routines.h"
#include "convert/to_text.h"
#include "transfer/transfer_writer.h"

namespace convert {

namespace {

constexpr Prompt kSourceDrive = {10, "Enter source drive", 31, 1, "Source drive:", 73};
constexpr Prompt kSourceName = {12, "Enter source filename", 34, 30, "Source filename:", 73};
constexpr Prompt kTargetDrive = {14, "Enter target Kartos drive", 39, 1, "Target Kartos drive:", 70};
constexpr Prompt kTargetName = {16, "Enter target Kartos filename", 42, 30, "Target Kartos filename:", 73};

struct ColourChoice {
  std::string_view name;
  int fg;
};
constexpr std::array<ColourChoice, 8> kChoices = {{
    {"Blue", 9}, {"Brown", 6}, {"Green", 2}, {"Pink", 12}, {"Purple", 5}, {"Red", 4}, {"White", 7}, {"Yellow", 14},
}};

// The default colour from F1-F8, or 0 for ESC and Alt-F10.
int choose_default_colour() {
  console::put_text(9, 15, 14, 0, "Select a default for cards with no color.");
  for (int i = 0; i < 8; ++i) {
    console::put_text(11 + i, 11, 0, 6, console::key_label_text(i + 1));
    console::put_text(11 + i, 16, kChoices[static_cast<std::size_t>(i)].fg, 0, kChoices[static_cast<std::size_t>(i)].name);
  }
  for (;;) {
    const int key = console::wait_key();
    if (is_cancel(key)) return 0;
    if (key >= console::kF1 && key <= console::kF8) {
      console::clear_window(9, 7, 19, 73, 7, 0);
      return key - console::kF1 + 1;
    }
    console::sound(2);
  }
}

}  // namespace

int convert_text(TextInput& in, int default_colour, Output& target, std::uint64_t& count) {
  count = 0;
  std::array<std::uint8_t, 11> signature{};
  const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
  if (!append(target, std::span(signature).first(n))) return kWriteFailed;
  Field scratch;
  CardStart card;
  transfer::RecordBuffer record{};
  for (;;) {
    if (!start_card(in, scratch, card)) return in.read_failed ? kReadFailed : kConverted;
    if (is_cancel(console::get_key())) return kCancelled;
    const std::size_t length = finish_card(in, scratch, card, default_colour, record);
    if (in.read_failed) return kReadFailed;
    if (!append(target, std::span(record).first(length))) return kWriteFailed;
    ++count;
  }
}

void text_to_transfer() {
  draw_conversion_screen(" CONVERT FILE TO KARTOS FORMAT ");
  const int default_colour = choose_default_colour();
  if (default_colour == 0) return;
  std::string drive, name;
  if (!ask(kSourceDrive, drive)) return;
  drive = drive_letter(drive);
  show_summary(kSourceDrive, drive);
  if (!ask(kSourceName, name)) return;
  console::trim(name);
  console::to_upper(name);
  show_summary(kSourceName, name);

  std::string source_path = drive + ":" + name;
  if (!path_check(source_path, false)) {
    error_notice(22, "Invalid filename or drive");
    return;
  }
  ConversionJob job;
  if (job.source.open(source_path, platform::OpenMode::read) != platform::kFileOk) {
    error_notice(22, "File not found");
    return;
  }

  std::string target_drive, target_name;
  if (!ask(kTargetDrive, target_drive)) return;
  target_drive = drive_letter(target_drive);
  show_summary(kTargetDrive, target_drive);
  if (!ask(kTargetName, target_name)) return;
  console::to_upper(target_name);
  console::trim(target_name);
  console::cut_extension(target_name);
  target_name += ".KTX";
  show_summary(kTargetName, target_name);
  job.target_path = target_drive + ":" + target_name;
  if (!accept_target(job)) return;
  if (!create_target(job, "Converting the file..")) return;

  TextInput in;
  start_text(in, job.source);
  switch (convert_text(in, default_colour, job.target, job.count)) {
    case kCancelled:
      cancel_conversion(job);
      return;
    case kWriteFailed:
    case kReadFailed:
      fail_conversion(job);
      return;
    default:
      finish_conversion(job);
  }
}

}  // namespace convert
