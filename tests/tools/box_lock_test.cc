// The box lock between processes: while one program has a box open for
// writing, every other opener is refused at once with its message (boxtool
// status 2, the programs' "Unable to open box"), readers share the box with
// readers only, the same box reached by another path is the same lock, and a
// holder killed with SIGKILL leaves no lock behind. In every case what each
// side says it added is what the box holds, and the box is sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "tests/box/engine_fixture.h"
#include "tests/catalog/catalog_fixture.h"
#include "tests/harness/harness.h"
#include "tests/tools/box_fault_loop.h"

extern char** environ;

namespace {

using catalog_fixture::shell;

std::string tool() { return (harness::bin_dir() / "boxtool").string(); }

harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& arguments) {
  return shell(folder, tool() + " " + arguments);
}

// A boxtool run beside the test, its standard input and output pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;   // written by the test
  int out = -1;  // read by the test
  void send(const std::string& text) const {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(in, text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // One line of its output (without the newline).
  std::string line() const {
    std::string text;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  // Closes its input, reads the rest of its output and waits: the exit status.
  int finish(std::string* rest = nullptr) {
    if (in >= 0) ::close(in);
    in = -1;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out, buffer, sizeof buffer)) > 0)
      if (rest != nullptr) rest->append(buffer, static_cast<std::size_t>(n));
    ::close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

Child start(const harness::ScratchFolder& folder, std::vector<std::string> words) {
  int to_child[2];
  int from_child[2];
  Child c;
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  const std::string folder_text = folder.path().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder_text.c_str());
  words.insert(words.begin(), tool());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  c.in = to_child[1];
  c.out = from_child[0];
  return c;
}

std::string adds(int count, int first = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "add 2\nCard " + std::to_string(first + i) + "\n";
    for (int n = 1; n < 24; ++n) text += "line " + std::to_string(n) + " of a card that fills a block soon\n";
  }
  return text;
}

std::string csv(int count) {
  std::string text = "number,colour";
  for (int n = 0; n < 24; ++n) text += ",line" + std::to_string(n);
  text += "\r\n";
  for (int i = 0; i < count; ++i) text += "1,RED,Imported " + std::to_string(i) + std::string(23, ',') + "\r\n";
  return text;
}

std::size_t cards_in(const harness::ScratchFolder& folder) {
  return box_loop::cards_of(box_loop::box_content(folder.path())).size();
}

const std::string kInUse = "boxtool: BOX is in use by another program\n";

// A writer holds the box (an apply waiting for more operations): every other
// opener, writer or reader, boxtool or cataloging, is refused at once.
TEST(BoxLock, AWriterShutsOutEveryOtherOpener) {
  harness::ScratchFolder folder;
  catalog_fixture::make_box(folder);
  catalog_fixture::write_document(folder, "DOCS/ALPHA.DOC", catalog_fixture::summary("ALPHA"));
  Child writer = start(folder, {"apply", "BOX"});
  ASSERT_GT(writer.pid, 0);
  writer.send(adds(1));
  ASSERT_EQ(writer.line(), "1");  // the box is open and locked now
  folder.write("ops.txt", adds(3, 100));
  folder.write("in.csv", csv(3));
  struct Case {
    const char* what;
    std::string arguments;
  };
  for (const Case& c : {Case{"apply", "apply BOX ops.txt"}, Case{"import", "import BOX --format csv in.csv"},
                        Case{"dump", "dump BOX"}, Case{"check", "check BOX"},
                        Case{"export", "export BOX --format csv"}, Case{"find", "find BOX --keyword card"},
                        Case{"create --force", "create BOX --force"},
                        Case{"another path", "apply sub/../BOX ops.txt"}}) {
    std::filesystem::create_directories(folder.path() / "sub");
    const auto r = boxtool(folder, c.arguments);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.standard_output, "") << c.what;
    const std::string expected = c.what == std::string("another path") ? "boxtool: sub/../BOX is in use by another program\n" : kInUse;
    EXPECT_EQ(r.standard_error, expected) << c.what;
  }
  // Through a link to the folder: the same file, the same lock.
  std::filesystem::create_directory_symlink(folder.path(), folder.path() / "link");
  const auto linked = boxtool(folder, "apply link/BOX ops.txt");
  EXPECT_EQ(linked.status, 2);
  EXPECT_EQ(linked.standard_error, "boxtool: link/BOX is in use by another program\n");
  // Cataloging shows its open failure for the box and adds nothing.
  const auto catalog = catalog_fixture::run(folder, catalog_fixture::first_pass());
  EXPECT_EQ(catalog.status, 0) << catalog.standard_error;
  EXPECT_NE(catalog.find("Unable to open box"), nullptr);

  writer.send(adds(4, 1));
  std::string rest;
  EXPECT_EQ(writer.finish(&rest), 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 4);
  EXPECT_EQ(cards_in(folder), 5u);
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");
}

