#include "salvage/card_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>

#include "platform/byte_scan.h"
#include "tests/box/card_fixture.h"

namespace {

using card_fixture::Bytes;

// A small repeatable random source: the same bytes on every run.
struct Lcg {
  std::uint32_t seed;
  std::uint32_t operator()() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  }
};

// Counts polls and says stop at poll number stop_at (0: never).
struct CountingPoll {
  std::uint64_t polls = 0;
  std::uint64_t stop_at = 0;
  bool operator()() {
    ++polls;
    return stop_at != 0 && polls >= stop_at;
  }
};
// The same polls, also asked n at a time.
struct BulkPoll : CountingPoll {
  using CountingPoll::operator();
  std::uint64_t operator()(std::uint64_t n) {
    if (stop_at == 0 || polls + n < stop_at) {
      polls += n;
      return n;
    }
    const std::uint64_t before = stop_at - 1 - polls;
    polls = stop_at;
    return before;
  }
};

// The scan's hooks asking a BulkPoll.
salvage::ScanHooks hooks_of(BulkPoll& poll) {
  salvage::ScanHooks hooks;
  hooks.poll = [](void* context, std::uint64_t n) { return (*static_cast<BulkPoll*>(context))(n); };
  hooks.context = &poll;
  return hooks;
}

// The scan as it was written first, one poll a byte: the reference the
// scan's polls of runs must match poll for poll.
bool is_start_byte(std::uint8_t b) { return b >= salvage::kScanFirstLow && b <= salvage::kScanFirstHigh; }
bool is_text(std::uint8_t b) { return b >= salvage::kScanTextLow && b <= salvage::kScanTextHigh; }
std::uint8_t start_byte_out(std::uint8_t b) { return b == 0x1A ? std::uint8_t{' '} : b; }
const std::uint8_t* text_run_end(const std::uint8_t* p, const std::uint8_t* stop) {
  while (p != stop && is_text(*p)) ++p;
  return p;
}

template <typename Poll>
void reference_scan(salvage::CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, Poll& poll) {
  using Step = salvage::CardScan::Step;
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  if (s.stopped) return;
  while (p != end) {
    switch (s.step) {
      case Step::colour_source:
        s.colour_source = *p++;
        s.step = Step::current;
        break;
      case Step::current:
        s.current = *p++;
        s.step = Step::look;
        [[fallthrough]];
      case Step::look:
        // One look for a card start; the current byte is in hand.
        for (;;) {
          if (poll()) {
            s.stopped = true;
            return;
          }
          if (s.current != 0) {
            if (p == end) {
              s.colour_source = s.current;
              s.step = Step::current;
              return;
            }
            s.colour_source = s.current;
            s.current = *p++;
            continue;
          }
          s.step = Step::first;
          break;
        }
        break;
      case Step::first: {
        const std::uint8_t b1 = *p++;
        if (!is_start_byte(b1)) {
          s.colour_source = 0;
          s.current = b1;
          s.step = Step::look;
          break;
        }
        s.first = b1;
        s.step = Step::second;
        break;
      }
      case Step::second: {
        const std::uint8_t b2 = *p++;
        if (!is_start_byte(b2)) {
          s.colour_source = 0;
          s.current = b2;
          s.step = Step::look;
          break;
        }
        const std::uint8_t colour = s.colour_source >= 1 && s.colour_source <= 8 ? s.colour_source : 1;
        out.insert(out.end(), {std::uint8_t{0}, std::uint8_t{0}, colour, std::uint8_t{0}});
        ++s.cards;
        s.area[0] = start_byte_out(s.first);
        s.area[1] = start_byte_out(b2);
        s.area_length = 2;
        s.lines = 0;
        s.step = Step::lines;
        break;
      }
      case Step::lines: {
        // The rest of the line in one stretch, up to its end or the 51st character.
        const std::size_t room = salvage::kScanLineLimit - s.area_length;
        const std::uint8_t* stop = static_cast<std::size_t>(end - p) > room ? p + room : end;
        const std::uint8_t* q = text_run_end(p, stop);
        if (q == end) {
          // The line goes on in the next piece: keep what there is.
          std::copy(p, q, s.area.begin() + static_cast<std::ptrdiff_t>(s.area_length));
          s.area_length += static_cast<std::size_t>(q - p);
          p = q;
          break;
        }
        // A byte that ends the line (a 52nd printable one among them); it is dropped.
        // Appended by copying only: a resize would clear the bytes first.
        if (s.area_length != 0) out.insert(out.end(), s.area.begin(), s.area.begin() + static_cast<std::ptrdiff_t>(s.area_length));
        out.insert(out.end(), p, q);
        out.push_back(0);
        p = q;
        const std::uint8_t x = *p++;
        s.area_length = 0;
        if (++s.lines < 24) break;
        out.push_back('\r');
        out.push_back('\n');
        ++s.complete;
        s.card_ends.push_back(s.output_base + out.size());
        s.current = x;
        s.step = Step::look;
        break;
      }
    }
  }
}


