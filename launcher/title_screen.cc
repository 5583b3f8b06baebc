#include <string>

#include "console/screen.h"
#include "launcher/launcher.h"
#include "platform/clock.h"
#include "platform/program.h"

namespace launcher {

namespace {

constexpr char kBlock = static_cast<char>(219);
constexpr int kFrameLeft = 13;
constexpr int kFrameRight = 67;
constexpr int kTextLeft = 16;
constexpr int kTextWidth = 50;
// The wait ends when the clock's seconds have changed this often: 4 to 5 seconds.
constexpr int kSecondChanges = 5;

// The text centred in a line of kTextWidth columns.
std::string centred_line(const std::string& text) {
  const std::size_t before = (kTextWidth - text.size()) / 2;
  std::string line(before, ' ');
  line += text;
  line.resize(kTextWidth, ' ');
  return line;
}

}  // namespace

int title_screen() {
  const std::string bar(kFrameRight - kFrameLeft + 1, kBlock);
  console::put_text(1, kFrameLeft, 6, 0, bar);
  console::put_text(13, kFrameLeft, 6, 0, bar);
  const std::string side(2, kBlock);
  for (int row = 2; row <= 12; ++row) {
    console::put_text(row, kFrameLeft, 6, 0, side);
    console::put_text(row, kFrameRight - 1, 6, 0, side);
  }
  console::put_text(3, kTextLeft, 15, 0, centred_line("PENSCRIPT KARTOS UTILITIES"));
  console::put_text(5, kTextLeft, 15, 0, centred_line("Version 2.0A"));
  console::center_text(25, 2, 0, "Press space bar to continue");

  // Every poll takes a key that is there, so the key that ends the title
  // screen never reaches the menu.
  int key = 0;
  int last_second = platform::time_of_day().second;
  for (int changes = 0; changes < kSecondChanges;) {
    key = console::get_key();
    if (key != 0) break;
    const int second = platform::time_of_day().second;
    if (second != last_second) {
      ++changes;
      last_second = second;
    }
  }

  if (console::is_cancel(key)) {
    console::clear_screen(7, 0);
    console::set_cursor(5, 1, 1);
    platform::end_program(0);
  }
  return key;
}

}  // namespace launcher
