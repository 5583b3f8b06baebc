// The terminal front end (ncursesw): presents display memory and reads keys.
//
// Display memory is the picture; this file alone knows terminals. It keeps a
// copy of what the terminal shows and, at every keyboard poll that follows a
// change of the page, hands curses only the cells that differ, so curses sends
// only those. Signal handlers only set flags; the polls act on them, so no
// write of a program is cut in half.
#include <curses.h>
#include <term.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/front_end.h"
#include "platform/terminal_cells.h"
#include "platform/terminal_keys.h"

namespace platform::front_end {
namespace {

using terminal_cells::Colours;
using terminal_keys::RawKey;

// A long operation polls for ESC between items: a poll that comes sooner than
// this after the last read of the terminal finds nothing without asking it.
constexpr std::int64_t kPollIntervalUs = 1000;
// Display memory reaches the terminal at most this often, unless someone waits.
constexpr std::uint64_t kRedrawIntervalMs = 15;
// After this many empty reads with the page unchanged the program is taken as
// waiting in a loop of polls: each further empty poll may sleep a little.
constexpr int kIdleReads = 100;
constexpr int kIdleSleepMs = 10;
// A wait for a key sleeps in steps of this, so that signals are seen promptly.
constexpr int kWaitStepMs = 50;
constexpr int kEscapeDelayMs = 25;

constexpr const char* kEnlargeRequest = "Please enlarge the terminal to at least 80 x 25 characters.";

volatile std::sig_atomic_t g_interrupts = 0;  // SIGINTs no poll has seen yet
volatile std::sig_atomic_t g_fatal = 0;       // SIGTERM, SIGHUP or SIGQUIT
volatile std::sig_atomic_t g_owned = 0;       // 1 while the program's modes and page are on the terminal

void on_interrupt(int) { g_interrupts = g_interrupts + 1; }
void on_fatal(int signal_number) { g_fatal = signal_number; }

// What gives the terminal back as the shell had it without curses, so that a
// process that must end at once (a crash, a fatal error) can do it, even in a
// signal handler: the modes read before curses started, and the escapes that
// end attributes, show the cursor, leave keypad mode and leave the program's
// own page, all made ready at start.
struct ShellTerminal {
  struct termios modes {};
  bool have_modes = false;
  std::array<char, 256> escapes{};
  std::size_t escapes_length = 0;
};
ShellTerminal g_shell;

void add_escape(const char* capability) {
  const char* text = tigetstr(const_cast<char*>(capability));
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
  const std::size_t length = std::strlen(text);
  if (g_shell.escapes_length + length > g_shell.escapes.size()) return;
  std::memcpy(g_shell.escapes.data() + g_shell.escapes_length, text, length);
  g_shell.escapes_length += length;
}

// The fatal signals of a fault in the program itself: the handler before ours
// (the default, or a sanitizer's) does what it would have done.
constexpr std::array<int, 4> kCrashSignals = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
std::array<struct sigaction, kCrashSignals.size()> g_crash_previous{};

void on_crash(int signal_number) {
  terminal_restore_at_once();
  remove_temporaries_at_once();
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    if (kCrashSignals[i] == signal_number) sigaction(signal_number, &g_crash_previous[i], nullptr);
  raise(signal_number);  // delivered at once (SA_NODEFER), or again when the fault repeats
}

void install_crash_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  action.sa_handler = on_crash;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &action, &g_crash_previous[i]);
}

struct Terminal {
  SCREEN* screen = nullptr;
  bool active = false;     // curses is running (maybe suspended)
  bool suspended = false;  // a child program has the terminal
  bool linux_console = false;
  Colours colours = Colours::none;
  bool unicode = false;       // the locale shows Unicode
  bool line_drawing = false;  // without Unicode: the terminal's line drawing set
  std::array<wchar_t, 256> glyph{};

  DisplayMemory sent{};     // what the terminal shows
  bool sent_valid = false;  // false: every cell is sent again
  std::uint64_t sent_generation = 0;
  bool cursor_shown = false;
  bool too_small = false;
  std::uint64_t last_redraw_ms = 0;

  std::int64_t last_read_us = -kPollIntervalUs;
  int idle_reads = 0;
  std::uint64_t idle_generation = 0;
  std::uint64_t last_tone_end_ms = 0;

