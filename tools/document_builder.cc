/*
 * Lays out document bytes in memory. A merge file takes the same path as other documents: each
 * record is flattened to a page text, and document_bytes places the pages. The summary block goes
 * to the output first; the other blocks grow in a separate list and are appended once all pages
 * are placed. Page count and lengths are checked before that, so after kDoesNotFit the output
 * holds the summary block alone.
 */
#include "tools/document_builder.h"

#include <algorithm>

#include "box/byte_order.h"

namespace tools {

namespace {

void put_text(penscript::SummaryBlock& block, std::size_t offset, std::size_t width, std::string_view text,
              std::uint8_t pad) {
  // A text as long as the field fills it with no terminator. With width 8 and blank padding, "AB"
  // becomes AB and six blanks.
  for (std::size_t i = 0; i < width; ++i) {
    block[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
  }
}

}  // namespace

penscript::SummaryBlock summary_block(const penscript::Summary& f, std::uint8_t pad) {
  using namespace penscript;
  // Bytes that no field covers stay zero; pad goes only inside the text fields.
  SummaryBlock block{};
  put_text(block, kPathOffset, kPathSize, f.path, pad);
  put_text(block, kAuthorOffset, kPersonSize, f.author, pad);
  put_text(block, kAddresseeOffset, kPersonSize, f.addressee, pad);
  put_text(block, kOperatorOffset, kPersonSize, f.operator_name, pad);
  for (std::size_t i = 0; i < kKeywordFields; ++i) {
    put_text(block, kKeywordsOffset + i * kKeywordSize, kKeywordSize, f.keywords[i], pad);
  }
  for (std::size_t i = 0; i < kCommentLines; ++i) {
    put_text(block, kCommentOffset + i * kCommentLineSize, kCommentLineSize, f.comment[i], pad);
  }
  put_text(block, kCreationDateOffset, kDateSize, f.creation_date, pad);
  put_text(block, kChangeDateOffset, kDateSize, f.change_date, pad);
  box::put16le(block, kKeyLastOffset, f.key_last);
  box::put16le(block, kKeyTotalOffset, f.key_total);
  box::put16le(block, kPagesOffset, f.pages);
  return block;
}

penscript::Summary sample_summary(std::string_view name) {
  penscript::Summary s;
  s.path = "B:\\LETTERS\\" + std::string(name) + ".DOC";
  s.author = "M. HARTLEY";
  s.addressee = "R. OKAFOR";
  s.operator_name = "TYPING POOL";
  s.keywords = {"BUDGET", "QUARTERLY REPORT", "BRANCH"};
  s.comment = {"Figures for the second quarter, with the branch totals.", "", "", ""};
  s.creation_date = "03/14/85";
  s.change_date = "04/02/85";
  s.key_last = 120;
  s.key_total = 4300;
  s.pages = 3;
  return s;
}

int document_bytes(const penscript::Summary& fields, const std::vector<Bytes>& pages, Bytes& out) {
  const penscript::SummaryBlock summary = summary_block(fields);
  out.assign(summary.begin(), summary.end());
  if (pages.empty()) return kBuilt;
  if (pages.size() > kMaxPages) return kDoesNotFit;
  for (const Bytes& page : pages) {
    if (page.size() > kMaxPageText) return kDoesNotFit;
  }
  const std::size_t first_blocks = 2;
  // Entry 0 stands in for the summary block, which is already in out, so that list indexes equal
  // block numbers; the final loop therefore starts at 1.
  std::vector<Bytes> blocks(first_blocks + pages.size(), Bytes(penscript::kDocumentBlockSize, 0));
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const Bytes& page = pages[k];
    const std::size_t b = first_blocks + k;
    blocks[1][k] = static_cast<std::uint8_t>(b);
    std::copy_n(page.begin(), std::min(page.size(), kPageTextSize), blocks[b].begin() + 2);
    if (page.size() <= kPageTextSize) {
      blocks[b][0] = 1;
      continue;
    }
    // A continuation block number whose low byte is 1 would read as "no
    // continuation": such a block is left as filler.
    if ((blocks.size() & 0xFF) == 1) blocks.emplace_back(penscript::kDocumentBlockSize, 0);
    // With 254 pages the list starts at 256 entries: the first long page continues in block 256,
    // the second in 258, because 257 (0x0101) is passed over.
    const std::size_t c = blocks.size();
    blocks.emplace_back(penscript::kDocumentBlockSize, 0);
    box::put16le(blocks[b], 0, static_cast<std::uint16_t>(c));
    std::copy(page.begin() + kPageTextSize, page.end(), blocks[c].begin() + 2);
  }
  for (std::size_t b = 1; b < blocks.size(); ++b) out.insert(out.end(), blocks[b].begin(), blocks[b].end());
  return kBuilt;
}

// Each item costs five bytes beyond its name and value, so "CITY" with "Leeds" takes 14 of the
// page's 1020. Names and values are copied unescaped and must not contain the delimiter bytes. An
// empty record still yields a page, with no text.
Bytes merge_page_text(const MergeRecord& record) {
  Bytes text;
  for (const MergeItem& item : record) {
    text.push_back(kItemMark);
    text.push_back(kNameDelimiter);
    text.insert(text.end(), item.name.begin(), item.name.end());
    text.push_back(kNameDelimiter);
    text.push_back(kItemMark);
    text.insert(text.end(), item.value.begin(), item.value.end());
    text.push_back(kValueEnd);
  }
  return text;
}

int merge_file_bytes(const penscript::Summary& fields, const std::vector<MergeRecord>& records, Bytes& out) {
  std::vector<Bytes> pages;
  pages.reserve(records.size());
  for (const MergeRecord& record : records) pages.push_back(merge_page_text(record));
  return document_bytes(fields, pages, out);
}

}  // namespace tools
