// boxtool export with a link, a dangling link, a FIFO or a device at its
// output's name and at its ".part" name: nothing outside the folder is
// written or made, a node stays a node and is refused as "not a regular
// file" (status 2); "-o -" is standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/convert/convert_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"

namespace {

harness::RunResult export_to(const harness::ScratchFolder& folder, const std::string& output) {
  harness::RunOptions options;
  options.program = "boxtool";
  options.arguments = {"export", "cards.ktx", "--format", "csv", "--force", "-o", output};
  options.folder = folder.path();
  options.timeout_seconds = 60;
  return harness::run(options);
}

TEST(ExportNodes, NothingAtItsNamesIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  const std::string cards = convert_test::transfer_file({convert_test::card(1, {{0, "one"}})});
  harness::ScratchFolder plain;
  plain.write("cards.ktx", cards);
  const auto reference = export_to(plain, "out.csv");
  ASSERT_EQ(reference.status, 0) << reference.standard_error;
  const std::string expected = plain.read("out.csv");
  ASSERT_FALSE(expected.empty());
  for (const char* name : {"out.csv", "out.csv.part"}) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      folder.write("cards.ktx", cards);
      ASSERT_TRUE(elsewhere.place(folder, name, node)) << what;
      const auto r = export_to(folder, "out.csv");
      EXPECT_EQ(elsewhere.check(folder, name, node), "") << what;
      const bool refused = std::string(name) == "out.csv" && (node == harness::Node::fifo || node == harness::Node::device);
      if (refused) {
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_NE(r.standard_error.find("out.csv: not a regular file"), std::string::npos) << what << r.standard_error;
      } else {
        EXPECT_EQ(r.status, 0) << what << r.standard_error;
        EXPECT_EQ(folder.read("out.csv"), expected) << what;
      }
    }
  }
  // The system's own null device is refused the same way, and stays a device.
  const auto null = export_to(plain, "/dev/null");
  EXPECT_EQ(null.status, 2);
  EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
  // "-" is standard output.
  harness::ScratchFolder folder;
  folder.write("cards.ktx", cards);
  const auto out = export_to(folder, "-");
  EXPECT_EQ(out.status, 0) << out.standard_error;
  EXPECT_EQ(out.standard_output, expected);
  EXPECT_FALSE(folder.exists("-"));
}

}  // namespace
