// The input is an index file. The engine opens a box with it, looks keys up,
// walks on with next entry, inserts and deletes. Whatever the bytes, nothing
// may read past a block, hang or crash; a walk is never longer than the file
// can hold entries; and when the integrity check finds the index sound, it
// is still sound after the inserts and deletes and its walk is in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "box/box_check.h"
#include "box/engine.h"
#include "box/failure_panels.h"
#include "box/index_file.h"
#include "fuzz/work_folder.h"
#include "platform/files.h"

namespace {

void enter_work_folder() { static fuzz::WorkFolder folder("index"); }

std::vector<std::pair<std::string, std::uint16_t>> walk(box::IndexFile& index, long limit) {
  std::vector<std::pair<std::string, std::uint16_t>> out;
  box::look_up(index, "\x01");
  while (box::has_current(index)) {
    const auto key = box::current_key(index);
    out.emplace_back(std::string(key.begin(), key.end()), box::current_data(index));
    if (static_cast<long>(out.size()) > limit) std::abort();  // a walk that does not end
    box::next_entry(index);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_work_folder();
  box::abort_flag = false;
  if (box::create_box("BOX") != 0) return 0;
  {
    platform::File f;
    if (f.create("BOX.idx") != platform::kFileOk) return 0;
    if (size > 0 && f.write(data, size) != static_cast<long>(size)) return 0;
  }
  const bool sound = box::check_index("BOX").empty();
  box::Box b;
  box::failure_panels_wait = false;
  if (box::open_box(b, "BOX") != 0) return 0;
  // No node holds more than 73 entries (7 bytes at least each).
  const long limit = static_cast<long>(size / 512 + 1) * 80 + 100;
  walk(b.index, limit);

  // Keys from the input's last bytes, and some that every box has.
  // Only keys that sort between the two sentinels, as every caller's keys do.
  std::vector<std::string> keys = {"SA", "R00000", "}|", "C\x03", "KZ", "M"};
  for (std::size_t i = 0; i + 4 <= std::min<std::size_t>(size, 64); i += 4) {
    std::string key(reinterpret_cast<const char*>(data + size - 4 - i), 4);
    box::EntryKey k;
    if (!box::make_key(key, k)) continue;
    const std::uint8_t low[] = {' ', ' '};
    const std::uint8_t high[] = {'}', '}'};
    if (box::compare_entries(k.view(), 0x8000, low, 0) <= 0 || box::compare_entries(k.view(), 0x7FFF, high, 0) >= 0) {
      continue;
    }
    keys.push_back(key);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    box::look_up(b.index, keys[i]);
    for (int step = 0; step < 8; ++step) box::next_entry(b.index);
    box::insert_entry(b.index, keys[i], static_cast<std::uint16_t>(i));
  }
  for (std::size_t i = 0; i < keys.size(); i += 2) box::delete_entry(b.index, keys[i], static_cast<std::uint16_t>(i));
  const auto entries = walk(b.index, limit + 100);
  box::close_box(b);
  if (sound) {
    const std::vector<std::string> problems = box::check_index("BOX");
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!problems.empty()) std::abort();
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto& [ka, da] = entries[i - 1];
      const auto& [kb, db] = entries[i];
      if (box::compare_entries({reinterpret_cast<const std::uint8_t*>(ka.data()), ka.size()}, da,
                               {reinterpret_cast<const std::uint8_t*>(kb.data()), kb.size()}, db) > 0) {
        std::abort();
      }
    }
  }
  return 0;
}
