// screen_svg on dumps made here: markup characters are escaped, every kind of
// cell is drawn where it stands, a log that is not a screen log is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"

namespace {

// A dump whose first row holds the text and whose cells all have the attribute.
std::string log_of(const std::string& first_row, const std::string& attribute = "1E") {
  std::string log = "=== screen 1 cursor 2,3\n" + first_row + "\n";
  for (int row = 2; row <= 25; ++row) log += std::string(80, ' ') + "\n";
  log += "--- attributes\n";
  for (int row = 1; row <= 25; ++row) {
    for (int col = 0; col < 80; ++col) log += attribute;
    log += "\n";
  }
  return log;
}

std::string svg(const harness::ScratchFolder& folder, const std::string& log, const std::string& which = "last") {
  folder.write("screens.log", log);
  const std::string out = (folder.path() / "out.svg").string();
  std::filesystem::remove(out);
  const std::string status = harness::run_command("'" + (harness::bin_dir() / "screen_svg").string() + "' '" +
                                                  (folder.path() / "screens.log").string() + "' '" + which + "' '" +
                                                  out + "' 2>/dev/null; echo $?");
  return status == "0\n" ? harness::read_text(out) : "status " + status;
}

TEST(ScreenSvg, DrawsTextFramesBlocksAndColours) {
  harness::ScratchFolder folder;
  // "a<&>" then a double corner, a single line, a full block, an arrow.
  const std::string row = "a<&>\u2554\u2500\u2588\u2191" + std::string(72, ' ');
  const std::string picture = svg(folder, log_of(row));
  EXPECT_NE(picture.find(">a&lt;&amp;&gt;</text>"), std::string::npos) << picture;
  EXPECT_NE(picture.find(">\u2191</text>"), std::string::npos);       // a glyph as text, in its own cell
  EXPECT_NE(picture.find("x=\"71\""), std::string::npos);
  EXPECT_EQ(picture.find("\u2554"), std::string::npos);                 // frames and blocks are drawn
  EXPECT_NE(picture.find("stroke-width=\"6\""), std::string::npos);     // the double line
  EXPECT_NE(picture.find("<rect x=\"60\" y=\"0\" width=\"10\" height=\"20\" fill=\"#FFFF55\"/>"), std::string::npos);
  EXPECT_NE(picture.find("fill=\"#0000AA\""), std::string::npos);       // the blue background
  EXPECT_NE(picture.find("class=\"b\" x=\"20\" y=\"37\""), std::string::npos);  // the cursor at 2,3
  EXPECT_EQ(picture.find("class=\"b\" x=\"1"), std::string::npos);     // no cell blinks
  if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(harness::run_command("xmllint --noout '" + (folder.path() / "out.svg").string() + "' 2>&1"), "");
  }
  // Blinking cells blink.
  EXPECT_NE(svg(folder, log_of(row, "9E")).find("<text class=\"b\""), std::string::npos);
}

TEST(ScreenSvg, PicksTheDumpAndRefusesWhatIsNotALog) {
  harness::ScratchFolder folder;
  const std::string two = log_of("first" + std::string(75, ' ')) + log_of("second" + std::string(74, ' '));
  EXPECT_NE(svg(folder, two, "text:first").find(">first<"), std::string::npos);
  EXPECT_NE(svg(folder, two, "last").find(">second<"), std::string::npos);
  EXPECT_EQ(svg(folder, two, "text:third"), "status 1\n");
  const struct {
    const char* what;
    std::string log;
  } bad[] = {
      {"a short row", log_of("short")},
      {"a long row", log_of(std::string(81, 'x'))},
      {"bad hex", log_of(std::string(80, ' '), "G0")},
      {"not a log", "hello\n"},
  };
  for (const auto& b : bad) EXPECT_EQ(svg(folder, b.log), "status 1\n") << b.what;
}

}  // namespace
