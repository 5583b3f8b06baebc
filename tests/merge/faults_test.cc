// KAVUXXX2's write path under injected faults: every write of the output
// failing in turn, the files it leaves and the write-error screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/merge/merge_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
namespace mf = merge_fixture;

const std::vector<tools::MergeRecord> kRecords = {
    {{"NAME", "Ada Moreno"}, {"CITY", "Porthaven"}},
    {{"NAME", "Joel Brandt"}, {"CITY", "Eastwick"}},
    {{"NAME", "Ines Carvalho"}, {"CITY", "Lowmoor"}},
};
const std::vector<std::string> kCards = {
    mf::record(1, {mf::title("Ada Moreno"), "Porthaven"}),
    mf::record(1, {mf::title("Joel Brandt"), "Eastwick"}),
    mf::record(1, {mf::title("Ines Carvalho"), "Lowmoor"}),
};
const std::string kKeys = mf::to_menu("ADDRESS", "OLD") + "\"y\" F10 RET RET IDLE:100 \"x\"";

void prepare(const harness::ScratchFolder& folder) {
  folder.write("BOX.TEM", mf::template_file("template T\narea NAME = 0 0 30\narea CITY = 1 0 20\n"));
  folder.write("ADDRESS.DOC", mf::merge_file(kRecords));
  folder.write("OLD.KTX", "the old output");
}

void expect_write_error_screen(const harness::RunResult& r, const std::string& what) {
  const harness::Screen* s = r.find("Warning...error encountered while writing the output");
  ASSERT_NE(s, nullptr) << what;
  EXPECT_TRUE(text_at(*s, 10, 20, "Warning...error encountered while writing the output")) << what;
  EXPECT_TRUE(text_at(*s, 11, 20, "file.  Conversion is terminating; the output file")) << what;
  EXPECT_TRUE(text_at(*s, 12, 20, "may not be useable.")) << what;
  EXPECT_TRUE(text_at(*s, 14, 30, " Press any key to continue ")) << what;
  EXPECT_TRUE(attribute_at(*s, 10, 20, 0x04)) << what;
  EXPECT_TRUE(attribute_at(*s, 14, 30, 0x40)) << what;
  EXPECT_EQ(s->row_trimmed(1), "") << what;
  EXPECT_EQ(r.find("Output file contains"), nullptr) << what;
  const std::vector<std::string> tail(r.sounds.end() - 2, r.sounds.end());
  EXPECT_EQ(tail, mf::kError) << what;
  EXPECT_EQ(r.last().row_trimmed(10), "") << what;
}

// The output is written a piece of up to 64 KiB of whole records at a time:
// the signature and the three cards are one write. The N-th write failing,
// once or from then on, as an error or as a short write, leaves the pieces
// written whole before it under the output's name; with no card written
// whole the old output stays as it was.
TEST(MergeFaults, EveryWriteFailingInTurn) {
  const std::vector<std::string> effects = {"ENOSPC", "EIO", "short:5"};
  for (int n = 1; n <= 2; ++n) {
    for (const char* repeat : {"", "+"}) {
      for (const std::string& effect : effects) {
        const std::string rule = "write:*.ktx:" + std::to_string(n) + repeat + "=" + effect;
        harness::ScratchFolder folder;
        prepare(folder);
        const auto r = mf::run(folder, kKeys, {{"KARTOS_FAULTS", rule}});
        ASSERT_EQ(r.status, 0) << rule << r.standard_error;
        EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OLD.KTX"})) << rule;
        if (n == 1) {
          EXPECT_EQ(folder.read("OLD.KTX"), "the old output") << rule;
          expect_write_error_screen(r, rule);
        } else {
          EXPECT_EQ(folder.read("OLD.KTX"), mf::kSignature + kCards[0] + kCards[1] + kCards[2]) << rule;
          EXPECT_NE(r.find(" Output file contains 3 cards... "), nullptr) << rule;
        }
      }
    }
  }
}

