// The conversions in pieces against the one-by-one loops they replaced, on
// random files in good order and damaged (CR and NUL bytes, quotes and commas
// anywhere, lines longer than a piece, runs of empty lines, a SUB, no final
// LF): the same output, the same count, one poll per record or card, and a
// cancel at the same poll, whatever the piece size and number of workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "box/card_data.h"
#include "convert/conversion_job.h"
#include "convert/delimited_text.h"
#include "convert/from_text.h"
#include "convert/piece_pipeline.h"
#include "transfer/record_scan.h"
#include "convert/to_text.h"
#include "tests/harness/harness.h"
#include "transfer/transfer_writer.h"

namespace {

constexpr std::uint64_t kNever = ~std::uint64_t{0};
constexpr int kColour = 5;

struct Outcome {
  int result = 0;
  std::string output;
  std::uint64_t count = 0;
  std::uint64_t polls = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << o.result << ", count " << o.count << ", polls " << o.polls << ", output "
            << o.output.size() << " bytes";
}

// Polls counted; the poll numbered cancel_at (from 0) finds ESC.
struct Polls {
  std::uint64_t made = 0;
  std::uint64_t cancel_at = kNever;
  bool poll() { return made++ != cancel_at; }
};

convert::PollHook hook(Polls& polls) {
  return {&polls, [](void* context, std::uint64_t n) -> std::uint64_t {
            Polls& p = *static_cast<Polls*>(context);
            for (std::uint64_t i = 0; i < n; ++i)
              if (!p.poll()) return i;
            return n;
          }};
}

// The record loop as it was: a record at a time, its poll before its line.
Outcome records_one_by_one(const std::string& name, std::uint64_t cancel_at) {
  platform::File f;
  EXPECT_EQ(f.open(name, platform::OpenMode::read), platform::kFileOk);
  transfer::RecordScan scan;
  transfer::start_scan(scan, f);
  EXPECT_TRUE(transfer::scan_signature(scan));
  Outcome o;
  Polls polls{0, cancel_at};
  std::span<const std::uint8_t> record;
  for (;;) {
    const int r = transfer::next_record(scan, record);
    if (r == transfer::kScanEnd || r == transfer::kScanReadError) {
      o.result = r == transfer::kScanEnd ? convert::kConverted : convert::kReadFailed;
      break;
    }
    if (!polls.poll()) {
      o.result = convert::kCancelled;
      break;
    }
    if (r != transfer::kScanRecord) continue;
    convert::TextLine line{};
    o.output.append(reinterpret_cast<const char*>(line.data()), convert::encode_record_text(record, line));
    ++o.count;
  }
  o.polls = polls.made;
  return o;
}

// The card loop as it was: the poll after the first field.
Outcome cards_one_by_one(const std::string& name, std::uint64_t cancel_at) {
  platform::File f;
  EXPECT_EQ(f.open(name, platform::OpenMode::read), platform::kFileOk);
  convert::TextInput in;
  convert::start_text(in, f);
  Outcome o;
  Polls polls{0, cancel_at};
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  o.output.append(reinterpret_cast<const char*>(signature.data()),
                  transfer::encode_signature(signature, transfer::LineEnd::cr_lf));
  convert::Field scratch;
  convert::CardStart card;
  transfer::RecordBuffer record{};
  for (;;) {
    std::size_t length = convert::plain_card(in, kColour, record);
    if (length == 0 && !convert::start_card(in, scratch, card)) {
      o.result = in.read_failed ? convert::kReadFailed : convert::kConverted;
      break;
    }
    if (!polls.poll()) {
      o.result = convert::kCancelled;
      break;
    }
    if (length == 0) length = convert::finish_card(in, scratch, card, kColour, record);
    o.output.append(reinterpret_cast<const char*>(record.data()), length);
    ++o.count;
  }
  o.polls = polls.made;
  return o;
}

Outcome in_pieces(const harness::ScratchFolder& folder, bool to_text, const std::string& name,
                  const convert::PipelineShape& shape, std::uint64_t cancel_at) {
  platform::File f;
  EXPECT_EQ(f.open(name, platform::OpenMode::read), platform::kFileOk);
  convert::Output target;
  EXPECT_TRUE(convert::create_output(target, "OUT.BIN"));
  Polls polls{0, cancel_at};
  Outcome o;
  if (to_text) {
    transfer::RecordScan scan;
    transfer::start_scan(scan, f);
    EXPECT_TRUE(transfer::scan_signature(scan));
    o.result = convert::convert_in_pieces(convert::record_conversion(), shape, f, transfer::unscanned(scan), target,
                                          hook(polls), o.count);
  } else {
    const int colour = kColour;
    o.result = convert::convert_text(convert::text_conversion(colour), shape, f, target, hook(polls), o.count);
  }
  EXPECT_TRUE(convert::finish_output(target));
  o.polls = polls.made;
  f.close();
  o.output = folder.read("OUT.BIN");
  return o;
}

std::string random_card_record(std::mt19937& rng) {
  box::CardImage c;
  c.colour = static_cast<std::uint16_t>(rng() % 10);
  for (int k = 0; k < box::kCardLines; ++k) {
    if (rng() % 3 == 0) continue;
    std::string line(rng() % 51, ' ');
    for (char& ch : line) ch = static_cast<char>(" aZ,\"9"[rng() % 6]);
    c.set_line(k, line);
  }
  transfer::RecordBuffer r{};
  const std::size_t n = transfer::encode_record(c, transfer::LineEnd::lf, r);
  return std::string(reinterpret_cast<const char*>(r.data()), n - 1);
}

std::string random_bytes(std::mt19937& rng, std::size_t n, std::string_view alphabet) {
  std::string s(n, ' ');
  for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
  return s;
}

// Lines of each kind, some longer than the smallest piece.
std::string random_transfer_file(std::mt19937& rng) {
  std::string f = rng() % 2 ? "***DEX***\r\n" : "***DEX***\n";
  const int lines = 50 + static_cast<int>(rng() % 400);
  for (int i = 0; i < lines; ++i) {
    std::string record = random_card_record(rng);
    switch (rng() % 12) {
      case 0:  // damaged
        for (int d = 0; d < 3; ++d) record[rng() % record.size()] = static_cast<char>("\0\r x\xFF"[rng() % 5]);
        break;
      case 1:  // cut short
        record.resize(rng() % record.size());
        break;
      case 2:  // CR bytes spread through it, the line longer than a piece
        record.insert(rng() % record.size(), std::string(9000 + rng() % 9000, '\r'));
        break;
      case 3:  // a line longer than any record
        record = random_bytes(rng, rng() % 2 ? 1229 + rng() % 100 : 8000 + rng() % 20000, "ab\r\0");
        break;
      case 4:  // empty lines
        record = std::string(rng() % 800, '\n');
        break;
      default:
        break;
    }
    f += record + (rng() % 4 == 0 ? "\r\n" : "\n");
  }
  if (rng() % 3 == 0) f.insert(11 + rng() % (f.size() - 11), 1, '\x1A');
  if (rng() % 2 == 0) f += random_card_record(rng);  // no LF after the last record
  return f;
}

std::string random_text_file(std::mt19937& rng) {
  std::string f;
  const int lines = 50 + static_cast<int>(rng() % 400);
  for (int i = 0; i < lines; ++i) {
    box::CardImage c;
    c.colour = static_cast<std::uint16_t>(rng() % 9);
    for (int k = 0; k < box::kCardLines; ++k)
      if (rng() % 2) c.set_line(k, random_bytes(rng, rng() % 51, " aZ,9"));
    convert::TextLine out{};
    std::string line(reinterpret_cast<const char*>(out.data()), convert::encode_text_line(c, out));
    switch (rng() % 10) {
      case 0:  // quotes, commas and control bytes anywhere
        for (int d = 0; d < 4; ++d) line[rng() % line.size()] = static_cast<char>("\",\r\0\t "[rng() % 6]);
        break;
      case 1:  // a line longer than a piece, with fields longer than the field reader keeps
        line = random_bytes(rng, 8000 + rng() % 20000, "aaaa \",") + "\n";
        break;
      case 2:  // empty lines
        line = std::string(rng() % 800, '\n');
        break;
      case 3:  // plain fields, unquoted
        line = "blue," + random_bytes(rng, rng() % 200, "ab ,") + "\n";
        break;
      default:
        break;
    }
    f += line;
  }
  if (rng() % 3 == 0) f.insert(rng() % f.size(), 1, '\x1A');
  if (rng() % 2 == 0) f += "\"RED\",\"no line end\",\"x";
  return f;
}

TEST(PiecePipeline, SameAsOneByOneWhateverThePiecesAndWorkers) {
  const convert::PipelineShape shapes[] = {{8192, 0}, {8192, 1}, {8192, 3}, {20000, 2}, {256 * 1024, 4}};
  harness::ScratchFolder folder;
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  std::mt19937 rng(14);
  for (int i = 0; i < 24; ++i) {
    const bool to_text = i % 2 == 0;
    const std::string name = to_text ? "IN.KTX" : "IN.TXT";
    const std::string bytes = to_text ? random_transfer_file(rng) : random_text_file(rng);
    folder.write(name, bytes);
    const Outcome expected = to_text ? records_one_by_one(name, kNever) : cards_one_by_one(name, kNever);
    ASSERT_EQ(expected.result, convert::kConverted) << i;
    for (const convert::PipelineShape& shape : shapes) {
      EXPECT_EQ(in_pieces(folder, to_text, name, shape, kNever), expected)
          << "file " << i << ", piece " << shape.piece << ", workers " << shape.workers;
    }
    // A cancel: at the same poll, the same result.
    if (expected.polls == 0) continue;
    const std::uint64_t at = rng() % expected.polls;
    const Outcome cancelled = to_text ? records_one_by_one(name, at) : cards_one_by_one(name, at);
    ASSERT_EQ(cancelled.result, convert::kCancelled);
    for (const convert::PipelineShape& shape : shapes) {
      const Outcome got = in_pieces(folder, to_text, name, shape, at);
      EXPECT_EQ(got.result, convert::kCancelled) << i;
      EXPECT_EQ(got.polls, cancelled.polls) << i;
    }
  }
  std::filesystem::current_path(home);
}

}  // namespace
