// setup with a link, a dangling link, a FIFO or a device at the defaults
// file's name, at the name of its new file and at the name a damaged file is
// moved to: nothing outside the folder is written or made, a node stays a
// node, and each run reaches the menu or ends with its error line.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"
#include "tests/setup/setup_fixture.h"

namespace {

TEST(SetupNodes, NothingAtItsNamesIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  struct Case {
    const char* name;
    bool damaged;  // a damaged kartos.pas, moved aside at "y"
  };
  for (const Case c : {Case{"kartos.pas", false}, Case{"kartos.$$$", false}, Case{"kartos.old", true}}) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(c.name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      if (c.damaged) folder.write("kartos.pas", "short");
      ASSERT_TRUE(elsewhere.place(folder, c.name, node)) << what;
      const auto run = setup_test::run_setup(folder, c.damaged ? "\"y\" ESC" : "ESC");
      EXPECT_EQ(run.result.status, 0) << what << run.result.standard_error;
      EXPECT_EQ(elsewhere.check(folder, c.name, node), "") << what;
      const bool menu = run.result.find("Setup system defaults") != nullptr;
      const bool error = run.result.last().row_trimmed(1) == "Error reading/writing KARTOS.PAS";
      EXPECT_TRUE(menu || error) << what;
      if (menu) {
        EXPECT_EQ(folder.read("kartos.pas").size(), settings::kRecordSize) << what;
      }
    }
  }
}

}  // namespace
