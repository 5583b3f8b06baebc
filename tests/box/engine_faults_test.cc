// Storage failures made on purpose by the file layer: a full disk at the
// disk-space probe or at the block append, and failing writes at every step of
// add, change and delete. A failed operation shows the panel, sets the abort
// flag, and never loses a card the box had.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "box/box_check.h"
#include "box/engine.h"
#include "platform/display.h"
#include "platform/fault_injection.h"
#include "tests/box/engine_fixture.h"

namespace {

using box_test::EngineTest;
using box_test::make_card;

void set_faults(const std::string& rules) {
  if (rules.empty()) {
    unsetenv("KARTOS_FAULTS");
  } else {
    setenv("KARTOS_FAULTS", rules.c_str(), 1);
  }
  std::string error;
  ASSERT_TRUE(platform::faults::reload(error)) << error;
}

std::string screen_text(int row, int col, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += static_cast<char>(platform::cell_character(row, col + static_cast<int>(i)));
  return s;
}

box::CardImage big_card(std::string_view subject, char fill, std::size_t width) {
  box::CardImage card = make_card(subject, "1/2/1990", "big card");
  for (int line = 1; line < 24; ++line) {
    if (line != box::kKeywordLine) card.set_line(line, std::string(width, fill));
  }
  return card;
}

class FaultTest : public EngineTest {
 protected:
  void TearDown() override {
    set_faults("");
    EngineTest::TearDown();
  }
  // Runs the operation with the rules; expects a storage failure that stored
  // nothing.
  void expect_failure_stores_nothing(const std::string& rules, const std::function<int()>& operation) {
    const std::string crd = file("BOX.crd");
    const std::string idx = file("BOX.idx");
    platform::clear_rectangle(1, 1, 25, 80, 7);
    box::abort_flag = false;
    set_faults(rules);
    EXPECT_EQ(operation(), box::kStorageFailure) << rules;
    set_faults("");
    EXPECT_TRUE(box::abort_flag) << rules;
    EXPECT_EQ(screen_text(11, 27, 22), "disk capacity exceeded") << rules;
    EXPECT_EQ(screen_text(13, 27, 27), "Record not added or changed") << rules;
    EXPECT_EQ(platform::cell_attribute(12, 40), 0x40) << rules;  // the red panel
    EXPECT_EQ(file("BOX.crd"), crd) << rules;
    EXPECT_EQ(file("BOX.idx"), idx) << rules;
    EXPECT_FALSE(scratch.folder().exists("BOX.ccc")) << rules;
    box::abort_flag = false;
    EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{}) << rules;
  }
};

TEST_F(FaultTest, FullDiskAtTheProbeOrTheAppend) {
  const std::vector<std::string> rules = {
      "create:*.ccc:1=ENOSPC", "write:*.ccc:1=ENOSPC", "write:*.ccc:1=short:100", "space:A=1000",
      "write:BOX.crd:1=ENOSPC", "seek:BOX.crd:1+=EIO",
  };
  // The first card of an empty box, and a card that needs a second block.
  for (const std::string& r : rules) {
    expect_failure_stores_nothing(r, [this] {
      box.work = make_card("First", "", "");
      return box::add_card(box);
    });
  }
  box.work = big_card("Big", 'b', 50);
  ASSERT_EQ(box::add_card(box), box::kStored);
  for (const std::string& r : rules) {
    expect_failure_stores_nothing(r, [this] {
      box.work = big_card("Second", 's', 50);
      return box::add_card(box);
    });
  }
  // A change that must move to a new block finds out first and keeps the card.
  box.work = make_card("Small", "", "");
  std::uint16_t small = 0;
  ASSERT_EQ(box::add_card(box, &small), box::kStored);
  for (const std::string& r : rules) {
    if (r.find("BOX.crd") != std::string::npos) continue;  // the change itself writes the card file first
    expect_failure_stores_nothing(r, [this, small] {
      box::CardDataBuffer data{};
      std::size_t length = 0;
      if (box::read_card(box, small, data, length) != 0) return -1;
      box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
      return box::change_card(box, small, big_card("Grown", 'g', 50), box::kKeepColour);
    });
  }
}

