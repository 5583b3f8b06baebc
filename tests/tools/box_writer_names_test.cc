// boxtool's box writers (create, import, apply) with a link to a file
// elsewhere, a dangling link, a FIFO or a device at each of the box's three
// names: nothing outside the folder is written or made, a node stays a node,
// and a run either refuses with a message or leaves a sound box of regular
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/nodes.h"

namespace {

// boxtool with a command line given to the shell (apply reads standard input).
harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& command) {
  harness::RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", (harness::bin_dir() / "boxtool").string() + " " + command};
  options.folder = folder.path();
  options.timeout_seconds = 60;
  return harness::run(options);
}

struct Writer {
  const char* command;
  bool box_first;  // the box is made before the node is put in place of one of its files
};

TEST(BoxWriterNodes, NothingAtTheBoxNamesIsFollowedOrReplaced) {
  const harness::Elsewhere elsewhere;
  const Writer writers[] = {
      {"create BOX", false},
      {"create BOX --force", true},
      {"import BOX --format csv cards.csv", false},
      {"import BOX --format csv cards.csv", true},
      {"apply BOX < ops.txt", true},
  };
  std::string ops = "add 1\nhello\n";
  for (int line = 1; line < 24; ++line) ops += "\n";
  for (const Writer& writer : writers) {
    for (const char* name : {"BOX.crd", "BOX.idx", "BOX.tem"}) {
      for (const harness::Node node : harness::kNodes) {
        const std::string what = std::string(writer.command) + (writer.box_first ? " (a box there), " : ", ") + name +
                                 ": " + harness::node_name(node);
        harness::ScratchFolder folder;
        folder.write("cards.csv", "colour,line0\n1,hello\n");
        folder.write("ops.txt", ops);
        if (writer.box_first) {
          ASSERT_EQ(boxtool(folder, "create BOX").status, 0) << what;
          std::filesystem::remove(folder.path() / name);
        }
        ASSERT_TRUE(elsewhere.place(folder, name, node)) << what;
        const auto r = boxtool(folder, writer.command);
        EXPECT_EQ(elsewhere.check(folder, name, node), "") << what;
        if (r.status == 0 && r.standard_output.find("failed") == std::string::npos) {
          for (const char* file : {"BOX.crd", "BOX.idx", "BOX.tem"})
            EXPECT_EQ(std::filesystem::symlink_status(folder.path() / file).type(), std::filesystem::file_type::regular)
                << what << ": " << file;
          EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n") << what;
        } else {
          EXPECT_FALSE(r.standard_error.empty()) << what << ": refused without a word";
        }
      }
    }
  }
}

}  // namespace
