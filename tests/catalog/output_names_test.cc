// KAVUXXX1 with a link to a file elsewhere, a dangling link, a FIFO or a
// device at the names of the engine's own files beside the box (the
// disk-space probe BOX.ccc, the journal BOX.jnl): nothing outside the folder
// is written or made, a node stays a node, the box stays sound, and the run
// ends with its summary (a link) or its storage failure panel (a node).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/catalog/catalog_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"

namespace {

using namespace catalog_fixture;

TEST(CatalogNodes, NothingAtTheProbeOrJournalNameIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  for (const char* name : {"BOX.ccc", "BOX.jnl"}) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      make_box(folder);
      for (const char* d : {"ALPHA", "MEMO"}) write_document(folder, std::string("DOCS/") + d + ".DOC", summary(d));
      ASSERT_TRUE(elsewhere.place(folder, name, node)) << what;
      const auto r = run(folder, first_pass("DISK1", "\"xx\"" + std::string(kWait) + "\"x\" ESC ESC"));
      EXPECT_TRUE(r.status == 0 || r.status == 3) << what << " " << r.status << r.standard_error;
      EXPECT_EQ(elsewhere.check(folder, name, node), "") << what;
      // A link is replaced or passed by; a node makes the first add a storage failure.
      const bool link = node == harness::Node::link_to_file || node == harness::Node::dangling_link;
      EXPECT_NE(r.find(link ? "LIBRARY SUMMARY" : "disk capacity exceeded"), nullptr) << what;
      EXPECT_EQ(boxtool(folder, "check BOX"), "ok\n") << what;
    }
  }
}

}  // namespace
