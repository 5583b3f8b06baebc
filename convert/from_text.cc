#include "convert/from_text.h"

#include <array>
#include <cstring>
#include <string>

#include "box/card_data.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/conversion_job.h"
#include "convert/delimited_text.h"
#include "convert/shared_routines.h"
#include "transfer/transfer_writer.h"

namespace convert {

namespace {

constexpr auto kSourceDrive = prompt(10, "Enter source drive", 31, 1, "Source drive:", 73);
constexpr auto kSourceName = prompt(12, "Enter source filename", 34, 30, "Source filename:", 73);
constexpr auto kTargetDrive = prompt(14, "Enter target Kartos drive", 39, 1, "Target Kartos drive:", 70);
constexpr auto kTargetName = prompt(16, "Enter target Kartos filename", 42, 30, "Target Kartos filename:", 73);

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

namespace {

// One card read at a time: begun with its first field (when the poll comes),
// then finished.
struct CardReader {
  Field scratch;
  CardStart card;
  transfer::RecordBuffer record{};
  std::size_t length = 0;  // of the record, once a usual line was read whole
};

// The next card's first field (a usual line is read whole at once): false
// when the input ends first.
bool begin_card(TextInput& in, int default_colour, CardReader& r) {
  r.length = plain_card(in, default_colour, r.record);
  return r.length != 0 || start_card(in, r.scratch, r.card);
}

// The rest of the card begun: its record's length.
std::size_t end_card(TextInput& in, int default_colour, CardReader& r) {
  return r.length != 0 ? r.length : finish_card(in, r.scratch, r.card, default_colour, r.record);
}

PieceResult cards_in_piece(const void* context, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  static_assert(transfer::kMaxEncodedRecord <= kOutputStep);
  const int colour = *static_cast<const int*>(context);
  TextInput in;
  start_text(in, input);
  CardReader reader;
  PieceResult r;
  while (output.size() - r.written >= kOutputStep) {
    r.consumed = static_cast<std::size_t>(in.at - input.data());
    // The usual line's record is made in the output; any other's is copied there.
    std::uint8_t* const to = output.data() + r.written;
    std::size_t length = plain_card(in, colour, RecordRoom(to, transfer::kMaxEncodedRecord));
    if (length == 0) {
      if (!start_card(in, reader.scratch, reader.card)) {
        // Every byte is looked at in turn, so a SUB anywhere in the piece is
        // the one that ended it.
        r.consumed = input.size();
        r.ended = std::memchr(input.data(), transfer::kEndOfFile, input.size()) != nullptr;
        return r;
      }
      length = finish_card(in, reader.scratch, reader.card, colour, reader.record);
      std::memcpy(to, reader.record.data(), length);
    }
    ++r.polls;
    r.written += length;
    ++r.cards;
  }
  r.consumed = static_cast<std::size_t>(in.at - input.data());
  return r;
}

int long_text_line(const void* context, platform::File& source, std::vector<std::uint8_t>& held, Output& target,
                   const PollHook& polls, std::uint64_t& count) {
  const int colour = *static_cast<const int*>(context);
  TextInput in;
  start_text(in, source);
  // The held bytes stand for the first read; the next reads are as large.
  in.buffer = held;
  in.at = in.buffer.data();
  in.end = in.at + in.buffer.size();
  CardReader reader;
  if (!begin_card(in, colour, reader)) return in.read_failed ? kReadFailed : kConverted;
  if (polls.poll(polls.context, 1) != 1) return kCancelled;
  const std::size_t length = end_card(in, colour, reader);
  if (in.read_failed) return kReadFailed;
  if (!append(target, std::span(reader.record).first(length))) return kWriteFailed;
  ++count;
  if (in.ended) return kConverted;
  held.assign(in.at, in.end);
  return kLineDone;
}

}  // namespace

PieceConversion text_conversion(const int& default_colour) { return {cards_in_piece, long_text_line, &default_colour}; }

int convert_text(const PieceConversion& conversion, const PipelineShape& shape, platform::File& source,
                 Output& target, const PollHook& polls, std::uint64_t& count) {
  count = 0;
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
  if (!append(target, std::span(signature).first(n))) return kWriteFailed;
  return convert_in_pieces(conversion, shape, source, {}, target, polls, count);
}

void text_to_transfer() {
  draw_conversion_screen(" CONVERT FILE TO KARTOS FORMAT ");
  const int default_colour = choose_default_colour();
  if (default_colour == 0) return;
  std::string drive, name;
  if (!ask_drive(kSourceDrive, drive) || !ask(kSourceName, name)) return;
  console::trim(name);
  console::to_upper(name);
  console::show_answer(kSourceName, name);

  ConversionJob job;
  if (!open_source(job, drive + ":" + name)) return;

  std::string target_drive, target_name;
  if (!ask_drive(kTargetDrive, target_drive) || !ask(kTargetName, target_name)) return;
  console::to_upper(target_name);
  console::trim(target_name);
  console::cut_extension(target_name);
  target_name += ".KTX";
  console::show_answer(kTargetName, target_name);
  job.target_path = target_drive + ":" + target_name;
  if (!accept_target(job)) return;
  if (!create_target(job, "Converting the file..")) return;

  end_conversion(job, convert_text(text_conversion(default_colour), default_shape(), job.source, job.target,
                                   console_polls(), job.count));
}

}  // namespace convert
