/*
 * Turns the first block of a document into cleaned text fields and numbers, and tests whether the
 * file is a Penscript document. read_summary builds the path, fills the caller's block and leaves
 * the file open; the other block functions then work on that block alone. is_penscript goes
 * through stored_name, which rewrites the path bytes in the block, while decode_summary leaves the
 * block unchanged.
 */
#include "penscript/summary.h"

#include "platform/byte_order.h"

namespace penscript {

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string clean_text(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), ' ');
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<char>(clean_byte(bytes[i]));
  return out;
}

std::string summary_text(const SummaryBlock& block, std::size_t offset, std::size_t size) {
  return clean_text(std::span<const std::uint8_t>(block).subspan(offset, size));
}

std::uint16_t summary_number(const SummaryBlock& block, std::size_t offset) { return platform::get16le(block, offset); }

Summary decode_summary(const SummaryBlock& block) {
  Summary s;
  s.path = summary_text(block, kPathOffset, kPathSize);
  s.author = summary_text(block, kAuthorOffset, kPersonSize);
  s.addressee = summary_text(block, kAddresseeOffset, kPersonSize);
  s.operator_name = summary_text(block, kOperatorOffset, kPersonSize);
  for (std::size_t i = 0; i < kKeywordFields; ++i) {
    s.keywords[i] = summary_text(block, kKeywordsOffset + i * kKeywordSize, kKeywordSize);
  }
  for (std::size_t i = 0; i < kCommentLines; ++i) {
    s.comment[i] = summary_text(block, kCommentOffset + i * kCommentLineSize, kCommentLineSize);
  }
  s.creation_date = summary_text(block, kCreationDateOffset, kDateSize);
  s.change_date = summary_text(block, kChangeDateOffset, kDateSize);
  s.key_last = summary_number(block, kKeyLastOffset);
  s.key_total = summary_number(block, kKeyTotalOffset);
  s.pages = summary_number(block, kPagesOffset);
  return s;
}

std::string document_path(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + name.size() + 4);
  path += folder;
  path += name;
  const std::string_view trimmed = trim_blanks(path);
  // The tail is cut first: trimmed points into path, and cutting the front first would shift the
  // text under it. When everything is blank, trimmed is empty at the end of path, so the second
  // cut removes it all and ".doc" alone remains.
  path.erase(static_cast<std::size_t>(trimmed.data() + trimmed.size() - path.data()));
  path.erase(0, static_cast<std::size_t>(trimmed.data() - path.data()));
  path += ".doc";
  return path;
}

int read_summary(std::string_view folder, std::string_view name, SummaryBlock& block, platform::File& file) {
  file.close();
  if (file.open(document_path(folder, name), platform::OpenMode::read) != platform::kFileOk) return kSummaryFailed;
  // A short read counts as a failure too, so a block reported as read is wholly filled from the
  // file.
  if (file.read(block.data(), block.size()) != static_cast<long>(block.size())) {
    file.close();
    return kSummaryFailed;
  }
  return kSummaryRead;
}

std::string stored_name(SummaryBlock& block) {
  // NUL padding becomes blanks here, which lets trim_blanks drop it below.
  for (std::size_t i = 0; i < kPathSize; ++i) block[kPathOffset + i] = clean_byte(block[kPathOffset + i]);
  std::size_t start = 0;
  // Stopping at 1 keeps the unsigned i from wrapping below 0; a backslash at position 0 is not
  // looked for. With "B:\LETTERS\MEMO.DOC" the match is at 10, start becomes 11 and the name is
  // MEMO.
  for (std::size_t i = kPathSize - 1; i >= 1; --i) {
    if (block[kPathOffset + i] == '\\') {
      start = i + 1;
      break;
    }
  }
  std::string name;
  for (std::size_t i = start; i < kPathSize && name.size() < kStoredNameMax && block[kPathOffset + i] != '.'; ++i) {
    name.push_back(static_cast<char>(block[kPathOffset + i]));
  }
  std::string out(trim_blanks(name));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_penscript(SummaryBlock& block, std::string_view expected_name) {
  return stored_name(block) == expected_name && block[kCreationDateOffset + kDateSlash1] == '/' &&
         block[kCreationDateOffset + kDateSlash2] == '/';
}

std::string creation_date_ymd(const SummaryBlock& block) {
  const std::string date = summary_text(block, kCreationDateOffset, kDateSize);
  return date.substr(6, 2) + "/" + date.substr(0, 5);
}

}  // namespace penscript
