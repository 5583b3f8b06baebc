// setup's defaults editor end to end: layout, movement, entry, validation,
// save and cancel.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/setup/setup_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
using setup_test::record_of;
using setup_test::record_text;
using setup_test::run_setup;

constexpr const char* kTitle = " SET SYSTEM DEFAULTS ";
constexpr const char* kDriveMessage = "Default drive must also be an installed drive";
constexpr const char* kCountMessage = "You must have at least 1 installed drive";

// A record whose reserved bytes and the bytes after each character are not
// zero, so a writer that rebuilds instead of patching shows.
settings::SystemDefaults marked_record() {
  settings::SystemDefaults r = settings::creation_defaults();
  for (std::size_t i = 0; i < r.reserved_head.size(); ++i) r.reserved_head[i] = static_cast<std::uint8_t>(i + 1);
  for (std::size_t i = 0; i < r.reserved_tail.size(); ++i) r.reserved_tail[i] = static_cast<std::uint8_t>(0xF0 - i);
  r.sound_flag[1] = 's';
  r.monitor_flag = {'1', 'm'};
  r.card_box_drive[1] = 'c';
  r.transfer_drive[1] = 't';
  return r;
}

struct Cell {
  int row, col;
};

Cell field_cell(int field) {
  if (field == 0) return {7, 25};
  if (field == 1) return {8, 25};
  if (field == 28) return {21, 10};
  return {14, 8 + field};
}

std::string right_times(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += " RIGHT";
  return keys;
}