  // Decoded keys not yet taken.
  std::array<int, 64> queue{};
  std::size_t queue_head = 0;
  std::size_t queue_size = 0;
  // The ESC of a Ctrl-C is at the head of the queue, not yet taken.
  bool interrupt_waiting = false;

  TerminalStats stats;
};

Terminal& state() {
  static Terminal t;
  return t;
}

std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
std::uint64_t now_ms() { return static_cast<std::uint64_t>(now_us() / 1000); }

void push_key(int key) {
  Terminal& t = state();
  if (t.queue_size == t.queue.size()) return;  // typed far ahead: dropped, as a full keyboard buffer does
  t.queue[(t.queue_head + t.queue_size) % t.queue.size()] = key;
  ++t.queue_size;
}
void push_front_key(int key) {
  Terminal& t = state();
  if (t.queue_size == t.queue.size()) --t.queue_size;
  t.queue_head = (t.queue_head + t.queue.size() - 1) % t.queue.size();
  t.queue[t.queue_head] = key;
  ++t.queue_size;
}
int pop_key() {
  Terminal& t = state();
  if (t.queue_size == 0) return 0;
  const int key = t.queue[t.queue_head];
  t.queue_head = (t.queue_head + 1) % t.queue.size();
  --t.queue_size;
  t.interrupt_waiting = false;
  return key;
}

void install_handlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns at once
  // A signal ignored when the program started (nohup, a background job) stays
  // ignored; the others are ours again, also after a child program.
  static bool checked = false;
  static std::array<bool, 4> ignored{};
  const std::array<int, 4> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (!checked) {
      struct sigaction old {};
      sigaction(signals[i], nullptr, &old);
      ignored[i] = old.sa_handler == SIG_IGN;
    }
    if (ignored[i]) continue;
    action.sa_handler = signals[i] == SIGINT ? on_interrupt : on_fatal;
    sigaction(signals[i], &action, nullptr);
  }
  checked = true;
}

void restore_at_exit() {
  Terminal& t = state();
  if (t.active && !t.suspended && !isendwin()) endwin();
}

void present(bool force);
bool fits();

// Gives the terminal back: the program drew on the terminal's own page for
// full-screen programs (where it has one), so the shell's screen comes back
// as it was before the program started, however the program ends.
void finish() {
  Terminal& t = state();
  if (!t.active) return;
  if (!t.suspended) endwin();
  std::fflush(stdout);
  g_owned = 0;
  t.active = false;
  t.suspended = false;
}

// Ends the program by the signal, with the terminal restored first.
[[noreturn]] void end_by_signal(int signal_number) {
  remove_temporaries_at_once();
  finish();
  write_result_lines();
  std::fflush(stdout);
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

// The first Ctrl-C is an ESC for the program to act on at its own safe point;
// a second one before the program took that ESC (it was busy, or keys wait
// for a larger terminal), or a request to end, ends it here.
void check_signals() {
  if (g_fatal != 0) end_by_signal(g_fatal);
  if (g_interrupts == 0) return;
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, &old);
  const int interrupts = g_interrupts;
  g_interrupts = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (interrupts >= 2 || state().interrupt_waiting) end_by_signal(SIGINT);
  push_front_key(27);
  state().interrupt_waiting = true;
}

// --- Drawing ---

chtype line_character(terminal_cells::Line line) {
  using terminal_cells::Line;
  switch (line) {
    case Line::vertical: return ACS_VLINE;
    case Line::horizontal: return ACS_HLINE;
    case Line::top_left: return ACS_ULCORNER;
    case Line::top_right: return ACS_URCORNER;
    case Line::bottom_left: return ACS_LLCORNER;
    case Line::bottom_right: return ACS_LRCORNER;
    case Line::tee_left: return ACS_LTEE;
    case Line::tee_right: return ACS_RTEE;
    case Line::tee_top: return ACS_TTEE;
    case Line::tee_bottom: return ACS_BTEE;
    case Line::cross: return ACS_PLUS;
    case Line::block: return ACS_BLOCK;
    case Line::shade: return ACS_CKBOARD;
    case Line::arrow_up: return ACS_UARROW;
    case Line::arrow_down: return ACS_DARROW;
    case Line::arrow_left: return ACS_LARROW;
    case Line::arrow_right: return ACS_RARROW;
    case Line::none: break;
  }
  return ' ';
}

