// KAVUXXX2 end to end: prompts, menu, constants, the run and its transfer file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/merge/merge_fixture.h"

namespace {

using harness::attribute_at;
using harness::text_at;
namespace mf = merge_fixture;

constexpr std::string_view kLetters =
    "template LETTERS\n"
    "area NAME = 0 0 30\n"
    "area DATE = 0 32 12\n"
    "area STREET = 1 0 30\n"
    "area CITY = 2 0 20\n";

const std::vector<tools::MergeRecord> kRecords = {
    {{"NAME", "Ada Moreno"}, {"STREET", "12 Harbour Row"}, {"CITY", "Porthaven"}, {"DATE", "3/5/87"}},
    {{"NAME", "Joel Brandt"}, {"STREET", "4 Mill Lane"}, {"CITY", "Eastwick"}, {"DATE", "14 MAR 1985"}},
    {{"NAME", "Ines Carvalho"}, {"CITY", "Lowmoor"}},
};

TEST(Conversion, ThreeRecordsGiveThreeCards) {
  harness::ScratchFolder folder;
  folder.write("BOX.TEM", mf::template_file(kLetters));
  folder.write("ADDRESS.DOC", mf::merge_file(kRecords));
  const auto r = mf::run(folder, mf::to_menu() + "F10 RET RET RET RET IDLE:1000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), mf::kSignature + mf::record(1, {mf::title("Ada Moreno", " 5 MAR 1987"), "12 Harbour Row", "Porthaven"}) +
                                   mf::record(1, {mf::title("Joel Brandt", "14 MAR 1985"), "4 Mill Lane", "Eastwick"}) +
                                   mf::record(1, {mf::title("Ines Carvalho"), "", "Lowmoor"}));
  const harness::Screen* end = r.find("Output file contains");
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(text_at(*end, 5, 10, " Output file contains 3 cards... "));
  EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OUT.KTX"}));
}

}  // namespace
