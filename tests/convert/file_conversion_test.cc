// KAVUXXX3 end to end: the menu, transfer file to text and text to transfer
// file, with their messages and the files they leave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/convert/convert_fixture.h"

namespace {

using convert_test::card;
using convert_test::pad;
using convert_test::run;
using convert_test::to_text_keys;
using convert_test::to_transfer_keys;
using convert_test::transfer_file;
using harness::text_at;

// Sounds are compared entry by entry as strings. One attention sound is a single entry while one
// error sound is two, so each refused key lengthens the list of sounds by two.
const std::vector<std::string> kAttention = {"500 25"};
const std::vector<std::string> kError = {"200 50", "600 50"};

// A dump as the screen log writes it (characters, then attributes).
std::string dump(const harness::Screen& s) {
  std::string out;
  for (int row = 1; row <= 25; ++row) out += s.row_text(row) + "\n";
  static const char* hex = "0123456789ABCDEF";
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // The high half of the attribute goes first, so 0x84 is written as "84" and each screen row
      // gives 160 digits. The golden file has the same order, and rows and columns count from 1.
      out += hex[s.attribute(row, col) >> 4];
      out += hex[s.attribute(row, col) & 15];
    }
    out += "\n";
  }
  return out;
}

std::string golden(const std::string& name) {
  // Binary mode keeps line ends as they are stored, so the comparison is byte for byte. A golden
  // file that cannot be opened gives an empty string, which never equals a dump, since a dump
  // holds at least its line feeds.
  std::ifstream in(harness::source_dir() / "tests/convert/golden" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ConvertMenu, ScreenKeysAndLeaving) {
  harness::ScratchFolder folder;
  // F5 and "x" are keys the menu does not take, and ESC then leaves. The expected sounds are
  // therefore one attention entry plus two pairs of error entries, five in all.
  const auto r = run(folder, "F5 \"x\" ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  ASSERT_FALSE(r.screens.empty());
  EXPECT_EQ(dump(r.screens[0]), golden("menu.txt"));
  // The menu's attention sound, then an error sound for each other key.
  std::vector<std::string> sounds = kAttention;
  sounds.insert(sounds.end(), kError.begin(), kError.end());
  sounds.insert(sounds.end(), kError.begin(), kError.end());
  EXPECT_EQ(r.sounds, sounds);
  EXPECT_EQ(r.last().row_trimmed(1), "");
  EXPECT_TRUE(harness::cursor_at(r.last(), 22, 1));

  // Alt-F10 leaves as ESC does; each conversion's ESC comes back to the menu.
  const auto back = run(folder, "F1 ESC F2 ESC F3 ESC ALT-F10");
  EXPECT_EQ(back.status, 0) << back.standard_error;
  EXPECT_NE(back.find(" CONVERT FILE FROM KARTOS FORMAT "), nullptr);
  EXPECT_NE(back.find(" CONVERT FILE TO KARTOS FORMAT "), nullptr);
  EXPECT_NE(back.find(" COPY TEMPLATES BETWEEN BOXES "), nullptr);
}

TEST(TransferToText, CardsAsTextLines) {
  // The colours 0 and 9 lie outside the named range 1 to 8 and must come out as an empty colour
  // field. The third line of the green card has blanks on both sides and quotes inside: the
  // leading blanks stay, the trailing ones go, and the quotes are not doubled.
  const std::vector<box::CardImage> cards = {
      card(1, {{0, "Title with trailing blanks"}}),
      card(3, {{0, "Green"}, {2, "  two, \"quoted\"  "}, {5, "five"}}),
      card(6, {{0, "Full"}, {23, "last line"}}),
      card(0, {{0, "colour 0"}}),
      card(9, {{0, "colour 9"}, {1, "one"}}),
  };
  std::string full = "\"RED\",\"" + pad("Full") + "\"";
  for (int k = 1; k <= 23; ++k) full += k == 23 ? ",\"last line\"" : ",\"\"";
  const std::string expected = "\"BLUE\",\"" + pad("Title with trailing blanks") + "\",\r\n" +
                               "\"GREEN\",\"" + pad("Green") + "\",\"\",\"  two, \"quoted\"\",\"\",\"\",\"five\",\r\n" +
                               full + "\r\n" + "\"\",\"" + pad("colour 0") + "\",\r\n" + "\"\",\"" + pad("colour 9") +
                               "\",\"one\",\r\n";
  // The records may end in CR LF or in LF alone. The expected text is the same for both, with CR
  // LF after every card.
  for (const std::string end : {"\r\n", "\n"}) {
    harness::ScratchFolder folder;
    // A last record without its LF is no card.
    std::string source = transfer_file(cards, end);
    // Nine is the length of the signature ***DEX***, so what is appended is the bare record with
    // no line end. The count on the finished screen must stay at 5, and "cut off" must not reach
    // the text.
    source += transfer_file({card(2, {{0, "cut off"}})}, "").substr(9);
    folder.write("CARDS.KTX", source);
    const auto r = run(folder, to_text_keys("cards", "out.txt"));
    ASSERT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(r.file("OUT.TXT"), expected);
    const harness::Screen* done = r.find("Finished converting");
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(text_at(*done, 24, 25, "Finished converting 5 card(s)"));
    EXPECT_TRUE(text_at(*done, 25, 27, "Press any key to continue"));
    EXPECT_TRUE(text_at(*done, 10, 11, "Source Kartos drive:"));
    EXPECT_TRUE(text_at(*done, 10, 40, "A"));
    EXPECT_TRUE(text_at(*done, 12, 11, "Source Kartos filename:"));
    EXPECT_TRUE(text_at(*done, 12, 40, "CARDS.KTX"));
    EXPECT_TRUE(text_at(*done, 14, 11, "Target drive:"));
    EXPECT_TRUE(text_at(*done, 16, 11, "Target filename:"));
    EXPECT_TRUE(text_at(*done, 16, 40, "OUT.TXT"));
    // The progress message on row 18 has to be gone by the time the finished notice is shown.
    EXPECT_EQ(done->row_trimmed(18).find("Converting"), std::string::npos);
    EXPECT_TRUE(harness::attribute_at(*done, 24, 26, 0x0E));
  }
}

TEST(TransferToText, SignatureOnlyGivesAnEmptyFile) {
  harness::ScratchFolder folder;
  folder.write("EMPTY.KTX", "***DEX***\n");
  const auto r = run(folder, to_text_keys("empty.ktx", "E.TXT"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // The target must be created even with no card to write, so its existence is checked apart from
  // its being empty.
  EXPECT_TRUE(folder.exists("E.TXT"));
  EXPECT_EQ(r.file("E.TXT"), "");
  EXPECT_NE(r.find("Finished converting 0 card(s)"), nullptr);
}

// Every way the conversion refuses or ends early, with the message, its row,
// and the files afterwards.
TEST(TransferToText, FailuresLeaveNothingHalfDone) {
  // One refused or failed run: the keys to type, the fault rule if any, and the message with its
  // screen row. Trouble with the source is reported on row 22, trouble with the target on row 23,
  // and the key prompt follows one row below.
  struct Case {
    const char* what;
    std::string keys;
    std::string faults;
    const char* message;
    int row;
    bool target_left;  // OUT.TXT (or the source itself) as it was
  };
  const std::string tail = " IDLE:100000 \"x\" ESC";
  // A rule names the operation, the file and which call fails: "1=ENOSPC" fails the first write
  // alone, "1+=EIO" every close from the first on. The case with drive B relies on A and B
  // reaching the same folder, so the same file must be recognised under two drive letters.
  const Case cases[] = {
      {"source drive beyond F", "F1 \"G\" RET \"cards\" RET \"x\" ESC", "", "Invalid filename or drive", 22, true},
      {"no source drive", "F1 RET \"cards\" RET \"x\" ESC", "", "Invalid filename or drive", 22, true},
      {"source missing", "F1 \"A\" RET \"none\" RET \"x\" ESC", "", "File not found", 22, true},
      {"not a transfer file", "F1 \"A\" RET \"plain\" RET \"x\" ESC", "", "Source file is not Kartos file", 22, true},
      {"target drive beyond F", "F1 \"A\" RET \"cards\" RET \"G\" RET \"OUT.TXT\" RET \"x\" ESC", "",
       "Invalid filename or drive", 23, true},
      {"target is the source by another drive letter", "F1 \"A\" RET \"cards\" RET \"B\" RET \"cards.ktx\" RET \"x\" ESC",
       "", "File may not be copied to itself", 23, true},
      {"target cannot be created", to_text_keys("cards", "NEW.TXT"), "create:NEW.TXT:1=EIO", "Disk or file error", 23,
       true},
      {"write fails", to_text_keys("cards", "OUT.TXT"), "write:OUT.TXT:1=ENOSPC", "Disk or file error", 23, false},
      {"close fails", to_text_keys("cards", "OUT.TXT"), "close:OUT.TXT:1+=EIO", "Disk or file error", 23, false},
  };
  const std::string cards = transfer_file({card(1, {{0, "one"}}), card(2, {{0, "two"}})});
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("CARDS.KTX", cards);
    folder.write("PLAIN.KTX", "not a transfer file\n");
    // The write and close cases start without OUT.TXT, because an existing target would bring up
    // the replace question before anything is written. They are picked out by the text of `what`,
    // so a renamed case must be renamed here as well. In the other cases the old file must
    // survive.
    const bool existing = std::string(c.what) != "write fails" && std::string(c.what) != "close fails";
    if (existing) folder.write("OUT.TXT", "old");
    const auto r = run(folder, c.keys, c.faults);
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* s = r.find(c.message);
    ASSERT_NE(s, nullptr) << c.what;
    // Messages are centred by whole-number division: "Invalid filename or drive" has 25
    // characters, so (80 - 25) / 2 puts it at column 27. Column 40 lies inside each of these
    // messages, which is why the attribute is checked there.
    EXPECT_TRUE(text_at(*s, c.row, (80 - static_cast<int>(std::string(c.message).size())) / 2, c.message)) << c.what;
    EXPECT_TRUE(harness::attribute_at(*s, c.row, 40, 0x84)) << c.what;
    EXPECT_TRUE(text_at(*s, c.row + 1, 27, "Press any key to continue")) << c.what;
    EXPECT_EQ(folder.read("CARDS.KTX"), cards) << c.what;
    if (existing) EXPECT_EQ(folder.read("OUT.TXT"), "old") << c.what;
    else EXPECT_FALSE(folder.exists("OUT.TXT")) << c.what;
    EXPECT_FALSE(folder.exists("NEW.TXT")) << c.what;
    EXPECT_EQ(r.find("Finished converting"), nullptr) << c.what;
  }
}

// The path check asks the drive: a drive that does not answer is refused, a
// nearly full one gets the fullness note and the conversion goes on.
TEST(TransferToText, DriveThatDoesNotAnswerAndAFullDrive) {
  const std::string cards = transfer_file({card(4, {{0, "one"}})});
  harness::ScratchFolder folder;
  folder.write("CARDS.KTX", cards);
  // Only drive A exists.
  const auto missing = run(folder, "F1 \"A\" RET \"cards\" RET \"B\" RET \"OUT.TXT\" RET \"x\" ESC", "",
                           {{"KARTOS_DRIVE_A", folder.path().string()}});
  EXPECT_EQ(missing.status, 0) << missing.standard_error;
  const harness::Screen* refused = missing.find("Invalid filename or drive");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(text_at(*refused, 23, 27, "Invalid filename or drive"));
  EXPECT_FALSE(folder.exists("OUT.TXT"));

  // The fault rule goes in through the environment, with the faults argument left empty. 40 free
  // of 1000 leaves 960 in use, which is the 96% expected in the note.
  const auto full = run(folder, to_text_keys("cards", "OUT.TXT"), "", {{"KARTOS_FAULTS", "disk:A=1000/40"}});
  EXPECT_EQ(full.status, 0) << full.standard_error;
  const harness::Screen* done = full.find("Finished converting 1 card(s)");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(text_at(*done, 1, 1, "Disk is 96% full"));
  EXPECT_TRUE(harness::attribute_at(*done, 1, 1, 0x84));
  EXPECT_EQ(folder.read("OUT.TXT"), "\"PINK\",\"" + pad("one") + "\",\r\n");
}

TEST(TransferToText, ReplaceQuestionAndCancel) {
  const std::string cards = transfer_file({card(1, {{0, "one"}})});
  {
    harness::ScratchFolder folder;
    folder.write("CARDS.KTX", cards);
    folder.write("out.txt", "keep me");
    // The file is stored as out.txt and typed as OUT.TXT, so the clash must be found whatever the
    // case. "q" is neither answer and must leave the question standing for the "n" that follows.
    const auto r = run(folder, "F1 \"A\" RET \"cards\" RET \"A\" RET \"OUT.TXT\" RET \"q\" \"n\" ESC");
    EXPECT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(folder.read("out.txt"), "keep me");
    // The question runs over two rows, so the search uses its second half and the first half is
    // checked on row 23.
    const harness::Screen* q = r.find("that name. Replace? (y/n)");
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(text_at(*q, 23, 13, "There is already a file with"));
    EXPECT_EQ(r.find("Converting the file..."), nullptr);
  }
  {
    harness::ScratchFolder folder;
    folder.write("CARDS.KTX", cards);
    folder.write("out.txt", "replace me");
    const auto r = run(folder, "F1 \"A\" RET \"cards\" RET \"A\" RET \"OUT.TXT\" RET \"y\" IDLE:1000 \"x\" ESC");
    EXPECT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(folder.read("out.txt"), "\"BLUE\",\"" + pad("one") + "\",\r\n");
  }
  {
    // ESC while the cards are converted: the cancel notice, no target left.
    std::vector<box::CardImage> many;
    // The number of cards matters: the conversion must still be running when ESC arrives after the
    // idle step. With few cards it could finish first, and there would be no cancel notice to
    // find.
    for (int i = 0; i < 3000; ++i) many.push_back(card(1, {{0, "card " + std::to_string(i)}, {1, std::string(50, 'z')}}));
    harness::ScratchFolder folder;
    folder.write("CARDS.KTX", transfer_file(many));
    const auto r = run(folder, "F1 \"A\" RET \"cards\" RET \"A\" RET \"OUT.TXT\" RET IDLE:2000 ESC \"x\" ESC");
    EXPECT_EQ(r.status, 0) << r.standard_error;
    EXPECT_FALSE(folder.exists("OUT.TXT"));
    const harness::Screen* s = r.find("Request cancelled");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(text_at(*s, 1, 1, "Request cancelled"));
    EXPECT_TRUE(text_at(*s, 2, 1, "Press any key"));
    EXPECT_TRUE(text_at(*s, 25, 5, " ESC - Cancel this conversion and return to Conversion Utilities menu "));
    EXPECT_TRUE(text_at(*s, 18, 13, "Converting the file..."));
    EXPECT_TRUE(harness::attribute_at(*s, 18, 13, 0x82));
    EXPECT_EQ(r.find("Finished converting"), nullptr);
  }
}

// A record as text to transfer file writes it.
std::string record(int colour, const std::string& line0, const std::vector<std::string>& lines = {}) {
  // The length is given because a string built from the literal alone would stop at the first NUL
  // and be empty.
  std::string r("\0\0", 2);
  // The colour is stored as a byte with that value, not as a digit character.
  r += static_cast<char>(colour);
  r += '\0';
  r += pad(line0);
  r += '\0';
  for (int k = 1; k <= 23; ++k) {
    if (static_cast<std::size_t>(k - 1) < lines.size()) r += lines[static_cast<std::size_t>(k - 1)];
    r += '\0';
  }
  return r + "\r\n";
}

TEST(TextToTransfer, DefaultColourAndCards) {
  harness::ScratchFolder folder;
  folder.write("cards.txt",
               "\"GREEN\",\"Title\",\"\",\"line 2\"\r\n"
               "no colour here,second\n"
               "blue\n"
               "\"RED\",\"last\",\"no LF\"");
  // F6 chooses RED as the default colour.
  const auto r = run(folder, to_transfer_keys("F9 F6", "CARDS.TXT", "out.x"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  // Colour 6 appears twice, once as the chosen default and once from the name RED. The extension
  // typed in "out.x" is replaced, so the target is OUT.KTX.
  EXPECT_EQ(r.file("OUT.KTX"), "***DEX***\r\n" + record(3, "Title", {"", "line 2"}) +
                                   record(6, "no colour here", {"second"}) + record(1, "") +
                                   record(6, "last", {"no LF"}));
  const harness::Screen* choice = r.find("Select a default for cards with no color.");
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(text_at(*choice, 9, 15, "Select a default for cards with no color."));
  EXPECT_TRUE(text_at(*choice, 11, 11, " F1 "));
  EXPECT_TRUE(harness::attribute_at(*choice, 11, 11, 0x60));
  EXPECT_TRUE(text_at(*choice, 11, 16, "Blue"));
  EXPECT_TRUE(harness::attribute_at(*choice, 11, 16, 0x09));
  // The choices stand one to a row, F1 on row 11 to F8 on row 18, and the first and last are
  // checked.
  EXPECT_TRUE(text_at(*choice, 18, 11, " F8 "));
  EXPECT_TRUE(text_at(*choice, 18, 16, "Yellow"));
  EXPECT_TRUE(harness::attribute_at(*choice, 18, 16, 0x0E));
  const harness::Screen* done = r.find("Finished converting");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(text_at(*done, 24, 25, "Finished converting 4 card(s)"));
  EXPECT_TRUE(text_at(*done, 10, 11, "Source drive:"));
  EXPECT_TRUE(text_at(*done, 12, 40, "CARDS.TXT"));
  EXPECT_TRUE(text_at(*done, 14, 11, "Target Kartos drive:"));
  EXPECT_TRUE(text_at(*done, 16, 11, "Target Kartos filename:"));
  EXPECT_TRUE(text_at(*done, 16, 40, "OUT.KTX"));
  // The F9 before F6 only sounded the error sound.
  ASSERT_GE(r.sounds.size(), 3u);
  // Entry 0 is the menu's attention sound, so the error pair is entries 1 and 2. The size check
  // before it keeps this range inside the list.
  EXPECT_EQ(std::vector<std::string>(r.sounds.begin() + 1, r.sounds.begin() + 3), kError);
}

TEST(TextToTransfer, EmptyTextAndFailures) {
  {
    harness::ScratchFolder folder;
    folder.write("E.TXT", "");
    const auto r = run(folder, to_transfer_keys("F1", "E.TXT", "E"));
    // A text without cards still gives a valid transfer file, the signature line alone.
    EXPECT_EQ(r.file("E.KTX"), "***DEX***\r\n");
    EXPECT_NE(r.find("Finished converting 0 card(s)"), nullptr);
  }
  struct Case {
    const char* what;
    std::string keys;
    std::string faults;
    const char* message;
    int row;
  };
  // After F2 picks the conversion, F1 answers the default colour question. ".x" has an extension
  // but no name and is refused like an empty one. T.KTX serves as a source in one case and as an
  // existing target in another.
  const Case cases[] = {
      {"source missing", "F2 F1 \"A\" RET \"none.txt\" RET \"x\" ESC", "", "File not found", 22},
      {"source drive beyond F", "F2 F1 \"Z\" RET \"a.txt\" RET \"x\" ESC", "", "Invalid filename or drive", 22},
      {"target named as the source", "F2 F1 \"A\" RET \"t.ktx\" RET \"b\" RET \"T.KTX\" RET \"x\" ESC", "",
       "File may not be copied to itself", 23},
      {"target empty name", "F2 F1 \"A\" RET \"a.txt\" RET \"A\" RET \".x\" RET \"x\" ESC", "", "Invalid filename or drive", 23},
      {"source empty name", "F2 F1 \"A\" RET RET \"x\" ESC", "", "Invalid filename or drive", 22},
      {"write fails", to_transfer_keys("F1", "A.TXT", "OUT"), "write:OUT.KTX:1+=EIO", "Disk or file error", 23},
      {"target cannot be created", to_transfer_keys("F1", "A.TXT", "OUT"), "create:OUT.KTX:1=EIO", "Disk or file error", 23},
      {"target exists, kept", "F2 F1 \"A\" RET \"a.txt\" RET \"A\" RET \"t\" RET \"n\" ESC", "",
       "that name. Replace? (y/n)", 24},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("A.TXT", "blue,x\n");
    folder.write("T.KTX", "red,y\n");
    const auto r = run(folder, c.keys, c.faults);
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    const harness::Screen* s = r.find(c.message);
    ASSERT_NE(s, nullptr) << c.what;
    // Row 24 stands for the second half of the replace question, which starts at column 13. Every
    // other message is centred, so a new case on row 24 would be checked at column 13 too.
    const int col = c.row == 24 ? 13 : (80 - static_cast<int>(std::string(c.message).size())) / 2;
    EXPECT_TRUE(text_at(*s, c.row, col, c.message)) << c.what;
    // Both files are checked in every case, whichever of them is the source, so a failed run may
    // change neither.
    EXPECT_EQ(folder.read("T.KTX"), "red,y\n") << c.what;
    EXPECT_EQ(folder.read("A.TXT"), "blue,x\n") << c.what;
    EXPECT_FALSE(folder.exists("OUT.KTX")) << c.what;
  }
}

TEST(TextToTransfer, EscDuringConversionDeletesTheTarget) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\"BLUE\",\"card " + std::to_string(i) + "\",\"" + std::string(50, 'z') + "\"\r\n";
  harness::ScratchFolder folder;
  folder.write("MANY.TXT", text);
  // ALT-F10 has to cancel a running conversion as ESC does. As in the other direction, the text
  // must be long enough for the conversion to be still running at that point.
  const auto r = run(folder, "F2 F1 \"A\" RET \"many.txt\" RET \"A\" RET \"OUT\" RET IDLE:2000 ALT-F10 \"x\" ESC");
  EXPECT_EQ(r.status, 0) << r.standard_error;
  EXPECT_FALSE(folder.exists("OUT.KTX"));
  const harness::Screen* s = r.find("Request cancelled");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(text_at(*s, 18, 13, "Converting the file.. "));
  EXPECT_EQ(folder.read("MANY.TXT"), text);
}

// Transfer file to text and back in one run: the same colours and lines,
// but for the leading blanks of each line.
TEST(RoundTrip, TransferTextTransfer) {
  std::vector<box::CardImage> cards;
  for (std::uint16_t i = 0; i < 40; ++i) {
    // The colours go round 1 to 8, so each named colour makes the trip five times in 40 cards.
    box::CardImage c = card(static_cast<std::uint16_t>(i % 8 + 1), {{0, "Card " + std::to_string(i)}});
    for (int k = 1; k < 24; ++k)
      if ((i + k) % 3 == 0) c.set_line(k, (k % 4 == 0 ? "  " : "") + std::string("line ") + std::to_string(k) + ", text");
    if (i == 7) c.set_line(23, std::string(50, 'w'));
    cards.push_back(c);
  }
  harness::ScratchFolder folder;
  folder.write("SRC.KTX", transfer_file(cards, "\n"));
  // The key after the first conversion returns to the menu, where the second set of keys starts.
  // An ESC in between would leave the program before the way back.
  const auto r = run(folder, "F1 \"A\" RET \"src\" RET \"A\" RET \"MID.TXT\" RET IDLE:100000 \"x\" " +
                                 to_transfer_keys("F3", "MID.TXT", "back"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  std::vector<box::CardImage> expected = cards;
  for (box::CardImage& c : expected)
    for (int k = 0; k < 24; ++k) {
      std::string line(c.line(k));
      line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
      c.set_line(k, line);
    }
  // The source was written with LF alone, but the way back always ends records with CR LF, so the
  // expected file is built with that.
  EXPECT_EQ(r.file("BACK.KTX"), transfer_file(expected, "\r\n"));
  EXPECT_NE(r.find("Finished converting 40 card(s)"), nullptr);
}

}  // namespace
