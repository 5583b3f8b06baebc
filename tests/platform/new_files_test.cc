// Files made new beside their outputs (File::create_temporary): what stands
// at an output's name is never written through, a node is never replaced, a
// temporary never outlives its program, and files opened in place are never
// reached through a symlink.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/platform/platform_fixture.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;
using platform::File;

// The names in a folder, sorted (hidden ones too).
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What stands at OUT.TXT before the new file is made there.
enum class Before { nothing, old_file, read_only, link_to_file, dangling_link, fifo, device, folder };

class NewFiles : public PlatformTest {
 protected:
  void TearDown() override {
    platform::use_unnamed_temporaries(true);
    PlatformTest::TearDown();
  }
  // Puts `before` at OUT.TXT; false when the node cannot be made here.
  bool prepare(Before before) {
    outside.write("victim", "someone's file");
    fs::remove(outside.path() / "missing");
    switch (before) {
      case Before::nothing:
        return true;
      case Before::old_file:
        write("OUT.TXT", "old");
        return true;
      case Before::read_only:
        write("OUT.TXT", "old");
        fs::permissions("OUT.TXT", fs::perms::owner_read | fs::perms::group_read);
        return true;
      case Before::link_to_file:
        fs::create_symlink(outside.path() / "victim", "OUT.TXT");
        return true;
      case Before::dangling_link:
        fs::create_symlink(outside.path() / "missing", "OUT.TXT");
        return true;
      case Before::fifo:
        return mkfifo("OUT.TXT", 0644) == 0;
      case Before::device:
        return mknod("OUT.TXT", S_IFCHR | 0644, makedev(1, 3)) == 0;
      case Before::folder:
        fs::create_directory("OUT.TXT");
        return true;
    }
    return false;
  }
  // Nothing outside was written or made.
  void expect_outside_untouched(const std::string& what) {
    EXPECT_EQ(outside.read("victim"), "someone's file") << what;
    EXPECT_EQ(entries(outside.path()), std::vector<std::string>{"victim"}) << what;
  }
  harness::ScratchFolder outside;
};

