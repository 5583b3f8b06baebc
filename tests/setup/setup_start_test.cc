// setup end to end: start-up, main menu and the monitor choices.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/harness.h"
#include "tests/setup/setup_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
using setup_test::record_of;
using setup_test::record_text;
using setup_test::run_setup;

constexpr const char* kMenuEntry = "Setup system defaults";

TEST(SetupStart, FirstStartCreatesTheFileWithTheCreationValues) {
  harness::ScratchFolder folder;
  const auto run = run_setup(folder, "ESC");
  EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
  EXPECT_EQ(folder.read("kartos.pas"), record_text(settings::creation_defaults()));
  ASSERT_EQ(run.writes.size(), 1u);  // the creation, nothing on leaving
  EXPECT_EQ(run.writes[0], "write kartos.$$$ 0 392");  // under its own name until complete
  EXPECT_FALSE(folder.exists("kartos.$$$"));
  // The new file says monochrome, so the menu is drawn with the monochrome mapping.
  const harness::Screen* s = run.result.find(kMenuEntry);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(attribute_at(*s, 10, 25, 0x70));
  EXPECT_TRUE(attribute_at(*s, 2, 31, 0x07));
  EXPECT_TRUE(attribute_at(*s, 1, 28, 0x07));
}

TEST(SetupStart, UnreadableOrUnwritableFileEndsWithTheError) {
  struct Case {
    const char* what;
    int size;  // existing file of this size, -1 none
    const char* faults;
    std::uint8_t attribute;  // red, or its monochrome mapping once creation set monochrome
    const char* keys = "";   // the answer to "Create a new KARTOS.PAS (Y/N)?" for a damaged file
  };
  const Case cases[] = {
      {"empty file", 0, "", 0x04, "\"n\""},
      {"391 bytes", 391, "", 0x04, "ESC"},
      {"read fails", 392, "read:kartos.pas:1=EIO", 0x04, "RET"},
      {"create fails", -1, "create:kartos.*:1=EIO", 0x07},
      {"short write on creation", -1, "write:kartos.*:1=short:100", 0x07},
      {"no room", -1, "write:kartos.*:1=ENOSPC", 0x07},
      {"close fails on creation", -1, "close:kartos.*:1=EIO", 0x07},
      {"rename fails on creation", -1, "rename:kartos.*:1=EIO", 0x07},
      {"existing file that cannot be opened", 392, "open:kartos.pas:1=EIO", 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ScratchFolder folder;
    const std::string before = c.size >= 0 ? record_text(settings::creation_defaults(), c.size) : "";
    if (c.size >= 0) folder.write("kartos.pas", before);
    const auto run = run_setup(folder, c.keys, c.faults);
    EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
    const harness::Screen& s = run.result.last();
    EXPECT_TRUE(text_at(s, 1, 1, "Error reading/writing KARTOS.PAS"));
    EXPECT_TRUE(attribute_at(s, 1, 1, c.attribute));
    EXPECT_TRUE(harness::cursor_at(s, 3, 1));
    EXPECT_EQ(run.result.find(kMenuEntry), nullptr);
    if (c.size >= 0) {
      EXPECT_EQ(folder.read("kartos.pas"), before);  // never truncated
    } else {
      EXPECT_FALSE(folder.exists("kartos.pas"));  // no short or empty file is left
      EXPECT_FALSE(folder.exists("kartos.$$$"));
    }
  }
}

// A damaged file (cut short, or unreadable) is offered to be replaced at
// once, under its error: Y or y moves it aside as kartos.old and setup goes
// on with a new file of the creation values; a failed move ends with the error.
TEST(SetupStart, DamagedFileCanBeReplaced) {
  struct Case {
    const char* what;
    int size;
    const char* keys;
    const char* faults;
    bool replaced;
  };
  const Case cases[] = {
      {"cut short, Y", 200, "\"Y\" ESC", "", true},
      {"unreadable, y", 392, "\"y\" ESC", "read:kartos.pas:1=EIO", true},
      {"the move fails", 200, "\"Y\"", "rename:kartos.pas:1=EIO", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ScratchFolder folder;
    settings::SystemDefaults record = settings::creation_defaults();
    record.sound_flag[0] = '0';
    const std::string before = record_text(record, static_cast<std::size_t>(c.size));
    folder.write("kartos.pas", before);
    const auto run = run_setup(folder, c.keys, c.faults);
    EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
    ASSERT_FALSE(run.result.screens.empty());
    const harness::Screen& asked = run.result.screens[0];
    EXPECT_TRUE(text_at(asked, 1, 1, "Error reading/writing KARTOS.PAS"));
    EXPECT_TRUE(text_at(asked, 2, 1, "Create a new KARTOS.PAS (Y/N)?"));
    EXPECT_TRUE(harness::cursor_at(asked, 2, 32));
    if (c.replaced) {
      EXPECT_EQ(folder.read("kartos.old"), before);
      EXPECT_EQ(folder.read("kartos.pas"), record_text(settings::creation_defaults()));
      EXPECT_NE(run.result.find(kMenuEntry), nullptr);
    } else {
      EXPECT_EQ(folder.read("kartos.pas"), before);
      EXPECT_FALSE(folder.exists("kartos.old"));
      EXPECT_TRUE(text_at(run.result.last(), 1, 1, "Error reading/writing KARTOS.PAS"));
      EXPECT_EQ(run.result.find(kMenuEntry), nullptr);
    }
  }
}

TEST(SetupMenu, DrawnAsGiven) {
  harness::ScratchFolder folder;
  settings::SystemDefaults record = settings::creation_defaults();
  record.monitor_flag[0] = '1';
  folder.write("kartos.pas", record_text(record));
  const auto run = run_setup(folder, "ESC");
  const harness::Screen* s = run.result.find(kMenuEntry);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(text_at(*s, 1, 28, "\u2554"));
  EXPECT_TRUE(text_at(*s, 5, 52, "\u255D"));
  EXPECT_TRUE(text_at(*s, 8, 20, "\u2554"));
  EXPECT_TRUE(text_at(*s, 16, 60, "\u255D"));
  EXPECT_TRUE(attribute_at(*s, 16, 60, 0x06));
  EXPECT_TRUE(text_at(*s, 2, 31, "PENSCRIPT KARTOS"));
  EXPECT_TRUE(text_at(*s, 3, 34, "Version 2.0A"));
  EXPECT_TRUE(text_at(*s, 4, 38, "SETUP"));
  EXPECT_TRUE(attribute_at(*s, 4, 38, 0x0F));
  const char* texts[] = {"Setup system defaults", "Set color monitor", "Set monochrome monitor"};
  for (int i = 0; i < 3; ++i) {
    const int row = 10 + 2 * i;
    EXPECT_TRUE(text_at(*s, row, 25, " F" + std::to_string(i + 1) + " "));
    EXPECT_TRUE(attribute_at(*s, row, 25, 0x30));
    EXPECT_TRUE(text_at(*s, row, 32, texts[i]));
    EXPECT_TRUE(attribute_at(*s, row, 32, 0x0F));
  }
  EXPECT_TRUE(text_at(*s, 25, 29, " ESC - Finished setup "));
  EXPECT_TRUE(attribute_at(*s, 25, 29, 0x30));
  EXPECT_TRUE(run.result.last().row_trimmed(1).empty());
  EXPECT_TRUE(harness::cursor_at(run.result.last(), 1, 1));
}

// The monitor choices are written when setup ends, and only then; other keys
// do nothing and make no sound.
TEST(SetupMenu, MonitorChoicesWrittenOnLeaving) {
  struct Case {
    const char* keys;
    char before;
    bool mono_display;
    char after;
    bool written;
    std::uint8_t label;  // key label attribute of the last menu
  };
  const Case cases[] = {
      {"ESC", '1', false, '1', false, 0x30},
      {"ALT-F10", '0', false, '0', false, 0x70},
      {"F2 ESC", '0', false, '1', true, 0x30},
      {"F3 ESC", '1', false, '0', true, 0x70},
      {"F2 F3 ALT-F10", '1', false, '0', true, 0x70},
      {"F4 \"x\" RET F10 ESC", '1', false, '1', false, 0x30},
      {"F2 ESC", '0', true, '1', true, 0x70},  // display mode 7: highlight_bg 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + ", monitor " + c.before);
    harness::ScratchFolder folder;
    settings::SystemDefaults record = settings::creation_defaults();
    record.monitor_flag = {static_cast<std::uint8_t>(c.before), 0x55};  // the byte after it stays
    folder.write("kartos.pas", record_text(record));
    const auto run = run_setup(folder, c.keys, "", c.mono_display);
    EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
    EXPECT_EQ(run.writes.size(), c.written ? 1u : 0u);
    record.monitor_flag[0] = static_cast<std::uint8_t>(c.after);
    EXPECT_EQ(folder.read("kartos.pas"), record_text(record));
    EXPECT_TRUE(run.result.sounds.empty());
    const harness::Screen& menu = run.result.screens[run.result.screens.size() - 2];
    EXPECT_TRUE(text_at(menu, 10, 32, kMenuEntry));
    EXPECT_TRUE(attribute_at(menu, 10, 25, c.label));
  }
}

// A monitor choice that cannot be written is reported before setup ends.
TEST(SetupMenu, FailedWriteOnLeavingIsReported) {
  for (const char* fault : {"write:kartos.pas:1=short:10", "write:kartos.pas:1=EIO", "seek:kartos.pas:1=EIO"}) {
    SCOPED_TRACE(fault);
    harness::ScratchFolder folder;
    folder.write("kartos.pas", record_text(settings::creation_defaults()));
    const auto run = run_setup(folder, "F2 ESC SPACE", fault);
    EXPECT_EQ(run.result.status, 0) << run.result.standard_error;
    const harness::Screen* s = run.result.find("Error writing file");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(text_at(*s, 23, 31, "Error writing file"));
    EXPECT_TRUE(attribute_at(*s, 23, 31, 0x84));
    EXPECT_TRUE(text_at(*s, 24, 27, "Press any key to continue"));
    EXPECT_TRUE(attribute_at(*s, 24, 27, 0x02));
    EXPECT_TRUE(run.result.last().row_trimmed(23).empty());  // ended after the key
  }
  // Without the key it waits: the script runs out.
  harness::ScratchFolder folder;
  folder.write("kartos.pas", record_text(settings::creation_defaults()));
  EXPECT_EQ(run_setup(folder, "F2 ESC", "write:kartos.pas:1=EIO").result.status, 3);
}

}  // namespace
