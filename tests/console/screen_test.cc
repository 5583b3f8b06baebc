#include "console/screen.h"

#include <gtest/gtest.h>

#include "platform/display.h"

namespace {

struct ScreenTest : ::testing::Test {
  void SetUp() override {
    platform::reset_display(false);
    console::colour_monitor = true;
    console::sound_on = true;
  }
};

TEST_F(ScreenTest, PutTextForeground99KeepsAttributes) {
  console::put_text(10, 5, 4, 1, "X");
  console::put_text(10, 5, 99, 0, "Y");
  EXPECT_EQ(platform::cell_character(10, 5), 'Y');
  EXPECT_EQ(platform::cell_attribute(10, 5), 0x14);
}

}  // namespace