// A reader holds the box (a dump whose output is not read yet): writers are
// refused, other readers share it.
TEST(BoxLock, AReaderShutsOutWritersOnly) {
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  folder.write("ops.txt", adds(150));
  ASSERT_EQ(boxtool(folder, "apply BOX ops.txt").status, 0);
  Child reader = start(folder, {"dump", "BOX"});
  ASSERT_GT(reader.pid, 0);
  ASSERT_EQ(reader.line().substr(0, 2), "L ");  // open; the rest waits on the full pipe
  folder.write("more.txt", adds(2, 500));
  folder.write("in.csv", csv(2));
  for (const std::string arguments : {"apply BOX more.txt", "import BOX --format csv in.csv", "create BOX --force"}) {
    const auto r = boxtool(folder, arguments);
    EXPECT_EQ(r.status, 2) << arguments;
    EXPECT_EQ(r.standard_error, kInUse) << arguments;
  }
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");
  EXPECT_EQ(boxtool(folder, "export BOX --format csv -o out.csv").status, 0);
  EXPECT_EQ(boxtool(folder, "find BOX --subject Card --count").standard_error, "");
  std::string rest;
  EXPECT_EQ(reader.finish(&rest), 0);
  std::size_t dumped = 0;
  for (std::size_t at = rest.find("\ncard "); at != std::string::npos; at = rest.find("\ncard ", at + 1)) ++dumped;
  EXPECT_EQ(dumped, 150u);
  EXPECT_EQ(cards_in(folder), 150u);
}

// Writers started together: each either runs whole or is refused whole, and
// the box holds exactly the cards they report (the two imports of 300 cards
// that once lost cards without a word, two applies, cataloging beside an import).
TEST(BoxLock, WritersAtOnceAddExactlyWhatTheyReport) {
  harness::ScratchFolder folder;
  catalog_fixture::make_box(folder);
  for (const char* name : {"ALPHA", "BETA", "GAMMA"})
    catalog_fixture::write_document(folder, std::string("DOCS/") + name + ".DOC", catalog_fixture::summary(name));
  folder.write("in.csv", csv(300));
  folder.write("ops.txt", adds(300));
  const auto count_added = [](const std::string& output) {
    // "N added, 0 refused" from an import, one number a line from an apply.
    if (output.find(" added,") != std::string::npos) return std::stoul(output);
    return static_cast<unsigned long>(std::count(output.begin(), output.end(), '\n'));
  };
  const auto both = shell(folder, tool() + " import BOX --format csv in.csv >a.out 2>a.err & " + tool() +
                                      " import BOX --format csv in.csv >b.out 2>b.err; wait; " + tool() +
                                      " apply BOX ops.txt >c.out 2>c.err & " + tool() +
                                      " apply BOX ops.txt >d.out 2>d.err; wait");
  ASSERT_EQ(both.status, 0);
  unsigned long added = 0;
  for (const char* side : {"a", "b", "c", "d"}) {
    const std::string err = folder.read(std::string(side) + ".err");
    EXPECT_TRUE(err.empty() || err == kInUse) << side << ": " << err;
    added += count_added(folder.read(std::string(side) + ".out"));
  }
  EXPECT_GE(added, 600u) << "at least one of each pair runs";
  EXPECT_EQ(cards_in(folder), added);

  // Cataloging beside an import: cataloging's cards (one a document) or its
  // open failure, and the import's.
  harness::RunResult catalog;
  const Child importer = start(folder, {"import", "BOX", "--format", "csv", "in.csv"});
  catalog = catalog_fixture::run(folder, catalog_fixture::first_pass());
  Child done = importer;
  std::string out;
  const int status = done.finish(&out);
  EXPECT_TRUE(status == 0 || status == 2);
  const std::size_t catalogued = catalog.find("Unable to open box") != nullptr ? 0 : 3;
  EXPECT_EQ(cards_in(folder), added + catalogued + (status == 0 ? 300 : 0)) << out << catalogued;
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");
}

// A holder killed with SIGKILL leaves no lock: the next open works at once.
TEST(BoxLock, AKilledHolderLeavesNoLock) {
  harness::ScratchFolder folder;
  box_loop::put_empty_box(folder);
  Child writer = start(folder, {"apply", "BOX"});
  ASSERT_GT(writer.pid, 0);
  writer.send(adds(1));
  ASSERT_EQ(writer.line(), "1");
  kill(writer.pid, SIGKILL);
  EXPECT_EQ(writer.finish(), 128 + SIGKILL);
  folder.write("ops.txt", adds(1, 1));
  const auto r = boxtool(folder, "apply BOX ops.txt");
  EXPECT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.standard_output, "2\n");
  EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n");
}

// In one process, through two drive letters of one folder: the engine's
// second open is refused (for writing and for reading) until the first closes.
TEST(BoxLock, TwoDriveLettersOfOneFolderAreOneBox) {
  box_test::InScratch scratch;
  ASSERT_EQ(box::create_box("BOX"), 0);
  std::filesystem::create_directory_symlink(scratch.folder().path(), scratch.folder().path() / "other");
  setenv("KARTOS_DRIVE_A", scratch.folder().path().c_str(), 1);
  setenv("KARTOS_DRIVE_B", (scratch.folder().path() / "other").c_str(), 1);
  box::failure_panels_wait = false;
  box::Box first;
  box::Box second;
  ASSERT_EQ(box::open_box(first, "A:BOX"), 0);
  for (const box::BoxAccess access : {box::BoxAccess::write, box::BoxAccess::read}) {
    EXPECT_NE(box::open_box(second, "B:BOX", {}, access), 0);
    EXPECT_EQ(second.open_result, box::kBoxInUse);
  }
  EXPECT_EQ(box::create_box("B:BOX"), box::kCreateInUse);
  box::close_box(first);
  ASSERT_EQ(box::open_box(second, "B:BOX", {}, box::BoxAccess::read), 0);
  EXPECT_EQ(box::open_box(first, "A:BOX", {}, box::BoxAccess::read), 0);  // readers share
  box::close_box(first);
  box::close_box(second);
  unsetenv("KARTOS_DRIVE_A");
  unsetenv("KARTOS_DRIVE_B");
}

}  // namespace
