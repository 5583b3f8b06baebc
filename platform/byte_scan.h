// Byte scanning, 16, 32 or 64 bytes a step: masks of the bytes equal to some
// values or within a range (bit i for byte i), counts and replacements. The
// one place the vector instructions are written: SSE2 where the compiler
// targets it (byte_scan_sse2.h), plain C++ otherwise and in a build with
// KARTOS_PLAIN (byte_scan_plain.h), both giving the same masks.
//
// The wide forms (namespace platform::wide) do the same 32 bytes a step with
// AVX2. They may be called only from a function marked KARTOS_WIDE_SCAN, and
// that function only while wide_scan() holds: the processor has AVX2 (looked
// at once) and no test turned them off. In a plain build they are the plain
// forms and wide_scan() is false.
//
// Every function reads exactly the bytes it names (p to p + 15, 31 or 63).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__) && !defined(KARTOS_PLAIN)
#include "platform/byte_scan_sse2.h"
#else
#include "platform/byte_scan_plain.h"
#endif

namespace platform {

// Whether the wide forms may run.
bool wide_scan();
// Turns the wide forms off or back on (for tests; set it only while no scan
// runs). Returns whether they are on now.
bool set_wide_scan(bool on);

// The bits set in x (without the processor's own count, which not every
// x86-64 has; the wide forms' functions have __builtin_popcountll).
[[gnu::always_inline]] inline unsigned bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

// The bytes equal to b among `bytes`.
std::size_t count_equal(std::span<const std::uint8_t> bytes, std::uint8_t b);

}  // namespace platform