// Records past 64 KiB go out in further pieces, each ending at a record's
// end: the output is the records one after another, and a failed second
// write leaves the first piece's records whole.
TEST(MergeFaults, PiecesEndAtRecordEnds) {
  // Fifteen lines of 40 letters a card, 150 cards: about 100 KiB, two pieces.
  std::string areas = "template T\n";
  for (int l = 0; l < 15; ++l) areas += "area A" + std::to_string(l) + " = " + std::to_string(l) + " 0 50\n";
  std::vector<tools::MergeRecord> records;
  for (int i = 0; i < 150; ++i) {
    tools::MergeRecord record;
    for (int l = 0; l < 15; ++l) record.push_back({"A" + std::to_string(l), std::to_string(i) + std::string(37, 'a' + l)});
    records.push_back(record);
  }
  std::string keys = mf::to_menu("ADDRESS", "OLD") + "\"y\" F10";
  for (int l = 0; l < 15; ++l) keys += " RET";  // a constant for each area
  keys += " IDLE:1000 \"x\"";
  const auto prepare_long = [&](const harness::ScratchFolder& folder) {
    folder.write("BOX.TEM", mf::template_file(areas));
    folder.write("ADDRESS.DOC", mf::merge_file(records));
    folder.write("OLD.KTX", "the old output");
  };
  harness::ScratchFolder whole;
  prepare_long(whole);
  const auto all = mf::run(whole, keys, {{"KARTOS_FAULTS", "write:*.ktx:3=EIO"}});
  ASSERT_EQ(all.status, 0) << all.standard_error;
  const std::string output = whole.read("OLD.KTX");
  ASSERT_GT(output.size(), 64u * 1024u);
  ASSERT_LE(output.size(), 2u * 64u * 1024u);  // two pieces: no third write to fail
  EXPECT_EQ(output.substr(0, mf::kSignature.size()), mf::kSignature);
  EXPECT_NE(all.find(" Output file contains 150 cards... "), nullptr);

  harness::ScratchFolder cut;
  prepare_long(cut);
  const auto r = mf::run(cut, keys, {{"KARTOS_FAULTS", "write:*.ktx:2=short:100"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  expect_write_error_screen(r, "second write");
  const std::string first = cut.read("OLD.KTX");
  ASSERT_GT(first.size(), 60u * 1024u);
  ASSERT_LE(first.size(), 64u * 1024u);
  EXPECT_EQ(first, output.substr(0, first.size()));
  EXPECT_EQ(first.back(), '\n');  // a record's end
}

// The steps after the last write: cutting back, flushing, closing and the
// rename. A failure shows the write-error screen, keeps the old output as it
// was and leaves no file of its own (nothing complete under a name the user
// does not know).
TEST(MergeFaults, FinishingTheOutput) {
  for (const std::string rule : {"sync:~*.ktx:1=EIO", "close:~*.ktx:1=EIO", "rename:~*.ktx:1=EIO"}) {
    harness::ScratchFolder folder;
    prepare(folder);
    const auto r = mf::run(folder, kKeys, {{"KARTOS_FAULTS", rule}});
    ASSERT_EQ(r.status, 0) << rule << r.standard_error;
    expect_write_error_screen(r, rule);
    EXPECT_EQ(folder.read("OLD.KTX"), "the old output") << rule;
    EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OLD.KTX"})) << rule;
  }
}

// An output whose existence cannot be checked (its open fails with an I/O
// error) is not replaced: "Unable to open the requested file." and the old
// file kept.
TEST(MergeFaults, AnOutputThatCannotBeCheckedIsKept) {
  harness::ScratchFolder folder;
  prepare(folder);
  const auto r = mf::run(folder, mf::to_menu("ADDRESS", "OLD") + "\"x\"", {{"KARTOS_FAULTS", "open:OLD.KTX:1=EIO"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_NE(r.find("Unable to open the requested file."), nullptr);
  EXPECT_EQ(r.find("Replace? Enter y or n:"), nullptr);
  EXPECT_EQ(folder.read("OLD.KTX"), "the old output");
  EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OLD.KTX"}));
}

TEST(MergeFaults, ACrashBeforeTheRenameLeavesTheOldFile) {
  harness::ScratchFolder folder;
  prepare(folder);
  const auto r = mf::run(folder, kKeys, {{"KARTOS_FAULTS", "write:*.ktx:1=crash"}});
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(folder.read("OLD.KTX"), "the old output");
}

TEST(MergeFaults, ALeftoverTemporaryFileIsNotTouched) {
  harness::ScratchFolder folder;
  prepare(folder);
  folder.write("~OLD.KTX", "someone's file");
  const auto r = mf::run(folder, kKeys);
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(folder.read("~OLD.KTX"), "someone's file");
  EXPECT_EQ(folder.read("OLD.KTX"), mf::kSignature + kCards[0] + kCards[1] + kCards[2]);
  EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OLD.KTX", "~OLD.KTX"}));
}

}  // namespace
