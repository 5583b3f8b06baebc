// The byte scan of a card file that ignores its blocks and record headers: it
// finds the places where a card's text begins and turns what follows into
// transfer records (CR LF line ends). It works on files whose structure is
// destroyed, as long as the card texts survive.
//
// A card start is a 0 byte followed by two bytes in 21-125; the byte before the
// 0 is the colour source (in an intact record the 0 is the colour word's high
// byte). From the start on, bytes 32-126 are line text, up to 51 a line; any
// other byte (or a 52nd printable one) ends the line and is dropped. After 24
// lines the card is written with CR LF and the search goes on from the last
// byte read.
//
// The scan is fed in pieces of any size, so the file is read through large
// buffers; what it writes is appended to an output buffer the caller empties.
// Its keyboard polls are asked for runs at a time (a run of non-zero bytes, a
// run of zeros), never one a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transfer/transfer_output.h"

namespace salvage {

inline constexpr std::uint8_t kScanFirstLow = 21, kScanFirstHigh = 125;  // card start bytes
inline constexpr std::uint8_t kScanTextLow = 32, kScanTextHigh = 126;    // line text
inline constexpr std::size_t kScanLineLimit = 51;

struct CardScan {
  enum class Step : std::uint8_t { colour_source, current, look, first, second, lines };
  Step step = Step::colour_source;
  std::uint8_t colour_source = 0;
  std::uint8_t current = 0;
  std::uint8_t first = 0;  // b1 of a card start
  std::array<std::uint8_t, kScanLineLimit + 1> area{};
  std::size_t area_length = 0;
  int lines = 0;
  std::uint64_t cards = 0;     // card starts found
  std::uint64_t complete = 0;  // cards whose 24 lines and line end were written
  bool stopped = false;        // the poll asked to stop
  // Output offsets (from the start of the output) where complete cards end,
  // since the caller last emptied it; lets the caller count whole cards after
  // a failed write.
  std::vector<std::uint64_t> card_ends;
  std::uint64_t output_base = 0;  // output bytes handed over before `out` began
};

// What the scan calls back. The keyboard is polled once at every look for a
// card start; poll(context, n) does n of those polls at once and returns how
// many came before the one that said stop (n when none did), and the scan then
// stops (scan.stopped) and ignores further bytes. on_card(context, count) is
// called at every card start. A hook left empty: never stop, nothing to do.
struct ScanHooks {
  std::uint64_t (*poll)(void* context, std::uint64_t n) = nullptr;
  void (*on_card)(void* context, std::uint64_t count) = nullptr;
  void* context = nullptr;
};

// Feeds bytes to the scan, appending output to out; returns when the bytes
// are used up or a poll said stop.
void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, const ScanHooks& hooks);

// The polls a scan asked for while it stood at one place (between two card
// starts, or from a piece's beginning to its first card start), and that
// place: the card starts and whole cards before them and the length its output
// had. A scan run ahead of the keyboard keeps these, so that the polls can be
// made later in the same order and one that says stop takes the scan back.
struct PollMark {
  std::uint64_t polls = 0;
  std::uint64_t cards = 0;
  std::uint64_t complete = 0;
  std::size_t out = 0;
};

// scan_bytes with polls that never say stop and no card hook: the polls are
// added to marks instead (to its last mark while the scan stands at its place).
void scan_marking(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                  std::vector<PollMark>& marks);

// The same two into a transfer piece (its bytes held the output so far),
// whose room is not cleared before the scan writes it.
void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, transfer::Piece& out, const ScanHooks& hooks);
void scan_marking(CardScan& s, std::span<const std::uint8_t> in, transfer::Piece& out, std::vector<PollMark>& marks);

// After a failed write, with bytes_on_disk output bytes on disk in all:
// the count of cards written whole.
std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk);

// Hands the first bytes of the output over: they now lie before the output
// (the caller drops them from it).
void output_taken(CardScan& scan, std::size_t bytes);

}  // namespace salvage
