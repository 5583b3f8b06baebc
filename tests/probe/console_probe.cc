// console_probe: draws a double and a single frame and some colours through the
// console library, then shows each key code it reads on row 20 as
// "key CODE #N" (N counts the keys). ESC twice in a row ends it; "w" keeps it
// busy without looking at the keyboard (as a long write would) until two
// Ctrl-C have come (at most 20 seconds), showing "busy" and then "busy, Ctrl-C 1";
// "p" makes it wait for the next key by polling get_key, as the programs' own
// loops do; "c" shows the cursor at row 22, column 10, any other key hides it;
// "q" ends it at once, leaving its screen as it is.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

#include "console/screen.h"
#include "platform/front_end.h"
#include "platform/program.h"

namespace {

constexpr const char* kHelp =
    "console_probe: shows the key codes the console library reads.\n"
    "ESC twice ends it; w keeps it busy until two Ctrl-C; p polls for the next key.\n";

// Busy without polls until two Ctrl-C have come. SIGINT is let in only while
// it sleeps, so each one is seen on its own and shown before the next can
// come; the keyboard's next poll then finds both.
void stay_busy() {
  sigset_t interrupt, outside;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &outside);
  sigset_t inside = outside;
  sigdelset(&inside, SIGINT);
  console::put_text(21, 2, 7, 0, "busy");
  platform::front_end::terminal_present(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int seen = 0; seen < 2 && std::chrono::steady_clock::now() < end;) {
    const struct timespec step = {0, 100'000'000};
    if (ppoll(nullptr, 0, &step, &inside) < 0 && errno == EINTR) {
      ++seen;
      console::put_text(21, 2, 7, 0, "busy, Ctrl-C " + std::to_string(seen));
      platform::front_end::terminal_present(true);
    }
  }
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  console::put_text(21, 2, 7, 0, "                 ");
}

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
  console::put_text(25, 2, 7, 0, "ESC twice ends; w: busy; p: poll for the next key; c: cursor; q: end");
}

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "console_probe", kHelp, platform::kAnyArguments);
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
    if (key == 'w') stay_busy();
    previous = key;
  }
}
