/*
 * Moves the fixed-size blocks of a template file between disk and memory and converts them to and
 * from Template values. The block access routine and the overloads without a file argument share
 * one file object, so an open or create has to succeed before their other work. Loading reads
 * blocks through a scratch buffer and keeps those that decode; storing picks a block, encodes a
 * full image and writes it whole.
 */
#include "box/template_file.h"

#include <algorithm>

#include "box/byte_order.h"

namespace box {

namespace {

// The template file the block access routine has open.
platform::File open_templates;

long block_offset(int block) { return static_cast<long>(block) * static_cast<long>(kTemplateBlockSize); }

// Leaves the file open on failure: create_file then closes it itself, while after
// kTemplateWriteHeader it stays open. Fewer than 512 bytes written counts as failed.
int write_header(TemplateBlock& buffer) {
  if (open_templates.seek(0) != platform::kFileOk) return kTemplateCannotPosition;
  if (open_templates.write(buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) {
    return kTemplateWriteFailed;
  }
  return kTemplateOk;
}

// The shared file is closed first, because one object serves every open. On success the buffer
// holds block 0; a file shorter than one block is closed again and refused with
// kTemplateReadFailed.
int open_existing(std::string_view name, platform::OpenMode mode, TemplateBlock& buffer) {
  open_templates.close();
  if (open_templates.open(name, mode) != platform::kFileOk) return kTemplateCannotOpen;
  if (open_templates.seek(0) != platform::kFileOk) {
    open_templates.close();
    return kTemplateCannotPosition;
  }
  if (open_templates.read(buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) {
    open_templates.close();
    return kTemplateReadFailed;
  }
  return kTemplateOk;
}

int create_file(std::string_view name, TemplateBlock& buffer) {
  open_templates.close();
  if (open_templates.create(name) != platform::kFileOk) return kTemplateCannotCreate;
  empty_header_block(buffer);
  const int result = write_header(buffer);
  if (result != kTemplateOk) open_templates.close();
  return result;
}

}  // namespace

platform::File& template_file() { return open_templates; }

void empty_header_block(TemplateBlock& buffer) {
  buffer.fill(0);
  std::fill(buffer.begin() + kHeaderBlankFirst, buffer.begin() + kHeaderBlankEnd, ' ');
}

int read_template_block(platform::File& file, int block, TemplateBlock& buffer) {
  // A negative number is refused before an offset is computed from it. Block 0 is accepted and
  // there is no upper limit; load_template_list and store_template keep to 1-16 themselves.
  if (block < 0 || file.seek(block_offset(block)) != platform::kFileOk) return kTemplateBlockPosition;
  if (file.read(buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) return kTemplateBlockRead;
  return kTemplateOk;
}

int write_template_block(platform::File& file, int block, const TemplateBlock& buffer) {
  if (block < 0 || file.seek(block_offset(block)) != platform::kFileOk) return kTemplateBlockWritePosition;
  if (file.write(buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) return kTemplateBlockWrite;
  return kTemplateOk;
}

int template_block(std::string_view name, int operation, TemplateBlock& buffer, int block) {
  switch (operation) {
    case kTemplateOpen:
      return open_existing(name, platform::OpenMode::read_write, buffer);
    case kTemplateOpenRead:
      return open_existing(name, platform::OpenMode::read, buffer);
    case kTemplateCreate:
      return create_file(name, buffer);
    case kTemplateWriteHeader:
      return write_header(buffer);
    case kTemplateClose:
      return open_templates.close() == platform::kFileOk ? kTemplateOk : kTemplateCloseFailed;
    case kTemplateReadBlock:
      return read_template_block(open_templates, block, buffer);
    case kTemplateWriteBlock:
      return write_template_block(open_templates, block, buffer);
    default:
      return kTemplateBlockPosition;
  }
}

// `out` is left untouched when the state word differs from n, and is reset otherwise so that areas
// from an earlier decode do not linger.
bool decode_template_block(std::span<const std::uint8_t, kTemplateBlockSize> block, int n, Template& out) {
  if (get16le(block, kTemplateStateOffset) != n) return false;
  out = Template();
  out.number = static_cast<std::uint16_t>(n);
  for (std::size_t i = 0; i < kTemplateNameMax && block[kTemplateNameOffset + i] != 0; ++i) {
    out.name.push_back(static_cast<char>(block[kTemplateNameOffset + i]));
  }
  std::size_t at = kTemplateAreasOffset;
  // A record must lie inside the block with all its fixed fields.
  while (at + kAreaNameOffset <= block.size() && block[at] == kAreaTag) {
    const std::size_t length = block[at + kAreaLengthOffset];
    // A zero length would leave `at` where it is and loop forever. A record running past the block
    // ends the list, with the areas before it kept.
    if (length == 0 || at + length > block.size()) break;
    TemplateArea area;
    area.attribute1 = block[at + kAreaAttribute1Offset];
    area.attribute2 = block[at + kAreaAttribute2Offset];
    area.line = get16le(block, at + kAreaLineOffset);
    area.column = get16le(block, at + kAreaColumnOffset);
    area.length = get16le(block, at + kAreaWidthOffset);
    for (std::size_t i = at + kAreaNameOffset; i < at + length && block[i] != 0; ++i) {
      area.name.push_back(static_cast<char>(block[i]));
    }
    out.areas.push_back(std::move(area));
    // PAGES at offset 42 has length 10 + 5 + 1 = 16, so the next tag is looked for at 58.
    at += length;
  }
  return true;
}

TemplateList load_template_list(platform::File& file, TemplateBlock& buffer) {
  TemplateList list;
  for (int n = kFirstTemplateBlock; n <= kLastTemplateBlock; ++n) {
    // Only a failed read ends the loop; a block that is free or carries another number is skipped.
    if (read_template_block(file, n, buffer) != kTemplateOk) break;
    Template t;
    if (decode_template_block(buffer, n, t)) list.push_back(std::move(t));
  }
  return list;
}

TemplateList load_template_list(TemplateBlock& buffer) { return load_template_list(open_templates, buffer); }

void encode_template_block(const Template& t, TemplateBlock& image) {
  image.fill(' ');
  put16le(image, kTemplateStateOffset, t.number);
  // At most 25 characters from offset 2 on put the NUL at 27 at the latest, clear of the areas at
  // 42.
  const std::size_t name_length = std::min(t.name.size(), kTemplateNameMax);
  std::size_t at = kTemplateNameOffset;
  for (std::size_t i = 0; i < name_length && t.name[i] != '\0'; ++i) image[at++] = static_cast<std::uint8_t>(t.name[i]);
  image[at] = 0;

  at = kTemplateAreasOffset;
  // With no areas the loop writes no end mark; the blank already at offset 42 ends the list, since
  // it is not the tag.
  for (const TemplateArea& area : t.areas) {
    const std::size_t name = static_cast<std::size_t>(std::find(area.name.begin(), area.name.end(), '\0') - area.name.begin());
    const std::size_t length = kAreaNameOffset + name + 1;
    // The record is built only where it fits inside the block image.
    if (name <= kAreaNameMax && at + length <= image.size()) {
      image[at] = kAreaTag;
      image[at + kAreaAttribute1Offset] = area.attribute1;
      image[at + kAreaAttribute2Offset] = area.attribute2;
      put16le(image, at + kAreaLineOffset, area.line);
      put16le(image, at + kAreaColumnOffset, area.column);
      put16le(image, at + kAreaWidthOffset, area.length);
      std::copy_n(area.name.begin(), name, image.begin() + static_cast<std::ptrdiff_t>(at + kAreaNameOffset));
      image[at + kAreaNameOffset + name] = 0;
    }
    // Stricter than the test above: at + length may be 510 at most, which leaves room for the end
    // mark. A record reaching 511 or 512 is built, but the end mark replaces its tag and hides it
    // from readers.
    if (name <= kAreaNameMax && at + length < kTemplateAreasLimit) {
      image[at + kAreaLengthOffset] = static_cast<std::uint8_t>(length);
      at += length;
      image[at] = kAreaListEnd;
    } else {
      // Left out: the next area is tried at the same place.
      image[at] = kAreaListEnd;
    }
  }
  // A left-out record may have been built up to the block's last byte; no
  // kept record reaches it, and it stays a blank.
  image[image.size() - 1] = ' ';
}

// For number 0 the chosen block goes into t.number before encoding, since the number becomes the
// state word. It stays there even if the write then fails.
int store_template(platform::File& file, Template& t) {
  if (t.number > kLastTemplateBlock) return kTemplateNoBlock;
  TemplateBlock image{};
  if (t.number == 0) {
    TemplateBlock probe{};
    int free_block = 0;
    for (int n = kFirstTemplateBlock; n <= kLastTemplateBlock && free_block == 0; ++n) {
      // A block that cannot be read in full is passed over, not taken as free, and the search goes
      // on; loading stops at such a block.
      if (read_template_block(file, n, probe) == kTemplateOk && get16le(probe, kTemplateStateOffset) == kFreeTemplateBlock) {
        free_block = n;
      }
    }
    if (free_block == 0) return kTemplateNoBlock;
    t.number = static_cast<std::uint16_t>(free_block);
  }
  encode_template_block(t, image);
  return write_template_block(file, t.number, image) == kTemplateOk ? kTemplateStored : kTemplateNotWritten;
}

int store_template(Template& t) { return store_template(open_templates, t); }

}  // namespace box
