/*
 * Gathers bytes in a Piece and hands them to write, which counts the bytes and whole cards that
 * reached the file. Card ends are file offsets, so a piece's at must match the output's on_disk
 * when it is written. After one short write, the output refuses all further ones.
 */
#include "transfer/transfer_output.h"

#include <algorithm>
#include <cstring>

namespace transfer {

void start_output(Output& out, platform::File& file) { out = Output{.file = &file}; }

bool write(Output& out, std::span<const std::uint8_t> bytes, std::span<const std::uint64_t> card_ends) {
  if (out.failed) return false;
  if (bytes.empty()) return true;
  const long n = out.file->write(bytes.data(), bytes.size());
  const std::uint64_t written = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  const std::uint64_t from = out.on_disk;
  out.on_disk += written;
  // Counts the ends past from, up to and including on_disk: with ends 100, 250 and 400, a write
  // from 100 that lands 200 bytes adds one card, 250.
  const auto first = std::upper_bound(card_ends.begin(), card_ends.end(), from);
  out.whole += static_cast<std::uint64_t>(std::upper_bound(first, card_ends.end(), out.on_disk) - first);
  if (written != bytes.size()) out.failed = true;
  return !out.failed;
}

void start_piece(Piece& p, std::size_t capacity, std::uint64_t at) {
  if (p.capacity < capacity) {
    p.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    p.capacity = capacity;
  }
  p.held = 0;
  p.at = at;
  p.card_ends.clear();
}

void make_room(Piece& p, std::size_t n) {
  if (p.capacity - p.held >= n) return;
  const std::size_t capacity = std::max(2 * p.capacity, p.held + n);
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (p.held > 0) std::memcpy(bytes.get(), p.bytes.get(), p.held);
  p.bytes = std::move(bytes);
  p.capacity = capacity;
}

void drop_front(Piece& p, std::size_t n) {
  if (p.held > n) std::memmove(p.bytes.get(), p.bytes.get() + n, p.held - n);
  p.held -= n;
  p.at += n;
  // An end equal to the new at belongs to the dropped bytes, so it goes too.
  p.card_ends.erase(p.card_ends.begin(), std::upper_bound(p.card_ends.begin(), p.card_ends.end(), p.at));
}

void add(Piece& p, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(p), bytes.data(), bytes.size());
  p.held += bytes.size();
}

bool write_piece(Output& out, Piece& p) {
  const bool ok = write(out, std::span<const std::uint8_t>(p.bytes.get(), p.held), p.card_ends);
  // Moves on by all bytes held, even after a short write.
  p.at += p.held;
  p.held = 0;
  p.card_ends.clear();
  return ok;
}

}  // namespace transfer
