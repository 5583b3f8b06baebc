/*
 * Builds transfer output in buffers the caller owns: the signature, then records, each closed by
 * the same line-end helper. Nothing here does I/O or checks room, so the caller must size the
 * buffer and write out only the returned count.
 */
#include "transfer/transfer_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/byte_scan.h"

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
  // With a 9-byte signature, CR LF gives 11 and a lone LF gives 10.
  return kSignature.size() + put_line_end(out.subspan(kSignature.size()), end);
}

std::size_t encode_record(const box::CardImage& card, LineEnd end, RecordBuffer& out) {
  const std::size_t length = box::pack_card_data(card, 0, out);
  return length + put_line_end(std::span(out).subspan(length), end);
}

namespace {

// from into to (as long as from), each LF, CR or SUB made a blank.
void copy_blanking_unsafe(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
  platform::replace<kLineFeed, kCarriageReturn, kEndOfFile>(from.data(), to.data(), from.size(), ' ');
}

}  // namespace

std::size_t encode_card_data(std::span<const std::uint8_t> card_data, LineEnd end, std::span<std::uint8_t> out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = card_data[2];
  out[3] = card_data[3];
  // The four bytes set by hand must end exactly where the text starts, or a byte would be left
  // unset or overwritten.
  static_assert(box::kLine0Offset == 4);
  copy_blanking_unsafe(card_data.subspan(box::kLine0Offset), out.subspan(box::kLine0Offset));
  // Blanking swaps byte for byte, so the length holds: 4 bytes with no text return 6 with CR LF.
  return card_data.size() + put_line_end(out.subspan(card_data.size()), end);
}

}  // namespace transfer