TEST_F(NewFiles, WhatStandsAtTheOutputName) {
  struct Case {
    Before before;
    const char* what;
    bool replaced;  // the new file takes the name; else refused at the create
  };
  const Case cases[] = {
      {Before::nothing, "nothing", true},          {Before::old_file, "an old file", true},
      {Before::read_only, "a read-only file", false}, {Before::link_to_file, "a link to a file", true},
      {Before::dangling_link, "a dangling link", true}, {Before::fifo, "a FIFO", false},
      {Before::device, "a device", false},          {Before::folder, "a folder", false},
  };
  for (const bool unnamed : {true, false}) {
    platform::use_unnamed_temporaries(unnamed);
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (unnamed ? "" : " (named)");
      fs::remove_all("OUT.TXT");
      if (!prepare(c.before)) {
        ADD_FAILURE() << "cannot make " << what;
        continue;
      }
      const auto type = fs::symlink_status("OUT.TXT").type();
      File f;
      const int created = f.create_temporary("OUT.TXT", "A:OUT.TXT");
      if (!c.replaced) {
        EXPECT_EQ(created, platform::kFileAccessDenied) << what;
        EXPECT_EQ(fs::symlink_status("OUT.TXT").type(), type) << what;
        if (c.before == Before::read_only) {
          EXPECT_EQ(read("OUT.TXT"), "old") << what;
        }
      } else {
        ASSERT_EQ(created, platform::kFileOk) << what;
        // Until it is in place, the old name is as it was.
        ASSERT_EQ(f.write("new", 3), 3) << what;
        EXPECT_EQ(fs::symlink_status("OUT.TXT").type(), type) << what;
        ASSERT_EQ(f.put_in_place(), platform::kFileOk) << what;
        EXPECT_EQ(fs::symlink_status("OUT.TXT").type(), fs::file_type::regular) << what;
        EXPECT_EQ(read("OUT.TXT"), "new") << what;
      }
      EXPECT_EQ(entries(path()), c.before == Before::nothing && !c.replaced ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{"OUT.TXT"})
          << what;
      expect_outside_untouched(what);
      fs::permissions("OUT.TXT", fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

// A new file closed before it is in place, or whose placing fails, is gone;
// the old file stays.
TEST_F(NewFiles, ANewFileNotPutInPlaceIsGone) {
  for (const bool unnamed : {true, false}) {
    platform::use_unnamed_temporaries(unnamed);
    for (const char* rule : {"", "close:~OUT.TXT:1=EIO", "rename:~OUT.TXT:1=EIO"}) {
      const std::string what = std::string(rule) + (unnamed ? "" : " (named)");
      write("OUT.TXT", "old");
      set("KARTOS_FAULTS", rule);
      {
        File f;
        ASSERT_EQ(f.create_temporary("~OUT.TXT", "OUT.TXT"), platform::kFileOk) << what;
        ASSERT_EQ(f.write("new", 3), 3) << what;
        if (*rule == 0)
          f.close();
        else
          EXPECT_NE(f.put_in_place(), platform::kFileOk) << what;
      }
      EXPECT_EQ(read("OUT.TXT"), "old") << what;
      EXPECT_EQ(entries(path()), std::vector<std::string>{"OUT.TXT"}) << what;
    }
  }
}

// A journal-like file put in place and kept open goes on being written.
TEST_F(NewFiles, APlacedFileKeptOpen) {
  File f;
  ASSERT_EQ(f.create_temporary("BOX.JNL", "BOX.JNL"), platform::kFileOk);
  ASSERT_EQ(f.put_in_place(File::Placing::keep_open), platform::kFileOk);
  EXPECT_TRUE(f.is_open());
  ASSERT_EQ(f.write("later", 5), 5);
  ASSERT_EQ(f.close(), platform::kFileOk);
  EXPECT_EQ(read("BOX.JNL"), "later");
}

// A child makes a new file and is ended by a signal before it is in place: a
// signal that ends the program removes its temporaries first; a SIGKILL leaves
// at most a name of its own, which never blocks a later run and which the
// next new file for the output removes.
TEST_F(NewFiles, ATemporaryNeverOutlivesItsProgram) {
  for (const bool unnamed : {true, false}) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGKILL}) {
      const std::string what = std::to_string(signal_number) + (unnamed ? "" : " (named)");
      write("OUT.TXT", "old");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        platform::use_unnamed_temporaries(unnamed);
        File f;
        if (f.create_temporary("~OUT.TXT", "OUT.TXT") != platform::kFileOk || f.write("new", 3) != 3) _exit(1);
        raise(signal_number);
        _exit(2);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << what << " status " << status;
      EXPECT_EQ(WTERMSIG(status), signal_number) << what;
      EXPECT_EQ(read("OUT.TXT"), "old") << what;
      if (signal_number != SIGKILL || unnamed) {
        EXPECT_EQ(entries(path()), std::vector<std::string>{"OUT.TXT"}) << what;
      }
      platform::use_unnamed_temporaries(unnamed);
      File again;
      ASSERT_EQ(again.create_temporary("~OUT.TXT", "OUT.TXT"), platform::kFileOk) << what;
      ASSERT_EQ(again.write("next", 4), 4) << what;
      ASSERT_EQ(again.put_in_place(), platform::kFileOk) << what;
      EXPECT_EQ(read("OUT.TXT"), "next") << what;
      // The name a killed process left is removed by the next one made.
      EXPECT_EQ(entries(path()), std::vector<std::string>{"OUT.TXT"}) << what;
    }
  }
}

// Files written in place (create, create_over, open for writing) are never
// reached through a symlink, and a node at the name is refused untouched.
TEST_F(NewFiles, InPlaceWritesNeverFollowALink) {
  for (const Before before : {Before::link_to_file, Before::dangling_link, Before::fifo, Before::device}) {
    const std::string what = std::to_string(static_cast<int>(before));
    fs::remove_all("OUT.TXT");
    ASSERT_TRUE(prepare(before)) << what;
    const auto type = fs::symlink_status("OUT.TXT").type();
    File f;
    EXPECT_EQ(f.create("OUT.TXT"), platform::kFileAccessDenied) << what;
    EXPECT_EQ(f.create_over("OUT.TXT", 10), platform::kFileAccessDenied) << what;
    if (before != Before::dangling_link) {
      EXPECT_EQ(f.open("OUT.TXT", platform::OpenMode::read_write), platform::kFileAccessDenied) << what;
    }
    EXPECT_EQ(fs::symlink_status("OUT.TXT").type(), type) << what;
    EXPECT_TRUE(platform::names_other_than_file("OUT.TXT") == (type != fs::file_type::symlink)) << what;
    expect_outside_untouched(what);
  }
}

}  // namespace
}  // namespace platform_test
