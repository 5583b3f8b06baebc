// KAVUXXX3 with a link, a dangling link, a FIFO or a device at the names it
// writes (a conversion's target, the template copy's target and the name of
// its new file): nothing outside the folder is written or made, a node stays
// a node, and each run ends with its result or its "cannot create" message.
#include <gtest/gtest.h>

#include <string>

#include "tests/convert/convert_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"
#include "tools/template_builder.h"

namespace {

using convert_test::card;
using convert_test::run;
using convert_test::transfer_file;

// Each test puts every node kind of harness::kNodes in turn at an output name in a fresh folder,
// plays a key script and lets Elsewhere check what became of the node. These two predicates sort
// the kinds: a link to a file needs one more answer in the script, a FIFO or device ends it early,
// and the rest take the plain path. Keys and expected message hang on the same predicates, so a
// change to one must be matched in the other.
bool stands_as_file(harness::Node node) { return node == harness::Node::link_to_file; }
bool refused(harness::Node node) { return node == harness::Node::fifo || node == harness::Node::device; }

TEST(ConvertNodes, ConversionTargets) {
  const harness::Elsewhere elsewhere;
  struct Case {
    const char* name;
    const char* first_keys;  // up to the target name
    const char* source;
    std::string source_bytes;
  };
  // The second row types OUT but places its node at OUT.KTX, the name that conversion writes to.
  const Case cases[] = {
      {"OUT.TXT", "F1 \"A\" RET \"cards\" RET \"A\" RET \"OUT.TXT\" RET ", "CARDS.KTX",
       transfer_file({card(1, {{0, "one"}})})},
      {"OUT.KTX", "F2 F1 \"A\" RET \"cards.txt\" RET \"A\" RET \"OUT\" RET ", "CARDS.TXT", "\"\",\"one\",\r\n"},
  };
  for (const Case& c : cases) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(c.name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      folder.write(c.source, c.source_bytes);
      ASSERT_TRUE(elsewhere.place(folder, c.name, node)) << what;
      std::string keys = c.first_keys;
      // The link leads to an existing file, so the program asks before replacing it; without this
      // answer the later keys would go to that question.
      if (stands_as_file(node)) keys += "\"y\" ";
      keys += refused(node) ? "\"x\" ESC" : "IDLE:100000 \"x\" ESC";
      const auto r = run(folder, keys);
      // Status 0 holds for refused targets too: the failure shows only on the screen.
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_EQ(elsewhere.check(folder, c.name, node), "") << what;
      EXPECT_NE(r.find(refused(node) ? "Disk or file error" : "Finished converting 1 card(s)"), nullptr) << what;
    }
  }
}

TEST(ConvertNodes, TemplateCopy) {
  const harness::Elsewhere elsewhere;
  box::Template t;
  t.name = "T1";
  t.areas = {{1, 2, 0, 5, 10, "SUBJECT"}};
  std::vector<box::Template> templates = {t};
  tools::Bytes header(512, 0);
  for (std::size_t i = 4; i < 54; ++i) header[i] = ' ';
  tools::Bytes source;
  // With 17 here, the finished copy is expected to hold 17 * 512 = 8704 bytes.
  ASSERT_EQ(tools::template_file_bytes(templates, source, 17, header), tools::kBuilt);
  for (const char* name : {"NEW.TEM", "NEW.$T0"}) {
    for (const harness::Node node : harness::kNodes) {
      const std::string what = std::string(name) + ": " + harness::node_name(node);
      harness::ScratchFolder folder;
      folder.write("SRC.TEM", std::string(source.begin(), source.end()));
      ASSERT_TRUE(elsewhere.place(folder, name, node)) << what;
      const bool target = std::string(name) == "NEW.TEM";
      std::string keys = "F3 \"A\" RET \"new\" RET ";
      if (target && stands_as_file(node)) keys += "\"y\" ";
      // Only a FIFO or device at the typed target stops the copy; at NEW.$T0, a name the user
      // never types, the same node must not keep it from completing.
      const bool cannot = target && refused(node);
      keys += cannot ? "\"x\" ESC" : "\"A\" RET \"src\" RET F7 F8 \"x\" F10 \"n\" ESC";
      const auto r = run(folder, keys);
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_EQ(elsewhere.check(folder, name, node), "") << what;
      if (cannot) {
        EXPECT_NE(r.find("Unable to create target file"), nullptr) << what;
      } else {
        EXPECT_NE(r.find("Copying of T1 complete"), nullptr) << what;
        EXPECT_EQ(folder.read("NEW.TEM").size(), 17u * 512u) << what;
      }
    }
  }
}

}  // namespace
