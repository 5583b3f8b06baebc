// What every console test starts from: a blank colour page, the switches at
// their colour defaults, and a keyboard fed from memory with nothing in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "platform/display.h"
#include "platform/test_keys.h"

namespace console_test {

inline const std::vector<std::string> kAttention = {"500 25"};
inline const std::vector<std::string> kError = {"200 50", "600 50"};

struct ConsoleTest : ::testing::Test {
  void SetUp() override {
    platform::reset_display(false);
    console::colour_monitor = true;
    console::sound_on = true;
    console::highlight_bg = 3;
    platform::test_feed_keys({});
  }
};

// The sounds a sequence of sound kinds plays.
inline std::vector<std::string> tones(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Characters of a text as key codes.
inline std::vector<int> keys_of(std::string_view text) {
  std::vector<int> keys;
  for (const char c : text) keys.push_back(static_cast<std::uint8_t>(c));
  return keys;
}

// Fills the whole page with 'x' in 15 on 1 so that every cell a routine
// touches shows, whatever it writes.
inline void scribble_page() {
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int col = 1; col <= platform::kScreenColumns; ++col) platform::write_cell(row, col, 'x', 0x1F);
}

// The characters of row, columns col .. col + length - 1.
inline std::string text_at(int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(platform::cell_character(row, c));
  return text;
}

}  // namespace console_test
