#include "transfer/record_scan.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_scan.h"

namespace transfer {

namespace {

using transfer::kCarriageReturn;
using transfer::kEndOfFile;
using transfer::kLineFeed;

// The first CR or SUB in [p, end), or end.
const std::uint8_t* first_cr_or_sub(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 16) {
    const unsigned mask = platform::equal_16<kCarriageReturn, kEndOfFile>(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  while (p < end && *p != kCarriageReturn && *p != kEndOfFile) ++p;
  return p;
}

// The first LF, CR or SUB in [p, end), or end: 64 bytes a step, 16, then
// byte by byte.
inline const std::uint8_t* first_line_byte_narrow(const std::uint8_t* p, const std::uint8_t* end) {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t mask = platform::equal_64<kLineFeed, kCarriageReturn, kEndOfFile>(p);
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  for (; end - p >= 16; p += 16) {
    const unsigned mask = platform::equal_16<kLineFeed, kCarriageReturn, kEndOfFile>(p);
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  while (p < end && *p != kLineFeed && *p != kCarriageReturn && *p != kEndOfFile) ++p;
  return p;
}

// The same 32 bytes a step.
KARTOS_WIDE_SCAN const std::uint8_t* first_line_byte_wide(const std::uint8_t* p, const std::uint8_t* end) {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t mask = platform::wide::equal_64<kLineFeed, kCarriageReturn, kEndOfFile>(p);
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  return first_line_byte_narrow(p, end);
}

// Reads more bytes after those held (moving them to the front first); false
// when the file has no more.
bool read_more(RecordScan& s) {
  if (s.at_end || s.file == nullptr) {
    s.at_end = true;
    return false;
  }
  if (s.at > 0) {
    std::memmove(s.buffer.data(), s.buffer.data() + s.at, s.filled - s.at);
    s.filled -= s.at;
    s.at = 0;
  }
  if (s.filled == s.capacity) return true;  // full: the caller handles a very long line
  const long n = s.file->read(s.buffer.data() + s.filled, s.capacity - s.filled);
  if (n <= 0) {
    if (n < 0) s.read_failed = true;
    s.at_end = true;
    return false;
  }
  s.filled += static_cast<std::size_t>(n);
  return true;
}

// Copies the bytes of [from, to) without CR into the record copy, counting
// them in `length`; false once more than a record's worth were seen.
bool copy_without_cr(RecordScan& s, const std::uint8_t* from, const std::uint8_t* to, std::size_t& length) {
  for (const std::uint8_t* p = from; p < to; ++p) {
    if (*p == kCarriageReturn) continue;
    if (length == s.copy.size()) return false;
    s.copy[length++] = *p;
  }
  return true;
}

// A line longer than the whole buffer: its bytes are gathered piece by piece.
int long_line(RecordScan& s, std::span<const std::uint8_t>& record) {
  std::size_t length = 0;
  bool too_long = false;
  for (;;) {
    const std::uint8_t* begin = s.data + s.at;
    const std::uint8_t* end = s.data + s.filled;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(begin, kLineFeed, static_cast<std::size_t>(end - begin)));
    const std::uint8_t* stop = lf != nullptr ? lf : end;
    if (std::memchr(begin, kEndOfFile, static_cast<std::size_t>(stop - begin)) != nullptr) {
      s.sub_seen = true;
      return kScanEnd;
    }
    if (!too_long && !copy_without_cr(s, begin, stop, length)) too_long = true;
    if (lf != nullptr) {
      s.at = static_cast<std::size_t>(lf + 1 - s.data);
      if (too_long) return kScanTooLong;
      record = std::span(s.copy).first(length);
      return kScanRecord;
    }
    s.at = s.filled;
    if (!read_more(s)) return s.read_failed ? kScanReadError : kScanEnd;
  }
}

}  // namespace

void start_scan(RecordScan& scan, platform::File& file, std::span<const std::uint8_t> held, std::size_t capacity) {
  scan.file = &file;
  scan.buffer.resize(held.empty() ? capacity : held.size());
  std::copy(held.begin(), held.end(), scan.buffer.begin());
  scan.data = scan.buffer.data();
  scan.capacity = scan.buffer.size();
  scan.at = 0;
  scan.filled = held.size();
  scan.at_end = scan.sub_seen = scan.read_failed = false;
  scan.wide = platform::wide_scan();
}

void start_scan(RecordScan& scan, std::span<const std::uint8_t> bytes) {
  scan.file = nullptr;
  scan.buffer.clear();
  scan.data = bytes.data();
  scan.capacity = scan.filled = bytes.size();
  scan.at = 0;
  scan.at_end = true;
  scan.sub_seen = scan.read_failed = false;
  scan.wide = platform::wide_scan();
}

bool scan_signature(RecordScan& s) {
  std::array<std::uint8_t, transfer::kSignatureCheckBytes> first{};
  std::size_t got = 0;
  while (got < first.size()) {
    if (s.at == s.filled && !read_more(s)) return false;
    const std::uint8_t b = s.data[s.at++];
    if (b == kCarriageReturn) continue;
    if (b == kEndOfFile) {
      s.sub_seen = true;
      return false;
    }
    first[got++] = b;
  }
  return std::equal(transfer::kSignature.begin(), transfer::kSignature.end(), first.begin());
}

int next_record(RecordScan& s, std::span<const std::uint8_t>& record) {
  if (s.sub_seen) return kScanEnd;
  for (;;) {
    const std::uint8_t* begin = s.data + s.at;
    const std::uint8_t* end = s.data + s.filled;
    // The usual record, its bytes up to an LF or a CR LF without a CR or a
    // SUB among them, is found in one pass and looked at where it lies.
    const std::uint8_t* first = s.wide ? first_line_byte_wide(begin, end) : first_line_byte_narrow(begin, end);
    const std::size_t ending = first == end                 ? 0
                               : *first == kLineFeed        ? 1
                               : *first == kCarriageReturn && end - first >= 2 && first[1] == kLineFeed ? 2
                                                            : 0;
    if (ending != 0) [[likely]] {
      const std::size_t length = static_cast<std::size_t>(first - begin);
      s.at += length + ending;
      if (length == 0) continue;
      if (length > transfer::kMaxRecord) return kScanTooLong;
      record = std::span(begin, length);
      return kScanRecord;
    }
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(begin, kLineFeed, static_cast<std::size_t>(end - begin)));
    if (lf == nullptr) {
      // No line end among the bytes held: a SUB there ends the file, else
      // more bytes are read (a line longer than the buffer goes piece by piece).
      if (std::memchr(begin, kEndOfFile, static_cast<std::size_t>(end - begin)) != nullptr) {
        s.sub_seen = true;
        return kScanEnd;
      }
      if (s.at == 0 && s.filled == s.capacity) return long_line(s, record);
      if (!read_more(s)) return s.read_failed ? kScanReadError : kScanEnd;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(lf - begin);
    s.at += length + 1;
    // The CR of a CR LF line end is left off without copying the record.
    const std::size_t kept_length = length > 0 && begin[length - 1] == kCarriageReturn ? length - 1 : length;
    const std::uint8_t* odd = first_cr_or_sub(begin, begin + kept_length);
    if (odd == begin + kept_length || *odd == kCarriageReturn) {
      if (std::memchr(odd, kEndOfFile, static_cast<std::size_t>(lf - odd)) != nullptr) {
        s.sub_seen = true;
        return kScanEnd;
      }
    } else {
      s.sub_seen = true;
      return kScanEnd;
    }
    // A line end right after another (CR bytes aside) is no record: passed over.
    if (odd == begin + kept_length) {
      if (kept_length == 0) continue;
      if (kept_length > transfer::kMaxRecord) return kScanTooLong;
      record = std::span(begin, kept_length);
      return kScanRecord;
    }
    std::size_t kept = 0;
    if (!copy_without_cr(s, begin, lf, kept)) return kScanTooLong;
    if (kept == 0) continue;
    record = std::span(s.copy).first(kept);
    return kScanRecord;
  }
}

}  // namespace transfer
