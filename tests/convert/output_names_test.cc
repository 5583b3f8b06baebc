// KAVUXXX3 with a link, a dangling link, a FIFO or a device at the names it
// writes (a conversion's target, the template copy's target and the name of
// its new file): nothing outside the folder is written or made, a node stays
// a node, and each run ends with its result or its "cannot create" message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/convert/convert_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"
#include "tools/template_builder.h"

namespace {

using convert_test::card;
using convert_test::run;
using convert_test::transfer_file;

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
      if (stands_as_file(node)) keys += "\"y\" ";
      keys += refused(node) ? "\"x\" ESC" : "IDLE:100000 \"x\" ESC";
      const auto r = run(folder, keys);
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

// A target name without a base ("A:", "\\", "A:\\.", "..") is refused in
// both conversions with "Invalid filename or drive", nothing written.
TEST(ConvertNames, ATargetWithoutABaseIsRefused) {
  for (const char* typed : {"\"A:\"", "#92", "\"A:\" #92 \".\"", "\"..\""}) {
    for (const char* conversion : {"F1 \"A\" RET \"cards\" RET \"A\" RET ", "F2 F1 \"A\" RET \"cards.txt\" RET \"A\" RET "}) {
      const std::string what = std::string(conversion) + typed;
      harness::ScratchFolder folder;
      folder.write("CARDS.KTX", transfer_file({card(1, {{0, "one"}})}));
      folder.write("CARDS.TXT", "\"\",\"one\",\r\n");
      const auto r = run(folder, std::string(conversion) + typed + " RET \"x\" ESC");
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_NE(r.find("Invalid filename or drive"), nullptr) << what;
      EXPECT_EQ(r.find("Finished converting"), nullptr) << what;
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.push_back(e.path().filename());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"CARDS.KTX", "CARDS.TXT"})) << what;
    }
  }
}

// An old target the user agreed to replace stays until the new one takes its
// name: read-only, it is kept byte for byte after "Disk or file error"; a
// write that fails or an ESC keeps it too.
TEST(ConvertNames, AnOldTargetStaysUntilTheNewOneTakesItsName) {
  struct Case {
    const char* what;
    const char* faults;
    bool read_only;
    const char* message;
  };
  const Case cases[] = {
      {"read-only", "", true, "Disk or file error"},
      {"write fails", "write:OUT.*:1=ENOSPC", false, "Disk or file error"},
      {"rename fails", "rename:OUT.*:1=EIO", false, "Disk or file error"},
  };
  const std::string old_bytes = "the old target\r\n";
  for (const Case& c : cases) {
    for (const char* conversion : {"F1 \"A\" RET \"cards\" RET \"A\" RET \"OUT.TXT\" RET ",
                                   "F2 F1 \"A\" RET \"cards.txt\" RET \"A\" RET \"OUT\" RET "}) {
      const std::string target = conversion[1] == '1' ? "OUT.TXT" : "OUT.KTX";
      const std::string what = std::string(c.what) + " " + target;
      harness::ScratchFolder folder;
      folder.write("CARDS.KTX", transfer_file({card(1, {{0, "one"}})}));
      folder.write("CARDS.TXT", "\"\",\"one\",\r\n");
      folder.write(target, old_bytes);
      if (c.read_only) std::filesystem::permissions(folder.path() / target, std::filesystem::perms::owner_read);
      const auto r = run(folder, std::string(conversion) + "\"y\" IDLE:100000 \"x\" ESC", c.faults);
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_NE(r.find(c.message), nullptr) << what;
      EXPECT_EQ(folder.read(target), old_bytes) << what;
      std::filesystem::permissions(folder.path() / target, std::filesystem::perms::owner_all);
    }
  }
}

}  // namespace
