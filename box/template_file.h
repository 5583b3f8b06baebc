// Templates: the block access routine of a box's template file, the template
// list loaded from it and the store operation that writes one template back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "box/template_format.h"
#include "platform/files.h"

namespace box {

// The name of the placeholder that stands first in a box's template list.
inline constexpr std::string_view kNoTemplateName = "(No template selected)";

using TemplateBlock = std::array<std::uint8_t, kTemplateBlockSize>;

// One named area of a template. The attribute bytes belong to the card
// application and are kept unchanged.
struct TemplateArea {
  std::uint8_t attribute1 = 0;
  std::uint8_t attribute2 = 0;
  std::uint16_t line = 0;
  std::uint16_t column = 0;
  std::uint16_t length = 0;
  std::string name;
  friend bool operator==(const TemplateArea&, const TemplateArea&) = default;
};

// A template: its block number (1-16; 0 for one not yet stored), its name (at
// most 25 characters) and its areas in record order.
struct Template {
  std::uint16_t number = 0;
  std::string name;
  std::vector<TemplateArea> areas;
  friend bool operator==(const Template&, const Template&) = default;
};

// The template list in block order. It is circular: the entry after the last
// is the first (next_template below).
using TemplateList = std::vector<Template>;

inline std::size_t next_template(const TemplateList& list, std::size_t at) {
  return list.empty() ? 0 : (at + 1) % list.size();
}

// ---- Block access -------------------------------------------------------
// One template file is open at a time and the open file belongs to the block
// access routine: template_block(name, operation, buffer, block).

// Operations.
inline constexpr int kTemplateOpen = 1;         // open for reading and writing, read block 0
inline constexpr int kTemplateCreate = 2;       // create (empty an existing one), write the empty header
inline constexpr int kTemplateWriteHeader = 3;  // write the buffer as block 0
inline constexpr int kTemplateClose = 4;        // close the file
inline constexpr int kTemplateReadBlock = 5;    // read block n into the buffer
inline constexpr int kTemplateWriteBlock = 6;   // write the buffer as block n
// Programs that only read templates open the file read-only (a box on a
// write-protected diskette stays usable); the result codes are those of open.
inline constexpr int kTemplateOpenRead = 7;

// Result codes.
inline constexpr int kTemplateOk = 0;
inline constexpr int kTemplateCannotOpen = 1;
inline constexpr int kTemplateCannotPosition = 2;  // open, create, write header
inline constexpr int kTemplateReadFailed = 3;      // open: block 0 not read in full
inline constexpr int kTemplateCannotCreate = 4;
inline constexpr int kTemplateWriteFailed = 5;     // create, write header
inline constexpr int kTemplateCloseFailed = 6;
inline constexpr int kTemplateBlockPosition = 7;   // read block; also any unknown operation
inline constexpr int kTemplateBlockRead = 8;       // read block: not read in full
inline constexpr int kTemplateBlockWritePosition = 9;
inline constexpr int kTemplateBlockWrite = 10;

// The block access routine. `name` is used by open and create only; both
// first close a file opened before, and on their failure no file is left
// open.
int template_block(std::string_view name, int operation, TemplateBlock& buffer, int block);

// The file the block access routine has open (closed when none is).
platform::File& template_file();

// Block reads and writes on any open file, as the block access routine does
// them (the template copy reads its source files this way). Results:
// kTemplateOk, kTemplateBlockPosition / kTemplateBlockRead,
// kTemplateBlockWritePosition / kTemplateBlockWrite.
int read_template_block(platform::File& file, int block, TemplateBlock& buffer);
int write_template_block(platform::File& file, int block, const TemplateBlock& buffer);

// The header block that create writes: zeros, with bytes 4-53 blank.
void empty_header_block(TemplateBlock& buffer);

// ---- Templates ----------------------------------------------------------

// Reads blocks 1 to 16 of an open file through `buffer` and returns the
// templates of the blocks whose state word is their own number, in block
// order. Loading ends at the first block that cannot be read in full. Names
// are taken as stored (up to the NUL, at most 25 characters; area names at
// most to the end of their record and of the block).
TemplateList load_template_list(platform::File& file, TemplateBlock& buffer);
// The same on the block access routine's file.
TemplateList load_template_list(TemplateBlock& buffer);

// Decodes one template block (block number n) into `out`: true when its state
// word is n. This is the per-block step of load_template_list.
bool decode_template_block(std::span<const std::uint8_t, kTemplateBlockSize> block, int n, Template& out);

// Builds the block image of a template (blank-filled; areas that do not fit
// are left out and the next one is tried at the same place). The state word
// is the template's number as it is.
void encode_template_block(const Template& t, TemplateBlock& image);

// store_template results. The template copy does not look at them.
inline constexpr int kTemplateStored = 0;
inline constexpr int kTemplateNoBlock = 1;     // number above 16, or no free block for number 0
inline constexpr int kTemplateNotWritten = 2;  // the block write failed

// Writes the template into its own block (number 1-16) or into the first
// free block among 1-16 (number 0; the number becomes that block's). Nothing
// is written for a number above 16 or when no block is free; only the one
// block is ever written.
int store_template(platform::File& file, Template& t);
int store_template(Template& t);

}  // namespace box