void draw_cell(int row, int col, std::uint8_t character, std::uint8_t attribute) {
  Terminal& t = state();
  const terminal_cells::CellStyle style =
      terminal_cells::cell_style(attribute, t.colours, display_mode() == kMonochromeMode);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  if (style.hidden) character = ' ';
  // The bottom-right cell reports ERR because the cursor cannot move past
  // it, yet the character is drawn: the result is not looked at.
  if (t.unicode) {
    const wchar_t text[2] = {t.glyph[character], L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attrs, static_cast<short>(style.pair), nullptr);
    mvwadd_wch(stdscr, row, col, &cell);
    return;
  }
  const terminal_cells::FallbackGlyph glyph = terminal_cells::fallback_glyph(character);
  const chtype shown = (t.line_drawing && glyph.line != terminal_cells::Line::none)
                           ? line_character(glyph.line)
                           : static_cast<chtype>(static_cast<unsigned char>(glyph.ascii));
  mvwaddch(stdscr, row, col, shown | attrs | COLOR_PAIR(style.pair));
}

bool fits() { return LINES >= kScreenRows && COLS >= kScreenColumns; }

void draw_enlarge_request() {
  Terminal& t = state();
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, kEnlargeRequest, COLS);
  if (t.cursor_shown) curs_set(0);
  t.cursor_shown = false;
  wnoutrefresh(stdscr);
  doupdate();
}

// Sends the page, or only what changed since it was last sent.
void redraw() {
  Terminal& t = state();
  const std::uint64_t generation = display_generation();
  t.sent_generation = generation;
  t.last_redraw_ms = now_ms();
  ++t.stats.redraws;
  if (!fits()) {
    t.too_small = true;
    t.sent_valid = false;
    draw_enlarge_request();
    return;
  }
  if (t.too_small) {
    t.too_small = false;
    werase(stdscr);
    t.sent_valid = false;
  }
  const DisplayMemory& page = display_memory();
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenColumns; ++col) {
      const int at = row * kRowBytes + col * 2;
      if (t.sent_valid && page[at] == t.sent[at] && page[at + 1] == t.sent[at + 1]) continue;
      draw_cell(row, col, page[at], page[at + 1]);
    }
  }
  t.sent = page;
  t.sent_valid = true;
  const CursorState cursor = platform::cursor();
  if (cursor.visible) {
    wmove(stdscr, cursor.row - 1, cursor.col - 1);
    leaveok(stdscr, FALSE);
  } else {
    leaveok(stdscr, TRUE);  // no cursor: curses need not move it back
  }
  if (cursor.visible != t.cursor_shown) curs_set(cursor.visible ? 1 : 0);
  t.cursor_shown = cursor.visible;
  wnoutrefresh(stdscr);
  doupdate();
}

void present(bool force) {
  Terminal& t = state();
  if (!t.active || t.suspended) return;
  if (t.sent_valid && t.sent_generation == display_generation()) return;
  if (!force && now_ms() - t.last_redraw_ms < kRedrawIntervalMs) return;
  redraw();
}

// Everything must be sent again (a new size, or back from a child program).
void repaint_all() {
  Terminal& t = state();
  t.sent_valid = false;
  clearok(curscr, TRUE);
  werase(stdscr);
  redraw();
}

// --- Keys ---

// Reads what the terminal has (waiting up to timeout_ms for the first key)
// and queues the decoded keys. False when nothing at all came.
bool read_terminal(int timeout_ms) {
  Terminal& t = state();
  ++t.stats.reads;
  std::array<RawKey, 32> raw{};
  std::size_t count = 0;
  wtimeout(stdscr, timeout_ms);
  while (count < raw.size()) {
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) break;
    raw[count++] = {result == KEY_CODE_YES, static_cast<int>(ch)};
    if (count == 1) wtimeout(stdscr, 0);  // the rest only if it is already there
  }
  wtimeout(stdscr, 0);
  if (count == 0) return false;
  std::size_t at = 0;
  while (at < count) {
    std::size_t used = 1;
    const int key = terminal_keys::decode_key(std::span<const RawKey>(raw.data() + at, count - at), used);
    at += used;
    if (key == terminal_keys::kResize)
      repaint_all();
    else if (key != 0)
      push_key(key);
  }
  return true;
}

