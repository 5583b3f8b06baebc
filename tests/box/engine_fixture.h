// A scratch folder made the current directory, with an empty box "BOX" in it
// opened by the engine (no template check, no waiting on failure panels).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "tests/harness/harness.h"

namespace box_test {

class InScratch {
 public:
  InScratch() : old_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~InScratch() { std::filesystem::current_path(old_); }
  const harness::ScratchFolder& folder() const { return folder_; }

 private:
  harness::ScratchFolder folder_;
  std::filesystem::path old_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box::abort_flag = false;
    ASSERT_EQ(box::create_box("BOX"), 0);
    box::failure_panels_wait = false;
    ASSERT_EQ(box::open_box(box, "BOX"), 0);
  }
  void TearDown() override {
    box::close_box(box);
    box::abort_flag = false;
  }
  std::string file(const std::string& name) const { return scratch.folder().read(name); }

  InScratch scratch;
  box::Box box;
};

// A card with a subject, a date field and a keyword line.
inline box::CardImage make_card(std::string_view subject, std::string_view date, std::string_view keywords,
                                std::uint16_t colour = box::kWhite) {
  box::CardImage card;
  std::string title(subject);
  title.resize(38, ' ');
  title += date;
  card.set_line(0, title);
  card.set_line(box::kKeywordLine, keywords);
  card.colour = colour;
  return card;
}

// A blue card whose subject is "M" and the number as 34 digits: subject
// entries of 42 bytes, so that nodes fill after a few and the tree grows
// deep with few cards.
inline box::CardImage numbered_card(int number) {
  char subject[40];
  std::snprintf(subject, sizeof subject, "M%034d", number);
  box::CardImage card;
  card.set_line(0, subject);
  card.colour = box::kBlue;
  return card;
}

// The subject key of that card.
inline std::string numbered_subject_key(int number) {
  char key[40];
  std::snprintf(key, sizeof key, "SM%034d", number);
  return key;
}

}  // namespace box_test
