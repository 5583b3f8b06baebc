// The byte scans of platform/byte_scan.h against a byte-by-byte reading, for
// every byte value at every place, narrow and wide.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// The reference for every mask check: bit i is set when hit(p[i]) holds, so the bytes 'a', 0, CR
// with is_cr_lf_or_0 give binary 110, or 6. The hit is widened to 64 bits before the shift, since
// i reaches 63; n must not exceed 64.
std::uint64_t mask_of(const std::uint8_t* p, std::size_t n, bool (*hit)(std::uint8_t)) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{hit(p[i])} << i;
  return m;
}
bool is_cr_lf_or_0(std::uint8_t b) { return b == '\r' || b == '\n' || b == 0; }
bool is_text(std::uint8_t b) { return b >= 32 && b <= 126; }
bool is_high(std::uint8_t b) { return b >= 200; }

// Call only after wide_scan() has returned true. The two 32-byte masks are widened to 64 bits, so
// their upper halves must be zero to match mask_of over 32 bytes.
KARTOS_WIDE_SCAN std::array<std::uint64_t, 4> wide_masks(const std::uint8_t* p) {
  return {platform::wide::equal_64<'\r', '\n', 0>(p), platform::wide::within_64(p, 32, 126),
          platform::wide::equal_32<'\r', '\n', 0>(p), platform::wide::within_32(p, 200, 255)};
}

TEST(ByteScan, MasksCountsAndReplacementsAreTheBytesOnes) {
  // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::uint32_t seed = 5;
  std::array<std::uint8_t, 64> b{};
  for (int round = 0; round < 2000; ++round) {
    for (auto& x : b) {
      seed = seed * 1103515245u + 12345u;
      // Every value, and often the ones looked for.
      const std::uint8_t pick[] = {0, '\r', '\n', 31, 32, 126, 127, 199, 200, 255};
      // The top four bits are below 6 in 6 of 16 cases, which then take one of the ten picks.
      x = (seed >> 28) < 6 ? pick[(seed >> 16) % 10] : static_cast<std::uint8_t>(seed >> 16);
    }
    const std::uint8_t* p = b.data();
    // The outer parentheses keep the template's commas from splitting the macro's arguments.
    EXPECT_EQ((platform::equal_16<'\r', '\n', 0>(p)), mask_of(p, 16, is_cr_lf_or_0));
    EXPECT_EQ((platform::equal_32<'\r', '\n', 0>(p)), mask_of(p, 32, is_cr_lf_or_0));
    EXPECT_EQ((platform::equal_64<'\r', '\n', 0>(p)), mask_of(p, 64, is_cr_lf_or_0));
    EXPECT_EQ(platform::within_16(p, 32, 126), mask_of(p, 16, is_text));
    EXPECT_EQ(platform::within_32(p, 200, 255), mask_of(p, 32, is_high));
    EXPECT_EQ(platform::within_64(p, 32, 126), mask_of(p, 64, is_text));
    if (platform::wide_scan()) {
      const auto w = wide_masks(p);
      EXPECT_EQ(w[0], mask_of(p, 64, is_cr_lf_or_0));
      EXPECT_EQ(w[1], mask_of(p, 64, is_text));
      EXPECT_EQ(w[2], mask_of(p, 32, is_cr_lf_or_0));
      EXPECT_EQ(w[3], mask_of(p, 32, is_high));
    }
    // Lengths run from 0 to 64 and round again, covering empty, partial and full blocks.
    const std::size_t n = static_cast<std::size_t>(round % 65);
    std::size_t zeros = 0;
    std::array<std::uint8_t, 64> replaced{}, expected{};
    for (std::size_t i = 0; i < n; ++i) {
      zeros += b[i] == 0;
      expected[i] = b[i] == '\r' || b[i] == 0 ? std::uint8_t{' '} : b[i];
    }
    EXPECT_EQ(platform::count_equal(std::span(b).first(n), 0), zeros);
    platform::replace<'\r', 0>(p, replaced.data(), n, ' ');
    // Both arrays start zeroed and are compared whole, so a nonzero byte written past n fails too.
    EXPECT_EQ(replaced, expected) << n;
    platform::copy_filled_64(replaced.data(), p, n, '.');
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(replaced[i], i < n ? b[i] : '.');
    EXPECT_EQ(platform::bit_count(platform::within_64(p, 32, 126)),
              static_cast<unsigned>(__builtin_popcountll(mask_of(p, 64, is_text))));
  }
  // A long run: the count's lanes summed before they overflow.
  const std::vector<std::uint8_t> many(300 * 16 + 5, 0);
  // 300 full blocks exceed the 255 a byte can count; the 5 extra bytes leave a tail.
  EXPECT_EQ(platform::count_equal(many, 0), many.size());
}

// The switch tests use: off, the wide forms are not chosen; on, they are
// where the processor has them.
TEST(ByteScan, TheWideFormsCanBeTurnedOff) {
  EXPECT_FALSE(platform::set_wide_scan(false));
  EXPECT_FALSE(platform::wide_scan());
  // The result depends on the processor, so it is only compared with wide_scan().
  const bool on = platform::set_wide_scan(true);
  EXPECT_EQ(platform::wide_scan(), on);
}

}  // namespace
