#include "salvage/card_scan.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_scan.h"
#include "salvage/whole_card.h"

namespace salvage {

namespace {

bool is_start_byte(std::uint8_t b) { return b >= kScanFirstLow && b <= kScanFirstHigh; }
bool is_text(std::uint8_t b) { return static_cast<std::uint8_t>(b - kScanTextLow) <= kScanTextHigh - kScanTextLow; }
// SUB would end the transfer file for every reader.
std::uint8_t start_byte_out(std::uint8_t b) { return b == 0x1A ? std::uint8_t{' '} : b; }
// Copies the line text at p to w up to the first byte that is not text or
// stop, whichever comes first, and returns where it ended. Reads nothing at or
// past end (stop <= end); may write up to 16 bytes past what it copies.
const std::uint8_t* copy_text(const std::uint8_t* p, const std::uint8_t* stop, const std::uint8_t* end, std::uint8_t* w) {
  const std::uint8_t* q = p;
  while (q < stop && end - q >= 16) {
    std::memcpy(w + (q - p), q, 16);
    const unsigned other = ~platform::within_16(q, kScanTextLow, kScanTextHigh) & 0xFFFFu;
    if (other != 0) return std::min(q + __builtin_ctz(other), stop);
    q += 16;
  }
  if (q >= stop) return stop;
  while (q != stop && is_text(*q)) {
    w[q - p] = *q;
    ++q;
  }
  return q;
}

// The first 0 from p on, or nullptr. Most runs between zeros are short: the
// first 16 bytes are looked at here.
inline const std::uint8_t* find_zero(const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p >= 16) {
    const unsigned zeros = platform::equal_16<0>(p);
    if (zeros != 0) return p + __builtin_ctz(zeros);
    p += 16;
  }
  return static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
}

// The first byte from p on that is not 0, or end.
inline const std::uint8_t* skip_zeros(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 16) {
    const unsigned zeros = platform::equal_16<0>(p);
    if (zeros != 0xFFFFu) return p + __builtin_ctz(~zeros);
    p += 16;
  }
  while (p != end && *p == 0) ++p;
  return p;
}

// The bytes of 32 at p that are 0, and those that can start a card.
inline void start_bytes32(const std::uint8_t* p, std::uint32_t& zero, std::uint32_t& start) {
  zero |= platform::equal_32<0>(p);
  start |= platform::within_32(p, kScanFirstLow, kScanFirstHigh);
}

// Bytes copy_line may read from where a line goes on.
constexpr std::ptrdiff_t kLineReach = 64;

// The length of the line text at p (up to its first byte that is not text, at
// most room <= 51 bytes), copied to w. Reads 64 bytes from p and may write 64
// from w.
std::size_t copy_line(const std::uint8_t* p, std::size_t room, std::uint8_t* w) {
  // The bytes of 16 at p + at that are not text, as a bit mask.
  const auto other = [&](std::size_t at) -> std::uint64_t {
    std::memcpy(w + at, p + at, 16);
    return ~platform::within_16(p + at, kScanTextLow, kScanTextHigh) & 0xFFFFu;
  };
  // Most lines are short or empty: one look first.
  const std::uint64_t first = other(0);
  if (first != 0) return std::min(static_cast<std::size_t>(__builtin_ctzll(first)), room);
  if (room < 16) return room;
  const std::uint64_t rest = other(16) << 16 | other(32) << 32 | other(48) << 48 | std::uint64_t{1} << room;
  return static_cast<std::size_t>(__builtin_ctzll(rest));
}

// The output the scan writes into, through a pointer: a vector, whose size
// is the room written into, or a transfer piece, whose room is left
// uninitialised (so nothing clears bytes before the scan writes them).
inline std::uint8_t* out_data(std::vector<std::uint8_t>& out) { return out.data(); }
inline std::uint8_t* out_data(transfer::Piece& out) { return out.bytes.get(); }
inline const std::uint8_t* out_data(const std::vector<std::uint8_t>& out) { return out.data(); }
inline const std::uint8_t* out_data(const transfer::Piece& out) { return out.bytes.get(); }
inline std::size_t out_length(const std::vector<std::uint8_t>& out) { return out.size(); }
inline std::size_t out_length(const transfer::Piece& out) { return out.held; }
// The first `used` bytes kept, room for at least `room` after them; with
// less than that, room for two such.
inline void out_room(std::vector<std::uint8_t>& out, std::size_t used, std::size_t room) {
  if (out.size() - used < room) out.resize(used + 2 * room);
}
inline void out_room(transfer::Piece& out, std::size_t used, std::size_t room) {
  out.held = used;
  if (out.capacity - used < room) transfer::make_room(out, 2 * room);
}
inline void out_end(std::vector<std::uint8_t>& out, std::size_t used) { out.resize(used); }
inline void out_end(transfer::Piece& out, std::size_t used) { out.held = used; }