// Every write of the card file failing in turn, while a card moves: the card
// is found afterwards with its old content or its new one, never lost.
TEST_F(FaultTest, NoWriteFailureLosesAMovingCard) {
  box.work = big_card("Big", 'b', 45);
  ASSERT_EQ(box::add_card(box), box::kStored);
  box.work = make_card("Mover", "", "old");
  std::uint16_t mover = 0;
  ASSERT_EQ(box::add_card(box, &mover), box::kStored);
  const std::string crd = file("BOX.crd");
  const std::string idx = file("BOX.idx");
  for (int n = 1; n <= 4; ++n) {
    for (const char* effect : {"EIO", "short:10"}) {
      scratch.folder().write("BOX.crd", crd);
      scratch.folder().write("BOX.idx", idx);
      box::close_box(box);
      ASSERT_EQ(box::open_box(box, "BOX"), 0);
      box::abort_flag = false;
      const std::string rules = "write:BOX.crd:" + std::to_string(n) + "=" + effect;
      box::CardDataBuffer data{};
      std::size_t length = 0;
      ASSERT_EQ(box::read_card(box, mover, data, length), 0);
      box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
      set_faults(rules);
      std::uint16_t after = mover;
      const int rc = box::change_card(box, mover, big_card("Moved", 'm', 50), box::kKeepColour, &after);
      set_faults("");
      box::abort_flag = false;
      box::close_box(box);
      ASSERT_EQ(box::open_box(box, "BOX"), 0);
      const std::uint16_t expected = rc == box::kStored ? after : mover;
      ASSERT_EQ(box::read_card(box, expected, data, length), 0) << rules;
      box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
      EXPECT_EQ(std::string(box.work.line(0).substr(0, 5)), rc == box::kStored ? "Moved" : "Mover") << rules;
      if (rc == box::kStored) {
        EXPECT_NE(after, mover);
        EXPECT_NE(box::read_card(box, mover, data, length), 0) << rules;
      }
      // A short write of an appended block leaves a part block at the end of
      // the file (the next append writes over it); nothing else may be wrong.
      std::vector<std::string> problems = box::check_box("BOX");
      std::erase_if(problems, [](const std::string& p) { return p.starts_with("card file size"); });
      EXPECT_EQ(problems, std::vector<std::string>{}) << rules;
    }
  }
}

// The probe's file and the journal are made new and never through what stands
// at their names: a link to a file elsewhere, a dangling link, a file left by
// an earlier run. Nothing outside the folder is written or made, and the
// probe leaves no file (it never has a name; a failing delete is no matter).
TEST_F(FaultTest, NothingAtTheProbeOrJournalNameIsFollowed) {
  harness::ScratchFolder elsewhere;
  const std::filesystem::path victim = elsewhere.path() / "victim";
  const std::filesystem::path missing = elsewhere.path() / "missing";
  struct Case {
    const char* name;
    const char* what;  // "link", "dangling", "leftover"
  };
  for (const Case c : {Case{"BOX.ccc", "link"}, Case{"BOX.ccc", "dangling"}, Case{"BOX.ccc", "leftover"},
                       Case{"BOX.jnl", "link"}, Case{"BOX.jnl", "dangling"}}) {
    for (const box::Durability durability : {box::Durability::normal, box::Durability::full}) {
      const std::string what = std::string(c.name) + " " + c.what + (durability == box::Durability::full ? " full" : "");
      box::close_box(box);
      std::filesystem::remove_all("BOX.ccc");
      std::filesystem::remove_all("BOX.jnl");
      elsewhere.write("victim", "someone's file");
      std::filesystem::remove(missing);
      ASSERT_EQ(box::open_box(box, "BOX"), 0) << what;
      box.durability = durability;
      if (std::string_view(c.what) == "link") std::filesystem::create_symlink(victim, c.name);
      if (std::string_view(c.what) == "dangling") std::filesystem::create_symlink(missing, c.name);
      if (std::string_view(c.what) == "leftover") scratch.folder().write(c.name, "left by a kill");
      set_faults("delete:*.ccc:1+=EIO");
      box.work = big_card("First", 'f', 50);
      ASSERT_EQ(box::add_card(box), box::kStored) << what;
      box.work = big_card("Second", 's', 50);  // too big for the first block: a second probe
      ASSERT_EQ(box::add_card(box), box::kStored) << what;
      ASSERT_EQ(box::delete_card(box, 1), 0) << what;
      set_faults("");
      box::close_box(box);
      EXPECT_EQ(elsewhere.read("victim"), "someone's file") << what;
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing))) << what;
      if (std::string_view(c.what) == "leftover") {
        EXPECT_EQ(file(c.name), "left by a kill") << what;
      }
      EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{}) << what;
      ASSERT_EQ(box::open_box(box, "BOX"), 0) << what;
    }
  }
}

// A FIFO or a device node at the probe's or the journal's name is never
// opened or replaced: the operation that needs the file fails as a storage
// failure (nothing stored), the node stays, and the box is sound.
TEST_F(FaultTest, ANodeAtTheProbeOrJournalNameIsRefused) {
  for (const char* name : {"BOX.ccc", "BOX.jnl"}) {
    for (const bool fifo : {true, false}) {
      const std::string what = std::string(name) + (fifo ? " FIFO" : " device");
      box::close_box(box);
      std::filesystem::remove_all(name);
      ASSERT_EQ(box::open_box(box, "BOX"), 0) << what;
      ASSERT_EQ(fifo ? mkfifo(name, 0644) : mknod(name, S_IFCHR | 0644, makedev(1, 3)), 0) << what;
      const std::string crd = file("BOX.crd");
      box.work = big_card("First", 'f', 50);
      box::abort_flag = false;
      const int added = box::add_card(box);
      EXPECT_TRUE(added == box::kStored || added == box::kStorageFailure) << what << " " << added;
      if (added != box::kStored) {
        EXPECT_EQ(file("BOX.crd"), crd) << what;
      }
      box::abort_flag = false;
      box::close_box(box);
      const auto type = std::filesystem::symlink_status(name).type();
      EXPECT_EQ(type, fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::character) << what;
      std::filesystem::remove(name);
      EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{}) << what;
      ASSERT_EQ(box::open_box(box, "BOX"), 0) << what;
    }
  }
}

}  // namespace
