// Records of a transfer file that are empty or cut short, through transfer
// file to text and through boxtool export: an empty record (a line end right
// after another) is no card and is not counted; a record too short for its 24
// lines keeps its colour and the text it holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/convert/convert_fixture.h"
#include "tests/harness/harness.h"

namespace {

using convert_test::card;
using convert_test::run;
using convert_test::to_text_keys;
using convert_test::transfer_file;

harness::RunResult export_csv(const harness::ScratchFolder& folder) {
  harness::RunOptions options;
  options.program = "boxtool";
  options.arguments = {"export", "cards.ktx", "--format", "csv", "-o", "-"};
  options.folder = folder.path();
  options.timeout_seconds = 60;
  return harness::run(options);
}

TEST(TransferRecords, EmptyRecordsAreNoCards) {
  harness::ScratchFolder folder;
  folder.write("CARDS.KTX", "***DEX***\n" + std::string(100000, '\n'));
  const auto r = run(folder, to_text_keys("cards", "OUT.TXT"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_NE(r.find("Finished converting 0 card(s)"), nullptr);
  EXPECT_EQ(folder.read("OUT.TXT"), "");
  const auto e = export_csv(folder);
  EXPECT_EQ(e.status, 0) << e.standard_error;
  EXPECT_NE(e.standard_error.find("0 cards exported"), std::string::npos) << e.standard_error;
}

// The signature, then a record of 40 bytes: number copy 0, colour code 1,
// then line 0 cut short. It converts as the BLUE card with that text on line
// 0, as the whole record of that card does (between empty records).
TEST(TransferRecords, AShortRecordKeepsItsColourAndText) {
  const std::string text(36, 'q');
  harness::ScratchFolder whole;
  whole.write("CARDS.KTX", transfer_file({card(1, {{0, text}})}, "\n"));
  harness::ScratchFolder cut;
  cut.write("CARDS.KTX", "***DEX***\n\n" + std::string("\0\0\x01\0", 4) + text + "\n\n");
  std::string outputs[2];
  std::string exports[2];
  int i = 0;
  for (const harness::ScratchFolder* folder : {&whole, &cut}) {
    const auto r = run(*folder, to_text_keys("cards", "OUT.TXT"));
    ASSERT_EQ(r.status, 0) << r.standard_error;
    EXPECT_NE(r.find("Finished converting 1 card(s)"), nullptr) << i;
    outputs[i] = folder->read("OUT.TXT");
    exports[i] = export_csv(*folder).standard_output;
    ++i;
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[1].substr(0, 8), "\"BLUE\",\"");
  EXPECT_EQ(exports[1], exports[0]);
  EXPECT_NE(exports[1].find("\n1,BLUE,qqq"), std::string::npos) << exports[1];
}

}  // namespace
