#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "settings/defaults_format.h"
#include "settings/settings_arguments.h"
#include "settings/system_defaults.h"

namespace {

struct ArgumentCase {
  std::vector<const char*> argv;  // after the program name
  std::string transfer, sound, monitor;
  bool sound_on, colour;
};

TEST(SettingsArguments, TrimmedAndMissingCountAsEmpty) {
  const ArgumentCase cases[] = {
      {{"A", "1", "1"}, "A", "1", "1", true, true},
      {{"A", "0", "0"}, "A", "0", "0", false, false},
      {{"  C ", " 0  ", "   0"}, "C", "0", "0", false, false},
      {{"A", "Y", "7"}, "A", "Y", "7", true, true},     // only a leading "0" turns a switch off
      {{"A", "01", "0x"}, "A", "01", "0x", false, false},
      {{"A", "   ", ""}, "A", "", "", true, true},       // blank counts as empty
      {{"A", "0"}, "A", "0", "", false, true},          // missing monitor flag: colour
      {{"B"}, "B", "", "", true, true},
      {{}, "", "", "", true, true},
      {{"A", "1", "0", "extra"}, "A", "1", "0", true, false},
  };
  for (const ArgumentCase& c : cases) {
    std::vector<const char*> argv = {"KAVUXXX1"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    argv.push_back(nullptr);
    console::sound_on = !c.sound_on;
    console::colour_monitor = !c.colour;
    const settings::SettingsArguments a =
        settings::parse_arguments(static_cast<int>(argv.size()) - 1, argv.data());
    const std::string label = "case with " + std::to_string(c.argv.size()) + " arguments, sound '" + c.sound + "'";
    EXPECT_EQ(a.transfer_drive, c.transfer) << label;
    EXPECT_EQ(a.sound_flag, c.sound) << label;
    EXPECT_EQ(a.monitor_flag, c.monitor) << label;
    EXPECT_EQ(a.sound_on, c.sound_on) << label;
    EXPECT_EQ(a.colour_monitor, c.colour) << label;
    // The flags only: the console's switches are the program's to set.
    EXPECT_EQ(console::sound_on, !c.sound_on) << label;
    EXPECT_EQ(console::colour_monitor, !c.colour) << label;
  }
}

// The creation values land at their offsets, and decoding gives them back.
TEST(SystemDefaultsRecord, CreationValuesByteForByte) {
  const settings::RecordBytes bytes = settings::encode_defaults(settings::creation_defaults());
  settings::RecordBytes expected{};
  expected[290] = '1';
  expected[292] = '0';
  expected[294] = 'A';
  expected[296] = 'A';
  expected[298] = 1;  // drive A
  expected[300] = 1;  // drive B
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(settings::decode_defaults(bytes), settings::creation_defaults());
}

// Every byte of a full record survives a decode and encode, reserved ones and
// the second byte of each one-character string included; words are little-endian.
TEST(SystemDefaultsRecord, EveryByteSurvivesTheRoundTrip) {
  settings::RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const settings::SystemDefaults record = settings::decode_defaults(bytes);
  EXPECT_EQ(settings::encode_defaults(record), bytes);
  EXPECT_EQ(record.installed_drives[0], bytes[298] | (bytes[299] << 8));
  EXPECT_EQ(record.installed_drives[25], bytes[348] | (bytes[349] << 8));
  EXPECT_EQ(record.reserved_tail[41], bytes[391]);
  EXPECT_EQ(record.sound_flag[1], bytes[291]);

  // A 390-byte prefix (the launcher's read) leaves the last two bytes zero.
  const settings::SystemDefaults prefix =
      settings::decode_defaults(std::span<const std::uint8_t>(bytes).first(settings::kLauncherReadSize));
  settings::RecordBytes expected = bytes;
  expected[390] = expected[391] = 0;
  EXPECT_EQ(settings::encode_defaults(prefix), expected);
}

TEST(SystemDefaultsRecord, StringTextStopsAtNulOrFieldEnd) {
  EXPECT_EQ(settings::string_text({'A', 0}), "A");
  EXPECT_EQ(settings::string_text({0, 'B'}), "");
  EXPECT_EQ(settings::string_text({'A', 'B'}), "AB");  // no NUL: never past the field
  EXPECT_EQ(settings::drive_letter_index('A'), 0);
  EXPECT_EQ(settings::drive_letter_index('Z'), 25);
  for (const int c : {0, int{'@'}, int{'['}, int{'a'}, int{'1'}, 255}) EXPECT_EQ(settings::drive_letter_index(static_cast<std::uint8_t>(c)), -1) << c;
}

}  // namespace