// The scan's polls and card starts through the caller's hooks.
struct HookPoller {
  const ScanHooks& hooks;
  // n polls at once, the output standing at w: how many came before the one
  // that said stop.
  std::uint64_t poll(std::uint64_t n, const std::uint8_t* /*w*/) const {
    return hooks.poll == nullptr ? n : hooks.poll(hooks.context, n);
  }
  void card(std::uint64_t count) const {
    if (hooks.on_card != nullptr) hooks.on_card(hooks.context, count);
  }
};

// Polls that never say stop, each kept in the marks with where the scan stood.
template <class Out>
struct MarkingPoller {
  const CardScan& scan;
  const Out& out;
  std::vector<PollMark>& marks;
  std::uint64_t poll(std::uint64_t n, const std::uint8_t* w) const {
    // Between two card starts the scan stands still (looks add no output).
    if (!marks.empty() && marks.back().cards == scan.cards) {
      marks.back().polls += n;
    } else {
      marks.push_back({n, scan.cards, scan.complete, static_cast<std::size_t>(w - out_data(out))});
    }
    return n;
  }
  void card(std::uint64_t /*count*/) const {}
};

// The output is written straight into the caller's buffer through a pointer,
// with room made for two whole cards when a card starts with less than one
// left, so no line needs a checked insert. The most a card writes from its start: its header, 24 lines of 51
// characters and their line ends, CR LF; and what the line copy may write
// past them.
constexpr std::size_t kCardRoom = 4 + 24 * (kScanLineLimit + 1) + 2 + kLineReach;

// Where the scan stands in a piece of input and in its output (out has room
// for the rest of the card under way from w on).
template <class Out>
struct Cursor {
  Cursor(CardScan& scan, const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* at, Out& output)
      : s(scan), p(from), begin(from), end(to), w(at), out(output) {}
  CardScan& s;
  const std::uint8_t* p;
  const std::uint8_t* const begin;  // of the piece
  const std::uint8_t* const end;
  std::uint8_t* w;
  Out& out;
  Window win;  // (its maps left unset until first made)
};

// A card begins: b1 is in s.first, b2 was read and p is past it. Writes its
// header and copies the card whole when its bytes are its output (true: the
// scan looks for the next card), else its lines follow.
template <class Out, class Poller>
[[gnu::always_inline]] inline bool begin_card(Cursor<Out>& c, const Poller& poller, std::uint8_t b2) {
  CardScan& s = c.s;
  const std::uint8_t colour = s.colour_source >= 1 && s.colour_source <= 8 ? s.colour_source : 1;
  const auto written = static_cast<std::size_t>(c.w - out_data(c.out));
  out_room(c.out, written, kCardRoom);
  c.w = out_data(c.out) + written;
  c.w[0] = 0;
  c.w[1] = 0;
  c.w[2] = colour;
  c.w[3] = 0;
  c.w += 4;
  ++s.cards;
  poller.card(s.cards);
  s.area[0] = start_byte_out(s.first);
  s.area[1] = start_byte_out(b2);
  s.area_length = 2;
  s.lines = 0;
  s.step = CardScan::Step::lines;
  const std::uint8_t* const start = c.p - 2;
  if (c.p - c.begin < 2 || s.first < kScanTextLow || b2 < kScanTextLow ||
      static_cast<std::size_t>(c.end - start) < kCardWindow)
    return false;
  Window& win = c.win;
  if (win.words == 0 || start < win.base || static_cast<std::size_t>(start - win.base) + kCardReach > win.words * 64)
    map_window(win, start, std::min(static_cast<std::size_t>(c.end - start) / 256 * 4, kWindowWords));
  const std::size_t n = copy_card(win, start, c.w);
  if (n == 0) return false;
  c.w[n] = '\r';
  c.w[n + 1] = '\n';
  c.w += n + 2;
  ++s.complete;
  s.card_ends.push_back(s.output_base + static_cast<std::uint64_t>(c.w - out_data(c.out)));
  s.area_length = 0;
  s.lines = 24;
  s.current = start[n - 1];  // the 24th line end
  s.step = CardScan::Step::look;
  c.p = start + n;
  return true;
}

