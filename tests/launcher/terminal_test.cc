// KAVU in a real terminal: a detached tmux pane of 80 x 25 runs the launcher,
// which starts real children (the stand-in child under the utilities' names)
// that draw their own screen; keys go in through send-keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/harness/tmux_pane.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// KAVU with defaults that start the two stand-in children.
class LauncherPane : public harness::TmuxPane {
 public:
  LauncherPane() : TmuxPane("kartos-kavu") {
    launcher_test::write_defaults(folder(), launcher_test::defaults_with('1', '1'));
    launcher_test::place_child(folder().path(), "kavuxxx1");
    launcher_test::place_child(folder().path(), "kavuxxx2");
    // A child that leaves its last screen when it ends ("q").
    std::filesystem::copy_file(harness::bin_dir() / "console_probe", folder().path() / "kavuxxx3");
    const std::string kavu = (harness::bin_dir() / "KAVU").string();
    start("env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 TERM=tmux-256color KARTOS_STUB_LOG=" + folder().path().string() +
          "/stub.log " + kavu + " 2>stderr");
  }
};

TEST(LauncherTerminal, ChildDrawsItsOwnScreenAndTheMenuComesBack) {
  if (!harness::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  LauncherPane pane;
  const bool title = pane.wait_for_text("Press space bar to continue");
  if (!title && pane.wait_for_end() && pane.file("status").rfind("1", 0) == 0)
    GTEST_SKIP() << "no usable terminal: " << pane.file("stderr");
  ASSERT_TRUE(title) << pane.capture();

  pane.send("Space");
  ASSERT_TRUE(pane.wait_for_text("Penscript Document Cataloging")) << pane.capture();

  // Each child takes the whole screen, reads its ESC itself and gives the
  // terminal back; the menu is drawn again and F-keys still decode.
  for (const char* key : {"F1", "F2"}) {
    SCOPED_TRACE(key);
    pane.send(key);
    ASSERT_TRUE(pane.wait_until([&] { return pane.row(1).rfind("CHILD A 1 1", 0) == 0; })) << pane.capture();
    EXPECT_EQ(pane.capture().find("Penscript Document Cataloging"), std::string::npos);
    pane.send("Escape");
    ASSERT_TRUE(pane.wait_for_text("Penscript Document Cataloging")) << pane.capture();
    EXPECT_TRUE(pane.wait_for_text(" ESC - Exit Kartos Utilities "));
    EXPECT_EQ(pane.capture().find("CHILD"), std::string::npos);
  }

  // A child that ends with its screen as it is: the launcher's screen is
  // back, and leaving shows the launcher's own last screen, cleared, with the
  // prompt's row at the top; no child's screen comes back.
  pane.send("F3");
  ASSERT_TRUE(pane.wait_for_text("Double frame")) << pane.capture();
  pane.send("q");
  ASSERT_TRUE(pane.wait_for_text(" ESC - Exit Kartos Utilities ")) << pane.capture();
  pane.send("Escape");
  ASSERT_TRUE(pane.wait_for_end()) << pane.capture();
  EXPECT_EQ(pane.capture().find_first_not_of(" \n"), std::string::npos) << pane.capture();
  EXPECT_EQ(pane.tmux("display -p -t t '#{cursor_y}'"), "0\n");
  EXPECT_EQ(pane.file("status"), "0\n");
  EXPECT_EQ(pane.file("before"), pane.file("after"));  // terminal modes restored
  const std::string log = pane.file("stub.log");
  EXPECT_NE(log.find("kavuxxx1\nA\n1\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kavuxxx2\nA\n1\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("key: 27"), std::string::npos) << log;
}

}  // namespace
