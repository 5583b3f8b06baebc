// KAVUXXX2 ended by SIGTERM and by SIGKILL at its menu, with its new output
// file made, ten times each: the next normal run to the same output succeeds
// and no file of the killed runs is left, whether new files have no name or
// a name of the process's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/kills.h"
#include "tests/merge/merge_fixture.h"

namespace {

namespace mf = merge_fixture;

TEST(MergeKills, TenKillsAtTheMenuThenANormalRun) {
  const std::vector<tools::MergeRecord> records = {{{"NAME", "Ada Moreno"}, {"CITY", "Porthaven"}}};
  const std::string cards = mf::kSignature + mf::record(1, {mf::title("Ada Moreno"), "Porthaven"});
  for (const char* named : {"0", "1"}) {
    for (const char* signal : {"TERM", "KILL"}) {
      const std::string what = std::string(signal) + (named[0] == '1' ? " (named)" : "");
      harness::ScratchFolder folder;
      folder.write("BOX.TEM", mf::template_file("template T\narea NAME = 0 0 30\narea CITY = 1 0 20\n"));
      folder.write("ADDRESS.DOC", mf::merge_file(records));
      const auto kills = harness::kill_while_writing(
          folder, "KAVUXXX2", {"A", "1", "1"}, mf::to_menu("ADDRESS", "OUT") + "IDLE:1000000000 IDLE:1000000000",
          std::vector<std::string>(10, signal), {{"KARTOS_NAMED_TEMPORARIES", named}});
      ASSERT_EQ(kills.status, 0) << what << kills.standard_error;
      std::string expected;
      for (int i = 0; i < 10; ++i) expected += std::string(signal) == "TERM" ? "143 " : "137 ";
      EXPECT_EQ(kills.standard_output, expected) << what;
      const auto r = mf::run(folder, mf::to_menu("ADDRESS", "OUT") + "F10 RET RET IDLE:100 \"x\"",
                             {{"KARTOS_NAMED_TEMPORARIES", named}});
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_EQ(folder.read("OUT.KTX"), cards) << what;
      EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM", "OUT.KTX"})) << what;
    }
  }
}

}  // namespace