// A poll that may or may not ask the terminal; queues what it finds.
void poll_terminal() {
  Terminal& t = state();
  const std::int64_t now = now_us();
  if (now - t.last_read_us < kPollIntervalUs) return;
  t.last_read_us = now;
  const std::uint64_t generation = display_generation();
  if (generation != t.idle_generation) {
    t.idle_generation = generation;
    t.idle_reads = 0;
  }
  int timeout = 0;
  if (t.idle_reads >= kIdleReads) {
    timeout = kIdleSleepMs;
    present(true);  // about to sleep: the screen must be up to date
  }
  if (read_terminal(timeout))
    t.idle_reads = 0;
  else
    ++t.idle_reads;
}

// While the terminal is too small only the request to enlarge it shows, so
// keys wait in the queue until it is large enough: nothing acts unseen. A
// program that goes on polling with its screen unchanged (a timed title
// screen) is held at its poll until then, so that nothing times out unseen
// either; work that changes its screen (a count per card) goes on.
void hold_while_too_small() {
  Terminal& t = state();
  present(false);
  poll_terminal();
  if (t.idle_reads < kIdleReads) return;
  while (!fits()) {
    check_signals();
    present(true);
    read_terminal(kWaitStepMs);
  }
}

// One poll of the program's: counted, signals handled, and the terminal asked
// (at its interval) when no key is queued.
void poll_once() {
  Terminal& t = state();
  ++t.stats.polls;
  check_signals();
  if (!fits()) {
    hold_while_too_small();
  } else if (t.queue_size == 0) {
    present(false);
    poll_terminal();
  }
}

void set_up_colours() {
  Terminal& t = state();
  const char* no_color = std::getenv("NO_COLOR");
  t.colours = Colours::none;
  if (!has_colors() || (no_color != nullptr && no_color[0] != '\0')) return;
  if (start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 129)
    t.colours = Colours::sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    t.colours = Colours::eight;
  else
    return;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const int pair = terminal_cells::pair_number(fg, bg, t.colours);
      if (pair == 0) continue;  // the terminal's own 7 on 0
      const terminal_cells::PairColours c = terminal_cells::pair_colours(fg, bg, t.colours);
      init_pair(static_cast<short>(pair), static_cast<short>(c.foreground), static_cast<short>(c.background));
    }
  }
}

void set_up_glyphs(const char* term) {
  Terminal& t = state();
  t.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && wcwidth(0x2500) == 1;
  // Without Unicode the Linux console ignores the line drawing set.
  t.line_drawing = !t.unicode && std::strncmp(term, "linux", 5) != 0;
  for (int c = 0; c < 256; ++c) {
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(c));
    const bool one_column = t.unicode && wcwidth(static_cast<wchar_t>(u)) == 1;
    t.glyph[c] = one_column ? static_cast<wchar_t>(u)
                            : static_cast<wchar_t>(terminal_cells::fallback_glyph(static_cast<std::uint8_t>(c)).ascii);
  }
}

void define_keys() {
  // Alt-F10 as xterm-style terminals send it (TERM=screen has no entry for it),
  // and the ESC-prefixed form of older multiplexers.
  define_key("\033[21;3~", terminal_keys::kDefinedAltF10);
  define_key("\033\033[21~", terminal_keys::kDefinedAltF10);
  define_key("\0333", terminal_keys::kDefinedAlt3);
  // F1-F4 as rxvt-style terminals send them, and F1-F5 of the Linux console
  // when TERM names another terminal.
  static const char* const kVtFunctionKeys[] = {"\033[11~", "\033[12~", "\033[13~", "\033[14~"};
  for (int i = 0; i < 4; ++i) define_key(kVtFunctionKeys[i], KEY_F(i + 1));
  static const char* const kConsoleFunctionKeys[] = {"\033[[A", "\033[[B", "\033[[C", "\033[[D", "\033[[E"};
  for (int i = 0; i < 5; ++i) define_key(kConsoleFunctionKeys[i], KEY_F(i + 1));
}

}  // namespace

