// KAVUXXX2 with a link, a dangling link, a FIFO or a device at its output's
// name and at the name of its new file: nothing outside the folder is
// written or made, a node stays a node, and each run ends with the cards
// written or "Unable to open the requested file.".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"
#include "tests/merge/merge_fixture.h"

namespace {

namespace mf = merge_fixture;

TEST(MergeNodes, NothingAtItsNamesIsFollowedOrReplaced) {
  const std::vector<tools::MergeRecord> records = {{{"NAME", "Ada Moreno"}, {"CITY", "Porthaven"}}};
  const std::string cards = mf::kSignature + mf::record(1, {mf::title("Ada Moreno"), "Porthaven"});
  const harness::Elsewhere elsewhere;
  for (const char* name : {"OUT.KTX", "~OUT.KTX"}) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      folder.write("BOX.TEM", mf::template_file("template T\narea NAME = 0 0 30\narea CITY = 1 0 20\n"));
      folder.write("ADDRESS.DOC", mf::merge_file(records));
      ASSERT_TRUE(elsewhere.place(folder, name, node)) << what;
      const bool output = std::string(name) == "OUT.KTX";
      const bool refused = output && (node == harness::Node::fifo || node == harness::Node::device);
      const bool asked = output && node == harness::Node::link_to_file;  // it names an existing file
      std::string keys = mf::to_menu("ADDRESS", "OUT");
      keys += refused ? "\"x\"" : std::string(asked ? "\"y\" " : "") + "F10 RET RET IDLE:100 \"x\"";
      const auto r = mf::run(folder, keys);
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_EQ(elsewhere.check(folder, name, node), "") << what;
      if (refused) {
        EXPECT_NE(r.find("Unable to open the requested file."), nullptr) << what;
      } else {
        EXPECT_NE(r.find(" Output file contains 1 card... "), nullptr) << what;
        EXPECT_EQ(folder.read("OUT.KTX"), cards) << what;
      }
    }
  }
}

// A name without a base ("A:", "\\", ".") at the output name prompt:
// "Unable to open the requested file.", nothing written.
TEST(MergeNames, AnOutputNameWithoutABaseIsRefused) {
  const std::vector<tools::MergeRecord> records = {{{"NAME", "Ada Moreno"}, {"CITY", "Porthaven"}}};
  for (const char* typed : {"A:", "\\", "."}) {
    const std::string what = typed;
    harness::ScratchFolder folder;
    folder.write("BOX.TEM", mf::template_file("template T\narea NAME = 0 0 30\narea CITY = 1 0 20\n"));
    folder.write("ADDRESS.DOC", mf::merge_file(records));
    std::string keys = "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"ADDRESS\" RET \"A\" RET ";
    keys += std::string(typed) == "\\" ? "#92" : "\"" + std::string(typed) + "\"";
    keys += " RET \"x\"";
    const auto r = mf::run(folder, keys);
    ASSERT_EQ(r.status, 0) << what << r.standard_error;
    EXPECT_NE(r.find("Unable to open the requested file."), nullptr) << what;
    EXPECT_EQ(mf::file_names(folder), (std::vector<std::string>{"ADDRESS.DOC", "BOX.TEM"})) << what;
  }
}

}  // namespace
