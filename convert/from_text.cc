#include "convert/from_text.h"

#include <array>
#include <string>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/conversion_job.h"
#include "convert/shared_routines.h"
#include "transfer/transfer_writer.h"

namespace convert {

namespace {

constexpr Prompt kSourceDrive = {10, "Enter source drive", 31, 1, "Source drive:", 73};
constexpr Prompt kSourceName = {12, "Enter source filename", 34, 30, "Source filename:", 73};
constexpr Prompt kTargetDrive = {14, "Enter target Kartos drive", 39, 1, "Target Kartos drive:", 70};
constexpr Prompt kTargetName = {16, "Enter target Kartos filename", 42, 30, "Target Kartos filename:", 73};

// F1-F8 on rows 11-18 and the colours they choose, each in its own colour.
constexpr console::ScreenText kChoices[] = {
    {9, 15, 14, 0, "Select a default for cards with no color."},
    {11, 16, 9, 0, "Blue"},  {12, 16, 6, 0, "Brown"}, {13, 16, 2, 0, "Green"},  {14, 16, 12, 0, "Pink"},
    {15, 16, 5, 0, "Purple"}, {16, 16, 4, 0, "Red"},  {17, 16, 7, 0, "White"}, {18, 16, 14, 0, "Yellow"},
};

// The default colour from F1-F8, or 0 for ESC and Alt-F10.
int choose_default_colour() {
  console::show_texts(kChoices);
  // The key labels in black on brown, whatever the monitor.
  for (int i = 0; i < 8; ++i) console::put_text(11 + i, 11, 0, 6, console::key_label_text(i + 1));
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
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
  if (!append(target, std::span(signature).first(n))) return kWriteFailed;
  Field scratch;
  CardStart card;
  transfer::RecordBuffer record{};
  for (;;) {
    // The usual line in one pass; any other the field reader takes.
    std::size_t length = plain_card(in, default_colour, record);
    if (length == 0 && !start_card(in, scratch, card)) return in.read_failed ? kReadFailed : kConverted;
    if (is_cancel(console::get_key())) return kCancelled;
    if (length == 0) length = finish_card(in, scratch, card, default_colour, record);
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
  if (!ask_drive(kSourceDrive, drive) || !ask(kSourceName, name)) return;
  console::trim(name);
  console::to_upper(name);
  show_summary(kSourceName, name);

  ConversionJob job;
  if (!open_source(job, drive + ":" + name)) return;

  std::string target_drive, target_name;
  if (!ask_drive(kTargetDrive, target_drive) || !ask(kTargetName, target_name)) return;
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
  end_conversion(job, convert_text(in, default_colour, job.target, job.count));
}

}  // namespace convert
