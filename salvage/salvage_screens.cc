#include "salvage/salvage_screens.h"

#include <array>
#include <charconv>
#include <span>
#include <string>

#include "platform/display.h"

namespace salvage {

namespace {

struct ScreenText {
  int row;
  int col;
  std::uint8_t attribute;
  std::string_view text;
};

constexpr std::uint8_t kReverse = 0x70;  // black on white
constexpr std::uint8_t kNormal = 0x07;   // white on black
constexpr std::uint8_t kBlinking = 0xF0;

constexpr ScreenText kStartScreen[] = {
    {4, 27, kReverse, "KARTOS CARDAID VERSION 2.0A"},
    {9, 11, kNormal, "Enter the drive letter and name of the box to recover. An"},
    {10, 11, kNormal, "Kartos format (.KTX) file will be created on the same drive"},
    {11, 11, kNormal, "with the same name as your existing box."},
    {22, 19, kReverse, "Press space bar to continue, or ESC to exit"},
};

constexpr ScreenText kNameScreen[] = {
    {2, 33, kReverse, "KARTOS CARDAID"},
    {5, 16, kNormal, "Enter drive and name of box to recover"},
    {6, 16, kNormal, "and press RETURN : "},
    {15, 33, kNormal, "                "},
    {22, 22, kReverse, "Press ESC to exit, RETURN to continue "},
    {6, 36, kReverse, "                                "},
};

constexpr ScreenText kOpenError[] = {
    {22, 22, kBlinking, "Press ESC to exit, any key to continue"},
    {15, 33, kBlinking, "Cannot open file"},
};

constexpr ScreenText kProgress[] = {
    {10, 26, kNormal, "Processing card :"},
    {22, 22, kReverse, "           Press ESC to exit           "},
};

constexpr ScreenText kClosingScreen[] = {
    {3, 33, kReverse, "KARTOS CARDAID"},
    {5, 32, kNormal, "CARDAID complete!"},
    {9, 11, kNormal, "Create a new box to contain these 'recovered' cards. Select"},
    {10, 11, kNormal, "F5 - USE SPECIAL FEATURES from the Kartos Main Menu."},
    {12, 11, kNormal, "Now select F5 - READ AND WRITE CARDS, and then F2 - READ CARDS"},
    {13, 11, kNormal, "FROM AN KARTOS FORMAT to read the .KTX file created by this"},
    {14, 11, kNormal, "CARDAID routine into your new box."},
    {16, 11, kNormal, "Because this CARDAID routine may be working with an impaired"},
    {17, 11, kNormal, "file, it is possible that some of your cards may not be recoverd,"},
    {18, 11, kNormal, "or need some editing.  It is recommended that you print and "},
    {19, 11, kNormal, "review the cards before using them."},
    {22, 25, kReverse, "Press any key to return to DOS."},
};

// Shown in place of "CARDAID complete!" when the transfer file could not be
// written to the end; the count then says how many cards it holds whole.
constexpr ScreenText kWriteFailed = {5, 30, kNormal, "Error in writing file"};
// The same when the card file could not be read to its end.
constexpr ScreenText kReadFailed = {5, 30, kNormal, "Error in reading file"};

void show(std::span<const ScreenText> table) {
  for (const ScreenText& t : table) write_text(t.row, t.col, t.attribute, t.text);
}

}  // namespace

void clear_screen() {
  platform::clear_rectangle(1, 1, platform::kScreenRows, platform::kScreenColumns, kNormal);
  platform::show_cursor(1, 1);
}

void write_text(int row, int col, std::uint8_t attribute, std::string_view text) {
  for (const char c : text) {
    if (col > platform::kScreenColumns) {
      col = 1;
      ++row;
    }
    if (row > platform::kScreenRows) return;
    platform::write_cell(row, col++, static_cast<std::uint8_t>(c), attribute);
  }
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
    const ScreenText& failure = write_failed ? kWriteFailed : kReadFailed;
    write_text(5, 1, kNormal, std::string(80, ' '));
    write_text(failure.row, failure.col, failure.attribute, failure.text);
  }
  write_text(7, 31, kNormal, std::to_string(count) + " cards recovered");
}

}  // namespace salvage