// The looks for a card start from the current byte on, up to the next first
// start byte: false when the scan leaves the piece (it ended, or a poll said
// stop).
template <class Out, class Poller>
[[gnu::always_inline]] inline bool look(Cursor<Out>& c, const Poller& poller) {
  CardScan& s = c.s;
  const std::uint8_t* const end = c.end;
  // While the next card starts among the next 32 bytes (from the current one
  // on) and is copied whole: all the looks up to its start polled at once,
  // and the card begun.
  while (c.p != c.begin && end - c.p >= 31) {
    const std::uint8_t* const from = c.p - 1;  // the current byte
    std::uint32_t zero = 0, start = 0;
    start_bytes32(from, zero, start);
    const std::uint32_t found = zero & start >> 1 & start >> 2 & 0x3FFFFFFFu;
    if (found == 0) break;
    // Looks: every byte is one but a start byte after a 0, which is read as
    // a first start byte.
    const std::uint32_t taken = zero << 1 & start;
    const auto at = static_cast<unsigned>(__builtin_ctz(found));  // the 0 of the card start
    const std::uint64_t polls = at + 1 - platform::bit_count(taken & ((std::uint32_t{2} << at) - 1));
    if (poller.poll(polls, c.w) != polls) {
      s.stopped = true;
      return false;
    }
    if (at > 0) s.colour_source = from[at - 1] != 0 && (taken >> (at - 1) & 1) == 0 ? from[at - 1] : 0;
    s.first = from[at + 1];
    c.p = from + at + 3;
    if (!begin_card(c, poller, from[at + 2])) break;
  }
  if (s.step != CardScan::Step::look) return true;  // a card's lines follow
  // One look for a card start; the current byte is in hand. A run of
  // non-zero bytes costs one poll each: find its end and poll that often at
  // once, together with the zeros that follow it.
  std::uint64_t polls = 0;
  if (s.current != 0) {
    const std::uint8_t* zero = find_zero(c.p, end);
    const std::uint8_t* stop = zero != nullptr ? zero : end;
    const auto run = static_cast<std::uint64_t>(stop - c.p);  // non-zero bytes after the current one
    if (run > 0) s.colour_source = stop[-1];
    else s.colour_source = s.current;
    if (zero == nullptr) {
      if (poller.poll(run + 1, c.w) != run + 1) s.stopped = true;
      s.step = CardScan::Step::current;
      return false;
    }
    polls = run + 1;
    s.current = 0;
    c.p = zero + 1;
  }
  // The current byte is 0. Each 0 after it is a failed start (a 0 where the
  // first start byte should be) and one more poll; the first non-zero byte is
  // then taken as that start byte.
  const std::uint8_t* q = skip_zeros(c.p, end);
  const auto zeros = static_cast<std::uint64_t>(q - c.p);
  polls += zeros + 1;
  if (poller.poll(polls, c.w) != polls) {
    s.stopped = true;
    return false;
  }
  if (zeros > 0) s.colour_source = 0;
  c.p = q;
  s.step = CardScan::Step::first;
  return true;
}

