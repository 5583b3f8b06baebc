// The summary block of a Penscript document: the first 512 bytes of the file
// (block 0 of its 512-byte blocks). Text fields are fixed-width, padded with
// blanks or NULs and not terminated; numbers are 16-bit little-endian unsigned.
//
//   offset size  field
//   0      20    document path name as the word processor stored it
//   20     20    author
//   40     20    addressee
//   60     20    operator
//   80     60    keywords: three fields of 20 (80, 100, 120)
//   140    264   comment: four lines of 66 (140, 206, 272, 338)
//   404    8     creation date, mm/dd/yy ("/" at 406 and 409)
//   412    8     change date, same form
//   420    52    not read
//   472    2     key count, last
//   474    2     not read
//   476    2     key count, total
//   478    30    not read
//   508    2     pages
//   510    2     not read
//
// Block 1 is the page table and later blocks hold the pages; only the merge
// data reader looks at them.
#pragma once

#include <cstddef>

namespace penscript {

inline constexpr std::size_t kSummarySize = 512;
inline constexpr std::size_t kDocumentBlockSize = 512;

inline constexpr std::size_t kPathOffset = 0;
inline constexpr std::size_t kPathSize = 20;
inline constexpr std::size_t kAuthorOffset = 20;
inline constexpr std::size_t kAddresseeOffset = 40;
inline constexpr std::size_t kOperatorOffset = 60;
inline constexpr std::size_t kPersonSize = 20;
inline constexpr std::size_t kKeywordsOffset = 80;
inline constexpr std::size_t kKeywordFields = 3;
inline constexpr std::size_t kKeywordSize = 20;
inline constexpr std::size_t kCommentOffset = 140;
inline constexpr std::size_t kCommentLines = 4;
inline constexpr std::size_t kCommentLineSize = 66;
inline constexpr std::size_t kCreationDateOffset = 404;
inline constexpr std::size_t kChangeDateOffset = 412;
inline constexpr std::size_t kDateSize = 8;
inline constexpr std::size_t kDateSlash1 = 2;  // within a date field
inline constexpr std::size_t kDateSlash2 = 5;
inline constexpr std::size_t kKeyLastOffset = 472;
inline constexpr std::size_t kKeyTotalOffset = 476;
inline constexpr std::size_t kPagesOffset = 508;

// The stored name: at most eight characters after the last backslash.
inline constexpr std::size_t kStoredNameMax = 8;

}  // namespace penscript
