// CARDAID with a link, a dangling link, a FIFO or a device at its output's
// name: nothing outside the folder is written or made, a node stays a node,
// and the run ends with "Cannot open file" (the output is written in place,
// so whatever stands at its name is refused).
#include <gtest/gtest.h>

#include <string>

#include "tests/box/card_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"

namespace {

TEST(CardaidNodes, NothingAtTheOutputNameIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  const std::string box = card_fixture::text(card_fixture::block(
      0, {card_fixture::record(1, card_fixture::card(2, {"One card"}))}));
  for (const harness::Node node : harness::kNodes) {
    const std::string what = harness::node_name(node);
    harness::ScratchFolder folder;
    folder.write("BOX.crd", box);
    ASSERT_TRUE(elsewhere.place(folder, "BOX.ktx", node)) << what;
    harness::RunOptions options;
    options.program = "CARDAID";
    options.keys = "SPACE \"BOX\" RET IDLE:100000 \"x\" ESC";
    options.folder = folder.path();
    const auto r = harness::run(options);
    ASSERT_EQ(r.status, 0) << what << r.standard_error;
    EXPECT_EQ(elsewhere.check(folder, "BOX.ktx", node), "") << what;
    EXPECT_NE(r.find("Cannot open file"), nullptr) << what;
    EXPECT_EQ(folder.read("BOX.crd"), box) << what;
  }
}

// A name without a base ("A:", "\\", "A:.crd") names no box: "Cannot open
// file", and no hidden ".ktx" is made, even beside a hidden ".crd".
TEST(CardaidNames, ANameWithoutABaseIsRefused) {
  for (const char* typed : {"\"A:\"", "#92", "\"A:.crd\"", "\"A:\" #92"}) {
    const std::string what = typed;
    harness::ScratchFolder folder;
    folder.write(".crd", card_fixture::text(card_fixture::block(
                             0, {card_fixture::record(1, card_fixture::card(2, {"One card"}))})));
    harness::RunOptions options;
    options.program = "CARDAID";
    options.keys = std::string("SPACE ") + typed + " RET IDLE:100000 \"x\" ESC";
    options.folder = folder.path();
    const auto r = harness::run(options);
    ASSERT_EQ(r.status, 0) << what << r.standard_error;
    EXPECT_NE(r.find("Cannot open file"), nullptr) << what;
    EXPECT_FALSE(folder.exists(".ktx")) << what;
  }
}

}  // namespace
