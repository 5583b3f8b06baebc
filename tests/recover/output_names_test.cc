// KAVUXXX4 with a link, a dangling link, a FIFO or a device at its output's
// name: nothing outside the folder is written or made, a node stays a node,
// and the run ends with "Unable to create the file!" (the output is written
// in place, so whatever stands at its name is refused).
#include <gtest/gtest.h>

#include <string>

#include "tests/box/card_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"

namespace {

TEST(RecoveryNodes, NothingAtTheOutputNameIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  const std::string box = card_fixture::text(card_fixture::block(
      0, {card_fixture::record(1, card_fixture::card(2, {"One card"}))}));
  for (const harness::Node node : harness::kNodes) {
    const std::string what = harness::node_name(node);
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", box);
    ASSERT_TRUE(elsewhere.place(folder, "OUT.KTX", node)) << what;
    // All but the dangling link name an existing file: the replace question.
    const bool asked = node != harness::Node::dangling_link;
    harness::RunOptions options;
    options.program = "KAVUXXX4";
    options.arguments = {"A", "1", "1"};
    options.keys = std::string("\"box\" RET \"out\" RET ") + (asked ? "\"y\" " : "") + "\"x\"";
    options.folder = folder.path();
    const auto r = harness::run(options);
    ASSERT_EQ(r.status, 0) << what << r.standard_error;
    EXPECT_EQ(elsewhere.check(folder, "OUT.KTX", node), "") << what;
    EXPECT_NE(r.find("Unable to create the file!"), nullptr) << what;
    EXPECT_EQ(folder.read("BOX.CRD"), box) << what;
  }
}

// A name without a base ("A:", "\\", "A:.KTX", ".") is refused at both
// prompts with "Invalid file name": nothing is written, no hidden ".KTX".
TEST(RecoveryNames, ANameWithoutABaseIsRefused) {
  for (const char* typed : {"\"A:\"", "#92", "\"A:.KTX\"", "\".\"", "\"..\""}) {
    for (const bool at_output : {true, false}) {
      const std::string what = std::string(typed) + (at_output ? " as the output" : " as the box");
      harness::ScratchFolder folder;
      folder.write("BOX.CRD", card_fixture::text(card_fixture::block(
                                  0, {card_fixture::record(1, card_fixture::card(2, {"One card"}))})));
      harness::RunOptions options;
      options.program = "KAVUXXX4";
      options.arguments = {"A", "1", "1"};
      options.keys = at_output ? std::string("\"box\" RET ") + typed + " RET \"x\"" : std::string(typed) + " RET \"x\"";
      options.folder = folder.path();
      const auto r = harness::run(options);
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_NE(r.find("Invalid file name"), nullptr) << what;
      EXPECT_EQ(r.find("card(s) written"), nullptr) << what;
      EXPECT_FALSE(folder.exists(".KTX")) << what;
    }
  }
}

}  // namespace
