// The Penscript summary block: reading it, the stored name, the Penscript
// test and the clean-text rule, on documents made by the fixture builders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "penscript/summary.h"
#include "tests/platform/platform_fixture.h"
#include "tools/document_builder.h"

namespace {

using tools::Bytes;

penscript::SummaryBlock block_with_path(std::string_view path, std::uint8_t pad = ' ') {
  penscript::Summary s = tools::sample_summary("X");
  s.path = std::string(path);
  return tools::summary_block(s, pad);
}

TEST(StoredName, TakesUpToEightCharactersAfterTheLastBackslash) {
  struct Case {
    std::string_view path;
    std::uint8_t pad;
    const char* name;
  };
  const Case cases[] = {
      {"B:\\LETTERS\\MEMO.DOC", ' ', "MEMO"},
      {"MEMO.DOC", ' ', "MEMO"},                   // no backslash: from the first character
      {"b:\\letters\\memo.doc", ' ', "MEMO"},      // capitals
      {"C:\\LONGFILENAME.DOC", ' ', "LONGFILE"},   // cut at eight
      {"C:\\ABCDEFGH.DOC", ' ', "ABCDEFGH"},       // exactly eight, then "."
      {"\\MEMO.DOC", ' ', "\\MEMO"},               // a backslash at position 0 is not looked at
      {"A:\\B\\C\\DEFGHIJKLMNOPQ", ' ', "DEFGHIJK"},  // all 20 bytes used
      {"A:\\X\\ABCDEFGHIJKLMNO", ' ', "ABCDEFGH"},
      {"A:\\DIR\\", ' ', ""},                      // nothing after the backslash
      {"A:\\ MEMO .DOC", ' ', "MEMO"},             // blanks trimmed
      {"A:\\MEMO", 0, "MEMO"},                      // NUL padding cleaned to blanks
      {"A:\\ME~O\x7F.DOC", ' ', "ME O"},            // bytes above 0x7D become blanks
      {"A:\\M\tEMO.D", ' ', "M EMO"},               // control bytes too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    penscript::SummaryBlock block = block_with_path(c.path, c.pad);
    EXPECT_EQ(penscript::stored_name(block), c.name);
    // Bytes 0-19 were cleaned in the block itself.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(block[i], penscript::clean_byte(block[i]));
  }
}

TEST(IsPenscript, NeedsTheExactNameAndSlashesInTheCreationDate) {
  struct Case {
    const char* creation_date;
    const char* expected_name;
    bool penscript;
  };
  const Case cases[] = {
      {"03/14/85", "MEMO", true},  {"03-14-85", "MEMO", false}, {"03/14-85", "MEMO", false},
      {"03-14/85", "MEMO", false}, {"03/14/85", "MEMO2", false}, {"03/14/85", "memo", false},
      {"//", "MEMO", false},        {"xx/xx/xx", "MEMO", true},  // the date is not checked further here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.creation_date) + " " + c.expected_name);
    penscript::Summary s = tools::sample_summary("MEMO");
    s.creation_date = c.creation_date;
    penscript::SummaryBlock block = tools::summary_block(s);
    EXPECT_EQ(penscript::is_penscript(block, c.expected_name), c.penscript);
  }
}

TEST(SummaryFields, CleanTextAndUnsignedCounts) {
  penscript::Summary s = tools::sample_summary("MEMO");
  s.author = "J~NES\x01";
  s.key_last = 40000;
  s.key_total = 65535;
  s.pages = 32768;
  penscript::SummaryBlock block = tools::summary_block(s, 0);
  block[300] = 0xFE;  // inside the third comment line
  const penscript::Summary read = penscript::decode_summary(block);
  EXPECT_EQ(read.author, "J NES" + std::string(15, ' '));
  EXPECT_EQ(read.comment[2], std::string(66, ' '));
  EXPECT_EQ(read.key_last, 40000);
  EXPECT_EQ(read.key_total, 65535);
  EXPECT_EQ(read.pages, 32768);
  EXPECT_EQ(penscript::creation_date_ymd(block), "85/03/14");
  EXPECT_EQ(penscript::document_path(" A:", "MEMO    "), "A:MEMO.doc");
  EXPECT_EQ(penscript::document_path("C:\\DOCS\\", "LETTER"), "C:\\DOCS\\LETTER.doc");
}

class ReadSummaryTest : public platform_test::PlatformTest {};

TEST_F(ReadSummaryTest, NeedsAFullBlockAndLeavesTheDocumentOpenOnlyOnSuccess) {
  Bytes document;
  ASSERT_EQ(tools::document_bytes(tools::sample_summary("MEMO"), {}, document), tools::kBuilt);
  struct Case {
    std::size_t length;
    int result;
  };
  for (const Case c : {Case{511, penscript::kSummaryFailed}, Case{0, penscript::kSummaryFailed},
                       Case{512, penscript::kSummaryRead}}) {
    SCOPED_TRACE(c.length);
    write("DOCS/MEMO.DOC", std::string(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(c.length)));
    penscript::SummaryBlock block{};
    platform::File file;
    EXPECT_EQ(penscript::read_summary("A:DOCS\\", "MEMO", block, file), c.result);
    EXPECT_EQ(file.is_open(), c.result == penscript::kSummaryRead);
  }
  penscript::SummaryBlock block{};
  platform::File file;
  EXPECT_EQ(penscript::read_summary("A:DOCS\\", "GONE", block, file), penscript::kSummaryFailed);
  EXPECT_FALSE(file.is_open());
}

TEST_F(ReadSummaryTest, AWriteProtectedDocumentIsReadAndNeverWritten) {
  Bytes document;
  ASSERT_EQ(tools::document_bytes(tools::sample_summary("MEMO"), {Bytes(600, 'p')}, document), tools::kBuilt);
  write("MEMO.DOC", std::string(document.begin(), document.end()));
  std::filesystem::permissions(path() / "MEMO.DOC", std::filesystem::perms::owner_read);
  penscript::SummaryBlock block{};
  platform::File file;
  ASSERT_EQ(penscript::read_summary("A:", "MEMO", block, file), penscript::kSummaryRead);
  EXPECT_TRUE(penscript::is_penscript(block, "MEMO"));
  // Opened for reading only, so even a privileged user cannot write through it.
  EXPECT_EQ(file.write("x", 1), -1);
  EXPECT_EQ(read("MEMO.DOC"), std::string(document.begin(), document.end()));
}

}  // namespace