// The scan over the bytes fed in pieces of `piece` bytes; the output as text.
std::string scan(const Bytes& in, std::size_t piece = 1 << 20, std::uint64_t* cards = nullptr) {
  salvage::CardScan s;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    salvage::scan_bytes(s, std::span(in).subspan(at, n), out, {});
  }
  if (cards != nullptr) *cards = s.cards;
  return card_fixture::text(out);
}

// 24 lines as the scan writes them, then CR LF.
std::string card_out(int colour, const std::vector<std::string>& lines) {
  std::string out = {0, 0, static_cast<char>(colour), 0};
  for (int n = 0; n < 24; ++n) {
    if (n < static_cast<int>(lines.size())) out += lines[static_cast<std::size_t>(n)];
    out += '\0';
  }
  return out + "\r\n";
}

TEST(CardScan, IntactRecordsGiveTheirCardsInAnyPieces) {
  const Bytes r1 = card_fixture::record(1, card_fixture::card(3, {"First", "one"}));
  const Bytes r2 = card_fixture::record(2, card_fixture::card(7, {"Second"}));
  const Bytes file = card_fixture::block(0, {r1, r2});
  // Line 0 is 50 characters: its trailing blanks are text.
  const std::string expected = card_out(3, {"First" + std::string(45, ' '), "one"}) +
                               card_out(7, {"Second" + std::string(44, ' ')});
  std::uint64_t cards = 0;
  EXPECT_EQ(scan(file, 1 << 20, &cards), expected);
  EXPECT_EQ(cards, 2u);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{77}}) EXPECT_EQ(scan(file, piece), expected);
}

