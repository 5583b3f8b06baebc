// The input is an index file. Range walks (the look-up of a prefix, then
// next entry while keys begin with it) run over it: whatever the bytes,
// nothing may read past a block, hang or crash; and when the integrity check
// finds the index sound, every walk succeeds and gives exactly the entries
// with the prefix that a walk of the whole index gives, in the same order.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "box/box_check.h"
#include "box/index_file.h"
#include "box/index_range.h"
#include "fuzz/work_folder.h"
#include "platform/files.h"

namespace {


using Entries = std::vector<std::pair<std::string, std::uint16_t>>;

Entries whole_walk(box::IndexFile& index, long limit) {
  Entries out;
  box::look_up(index, "\x01");
  while (box::has_current(index)) {
    const auto key = box::current_key(index);
    out.emplace_back(std::string(key.begin(), key.end()), box::current_data(index));
    if (static_cast<long>(out.size()) > limit) std::abort();
    box::next_entry(index);
  }
  return out;
}

// Keys sort as their bytes do, so those with a prefix stand together.
box::RangePlace place_of(std::string_view key, std::string_view prefix) {
  if (key.substr(0, prefix.size()) == prefix) return box::RangePlace::in;
  return std::lexicographical_compare(key.begin(), key.end(), prefix.begin(), prefix.end(),
                                      [](char a, char b) {
                                        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                                      })
             ? box::RangePlace::before
             : box::RangePlace::after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::WorkFolder folder("range");
  box::abort_flag = false;
  {
    platform::File f;
    if (f.create("BOX.idx") != platform::kFileOk) return 0;
    if (size > 0 && f.write(data, size) != static_cast<long>(size)) return 0;
  }
  const bool sound = box::check_index("BOX").empty();
  box::IndexFile index;
  if (index.file.open("BOX.idx", platform::OpenMode::read) != platform::kFileOk) return 0;
  if (box::index_read_header(index) != box::kIndexOk) return 0;
  const long limit = static_cast<long>(size / 512 + 1) * 80 + 100;
  const Entries all = whole_walk(index, limit);
  if (sound && index.last_error != box::kIndexOk) std::abort();

  // Prefixes of the keys a box holds, and from the input's last bytes.
  std::vector<std::string> prefixes = {"K", "SA", "D19", "C\x03", "R"};
  for (std::size_t i = 0; i + 3 <= std::min<std::size_t>(size, 18); i += 3) {
    std::string p(reinterpret_cast<const char*>(data + size - 3 - i), 1 + i % 3);
    if (p.find('\0') != std::string::npos || p[0] <= ' ' || p[0] >= '}') continue;
    prefixes.push_back(p);
  }
  for (const std::string& prefix : prefixes) {
    // The look-up starts at a key not above any with the prefix (a key's
    // blank pad sorts above bytes 1-31).
    std::string from = prefix;
    if (from.size() % 2 != 0) from += '\x01';
    std::vector<std::uint16_t> got;
    const int rc = box::walk_key_range(
        index, from,
        [&](std::span<const std::uint8_t> key) {
          if (static_cast<long>(got.size()) > limit) std::abort();
          return place_of({reinterpret_cast<const char*>(key.data()), key.size()}, prefix);
        },
        got);
    if (!sound) continue;
    std::vector<std::uint16_t> expected;
    for (const auto& [key, value] : all) {
      if (key.rfind(prefix, 0) == 0) expected.push_back(value);
    }
    if (rc != box::kIndexOk || got != expected) std::abort();
  }
  return 0;
}