// A card's lines, line after line in one loop: false when the piece ends
// within a line (what there is of it is kept).
template <class Out>
[[gnu::always_inline]] inline bool card_lines(Cursor<Out>& c) {
  CardScan& s = c.s;
  const std::uint8_t* const end = c.end;
  // The line so far is built at w: the part kept from the piece before first.
  std::size_t held = s.area_length;
  if (held != 0) std::memcpy(c.w, s.area.data(), held);
  int lines = s.lines;
  for (;;) {
    // The rest of the line, up to its end or the 51st character; the byte
    // that ends it (a 52nd printable one among them) is dropped.
    const std::size_t room = kScanLineLimit - held;
    std::size_t length = 0;
    if (end - c.p >= kLineReach) {
      length = copy_line(c.p, room, c.w + held);
    } else {
      const std::uint8_t* stop = static_cast<std::size_t>(end - c.p) > room ? c.p + room : end;
      const std::uint8_t* q = copy_text(c.p, stop, end, c.w + held);
      if (q == end) {
        // The line goes on in the next piece: keep what there is.
        held += static_cast<std::size_t>(q - c.p);
        std::memcpy(s.area.data(), c.w, held);
        s.area_length = held;
        s.lines = lines;
        return false;
      }
      length = static_cast<std::size_t>(q - c.p);
    }
    c.w += held + length;
    *c.w++ = 0;
    c.p += length;
    const std::uint8_t x = *c.p++;
    held = 0;
    if (++lines == 24) {
      c.w[0] = '\r';
      c.w[1] = '\n';
      c.w += 2;
      ++s.complete;
      s.card_ends.push_back(s.output_base + static_cast<std::uint64_t>(c.w - out_data(c.out)));
      s.current = x;
      s.step = CardScan::Step::look;
      break;
    }
    if (c.p == end) break;
  }
  s.area_length = 0;
  s.lines = lines;
  return true;
}

// The scan proper: writes its output into out from w on (out has room for
// the rest of the card under way); returns where the output ends.
template <class Out, class Poller>
std::uint8_t* scan_into(CardScan& s, const std::uint8_t* p, const std::uint8_t* const end, std::uint8_t* w, Out& out,
                        const Poller& poller) {
  using Step = CardScan::Step;
  Cursor<Out> c(s, p, end, w, out);
  while (c.p != end) {
    switch (s.step) {
      case Step::colour_source:
        s.colour_source = *c.p++;
        s.step = Step::current;
        break;
      case Step::current:
        s.current = *c.p++;
        s.step = Step::look;
        [[fallthrough]];
      case Step::look:
        if (!look(c, poller)) return c.w;
        break;
      case Step::first: {
        const std::uint8_t b1 = *c.p++;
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
        const std::uint8_t b2 = *c.p++;
        if (!is_start_byte(b2)) {
          s.colour_source = 0;
          s.current = b2;
          s.step = Step::look;
          break;
        }
        begin_card(c, poller, b2);
        break;
      }
      case Step::lines:
        if (!card_lines(c)) return c.w;
        break;
    }
  }
  return c.w;
}

template <class Out, class Poller>
void scan_with(CardScan& s, std::span<const std::uint8_t> in, Out& out, const Poller& poller) {
  if (s.stopped || in.empty()) return;
  const std::size_t base = out_length(out);
  out_room(out, base, kCardRoom);
  const std::uint8_t* const w = scan_into(s, in.data(), in.data() + in.size(), out_data(out) + base, out, poller);
  out_end(out, static_cast<std::size_t>(w - out_data(out)));
}

}  // namespace

void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, const ScanHooks& hooks) {
  scan_with(s, in, out, HookPoller{hooks});
}

void scan_marking(CardScan& s, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                  std::vector<PollMark>& marks) {
  scan_with(s, in, out, MarkingPoller<std::vector<std::uint8_t>>{s, out, marks});
}

void scan_bytes(CardScan& s, std::span<const std::uint8_t> in, transfer::Piece& out, const ScanHooks& hooks) {
  scan_with(s, in, out, HookPoller{hooks});
}

void scan_marking(CardScan& s, std::span<const std::uint8_t> in, transfer::Piece& out, std::vector<PollMark>& marks) {
  scan_with(s, in, out, MarkingPoller<transfer::Piece>{s, out, marks});
}

std::uint64_t whole_cards(const CardScan& scan, std::uint64_t bytes_on_disk) {
  const auto n = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), bytes_on_disk) - scan.card_ends.begin();
  return scan.complete - scan.card_ends.size() + static_cast<std::uint64_t>(n);
}

void output_taken(CardScan& scan, std::size_t bytes) {
  scan.output_base += bytes;
  const auto taken = std::upper_bound(scan.card_ends.begin(), scan.card_ends.end(), scan.output_base);
  scan.card_ends.erase(scan.card_ends.begin(), taken);
}

}  // namespace salvage
