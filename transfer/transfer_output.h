// A transfer file on its way out: bytes gathered in pieces, each written in
// one write, with the ends of the whole cards among them, so that after a
// short write the count of the cards on disk whole is still exact. The file
// itself (its name, its creation over or beside an earlier file, what is kept
// after a failure) is the caller's; so is when a piece is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/files.h"

namespace transfer {

// What reached the file.
struct Output {
  platform::File* file = nullptr;  // the caller's, open for writing
  std::uint64_t on_disk = 0;       // bytes written (those of a short write too)
  std::uint64_t whole = 0;         // cards on disk whole
  bool failed = false;             // a write failed; nothing is written after it
};

// Writes to file from now on, nothing counted yet.
void start_output(Output& out, platform::File& file);

// Writes the bytes in one write (none when they are empty): false once a write
// failed, then or before. card_ends are where whole cards end, as offsets in
// the file, ascending; those among the bytes that reached the file are counted
// whole (others are ignored, so a caller may pass ends beyond the bytes).
bool write(Output& out, std::span<const std::uint8_t> bytes, std::span<const std::uint64_t> card_ends = {});

// Bytes gathered for one write, and where the whole cards among them end.
struct Piece {
  std::unique_ptr<std::uint8_t[]> bytes;  // capacity bytes, the first held in use, the rest uninitialised
  std::size_t capacity = 0;
  std::size_t held = 0;
  std::uint64_t at = 0;                  // where bytes[0] goes in the file
  std::vector<std::uint64_t> card_ends;  // offsets in the file
};

// An empty piece of room for capacity bytes (its memory kept when large
// enough), the next to go at offset at of the file.
void start_piece(Piece& p, std::size_t capacity, std::uint64_t at = 0);
// Where the next bytes go; the caller fills at most capacity - held of them.
inline std::uint8_t* room(Piece& p) { return p.bytes.get() + p.held; }
// Counts n bytes filled at room.
inline void add(Piece& p, std::size_t n) { p.held += n; }
// Counts n bytes filled at room, the end of a whole card.
inline void add_card(Piece& p, std::size_t n) {
  p.held += n;
  p.card_ends.push_back(p.at + p.held);
}
// Room for at least n bytes after those held, which are kept (the memory
// may move).
void make_room(Piece& p, std::size_t n);
// Drops the first n bytes held (written): the rest moves to the front, the
// piece then going n bytes further on in the file.
void drop_front(Piece& p, std::size_t n);
// Copies bytes in at room. REQUIRES: bytes.size() <= capacity - held.
void add(Piece& p, std::span<const std::uint8_t> bytes);
// Writes the bytes held (in one write; none when there are none) and empties
// the piece for the bytes after them: false once a write failed.
bool write_piece(Output& out, Piece& p);

}  // namespace transfer