TEST(CardScan, StartAndLineRules) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::string z24(24, '\0');
  const Case cases[] = {
      {"colour source above 8 gives 1", std::string("\x09\0AB", 4) + z24, card_out(1, {"AB"})},
      {"colour source 5", std::string("\x05\0AB", 4) + z24, card_out(5, {"AB"})},
      {"a failed start makes the colour source 0", std::string("\x05\0\0AB", 5) + z24, card_out(1, {"AB"})},
      {"start bytes 21-125 only", std::string("\x03\0A~", 4) + z24, ""},
      {"SUB as a start byte becomes a blank", std::string("\x02\0\x1A" "B", 4) + z24, card_out(2, {" B"})},
      {"a 52nd printable byte ends the line and is dropped",
       std::string("\x02\0", 2) + std::string(51, 'a') + "XYZ" + std::string(23, '\0'),
       card_out(2, {std::string(51, 'a'), "YZ"})},
      {"a card cut by the end of the file keeps its complete lines only", std::string("\x02\0AB\0CD\0EF", 10),
       std::string("\0\0\x02\0AB\0CD\0", 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(card_fixture::bytes(c.in)), c.out) << c.what;
}

TEST(CardScan, PollStopsTheScanAndWholeCardsFollowTheBytesOnDisk) {
  const Bytes r = card_fixture::record(1, card_fixture::card(3, {"Card"}));
  const Bytes file = card_fixture::concat({r, r, r});
  salvage::CardScan s;
  std::vector<std::uint8_t> out;
  BulkPoll poll;
  poll.stop_at = 11;
  salvage::scan_bytes(s, file, out, hooks_of(poll));
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(poll.polls, 11u);

  salvage::CardScan all;
  out.clear();
  salvage::scan_bytes(all, file, out, {});
  ASSERT_EQ(all.complete, 3u);
  const std::uint64_t one = all.card_ends[0];
  EXPECT_EQ(salvage::whole_cards(all, one - 1), 0u);
  EXPECT_EQ(salvage::whole_cards(all, one), 1u);
  EXPECT_EQ(salvage::whole_cards(all, out.size()), 3u);
}

// The scan over the file in pieces, polling the bulk way (BulkPoll) or one a
// byte through the reference (CountingPoll).
template <typename Poll>
std::string scan_polled(const Bytes& in, std::size_t piece, Poll& poll, salvage::CardScan& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < in.size() && !s.stopped; at += piece) {
    const auto part = std::span(in).subspan(at, std::min(piece, in.size() - at));
    if constexpr (std::is_same_v<Poll, BulkPoll>)
      salvage::scan_bytes(s, part, out, hooks_of(poll));
    else
      reference_scan(s, part, out, poll);
  }
  return card_fixture::text(out);
}

// Polling a run of bytes at once must be exactly the polls one at a time: the
// same output, the same number of polls, and a stop at the same poll.
TEST(CardScan, PollingRunsAtOnceIsPollingEachByte) {
  Bytes damaged;
  Lcg next{12345};
  for (int i = 0; i < 60000; ++i) {
    const std::uint32_t r = next();
    damaged.push_back(r % 5 == 0 ? 0 : static_cast<std::uint8_t>(r % 3 == 0 ? 'a' + r % 26 : r & 0xFF));
  }
  const Bytes r = card_fixture::record(1, card_fixture::card(3, {"Card"}));
  const Bytes intact = card_fixture::concat({r, r, r, damaged, r});
  for (const Bytes* file : std::array<const Bytes*, 2>{&intact, &damaged}) {
    for (std::uint64_t stop_at : {0u, 1u, 2u, 9u, 1000u, 40000u}) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, file->size()}) {
        SCOPED_TRACE(testing::Message() << "stop at " << stop_at << ", pieces of " << piece);
        CountingPoll one{0, stop_at};
        BulkPoll bulk;
        bulk.stop_at = stop_at;
        salvage::CardScan s1;
        salvage::CardScan s2;
        EXPECT_EQ(scan_polled(*file, piece, bulk, s2), scan_polled(*file, piece, one, s1));
        EXPECT_EQ(bulk.polls, one.polls);
        EXPECT_EQ(s2.stopped, s1.stopped);
        EXPECT_EQ(s2.cards, s1.cards);
      }
    }
  }
}

