// KAVUXXX3 end to end: templates copied from the template files of other
// boxes into a new template file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/template_screen.h"
#include "platform/display.h"
#include "platform/test_keys.h"
#include "tests/console/console_fixture.h"
#include "tests/convert/convert_fixture.h"
#include "tools/template_builder.h"

namespace {

using convert_test::run;
using harness::text_at;
using tools::Bytes;

// Scripted keys drive the copy screens in a scratch folder, and the tests compare the bytes of the
// files left there and the text and attributes of the screens seen on the way. Source files come
// from numbered, header and template_file, while expected_target puts the result together block by
// block, apart from the copy code. The key scripts are joined from kTarget, then first_source,
// then next_source for later boxes, and must match the dialogue key for key, since a surplus or
// absent key shifts the answers after it. The last test calls the warning and the pause directly
// instead.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Templates T<first> ... T<first + count - 1>, each with an area on line 0
// and one on line 3 (and one on the back, outside the picture).
std::vector<box::Template> numbered(int first, int count) {
  std::vector<box::Template> out;
  for (int i = first; i < first + count; ++i) {
    box::Template t;
    t.name = "T" + std::to_string(i);
    t.areas = {{1, 2, 0, 5, 10, "SUBJECT"}, {0, 0, 3, static_cast<std::uint16_t>(i % 40), 8, "A" + std::to_string(i)},
               {0, 0, 14, 0, 20, "BACK"}};
    out.push_back(t);
  }
  return out;
}

// A header block of card data with a marker in line 0.
Bytes header(const std::string& marker) {
  Bytes h(512, 0);
  for (std::size_t i = 4; i < 54; ++i) h[i] = ' ';
  for (std::size_t i = 0; i < marker.size(); ++i) h[4 + i] = static_cast<std::uint8_t>(marker[i]);
  return h;
}

std::string template_file(std::vector<box::Template> templates, const std::string& marker) {
  Bytes bytes;
  EXPECT_EQ(tools::template_file_bytes(templates, bytes, 17, header(marker)), tools::kBuilt);
  return text(bytes);
}

// The file the copy should leave: the header, then the copied templates in
// blocks 1, 2, ... in the order they were copied, the other blocks free.
std::string expected_target(const std::string& marker, const std::vector<box::Template>& copied) {
  std::string out = text(header(marker));
  for (int k = 1; k <= 16; ++k) {
    if (static_cast<std::size_t>(k) <= copied.size()) {
      // A copy is renumbered, because a template takes the number of the block it lands in and not
      // the one it had in its source. T2 copied first goes into block 1 with number 1, and the
      // caller's list stays as it was.
      box::Template t = copied[static_cast<std::size_t>(k - 1)];
      t.number = static_cast<std::uint16_t>(k);
      Bytes block;
      EXPECT_EQ(tools::template_block_bytes(t, block), tools::kBuilt);
      out += text(block);
    } else {
      // Unused blocks are compared too, so the target must have its header and all 16 template
      // blocks even after a single copy.
      out += text(tools::free_template_block());
    }
  }
  return out;
}

// Quoted parts are typed as text and bare words are named keys: F3 opens the copy, then come the
// drive and the box name. The space at the end lets the next part be appended directly.
const std::string kTarget = "F3 \"A\" RET \"new\" RET ";
std::string first_source(const std::string& name) { return "\"A\" RET \"" + name + "\" RET "; }
// The leading y answers the question about another template file, so this part fits only after an
// earlier source has been finished; first_source goes straight to the drive prompt.
std::string next_source(const std::string& name) { return "\"y\" \"A\" RET \"" + name + "\" RET "; }

TEST(TemplateCopy, PickAndCopyFromOneSource) {
  harness::ScratchFolder folder;
  const auto templates = numbered(1, 3);
  folder.write("SRC.TEM", template_file(templates, "source header"));
  // F7 to T1, F7 to T2, F8 copies T2 (T3 is current then), F8 on T3, F10,
  // then no further source. F8 on the pseudo-entry only sounds.
  const auto r = run(folder, kTarget + first_source("src.box") + "F8 F7 F7 F8 \"x\" F8 \"x\" F10 \"n\" ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // T1 was passed over with F7, so T2 fills block 1 and T3 block 2: the order of copying decides,
  // not the place in the source.
  EXPECT_EQ(r.file("NEW.TEM"), expected_target("source header", {templates[1], templates[2]}));
  EXPECT_EQ(r.file("SRC.TEM"), template_file(templates, "source header"));
  // NEW.$T0 is the name the target has while it is being built; after success only NEW.TEM may
  // remain.
  EXPECT_FALSE(folder.exists("NEW.$T0"));

  const harness::Screen* target = r.find("Enter target box and press RETURN:");
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(text_at(*target, 2, 34, " COPY TEMPLATES BETWEEN BOXES "));
  EXPECT_TRUE(text_at(*target, 5, 2, "subject line -------"));
  EXPECT_TRUE(text_at(*target, 5, 70, "--- action"));
  EXPECT_TRUE(text_at(*target, 6, 73, "  date"));
  EXPECT_TRUE(text_at(*target, 16, 2, "index line ---------"));
  EXPECT_TRUE(text_at(*target, 19, 13, "Template drive:"));
  EXPECT_TRUE(text_at(*target, 19, 45, "A"));
  EXPECT_TRUE(harness::cursor_at(*target, 21, 30));

  const harness::Screen* source = r.find("Enter 1st template filename");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(text_at(*source, 20, 13, "Template file to copy to: NEW"));
  EXPECT_TRUE(text_at(*source, 21, 13, "Template drive:"));
  EXPECT_TRUE(text_at(*source, 23, 23, "and press RETURN:"));
  EXPECT_TRUE(text_at(*source, 25, 13, " ESC - Return to Conversion Utilities menu "));
  // Column 72 is the last cell of a field that starts at column 43: 43 + 30 - 1 = 72.
  EXPECT_TRUE(harness::attribute_at(*source, 22, 72, 0x70));  // 30 characters wide

  // T2 shown on the picture: its areas as black-on-white fields with their names.
  const harness::Screen* shown = nullptr;
  // There is no break, so the last screen with T2 in row 23 is the one examined.
  for (const auto& s : r.screens)
    if (s.row_text(23).find("T2") != std::string::npos) shown = &s;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(text_at(*shown, 22, 13, "Template file to copy from: SRC"));
  EXPECT_TRUE(text_at(*shown, 23, 13, " F7 - Select template "));
  EXPECT_TRUE(text_at(*shown, 25, 13, " F8 - Copy template "));
  EXPECT_TRUE(text_at(*shown, 25, 40, " F10 - Finished copying this file "));
  EXPECT_TRUE(text_at(*shown, 5, 26, "SUBJECT   "));
  EXPECT_TRUE(harness::attribute_at(*shown, 5, 35, 0x70));
  EXPECT_TRUE(harness::attribute_at(*shown, 5, 36, 0x07));
  EXPECT_TRUE(text_at(*shown, 8, 23, "A2      "));
  EXPECT_FALSE(shown->contains("BACK"));

  const harness::Screen* copied = r.find("Copying of T2 complete");
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(text_at(*copied, 1, 1, "Copying of T2 complete"));
  EXPECT_TRUE(harness::attribute_at(*copied, 1, 1, 0x8E));
  EXPECT_TRUE(text_at(*copied, 2, 1, "Press any key"));
  EXPECT_NE(r.find("Would you like to copy another template file? (y/n)"), nullptr);
  // The first F8, on "Template not active ", gave only the error sound.
  EXPECT_NE(r.find("Template not active "), nullptr);
}

TEST(TemplateCopy, AllCopiedThenTheHeaderStaysFromTheFirstSourceWithACopy) {
  harness::ScratchFolder folder;
  const auto a = numbered(1, 2), b = numbered(3, 1);
  folder.write("EMPTY.TEM", template_file({}, "empty header"));
  folder.write("A.TEM", template_file(a, "header A"));
  folder.write("B.TEM", template_file(b, "header B"));
  // EMPTY gives "No source templates" (its header is taken all the same); A
  // gives the header and both templates; B's header is not taken.
  const auto r = run(folder, kTarget + first_source("empty") + "\"x\" " + next_source("a") +
                                 "F7 F8 \"x\" F8 \"x\" \"x\" " + next_source("b") + "F7 F8 \"x\" \"x\" \"n\" ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // A's header replaces the one taken from EMPTY, because nothing had been copied by then. Once A
  // has supplied a template, B can add T3 but no longer change the header.
  EXPECT_EQ(r.file("NEW.TEM"), expected_target("header A", {a[0], a[1], b[0]}));
  const harness::Screen* none = r.find("No source templates");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(text_at(*none, 1, 1, "No source templates"));
  EXPECT_TRUE(harness::attribute_at(*none, 1, 1, 0x84));
  // This message follows the one for the last copy and waits for a key of its own, hence the two x
  // keys in a row after the final F8 of a source.
  const harness::Screen* all = r.find("All source templates copied     ");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(text_at(*all, 2, 1, "Press any key"));
  // The empty source counts as the first, so A is asked for as the 2nd and B as the 3rd.
  EXPECT_NE(r.find("Enter 2nd template drive"), nullptr);
  EXPECT_NE(r.find("Enter 3rd template filename"), nullptr);
}

TEST(TemplateCopy, SixteenCopiesFillTheTarget) {
  harness::ScratchFolder folder;
  // The second source holds T11 to T26, but after ten copies from the first only T11 to T16 still
  // fit. The target thus fills up while the source has templates left.
  const auto a = numbered(1, 10), b = numbered(11, 16);
  folder.write("A.TEM", template_file(a, "header A"));
  folder.write("B.TEM", template_file(b, "header B"));
  std::string keys = kTarget + first_source("a") + "F7 ";
  for (int i = 0; i < 10; ++i) keys += "F8 \"x\" ";
  keys += "\"x\" " + next_source("b") + "F7 ";
  // From the 11th copy on each copy warns, with a pause that would take a key.
  for (int i = 0; i < 6; ++i) keys += i == 0 ? "F8 \"x\" IDLE:15000 " : "F8 \"x\" IDLE:15000 ";
  // The x answers the message that the target is full. No n follows, since the question about
  // another file is not asked after it.
  keys += "\"x\" ESC";
  const auto r = run(folder, keys);
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::vector<box::Template> copied = a;
  copied.insert(copied.end(), b.begin(), b.begin() + 6);
  EXPECT_EQ(r.file("NEW.TEM"), expected_target("header A", copied));
  const harness::Screen* full = r.find("No more templates available for A:NEW");
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(text_at(*full, 23, 20, "No more templates available for A:NEW"));
  EXPECT_TRUE(text_at(*full, 24, 20, "Press any key to continue"));
}

// Here the target fills with the very copy that uses up the source. The message about the source
// wins, the question is asked again, and a further source can be named. With no room left, that
// source yields only the timed warning and no copy.
TEST(TemplateCopy, SixteenthCopyTakingTheLastTemplateThenRoomForNone) {
  harness::ScratchFolder folder;
  const auto a = numbered(1, 16), b = numbered(20, 1);
  folder.write("A.TEM", template_file(a, "header A"));
  folder.write("B.TEM", template_file(b, "header B"));
  std::string keys = kTarget + first_source("a") + "F7 ";
  // Copies 1 to 10 have no room warning. From i = 10, the 11th copy, the script idles so that the
  // pause runs out by itself and takes no key meant for the next step.
  for (int i = 0; i < 16; ++i) keys += i < 10 ? "F8 \"x\" " : "F8 \"x\" IDLE:15000 ";
  keys += "\"x\" " + next_source("b") + "IDLE:15000 ESC";
  const auto r = run(folder, keys);
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("NEW.TEM"), expected_target("header A", a));
  EXPECT_NE(r.find("All source templates copied     "), nullptr);
  // The message for a full target belongs to the case where templates are left in the source, so
  // it must not turn up here.
  EXPECT_EQ(r.find("No more templates available for"), nullptr);
}

TEST(TemplateCopy, OrdinalsAndTheNarrowerNameField) {
  harness::ScratchFolder folder;
  folder.write("E.TEM", template_file({}, "h"));
  std::string keys = kTarget + first_source("e") + "\"x\" ";
  // The second round types twenty letters to overrun the name field; the other rounds open the
  // empty E.TEM again, which raises the ordinal without filling the target.
  for (int n = 2; n <= 22; ++n) keys += n == 2 ? "\"y\" \"A\" RET \"eeeeeeeeeeeeeeeeeeee\" RET \"x\" " : next_source("e") + "\"x\" ";
  keys += "\"n\" ESC";
  const auto r = run(folder, keys);
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // The number 21 is expected with "th" as well, so a change to the ordinal endings has to change
  // these strings too.
  for (const char* prompt : {"Enter 2nd template drive", "Enter 3rd template drive", "Enter 4th template drive",
                             "Enter 11th template filename", "Enter 21th template drive", "Enter 21th template filename"})
    EXPECT_NE(r.find(prompt), nullptr) << prompt;
  const harness::Screen* second = r.find("Enter 2nd template filename");
  ASSERT_NE(second, nullptr);
  // The field starts at column 43 as for the first source but is 15 wide, so 57 is its last cell
  // and 58 lies outside.
  EXPECT_TRUE(harness::attribute_at(*second, 22, 57, 0x70));  // 15 characters wide
  EXPECT_FALSE(harness::attribute_at(*second, 22, 58, 0x70));
  // Twenty characters typed into the 15-character field open "EEEEEEEEEEEEEEE.TEM", not E.TEM.
  EXPECT_NE(r.find("Invalid filename or drive"), nullptr);
  const harness::Screen* question = r.find("Would you like to copy another template file? (y/n)");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(harness::cursor_at(*question, 23, 70));
}

// A cancel or a failure never harms the box's old template file.
TEST(TemplateCopy, CancelAndRefusalsKeepTheOldTemplateFile) {
  // A fault names an operation, a file, which occurrence of it fails, and the error given. The
  // write case counts the writes to NEW.$T0, so a change in how the target is written can move the
  // failure to another step.
  struct Case {
    const char* what;
    std::string keys;
    std::string faults;
    const char* message;
  };
  const Case cases[] = {
      {"y to replace, then ESC at the first source drive", kTarget + "\"y\" ESC \"x\" ESC", "", "Request cancelled"},
      {"ESC at the first source name", kTarget + "\"y\" \"A\" RET ALT-F10 \"x\" ESC", "", "Request cancelled"},
      {"n to replace", kTarget + "\"n\" ESC", "", "that name. Replace? (y/n)"},
      {"target drive beyond F", "F3 \"G\" RET \"new\" RET \"x\" ESC", "", "Invalid filename or drive"},
      {"empty target box", "F3 \"A\" RET \".TEM\" RET \"x\" ESC", "", "Invalid filename or drive"},
      {"new file cannot be made", kTarget + "\"y\" \"x\" ESC", "create:NEW.$T0:1=EIO", "Unable to create target file"},
      {"header copy fails", kTarget + "\"y\" " + first_source("src") + "\"x\" ESC", "read:SRC.TEM:1=EIO",
       "Disk or file error"},
      {"template store fails", kTarget + "\"y\" " + first_source("src") + "F7 F8 \"x\" ESC", "write:NEW.$T0:19=ENOSPC",
       "Disk or file error"},
      {"putting it in place fails", kTarget + "\"y\" " + first_source("src") + "F7 F8 \"x\" F10 \"n\" \"x\" ESC",
       "rename:NEW.$T0:1=EIO", "Disk or file error"},
  };
  const std::string old_file = template_file(numbered(7, 2), "old header");
  const std::string source = template_file(numbered(1, 2), "source header");
  for (const Case& c : cases) {
    // A new folder for each case keeps files left by one failure from hiding or causing another.
    harness::ScratchFolder folder;
    // The name is in lower case on purpose: the box typed as "new" must be matched to this file
    // whatever its case. The check that NEW.TEM does not exist then shows that no second file was
    // made beside it.
    folder.write("new.tem", old_file);
    folder.write("SRC.TEM", source);
    const auto r = run(folder, c.keys, c.faults);
    // Refusals and disk errors are reported on the screen and the program still ends normally, so
    // the status is 0 in the failing cases too.
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    EXPECT_NE(r.find(c.message), nullptr) << c.what;
    EXPECT_EQ(folder.read("new.tem"), old_file) << c.what;
    EXPECT_EQ(folder.read("SRC.TEM"), source) << c.what;
    EXPECT_FALSE(folder.exists("NEW.$T0")) << c.what;
    EXPECT_FALSE(folder.exists("NEW.TEM")) << c.what;
  }
  // Answered y and finished: the new file takes the old one's place, under its name.
  harness::ScratchFolder folder;
  folder.write("new.tem", old_file);
  folder.write("SRC.TEM", source);
  const auto r = run(folder, kTarget + "\"y\" " + first_source("src") + "F7 F8 \"x\" F10 \"n\" ESC");
  // The new contents must appear under the old lower-case name, with T1 alone in block 1 and
  // nothing left of T7 and T8.
  EXPECT_EQ(folder.read("new.tem"), expected_target("source header", {numbered(1, 1)[0]}));
  EXPECT_FALSE(folder.exists("NEW.$T0"));
}

// After a name that cannot be opened the first source is asked for again without the y/n question,
// so first_source is used twice. The two x keys at the end answer the copy message and the one for
// a used-up source.
TEST(TemplateCopy, AnUnopenableSourceAsksAgain) {
  harness::ScratchFolder folder;
  folder.write("SRC.TEM", template_file(numbered(1, 1), "h"));
  const auto r = run(folder, kTarget + first_source("missing") + "\"x\" " + first_source("src") + "F7 F8 \"x\" \"x\" \"n\" ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* bad = r.find("Invalid filename or drive");
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(text_at(*bad, 23, 13, "Invalid filename or drive"));
  EXPECT_TRUE(text_at(*bad, 24, 13, "Press any key to continue"));
  EXPECT_EQ(r.file("NEW.TEM"), expected_target("h", numbered(1, 1)));
}

// The room warning pauses without waiting for a key, so no screen dump shows
// it: its lines are read from the display here.
TEST(TemplateCopy, RoomWarningCountsDown) {
  platform::reset_display(false);
  console::highlight_bg = 3;
  for (int copied = 11; copied <= 16; ++copied) {
    // With no keys waiting the pause runs its full time, and the warning is still on the display
    // to be read afterwards.
    platform::test_feed_keys({});
    convert::room_warning(copied);
    // For 11 copies the text is "Room for 5 more ", for 16 it is "Room for 0 more ". The figure
    // has one digit throughout, so 16 characters cover the text.
    EXPECT_EQ(console_test::text_at(1, 1, 16), "Room for " + std::to_string(16 - copied) + " more ") << copied;
    EXPECT_EQ(console_test::text_at(2, 1, 24), "templates in target file");
    EXPECT_EQ(platform::cell_attribute(1, 1), 0x84);
  }
  // A key ends the pause early and is taken by it.
  platform::test_feed_keys({'k', 'm'});
  // The pause returns the key that ended it and takes no more than that one: m is still there for
  // the next read.
  EXPECT_EQ(convert::pause_for(3), 'k');
  EXPECT_EQ(console::get_key(), 'm');
}

}  // namespace
