// The index file of a box: 512-byte blocks, block n at byte n * 512, 16-bit
// words little-endian. The index is a balanced tree of keyed entries whose root
// lives in block 0 after the header's descriptor entry.
//
// Block 0 (header and root):
//   0   2   block number, always 0
//   2   1   'D', type of the descriptor entry
//   3   1   64, length of the descriptor entry (offsets 2-65)
//   4   14  the first 14 bytes of the index file's path at creation; not read
//   18  2   512, the block size
//   20  2   0
//   22  2   0
//   24  2   block count: 2 in a new box, set to new block + 1 by a root
//           push-down, left alone by a node split; not read
//   26  11  creation stamp; not interpreted
//   37  29  blanks
//   66  ... root entries (branch entries only), then an end mark
//
// Every other block (a tree node):
//   0   2   the block's own number
//   2   ... entries, then an end mark; bytes after it have no meaning
//
// An entry:
//   0   1   type: 'B' branch, 'L' leaf, 'D' descriptor, 'N' end mark
//   1   1   entry length = 6 + key length (an end mark is the 'N' alone)
//   2   2   branch: child block number; leaf: 0
//   4   2   data word (a leaf's value; a branch copies its child's first entry)
//   6   ... key bytes, no terminator; 1-40 bytes, even in entries we write
#pragma once

#include <cstddef>
#include <cstdint>

namespace box {

inline constexpr std::size_t kIndexBlockSize = 512;
inline constexpr std::size_t kIndexNodeRoom = 100;  // a node under change may overrun by one entry
inline constexpr std::size_t kIndexBufferSize = kIndexBlockSize + kIndexNodeRoom;

inline constexpr std::uint8_t kBranchEntry = 'B';
inline constexpr std::uint8_t kLeafEntry = 'L';
inline constexpr std::uint8_t kDescriptorEntry = 'D';
inline constexpr std::uint8_t kEndMark = 'N';

inline constexpr std::size_t kEntryType = 0;
inline constexpr std::size_t kEntryLength = 1;
inline constexpr std::size_t kEntryChild = 2;
inline constexpr std::size_t kEntryData = 4;
inline constexpr std::size_t kEntryKey = 6;
inline constexpr std::size_t kEntryHeaderSize = 6;
inline constexpr std::size_t kMaxKeyLength = 40;
inline constexpr std::size_t kMaxEntryLength = kEntryHeaderSize + kMaxKeyLength;  // 46
inline constexpr std::size_t kMinEntryLength = kEntryHeaderSize + 1;              // 7
inline constexpr std::size_t kDescriptorLength = 64;

// Header fields.
inline constexpr std::size_t kHeaderBlockNumber = 0;
inline constexpr std::size_t kHeaderDescriptor = 2;
inline constexpr std::size_t kHeaderPath = 4;
inline constexpr std::size_t kHeaderPathSize = 14;
inline constexpr std::size_t kHeaderBlockSize = 18;
inline constexpr std::size_t kHeaderWord20 = 20;
inline constexpr std::size_t kHeaderWord22 = 22;
inline constexpr std::size_t kHeaderBlockCount = 24;
inline constexpr std::size_t kHeaderStamp = 26;
inline constexpr std::size_t kHeaderStampSize = 11;
inline constexpr std::size_t kHeaderBlanks = 37;
inline constexpr std::size_t kRootStart = 66;
inline constexpr std::size_t kNodeStart = 2;

// The root pushes down one level when 511 minus its end mark's offset is this
// or less (end mark at 452 or later, entries being of even length).
inline constexpr std::size_t kRootPushDownRoom = 60;
// A node splits at its first entry that starts at this offset or later.
inline constexpr std::size_t kSplitOffset = 256;

// Deeper trees than this are taken as damaged (a 16-bit box needs about 5).
inline constexpr std::size_t kMaxTreeDepth = 24;

// The sentinels of every index: the lowest key (two blanks) and the highest
// (two closing braces), both with data 0, never deleted.
inline constexpr char kLowSentinel[] = "  ";
inline constexpr char kHighSentinel[] = "}}";

// Free-space entries: "R" and the card block number as five digits.
inline constexpr char kFreeSpaceKind = 'R';

}  // namespace box