// A scan that keeps its polls as marks (run ahead of the keyboard) makes the
// output of the scan that polls as it goes; making the marks' polls in order
// is the same polls, and the mark whose polls say stop holds what the polling
// scan had when it stopped: its cards, whole cards and output.
TEST(CardScan, PollMarksAreThePollsOfTheScan) {
  Bytes file;
  Lcg next{4242};
  const Bytes r = card_fixture::record(1, card_fixture::card(4, {"Marked card", "two"}));
  while (file.size() < 50000) {
    const std::uint32_t kind = next() % 4;
    if (kind == 0) {
      file.insert(file.end(), r.begin(), r.end());
    } else if (kind == 1) {
      file.insert(file.end(), next() % 300, 0);
    } else {
      for (std::uint32_t i = next() % 200; i > 0; --i)
        file.push_back(static_cast<std::uint8_t>(next() % 3 == 0 ? 0 : next() & 0xFF));
    }
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{333}, std::size_t{65536}}) {
    std::vector<std::uint8_t> marked_out;
    std::vector<salvage::PollMark> marks;
    salvage::CardScan marked;
    for (std::size_t at = 0; at < file.size(); at += piece)
      salvage::scan_marking(marked, std::span(file).subspan(at, std::min(piece, file.size() - at)), marked_out, marks);
    std::uint64_t polls = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      polls += marks[i].polls;
      if (i > 0) {
        EXPECT_GT(marks[i].cards, marks[i - 1].cards);
      }
    }
    CountingPoll all;
    salvage::CardScan whole;
    EXPECT_EQ(scan_polled(file, piece, all, whole), card_fixture::text(marked_out)) << piece;
    EXPECT_EQ(polls, all.polls) << piece;
    EXPECT_EQ(marked.cards, whole.cards);

    // Stops at polls within the marks: the mark they fall in is where the
    // polling scan stood.
    for (const std::uint64_t stop_at : {std::uint64_t{1}, polls / 3, polls / 2 + 1, polls}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", stop at " << stop_at);
      CountingPoll one{0, stop_at};
      salvage::CardScan s;
      const std::string out = scan_polled(file, piece, one, s);
      ASSERT_TRUE(s.stopped);
      std::uint64_t before = 0;
      std::size_t m = 0;
      while (before + marks[m].polls < stop_at) before += marks[m++].polls;
      EXPECT_EQ(marks[m].cards, s.cards);
      EXPECT_EQ(marks[m].complete, s.complete);
      EXPECT_EQ(card_fixture::text(marked_out).substr(0, marks[m].out), out);
    }
  }
}

// Text runs of every length around the 51-character line limit, card starts
// among them, split into pieces anywhere: the same cards as the reference,
// whether a line is read with room to look ahead or at the end of a piece.
TEST(CardScan, LongAndShortLinesMatchTheReference) {
  Bytes file;
  Lcg next{777};
  while (file.size() < 100000) {
    const std::uint32_t r = next();
    if (r % 9 == 0) {
      const auto b1 = static_cast<std::uint8_t>(21 + next() % 105), b2 = static_cast<std::uint8_t>(21 + next() % 105);
      file.insert(file.end(), {static_cast<std::uint8_t>(r % 10), 0, b1, b2});
      continue;
    }
    const std::uint32_t run = r % 4 == 0 ? 45 + next() % 16 : next() % 120;
    for (std::uint32_t i = 0; i < run; ++i) file.push_back(static_cast<std::uint8_t>(32 + next() % 95));
    file.push_back(r % 3 == 0 ? 0 : static_cast<std::uint8_t>(next() & 0xFF));
  }
  for (std::size_t piece : {file.size(), std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1000}}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    CountingPoll one;
    BulkPoll bulk;
    salvage::CardScan s1;
    salvage::CardScan s2;
    EXPECT_EQ(scan_polled(file, piece, bulk, s2), scan_polled(file, piece, one, s1));
    EXPECT_EQ(bulk.polls, one.polls);
    EXPECT_EQ(s2.cards, s1.cards);
    EXPECT_EQ(s2.complete, s1.complete);
  }
}

