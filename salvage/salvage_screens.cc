#include "salvage/salvage_screens.h"

#include <array>
#include <charconv>
#include <span>
#include <string>

#include "console/screen.h"
#include "console/screens.h"
#include "platform/display.h"

namespace salvage {

namespace {

using console::ScreenText;

constexpr std::uint8_t kNormalAttribute = 0x07;

// CARDAID takes no monitor flag: its colours are shown as they are on any
// monitor (colour_monitor stays true).
struct Colours {
  int fg, bg;
};
constexpr Colours kReverse{0, 7};    // black on white
constexpr Colours kNormal{7, 0};     // white on black
constexpr Colours kBlinking{0, 15};  // black on blinking white

constexpr ScreenText at(int row, int col, Colours c, std::string_view text) { return {row, col, c.fg, c.bg, text}; }

constexpr ScreenText kStartScreen[] = {
    at(4, 27, kReverse, "KARTOS CARDAID VERSION 2.0A"),
    at(9, 11, kNormal, "Enter the drive letter and name of the box to recover. An"),
    at(10, 11, kNormal, "Kartos format (.KTX) file will be created on the same drive"),
    at(11, 11, kNormal, "with the same name as your existing box."),
    at(22, 19, kReverse, "Press space bar to continue, or ESC to exit"),
};

constexpr ScreenText kNameScreen[] = {
    at(2, 33, kReverse, "KARTOS CARDAID"),
    at(5, 16, kNormal, "Enter drive and name of box to recover"),
    at(6, 16, kNormal, "and press RETURN : "),
    at(15, 33, kNormal, "                "),
    at(22, 22, kReverse, "Press ESC to exit, RETURN to continue "),
    at(6, 36, kReverse, "                                "),
};

constexpr ScreenText kOpenError[] = {
    at(22, 22, kBlinking, "Press ESC to exit, any key to continue"),
    at(15, 33, kBlinking, "Cannot open file"),
};

constexpr ScreenText kProgress[] = {
    at(10, 26, kNormal, "Processing card :"),
    at(22, 22, kReverse, "           Press ESC to exit           "),
};

constexpr ScreenText kClosingScreen[] = {
    at(3, 33, kReverse, "KARTOS CARDAID"),
    at(5, 32, kNormal, "CARDAID complete!"),
    at(9, 11, kNormal, "Create a new box to contain these 'recovered' cards. Select"),
    at(10, 11, kNormal, "F5 - USE SPECIAL FEATURES from the Kartos Main Menu."),
    at(12, 11, kNormal, "Now select F5 - READ AND WRITE CARDS, and then F2 - READ CARDS"),
    at(13, 11, kNormal, "FROM AN KARTOS FORMAT to read the .KTX file created by this"),
    at(14, 11, kNormal, "CARDAID routine into your new box."),
    at(16, 11, kNormal, "Because this CARDAID routine may be working with an impaired"),
    at(17, 11, kNormal, "file, it is possible that some of your cards may not be recoverd,"),
    at(18, 11, kNormal, "or need some editing.  It is recommended that you print and "),
    at(19, 11, kNormal, "review the cards before using them."),
    at(22, 25, kReverse, "Press any key to return to DOS."),
};

// Shown in place of "CARDAID complete!" when the transfer file could not be
// written to the end; the count then says how many cards it holds whole.
constexpr ScreenText kWriteFailed = at(5, 30, kNormal, "Error in writing file");
// The same when the card file could not be read to its end.
constexpr ScreenText kReadFailed = at(5, 30, kNormal, "Error in reading file");

// put_text hides the cursor; CARDAID's screens leave it where it is.
class KeepCursor {
 public:
  KeepCursor() : cursor_(platform::cursor()) {}
  ~KeepCursor() {
    if (cursor_.visible) platform::show_cursor(cursor_.row, cursor_.col);
  }
  KeepCursor(const KeepCursor&) = delete;
  KeepCursor& operator=(const KeepCursor&) = delete;

 private:
  platform::CursorState cursor_;
};

void show(std::span<const ScreenText> table) {
  const KeepCursor keep;
  console::show_texts(table);
}

}  // namespace

void clear_screen() {
  platform::clear_rectangle(1, 1, platform::kScreenRows, platform::kScreenColumns, kNormalAttribute);
  platform::show_cursor(1, 1);
}

void write_text(int row, int col, std::uint8_t attribute, std::string_view text) {
  const KeepCursor keep;
  console::put_text(row, col, attribute & 0x0F, attribute >> 4, text);
}

void show_start_screen() { show(kStartScreen); }
void show_name_screen() { show(kNameScreen); }
void show_open_error() { show(kOpenError); }
void show_progress() { show(kProgress); }

// Called at every card, so the digits are made on the stack.
void show_count(std::uint64_t count) {
  std::array<char, 20> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
  int col = kCountCol;
  for (const char* c = digits.data(); c != end; ++c) platform::write_character(kCountRow, col++, static_cast<std::uint8_t>(*c));
}

void show_closing_screen(std::uint64_t count, bool write_failed, bool read_failed) {
  show(kClosingScreen);
  if (write_failed || read_failed) {
    write_text(5, 1, kNormalAttribute, std::string(80, ' '));
    show({write_failed ? &kWriteFailed : &kReadFailed, 1});
  }
  write_text(7, 31, kNormalAttribute, std::to_string(count) + " cards recovered");
}

}  // namespace salvage
