// Reading the summary block of a Penscript document, the name the document
// carries in it, and the test that a file is a Penscript document.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "penscript/summary_format.h"
#include "platform/files.h"

namespace penscript {

using SummaryBlock = std::array<std::uint8_t, kSummarySize>;

// The clean-text rule: NUL, bytes below 0x20 and above 0x7D become blanks, so
// "~" and bytes from 0x7E up never reach a card.
constexpr std::uint8_t clean_byte(std::uint8_t b) { return b < 0x20 || b > 0x7D ? ' ' : b; }
std::string clean_text(std::span<const std::uint8_t> bytes);
// Cleans bytes [offset, offset + size) of the block and returns them, full width.
std::string summary_text(const SummaryBlock& block, std::size_t offset, std::size_t size);
// An unsigned 16-bit count (0-65535).
std::uint16_t summary_number(const SummaryBlock& block, std::size_t offset);

// The fields of a summary block: texts cleaned and at their full width.
struct Summary {
  std::string path;
  std::string author;
  std::string addressee;
  std::string operator_name;
  std::array<std::string, kKeywordFields> keywords;
  std::array<std::string, kCommentLines> comment;
  std::string creation_date;  // 8 characters, mm/dd/yy
  std::string change_date;
  std::uint16_t key_last = 0;
  std::uint16_t key_total = 0;
  std::uint16_t pages = 0;
};
Summary decode_summary(const SummaryBlock& block);

// The document's file name: the folder text (ending with ":" or "\") and the
// name joined, blanks trimmed at both ends, then ".doc".
std::string document_path(std::string_view folder, std::string_view name);

// Read summary results.
inline constexpr int kSummaryRead = 0;
inline constexpr int kSummaryFailed = -1;  // cannot be opened, or shorter than 512 bytes

// Opens the document and reads its first 512 bytes. The document is only
// read, so it is opened read-only (a write-protected document is readable).
// On success it stays open in `file` for the caller; on failure `file` is
// closed.
int read_summary(std::string_view folder, std::string_view name, SummaryBlock& block, platform::File& file);

// The name recorded in the block: after the last backslash among positions
// 19 down to 1 (or from position 0), up to eight characters, a "." or
// position 20; trimmed and in capitals. Bytes 0-19 of the block are cleaned
// in place first.
std::string stored_name(SummaryBlock& block);

// True when the stored name equals the expected name (the file name without
// extension, in capitals) and the creation date has "/" at offsets 406 and
// 409. Call it only after read_summary succeeded.
bool is_penscript(SummaryBlock& block, std::string_view expected_name);

// The creation date as year/month/day: characters 6-7, "/", characters 0-4
// (03/14/85 becomes 85/03/14). Cleaned.
std::string creation_date_ymd(const SummaryBlock& block);

}  // namespace penscript