// Cards as they stand in intact records (lines of up to 51 characters, each
// ended by a 0), copied whole by the scan, among cards it must take line by
// line: a line at or past the limit, a line end that is not 0 (the 24th
// too), start bytes that are not text or SUB, and bytes between the cards.
// Split into pieces anywhere, near the end of a piece or of the scan's bit
// maps: the same cards, polls and whole cards as the reference, and the scan
// that marks its polls makes the same output.
TEST(CardScan, CardsCopiedWholeMatchTheReference) {
  Bytes file;
  Lcg next{2024};
  const auto odd_end = [&] {
    const std::uint32_t b = next() % 161;  // 1-31 or 127-255
    return static_cast<std::uint8_t>(b < 31 ? b + 1 : b + 96);
  };
  while (file.size() < 200000) {
    const std::uint32_t kind = next() % 8;
    file.insert(file.end(), {static_cast<std::uint8_t>(next() % 10), 0});
    std::uint8_t b1 = static_cast<std::uint8_t>(32 + next() % 94), b2 = static_cast<std::uint8_t>(32 + next() % 94);
    if (kind == 1) b1 = static_cast<std::uint8_t>(21 + next() % 11);
    if (kind == 2) b2 = 0x1A;
    file.insert(file.end(), {b1, b2});
    const std::uint32_t odd_line = next() % 24;
    for (std::uint32_t line = 0; line < 24; ++line) {
      std::uint32_t length = next() % 2 == 0 ? 0 : next() % 50;
      if (line == 0) length = 48;
      if (kind == 3 && line == odd_line) length = (line == 0 ? 47 : 49) + next() % 5;  // 51 or more characters in all
      for (std::uint32_t i = 0; i < length; ++i) file.push_back(static_cast<std::uint8_t>(32 + next() % 95));
      file.push_back(kind == 4 && (line == odd_line || line == 23) ? odd_end() : 0);
    }
    for (std::uint32_t i = kind == 5 ? next() % 40 : next() % 9; i > 0; --i)
      file.push_back(static_cast<std::uint8_t>(next() % 4 == 0 ? 0 : next() & 0xFF));
  }
  // The scan's bit maps made 32 bytes a step (where the processor can) and
  // 16: the same output.
  std::vector<std::string> wide_outputs;
  for (const bool wide : {true, false}) {
    const bool on = platform::set_wide_scan(wide);
    std::size_t run = 0;
    for (std::size_t piece : {file.size(), std::size_t{65536}, std::size_t{1300}, std::size_t{1301}, std::size_t{4099}}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << (on ? ", wide" : ""));
      CountingPoll one;
      BulkPoll bulk;
      salvage::CardScan s1, s2, s3;
      const std::string expected = scan_polled(file, piece, one, s1);
      EXPECT_EQ(scan_polled(file, piece, bulk, s2), expected);
      EXPECT_EQ(bulk.polls, one.polls);
      EXPECT_EQ(s2.cards, s1.cards);
      EXPECT_EQ(s2.complete, s1.complete);
      EXPECT_EQ(s2.card_ends, s1.card_ends);
      std::vector<std::uint8_t> marked;
      std::vector<salvage::PollMark> marks;
      for (std::size_t at = 0; at < file.size(); at += piece)
        salvage::scan_marking(s3, std::span(file).subspan(at, std::min(piece, file.size() - at)), marked, marks);
      EXPECT_EQ(card_fixture::text(marked), expected);
      EXPECT_EQ(s3.complete, s1.complete);
      // The same into a transfer piece (room not cleared, grown from a small one).
      salvage::CardScan s4, s5;
      transfer::Piece in_piece, marked_piece;
      transfer::start_piece(in_piece, 64);
      transfer::start_piece(marked_piece, 64);
      std::vector<salvage::PollMark> piece_marks;
      for (std::size_t at = 0; at < file.size(); at += piece) {
        const auto part = std::span(file).subspan(at, std::min(piece, file.size() - at));
        salvage::scan_bytes(s4, part, in_piece, {});
        salvage::scan_marking(s5, part, marked_piece, piece_marks);
      }
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(in_piece.bytes.get()), in_piece.held), expected);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(marked_piece.bytes.get()), marked_piece.held), expected);
      EXPECT_EQ(s4.card_ends, s1.card_ends);
      EXPECT_EQ(piece_marks.size(), marks.size());
      if (wide)
        wide_outputs.push_back(expected);
      else
        EXPECT_EQ(expected, wide_outputs[run]);
      ++run;
    }
  }
  platform::set_wide_scan(true);
}

}  // namespace