bool terminal_start(std::string& reason) {
  Terminal& t = state();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    reason = "no usable terminal: standard input and output must be a terminal (a headless run needs KARTOS_KEYS)";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) {
    reason = "no usable terminal: TERM is not set or names a terminal without a screen";
    return false;
  }
  // Look the type up first: a newterm that fails leaves its memory behind.
  int lookup = 0;
  if (setupterm(term, STDOUT_FILENO, &lookup) != OK) {
    reason = std::string("no usable terminal: the terminal type \"") + term + "\" is not known";
    return false;
  }
  del_curterm(cur_term);
  std::setlocale(LC_CTYPE, "");
  g_shell.have_modes = tcgetattr(STDIN_FILENO, &g_shell.modes) == 0;
  install_handlers();
  t.screen = newterm(nullptr, stdout, stdin);
  if (t.screen == nullptr) {
    reason = std::string("no usable terminal: the terminal type \"") + term + "\" is not known";
    return false;
  }
  set_term(t.screen);
  g_shell.escapes_length = 0;
  for (const char* capability : {"sgr0", "cnorm", "rmkx", "rmcup"}) add_escape(capability);
  t.active = true;
  g_owned = 1;
  install_crash_handlers();
  // A lone ESC is known only when nothing follows it for a while; a user's own
  // ESCDELAY (a slow line) is kept.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(kEscapeDelayMs);
  static bool exit_hook = false;
  if (!exit_hook) std::atexit(restore_at_exit);
  exit_hook = true;

  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  curs_set(0);
  t.cursor_shown = false;
  // Ctrl-S would stop the output; cbreak leaves it on.
  struct termios modes {};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  def_prog_mode();
  define_keys();
  set_up_colours();
  set_up_glyphs(term);
  t.linux_console = std::strncmp(term, "linux", 5) == 0;
  t.queue_size = 0;
  repaint_all();
  return true;
}

int terminal_poll_key() {
  poll_once();
  return fits() ? pop_key() : 0;
}

int terminal_key_waiting() {
  poll_once();
  return state().queue_size > 0 && fits() ? 1 : 0;
}

int terminal_wait_key() {
  Terminal& t = state();
  for (;;) {
    check_signals();
    if (t.queue_size > 0 && fits()) break;
    present(true);
    read_terminal(kWaitStepMs);
  }
  t.idle_reads = 0;
  return pop_key();
}

void terminal_present(bool force) { present(force); }

void terminal_bell() {
  Terminal& t = state();
  if (!t.active || t.suspended) return;
  beep();
}

void terminal_tone(int frequency, int duration_ms) {
  Terminal& t = state();
  if (!t.active || t.suspended) return;
  present(true);
  if (t.linux_console) {
    // The console's bell takes a pitch and a length; set back to its own after.
    char sequence[64];
    const int n = std::snprintf(sequence, sizeof sequence, "\033[10;%d]\033[11;%d]\a\033[10]\033[11]",
                                frequency, duration_ms);
    std::fflush(stdout);
    if (n > 0 && write(STDOUT_FILENO, sequence, static_cast<std::size_t>(n)) < 0) {
      // nothing to do: a lost beep is not worth a message
    }
  } else if (now_ms() > t.last_tone_end_ms + 20) {
    beep();  // one bell for a run of tones that follow each other
  }
  // The tone lasts its time, as the speaker's does.
  struct timespec rest {duration_ms / 1000, (duration_ms % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    if (g_fatal != 0) break;
  }
  t.last_tone_end_ms = now_ms();
}

void terminal_suspend() {
  Terminal& t = state();
  if (!t.active || t.suspended) return;
  def_prog_mode();
  endwin();
  std::fflush(stdout);
  g_owned = 0;
  t.suspended = true;
}

void terminal_resume() {
  Terminal& t = state();
  if (!t.active || !t.suspended) return;
  t.suspended = false;
  install_handlers();
  reset_prog_mode();
  g_owned = 1;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
  t.cursor_shown = true;  // unknown after the child: set it again
  curs_set(0);
  t.cursor_shown = false;
  repaint_all();
}

void terminal_end() { finish(); }

void terminal_restore_at_once() {
  if (g_owned == 0) return;
  g_owned = 0;
  if (g_shell.escapes_length > 0 && write(STDOUT_FILENO, g_shell.escapes.data(), g_shell.escapes_length) < 0) {
    // nothing more can be done for a terminal that takes no output
  }
  if (g_shell.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_shell.modes);
}

TerminalStats terminal_stats() { return state().stats; }

}  // namespace platform::front_end
