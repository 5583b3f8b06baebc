/*
 * Checks the scan that picks cards out of a stream of raw bytes, comparing its output with text
 * built by card_out. The input is fed in pieces of many sizes, with one CardScan carrying the
 * progress from piece to piece, so the results must not depend on where the input is split. The
 * last test runs two kinds of poll over the same bytes and requires equal output, poll counts and
 * stops.
 */
#include "box/card_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/box/card_fixture.h"

namespace {

using card_fixture::Bytes;

// The scan over the bytes fed in pieces of `piece` bytes; the output as text.
std::string scan(const Bytes& in, std::size_t piece = 1 << 20, std::uint64_t* cards = nullptr) {
  // The scan state and the output live outside the loop, so a card split between two pieces is
  // continued and not started afresh.
  box::CardScan s;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    box::scan_bytes(s, std::span(in).subspan(at, n), out, [] { return false; }, [](std::uint64_t) {});
  }
  if (cards != nullptr) *cards = s.cards;
  return card_fixture::text(out);
}

// 24 lines as the scan writes them, then CR LF.
std::string card_out(int colour, const std::vector<std::string>& lines) {
  // The braces build the string from single characters, since a literal would end at its first
  // zero. The number copy is 0 here even for records that were packed with another number.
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
  // Pieces of 1 byte split the input at every possible place, including inside the two-byte header
  // values.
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
  box::CardScan s;
  std::vector<std::uint8_t> out;
  int polls = 0;
  // The first ten polls answer false and the eleventh true; a count of exactly 11 shows that the
  // scan asks no more after a stop.
  box::scan_bytes(s, file, out, [&] { return ++polls > 10; }, [](std::uint64_t) {});
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(polls, 11);

  box::CardScan all;
  out.clear();
  box::scan_bytes(all, file, out, [] { return false; }, [](std::uint64_t) {});
  ASSERT_EQ(all.complete, 3u);
  // card_ends[0] is the output size at which the first card is complete, so one byte less on disk
  // counts as no whole card.
  const std::uint64_t one = all.card_ends[0];
  EXPECT_EQ(box::whole_cards(all, one - 1), 0u);
  EXPECT_EQ(box::whole_cards(all, one), 1u);
  EXPECT_EQ(box::whole_cards(all, out.size()), 3u);
}

}  // namespace

namespace {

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
  // Returns how many of the n polls say go on; fewer than n means the next one said stop. With
  // stop_at 9, polls at 5 and n 10, polls 6 to 8 pass, so it returns 3 and leaves polls at 9. The
  // subtraction is unsigned and needs polls below stop_at on entry.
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

template <typename Poll>
std::string scan_polled(const Bytes& in, std::size_t piece, Poll& poll, box::CardScan& s) {
  std::vector<std::uint8_t> out;
  // The poll keeps its count across pieces, and no piece is fed once the scan has stopped.
  for (std::size_t at = 0; at < in.size() && !s.stopped; at += piece)
    box::scan_bytes(s, std::span(in).subspan(at, std::min(piece, in.size() - at)), out, poll, [](std::uint64_t) {});
  return card_fixture::text(out);
}

// Polling a run of bytes at once must be exactly the polls one at a time: the
// same output, the same number of polls, and a stop at the same poll.
TEST(CardScan, PollingRunsAtOnceIsPollingEachByte) {
  Bytes damaged;
  std::uint32_t seed = 12345;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. Zeros are made
  // frequent because they end lines: r = 10 gives 0, r = 6 gives 'g' and r = 7 gives the raw byte
  // 7.
  for (int i = 0; i < 60000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t r = seed >> 16;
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
        box::CardScan s1;
        box::CardScan s2;
        // Both scans run inside this statement, each with its own poll and state, so the checks of
        // the counters must come after it.
        EXPECT_EQ(scan_polled(*file, piece, bulk, s2), scan_polled(*file, piece, one, s1));
        EXPECT_EQ(bulk.polls, one.polls);
        EXPECT_EQ(s2.stopped, s1.stopped);
        EXPECT_EQ(s2.cards, s1.cards);
      }
    }
  }
}

}  // namespace