TEST(SetupEditor, DrawnAsGiven) {
  harness::ScratchFolder folder;
  settings::SystemDefaults record = marked_record();
  record.card_box_drive[0] = 'C';
  record.installed_drives[2] = 1;
  record.installed_drives[25] = 7;  // only 1 counts as installed
  folder.write("kartos.pas", record_text(record));
  const auto run = run_setup(folder, "F1 ESC ESC");
  const harness::Screen* s = run.result.find(kTitle);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(text_at(*s, 1, 29, kTitle));
  EXPECT_TRUE(attribute_at(*s, 1, 29, 0x30));
  const struct {
    int row, col;
    std::uint8_t attribute;
    const char* text;
  } labels[] = {
      {6, 5, 0x03, "Default drives:"},
      {12, 5, 0x03, "Installed drives"},
      {19, 5, 0x03, "Sound on"},
      {7, 10, 0x06, "Card box"},
      {8, 10, 0x06, "File transfer"},
      {13, 10, 0x06, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {6, 40, 0x0E, "(Enter the letter of the desired"},
      {7, 41, 0x0E, "default drives in the space provided.)"},
      {12, 40, 0x0E, "(Enter 'Y' beneath each drive"},
      {13, 41, 0x0E, "letter if you have that drive"},
      {14, 41, 0x0E, "installed, otherwise enter 'N'.)"},
      {19, 40, 0x0E, "(Enter 'Y' if you want sound in"},
      {20, 41, 0x0E, "KARTOS, otherwise enter 'N'.)"},
      {25, 15, 0x30, " F10 - Set defaults "},
      {25, 45, 0x30, " ESC - Cancel setting defaults "},
      {7, 25, 0x70, "C"},
      {8, 25, 0x70, "A"},
      {14, 10, 0x70, "YYYNNNNNNNNNNNNNNNNNNNNNNN"},
      {21, 10, 0x70, "Y"},
  };
  for (const auto& l : labels) {
    EXPECT_TRUE(text_at(*s, l.row, l.col, l.text));
    EXPECT_TRUE(attribute_at(*s, l.row, l.col, l.attribute)) << l.text;
  }
  EXPECT_TRUE(harness::cursor_at(*s, 7, 25));
}

TEST(SetupEditor, MovementTable) {
  const struct {
    int from;
    const char* key;
    int to;
  } cases[] = {
      {0, "RET", 1},   {27, "RET", 28},  {28, "RET", 0},  {28, "RIGHT", 0}, {0, "LEFT", 28}, {5, "LEFT", 4},
      {0, "UP", 28},   {1, "UP", 0},     {2, "UP", 1},    {3, "UP", 1},     {27, "UP", 1},   {28, "UP", 2},
      {0, "DOWN", 1},  {1, "DOWN", 2},   {2, "DOWN", 28}, {27, "DOWN", 28}, {28, "DOWN", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from field " + std::to_string(c.from));
    harness::ScratchFolder folder;
    folder.write("kartos.pas", record_text(settings::creation_defaults()));
    const auto run = run_setup(folder, "F1" + right_times(c.from) + " " + c.key + " ESC ESC");
    EXPECT_EQ(run.result.status, 0);
    // The dump taken while waiting for the ESC shows where the cursor went.
    std::vector<const harness::Screen*> editor;
    for (const harness::Screen& s : run.result.screens)
      if (s.contains(kTitle)) editor.push_back(&s);
    ASSERT_FALSE(editor.empty());
    const Cell to = field_cell(c.to);
    EXPECT_TRUE(harness::cursor_at(*editor.back(), to.row, to.col));
    EXPECT_TRUE(run.result.sounds.empty());
    EXPECT_TRUE(run.writes.empty());
  }
}

// Letters in the drive fields (Y and N too), Y and N below the drives and at
// sound; every other key sounds the error sound and stays.
TEST(SetupEditor, EntryOfLettersAndFlags) {
  const struct {
    const char* keys;  // after F1; ends in the field shown by `cursor`
    int cursor;
    std::vector<std::pair<Cell, const char*>> shown;
    std::size_t error_sounds;
  } cases[] = {
      {"\"c\"", 1, {{{7, 25}, "C"}}, 0},
      {"\"yn\"", 2, {{{7, 25}, "Y"}, {{8, 25}, "N"}}, 0},
      {"RIGHT RIGHT \"nYy\"", 5, {{{14, 10}, "NYY"}}, 0},
      {"LEFT \"n\"", 0, {{{21, 10}, "N"}}, 0},
      {"\"1\"", 0, {{{7, 25}, "A"}}, 1},
      {"RIGHT RIGHT \"x\" F5", 2, {{{14, 10}, "Y"}}, 2},
      {"LEFT \"b\"", 28, {{{21, 10}, "Y"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    harness::ScratchFolder folder;
    folder.write("kartos.pas", record_text(settings::creation_defaults()));
    const auto run = run_setup(folder, std::string("F1 ") + c.keys + " ESC ESC");
    EXPECT_EQ(run.result.status, 0);
    const harness::Screen* last_editor = nullptr;
    for (const harness::Screen& s : run.result.screens)
      if (s.contains(kTitle)) last_editor = &s;
    ASSERT_NE(last_editor, nullptr);
    for (const auto& [cell, text] : c.shown) {
      EXPECT_TRUE(text_at(*last_editor, cell.row, cell.col, text));
      EXPECT_TRUE(attribute_at(*last_editor, cell.row, cell.col, 0x70));
    }
    const Cell at = field_cell(c.cursor);
    EXPECT_TRUE(harness::cursor_at(*last_editor, at.row, at.col));
    EXPECT_EQ(run.result.sounds.size(), 2 * c.error_sounds);
    EXPECT_TRUE(run.writes.empty());  // ESC: nothing written
  }
}

TEST(SetupEditor, ValidationMessages) {
  const struct {
    const char* what;
    const char* keys;  // after F1, before F10
    bool drive_message, count_message;
  } cases[] = {
      {"A and B not installed", "DOWN DOWN \"NNY\"", true, false},
      {"no drive installed", "DOWN DOWN \"NN\"", true, true},
      {"transfer drive not installed", "\"\" DOWN \"C\"", true, false},
      {"all drives off, defaults on other letters", "\"CD\" \"NN\"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ScratchFolder folder;
    folder.write("kartos.pas", record_text(settings::creation_defaults()));
    const auto run = run_setup(folder, std::string("F1 ") + c.keys + " F10 SPACE ESC ESC");
    EXPECT_EQ(run.result.status, 0);
    const harness::Screen* s = run.result.find("Press any key to continue");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->contains(kDriveMessage), c.drive_message);
    EXPECT_EQ(s->contains(kCountMessage), c.count_message);
    if (c.drive_message) {
      EXPECT_TRUE(text_at(*s, 22, 17, kDriveMessage));
      EXPECT_TRUE(attribute_at(*s, 22, 17, 0x87));  // red on blinking black, mapped to monochrome
    }
    if (c.count_message) {
      EXPECT_TRUE(text_at(*s, 23, 20, kCountMessage));
      EXPECT_TRUE(attribute_at(*s, 23, 20, 0x87));
    }
    EXPECT_TRUE(text_at(*s, 24, 27, "Press any key to continue"));
    // After the key the messages are gone and the editor goes on; nothing written.
    const harness::Screen& after = run.result.screens[run.result.screens.size() - 3];
    EXPECT_TRUE(after.contains(kTitle));
    for (const int row : {22, 23, 24}) EXPECT_TRUE(after.row_trimmed(row).empty()) << row;
    EXPECT_TRUE(run.writes.empty());
    EXPECT_EQ(folder.read("kartos.pas"), record_text(settings::creation_defaults()));
  }
}

// The example users meet first: N below A and B, Y below C, refused with both
// default drives on A; after both become C the save goes ahead, patching only
// the first byte of each string and keeping the reserved bytes.
TEST(SetupEditor, SaveAfterFixingTheDefaultDrives) {
  harness::ScratchFolder folder;
  const settings::SystemDefaults before = marked_record();
  folder.write("kartos.pas", record_text(before));
  const auto run = run_setup(folder, "F1 DOWN DOWN \"NNY\" F10 SPACE UP UP \"cc\" DOWN \"N\" F10 SPACE ESC");
  EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
  const harness::Screen* saved = run.result.find("System defaults set...");
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(text_at(*saved, 23, 29, "System defaults set..."));
  EXPECT_TRUE(attribute_at(*saved, 23, 29, 0x0E));
  EXPECT_TRUE(text_at(*saved, 24, 27, "Press any key to continue"));
  EXPECT_TRUE(saved->row_trimmed(25).empty());
  settings::SystemDefaults expected = before;
  expected.card_box_drive[0] = 'C';
  expected.transfer_drive[0] = 'C';
  expected.installed_drives[0] = 0;
  expected.installed_drives[1] = 0;
  expected.installed_drives[2] = 1;
  expected.sound_flag[0] = '0';
  EXPECT_EQ(folder.read("kartos.pas"), record_text(expected));
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_EQ(run.writes[0], "write kartos.pas 0 392");
  // Back in the menu after the key.
  EXPECT_TRUE(run.result.screens[run.result.screens.size() - 2].contains("Setup system defaults"));
}

// ESC after changes puts every field back: the editor opened again shows the
// values read, and nothing is written.
TEST(SetupEditor, EscapeRestoresEveryField) {
  harness::ScratchFolder folder;
  const settings::SystemDefaults before = marked_record();
  folder.write("kartos.pas", record_text(before));
  const auto run = run_setup(folder, "F1 \"XYNNYYYY\" DOWN \"N\" ESC F1 ESC ESC");
  EXPECT_EQ(run.result.status, 0);
  std::vector<const harness::Screen*> editor;
  for (const harness::Screen& s : run.result.screens)
    if (s.contains(kTitle)) editor.push_back(&s);
  ASSERT_GE(editor.size(), 2u);
  const harness::Screen& changed = *editor[editor.size() - 2];
  const harness::Screen& again = *editor.back();
  EXPECT_TRUE(text_at(changed, 7, 25, "X"));
  EXPECT_TRUE(text_at(changed, 14, 10, "NNYYYY"));
  EXPECT_TRUE(text_at(changed, 21, 10, "N"));
  EXPECT_TRUE(text_at(again, 7, 25, "A"));
  EXPECT_TRUE(text_at(again, 8, 25, "A"));
  EXPECT_TRUE(text_at(again, 14, 10, "YYNNNNNNNNNNNNNNNNNNNNNNNN"));
  EXPECT_TRUE(text_at(again, 21, 10, "Y"));
  EXPECT_TRUE(run.writes.empty());
  EXPECT_EQ(folder.read("kartos.pas"), record_text(before));
}

// A failed save keeps the new values in memory: the next save writes them.
TEST(SetupEditor, FailedSaveThenSaveAgain) {
  harness::ScratchFolder folder;
  folder.write("kartos.pas", record_text(settings::creation_defaults()));
  const auto run = run_setup(folder, "F1 RIGHT \"B\" F10 SPACE F1 F10 SPACE ESC", "write:kartos.pas:1=short:100");
  EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
  const harness::Screen* failed = run.result.find("Error writing file");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(text_at(*failed, 23, 31, "Error writing file"));
  EXPECT_TRUE(attribute_at(*failed, 23, 31, 0x87));
  EXPECT_NE(run.result.find("System defaults set..."), nullptr);
  settings::SystemDefaults expected = settings::creation_defaults();
  expected.transfer_drive[0] = 'B';
  EXPECT_EQ(folder.read("kartos.pas"), record_text(expected));
  EXPECT_EQ(run.writes.size(), 2u);
}

// A drive field that holds no letter shows blank, never counts as an
// installed drive and stays as read until a letter is typed.
TEST(SetupEditor, DriveFieldWithoutALetter) {
  for (const std::uint8_t odd : {std::uint8_t{0}, std::uint8_t{'?'}, std::uint8_t{'c'}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(odd));
    harness::ScratchFolder folder;
    settings::SystemDefaults record = settings::creation_defaults();
    record.card_box_drive[0] = odd;
    folder.write("kartos.pas", record_text(record));
    const auto run = run_setup(folder, "F1 F10 SPACE ESC F2 ESC");
    EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
    const harness::Screen* editor = run.result.find(kTitle);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(text_at(*editor, 7, 25, " "));
    const harness::Screen* refused = run.result.find(kDriveMessage);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->contains(kCountMessage));
    record.monitor_flag[0] = '1';  // only the monitor choice was written
    EXPECT_EQ(folder.read("kartos.pas"), record_text(record));

    harness::ScratchFolder fixed;
    record.monitor_flag[0] = '0';
    fixed.write("kartos.pas", record_text(record));
    const auto typed = run_setup(fixed, "F1 \"b\" F10 SPACE ESC");
    EXPECT_NE(typed.result.find("System defaults set..."), nullptr);
    EXPECT_EQ(record_of(fixed.read("kartos.pas")).card_box_drive[0], 'B');
  }
}

}  // namespace
