// The fuzz targets' property check: a broken property stops the run (an abort
// the fuzzer reports) and names the line of the target that states it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "property broken at line %d\n", line);
  std::abort();
}

}  // namespace fuzz

#define REQUIRE(x) fuzz::require((x), __LINE__)
