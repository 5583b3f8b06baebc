#include "transfer/transfer_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace transfer {

std::size_t put_line_end(std::span<std::uint8_t> out, LineEnd end) {
  if (end == LineEnd::cr_lf) {
    out[0] = kCarriageReturn;
    out[1] = kLineFeed;
    return 2;
  }
  out[0] = kLineFeed;
  return 1;
}

std::size_t encode_signature(std::span<std::uint8_t> out, LineEnd end) {
  std::copy(kSignature.begin(), kSignature.end(), out.begin());
  return kSignature.size() + put_line_end(out.subspan(kSignature.size()), end);
}

std::size_t encode_record(const box::CardImage& card, LineEnd end, RecordBuffer& out) {
  const std::size_t length = box::pack_card_data(card, 0, out);
  return length + put_line_end(std::span(out).subspan(length), end);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when some byte of v is zero.
constexpr std::uint64_t has_zero_byte(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Nonzero when some byte of v is LF, CR or SUB.
constexpr std::uint64_t has_unsafe_byte(std::uint64_t v) {
  return has_zero_byte(v ^ (kOnes * kLineFeed)) | has_zero_byte(v ^ (kOnes * kCarriageReturn)) |
         has_zero_byte(v ^ (kOnes * kEndOfFile));
}

void blank_unsafe_bytes(std::span<std::uint8_t> bytes) {
  std::size_t i = 0;
  // Eight bytes at a time; only a word holding one of the three is fixed byte by byte.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    if (has_unsafe_byte(word) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      const std::uint8_t b = bytes[k];
      if (b == kLineFeed || b == kCarriageReturn || b == kEndOfFile) bytes[k] = ' ';
    }
  }
  for (; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kLineFeed || b == kCarriageReturn || b == kEndOfFile) bytes[i] = ' ';
  }
}

}  // namespace

std::size_t encode_card_data(std::span<const std::uint8_t> card_data, LineEnd end, std::span<std::uint8_t> out) {
  out[0] = 0;
  out[1] = 0;
  std::copy(card_data.begin() + 2, card_data.end(), out.begin() + 2);
  if (card_data.size() > box::kLine0Offset) {
    blank_unsafe_bytes(out.subspan(box::kLine0Offset, card_data.size() - box::kLine0Offset));
  }
  return card_data.size() + put_line_end(out.subspan(card_data.size()), end);
}

int write_bytes(platform::File& file, std::span<const std::uint8_t> bytes) {
  const long written = file.write(bytes.data(), bytes.size());
  return written == static_cast<long>(bytes.size()) ? kWriteOk : kWriteFailed;
}

int write_signature(platform::File& file, LineEnd end) {
  std::array<std::uint8_t, kSignatureLineSize> bytes{};
  const std::size_t n = encode_signature(bytes, end);
  return write_bytes(file, std::span(bytes).first(n));
}

int write_record(platform::File& file, const box::CardImage& card, LineEnd end) {
  RecordBuffer bytes{};
  const std::size_t n = encode_record(card, end, bytes);
  return write_bytes(file, std::span(bytes).first(n));
}

int write_end_marker(platform::File& file) {
  const std::uint8_t sub = kEndOfFile;
  return write_bytes(file, std::span(&sub, 1));
}

}  // namespace transfer
