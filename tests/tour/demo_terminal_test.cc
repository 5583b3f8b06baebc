// The demo's start command in a real terminal (a tmux pane of 80 x 25): the
// demo drive is laid out, KAVU's menu comes up on it, and F1 to F4 each start
// their program there.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/tmux_pane.h"

namespace {

TEST(DemoTerminal, StartsInTheMenuAndF1ToF4StartTheirPrograms) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  harness::TmuxPane pane("kartos-demo");
  const std::string drive = (pane.folder().path() / "demo").string();
  pane.start("env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 TERM=tmux-256color bash '" +
             (harness::source_dir() / "scripts/demo-drive.sh").string() + "' --start '" + harness::bin_dir().string() +
             "' '" + drive + "' 2>stderr");
  const bool title = pane.wait_for_text("Press space bar to continue");
  if (!title && pane.wait_for_end() && pane.file("status").rfind("1", 0) == 0)
    GTEST_SKIP() << "no usable terminal: " << pane.file("stderr");
  ASSERT_TRUE(title) << pane.capture() << pane.file("stderr");
  pane.send("Space");
  for (const char* item : {"F1    Penscript Document Cataloging", "F2    Penscript Merge Data File Conversion",
                           "F3    Kartos Conversion Utilities", "F4    Kartos Box Recovery",
                           "ESC - Exit Kartos Utilities"}) {
    ASSERT_TRUE(pane.wait_for_text(item)) << item << "\n" << pane.capture();
  }

  // Each utility's first screen, reached from the menu; SPACE where it asks
  // for a key first, then ESC until the menu is back.
  struct Utility {
    const char* key;
    bool press_space;
    const char* shows;
  };
  const Utility utilities[] = {
      {"F1", true, "PENSCRIPT DOCUMENT CATALOGING"},
      {"F2", true, "PENSCRIPT KARTOS MERGE"},
      {"F3", false, "Penscript KARTOS CONVERSION UTILITIES"},
      {"F4", false, "Enter drive and name of box to recover"},
  };
  for (const Utility& u : utilities) {
    SCOPED_TRACE(u.key);
    pane.send(u.key);
    if (u.press_space) {
      ASSERT_TRUE(pane.wait_for_text("Press any key to continue")) << pane.capture();
      pane.send("Space");
    }
    ASSERT_TRUE(pane.wait_for_text(u.shows)) << pane.capture();
    EXPECT_EQ(pane.capture().find("ESC - Exit Kartos Utilities"), std::string::npos);
    for (int tries = 0; tries < 3 && pane.capture().find("ESC - Exit Kartos Utilities") == std::string::npos; ++tries) {
      pane.send("Escape");
      pane.wait_for_text("ESC - Exit Kartos Utilities");
    }
    ASSERT_TRUE(pane.wait_for_text("F1    Penscript Document Cataloging")) << pane.capture();
  }
  pane.send("Escape");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.status(), "0\n");
}

}  // namespace
