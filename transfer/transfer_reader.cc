/*
 * Reads a transfer file from a file or from memory, one byte at a time. Both check_signature and
 * read_record draw on next_byte, which applies the CR and SUB rules and calls refill when the
 * buffer runs out. After start_reading, the signature must be checked before the first record, as
 * both advance the same position.
 */
#include "transfer/transfer_reader.h"

#include <algorithm>
#include <cstring>

namespace transfer {

namespace {

// Makes bytes available; false at the end of the file or on an error.
bool refill(TransferReader& r) {
  if (r.ended) return false;
  if (r.file == nullptr) {
    r.ended = true;
    return false;
  }
  const long n = r.file->read(r.buffer.data(), r.buffer.size());
  if (n <= 0) {
    if (n < 0) r.read_failed = true;
    r.ended = true;
    return false;
  }
  r.at = 0;
  r.filled = static_cast<std::size_t>(n);
  return true;
}

// The next byte after the two byte rules, or -1 at the end.
int next_byte(TransferReader& r) {
  for (;;) {
    if (r.at == r.filled && !refill(r)) return -1;
    // Only the file form of start_reading sizes the buffer, so an empty one means memory.
    const std::uint8_t b = r.buffer.empty() ? r.memory[r.at++] : r.buffer[r.at++];
    if (b == kCarriageReturn) continue;
    if (b == kEndOfFile) {
      r.ended = true;
      // Skips the bytes still held, so the next call goes to refill, where ended stops it.
      r.at = r.filled;
      return -1;
    }
    return b;
  }
}

}  // namespace

void start_reading(TransferReader& reader, platform::File& file) {
  reader = TransferReader{};
  reader.file = &file;
  reader.buffer.resize(kReadBufferSize);
}

void start_reading(TransferReader& reader, std::span<const std::uint8_t> bytes) {
  reader = TransferReader{};
  reader.memory = bytes;
  reader.filled = bytes.size();
}

int check_signature(TransferReader& reader) {
  std::array<std::uint8_t, kSignatureCheckBytes> first{};
  for (auto& b : first) {
    const int c = next_byte(reader);
    // A read error ends here too; read_failed tells it apart.
    if (c < 0) return kNotTransferFile;
    b = static_cast<std::uint8_t>(c);
  }
  return std::equal(kSignature.begin(), kSignature.end(), first.begin()) ? kSignatureOk : kNotTransferFile;
}

int read_record(TransferReader& reader, RecordBytes& record) {
  record.length = 0;
  bool too_long = false;
  for (;;) {
    const int c = next_byte(reader);
    if (c < 0) {
      record.length = 0;
      return reader.read_failed ? kReadError : kNoMoreRecords;
    }
    // A line end right after another (CR bytes aside) is no record: passed over.
    if (c == kLineFeed && record.length == 0 && !too_long) continue;
    if (c == kLineFeed) break;
    // Tested only after the LF check, so a line of exactly 1228 bytes is still a record. Beyond
    // that, bytes are dropped up to the LF, and the next call starts on a fresh line.
    if (record.length == record.bytes.size()) {
      too_long = true;
      continue;
    }
    record.bytes[record.length++] = static_cast<std::uint8_t>(c);
  }
  if (too_long) {
    record.length = 0;
    return kRecordTooLong;
  }
  return kRecordRead;
}

int unpack_record(std::span<const std::uint8_t> record, box::CardImage& card) {
  return box::unpack_card_data(record, card);
}

}  // namespace transfer
