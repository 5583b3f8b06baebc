// console_probe: draws a double and a single frame and some colours through the
// console library, then shows each key code it reads on row 20 as
// "key CODE #N" (N counts the keys). ESC twice in a row ends it; "w" keeps it
// busy for three seconds without looking at the keyboard (as a long write would);
// "p" makes it wait for the next key by polling get_key, as the programs' own
// loops do; "c" shows the cursor at row 22, column 10, any other key hides it;
// "q" ends it at once, leaving its screen as it is.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "console/screen.h"
#include "platform/program.h"

namespace {

constexpr const char* kHelp =
    "console_probe: shows the key codes the console library reads.\n"
    "ESC twice ends it; w keeps it busy for three seconds; p polls for the next key.\n";

void draw_picture() {
  console::clear_screen(7, 0);
  console::draw_box(2, 8, 2, 39, 114);  // double line, yellow
  console::draw_box(2, 8, 42, 79, 11);  // single line, light cyan
  console::put_text(3, 4, 15, 0, "Double frame");
  console::put_text(3, 44, 7, 0, "Single frame");
  // Colour samples: red on blue, yellow on blue, black on cyan, blinking light red.
  console::put_text(10, 2, 4, 1, "RB");
  console::put_text(10, 5, 14, 1, "YB");
  console::put_text(10, 8, 0, 3, "KC");
  console::put_text(10, 11, 12, 8, "BL");
  for (int fg = 0; fg < 16; ++fg) console::put_text(12, 2 + fg * 3, fg, 0, "##");
  console::put_text(24, 2, 7, 0, "pid " + std::to_string(getpid()));
  console::put_text(25, 2, 7, 0, "ESC twice ends; w: busy 3 s; p: poll for the next key; c: cursor; q: end");
}

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "console_probe", kHelp);
  console::colour_monitor = true;
  draw_picture();
  int previous = 0;
  bool polling = false;
  for (int count = 1;; ++count) {
    int key = 0;
    if (polling)
      while ((key = console::get_key()) == 0) {
      }
    else
      key = console::wait_key();
    polling = key == 'p';
    console::clear_window(20, 1, 20, 80, 7, 0);
    console::put_text(20, 2, 7, 0, "key " + std::to_string(key) + " #" + std::to_string(count));
    if (key == 'c') console::set_cursor(22, 10, 1);
    if (key == 'q') platform::end_program(0);
    if (key == 27 && previous == 27) console::quit_program();
    if (key == 'w') {
      // Show "busy" first: a poll after the redraw interval sends the screen.
      console::put_text(21, 2, 7, 0, "busy");
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      console::key_waiting();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      console::put_text(21, 2, 7, 0, "    ");
    }
    previous = key;
  }
}
