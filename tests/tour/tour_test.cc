// The README's tour on the demo drive: scripts/screens.sh lays the drive out,
// follows the tour's key scripts (scripts/tour/) and draws the pictures. Each
// program must have done its job on the drive, and the pictures must be the
// ones in docs/screens, well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "box/card_keys.h"

#include "tests/harness/harness.h"
#include "tests/harness/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

// One run of the tour for the whole suite: it takes a few seconds.
class Tour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new harness::ScratchFolder;
    const std::string command = "bash '" + (harness::source_dir() / "scripts/screens.sh").string() + "' --bin '" +
                                harness::bin_dir().string() + "' --drive '" + drive().string() + "' '" +
                                pictures().string() + "' 2>&1; echo status $?";
    output_ = new std::string(harness::run_command(command));
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete output_;
  }
  static fs::path drive() { return folder_->path() / "drive"; }
  static fs::path pictures() { return folder_->path() / "screens"; }
  static std::string file(const std::string& name) { return harness::read_text(drive() / name); }
  static std::string dump(const std::string& box) {
    return harness::run_command("'" + (harness::bin_dir() / "boxtool").string() + "' dump '" + (drive() / box).string() +
                                "'");
  }
  static harness::ScratchFolder* folder_;
  static std::string* output_;
};
harness::ScratchFolder* Tour::folder_ = nullptr;
std::string* Tour::output_ = nullptr;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST_F(Tour, RunsToItsEnd) { EXPECT_EQ(*output_, "status 0\n"); }

// Cataloging: the revised document's card is rewritten, the new document
// gets a card, the missing document's card is deleted and the file that is
// not a Penscript document gets none.
TEST_F(Tour, CatalogingFindsTheChangedMissingAndNewDocuments) {
  const std::string box = dump("CATALOG");
  EXPECT_NE(box.find("|MEMO2 "), std::string::npos) << box;
  EXPECT_NE(box.find("|Revised: the figures of the third quarter."), std::string::npos) << box;
  EXPECT_NE(box.find("|NEWS "), std::string::npos) << box;
  EXPECT_EQ(box.find("|LETTER "), std::string::npos) << box;
  EXPECT_EQ(box.find("|NOTES "), std::string::npos) << box;
  EXPECT_EQ(count(box, "\ncard "), 4) << box;
  EXPECT_EQ(harness::run_command("'" + (harness::bin_dir() / "boxtool").string() + "' check '" +
                                 (drive() / "CATALOG").string() + "'"),
            "ok\n");
}

// Merge conversion, both file conversions, template copy, recovery and
// salvage: each wrote its file.
TEST_F(Tour, EveryConversionWritesItsFile) {
  const std::string merged = file("ADDRESS.KTX");
  EXPECT_EQ(merged.rfind("***DEX***\n", 0), 0u);
  for (const char* name : {"Ada Moreno", "Joel Brandt", "Ines Carvalho", "12 Harbour Row"})
    EXPECT_NE(merged.find(name), std::string::npos) << name;

  EXPECT_EQ(file("CARDS.TXT"),
            "\"GREEN\",\"Order for the garden shed                         \",\"Written on the demo "
            "drive\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"demo transfer\",\r\n"
            "\"RED\",\"Reply from the council                            \",\"Written on the demo "
            "drive\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"demo transfer\",\r\n"
            "\"YELLOW\",\"Notes for the meeting                             \",\"Written on the demo "
            "drive\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"demo transfer\",\r\n");
  const std::string back = file("CARDS.KTX");
  EXPECT_EQ(back.rfind("***DEX***\r\n", 0), 0u);
  for (const char* line : {"Visit to the accountant", "Bring the receipts", "Car repair", "Birthday list"})
    EXPECT_NE(back.find(line), std::string::npos) << line;

  const std::string templates = file("NEWBOX.TEM");
  EXPECT_EQ(templates.size(), 17u * 512);
  EXPECT_NE(templates.find("ADDRESS LIST"), std::string::npos);
  EXPECT_NE(templates.find("STREET"), std::string::npos);

  // Recovery reads the blocks whole; salvage finds more, byte by byte.
  for (const char* name : {"RECOVER.KTX", "DAMAGED.ktx"}) {
    SCOPED_TRACE(name);
    const std::string rescued = file(name);
    EXPECT_EQ(rescued.rfind("***DEX***", 0), 0u);
    EXPECT_GE(count(rescued, "Line 1 of card "), 30);
  }
}

// The cards of a transfer file as boxtool dump shows them, without their
// numbers: every record's 24 lines up to their NULs (box salvage writes line 0
// up to its NUL too), line 11 as the engine stores it.
std::vector<std::string> cards_of_transfer_file(const std::string& file) {
  std::vector<std::string> cards;
  std::string bytes;
  for (char c : file) {
    if (c == '\x1A') break;
    if (c != '\r') bytes += c;
  }
  std::size_t at = bytes.find('\n') + 1;
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string record = bytes.substr(at, end - at);
    box::CardImage card;
    card.colour = static_cast<std::uint8_t>(record[2]);
    std::size_t from = 4;
    for (int n = 0; n < 24; ++n) {
      const std::size_t nul = record.find('\0', from);
      card.set_line(n, record.substr(from, nul - from));
      from = nul + 1;
    }
    box::normalise_keyword_line(card.lines[box::kKeywordLine]);
    std::string text = " colour " + std::to_string(card.colour) + "\n";
    for (int n = 0; n < 24; ++n) {
      text += "|";
      for (char c : card.line(n)) {
        const auto b = static_cast<unsigned char>(c);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        text += b < 32 || b > 126 || c == '\\' ? std::string(hex) : std::string(1, c);
      }
      text += "|\n";
    }
    cards.push_back(text);
  }
  return cards;
}

std::vector<std::string> cards_of_dump(const std::string& dump) {
  std::vector<std::string> cards;
  for (std::size_t at = dump.find("\ncard "); at != std::string::npos;) {
    const std::size_t next = dump.find("\ncard ", at + 1);
    const std::string card = dump.substr(at + 1, next == std::string::npos ? std::string::npos : next - at);
    cards.push_back(card.substr(card.find(" colour")));
    at = next;
  }
  return cards;
}

// What recovery and salvage rescued goes into a new box with one command:
// the box is made, passes the check and holds the file's cards.
TEST_F(Tour, RescuedCardsGoIntoANewBoxWithOneCommand) {
  const std::string boxtool = "'" + (harness::bin_dir() / "boxtool").string() + "' ";
  for (const auto& [file_name, box_name, count] : {std::tuple{"RECOVER.KTX", "RECOVERED", 34},
                                                   std::tuple{"DAMAGED.ktx", "SALVAGED", 46}}) {
    SCOPED_TRACE(file_name);
    const std::string box_path = (drive() / box_name).string();
    EXPECT_EQ(harness::run_command(boxtool + "import '" + box_path + "' '" + (drive() / file_name).string() +
                                   "' 2>&1; echo status $?"),
              "box " + box_path + " created\n" + std::to_string(count) + " added, 0 refused\nstatus 0\n");
    EXPECT_EQ(harness::run_command(boxtool + "check '" + box_path + "'"), "ok\n");
    // The engine puts a card in the first block with room for it: the same
    // cards, in another order.
    std::vector<std::string> expected = cards_of_transfer_file(file(file_name));
    std::vector<std::string> stored = cards_of_dump(dump(box_name));
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(count));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
  }
}

// Every box and transfer file of the demo drive, after the tour, reads
// without a warning: each box but DAMAGED (damaged on purpose) passes the
// check, each transfer file exports with nothing but its count on standard
// error.
TEST_F(Tour, EveryFileOfTheDemoDriveReadsWithoutAWarning) {
  const std::string boxtool = "'" + (harness::bin_dir() / "boxtool").string() + "' ";
  int boxes = 0;
  int transfer_files = 0;
  for (const auto& entry : fs::directory_iterator(drive())) {
    const std::string name = entry.path().filename().string();
    const std::string path = "'" + entry.path().string() + "'";
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == ".CRD" && name != "DAMAGED.crd") {
      ++boxes;
      const std::string box = "'" + (drive() / entry.path().stem()).string() + "'";
      EXPECT_EQ(harness::run_command(boxtool + "check " + box + " 2>&1"), "ok\n") << name;
    } else if (extension == ".KTX") {
      ++transfer_files;
      const std::string out = harness::run_command(boxtool + "export " + path + " --format csv 2>&1 >/dev/null");
      EXPECT_NE(out.find(" exported\n"), std::string::npos) << name << ": " << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << name << ": " << out;
    }
  }
  EXPECT_GE(boxes, 3);
  EXPECT_GE(transfer_files, 5);  // LETTERS, ADDRESS, CARDS, RECOVER and DAMAGED
}

// The pictures are the ones the current programs draw, and are XML.
TEST_F(Tour, PicturesAreCurrentAndWellFormed) {
  const fs::path committed = harness::source_dir() / "docs/screens";
  for (const auto& entry : fs::directory_iterator(pictures())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(harness::read_text(entry.path()), harness::read_text(committed / name))
        << "docs/screens/" << name << " is stale: run bash scripts/screens.sh";
  }
  for (const auto& entry : fs::directory_iterator(committed)) {
    EXPECT_TRUE(fs::exists(pictures() / entry.path().filename())) << entry.path() << " is no longer made";
  }
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  for (const auto& entry : fs::directory_iterator(committed)) {
    EXPECT_EQ(harness::run_command("xmllint --noout '" + entry.path().string() + "' 2>&1"), "") << entry.path();
  }
}

}  // namespace

namespace {

// The demo drive is laid out afresh on every run, without a question; a
// folder that is not a demo drive is left alone.
TEST(DemoDrive, LaidOutAfreshAndOnlyOverItself) {
  harness::ScratchFolder folder;
  const std::string script = "bash '" + (harness::source_dir() / "scripts/demo-drive.sh").string() + "' '" +
                             harness::bin_dir().string() + "' ";
  const std::string drive = (folder.path() / "demo").string();
  ASSERT_EQ(harness::run_command(script + "'" + drive + "' >/dev/null 2>&1; echo $?"), "0\n");
  const std::string defaults = folder.read("demo/kartos.pas");
  EXPECT_EQ(defaults.size(), 392u);
  folder.write("demo/kartos.pas", "changed");
  folder.write("demo/EXTRA.KTX", "left from a run");
  std::filesystem::remove(folder.path() / "demo/DOCS/NEWS.DOC");
  ASSERT_EQ(harness::run_command(script + "'" + drive + "' >/dev/null 2>&1; echo $?"), "0\n");
  EXPECT_EQ(folder.read("demo/kartos.pas"), defaults);
  EXPECT_FALSE(folder.exists("demo/EXTRA.KTX"));
  EXPECT_TRUE(folder.exists("demo/DOCS/NEWS.DOC"));

  folder.write("mine/LETTERS.CRD", "my cards");
  EXPECT_EQ(harness::run_command(script + "'" + (folder.path() / "mine").string() + "' >/dev/null 2>&1; echo $?"),
            "1\n");
  EXPECT_EQ(folder.read("mine/LETTERS.CRD"), "my cards");
}

}  // namespace
