/*
 * Sets up the screen, then loads the shared defaults and applies them; the text mode comes first
 * because the messages about a missing or short defaults file are drawn on that screen.
 */
#include "console/screen.h"
#include "launcher/launcher.h"
#include "platform/display.h"
#include "platform/program.h"

namespace launcher {

settings::SystemDefaults defaults;

void start_up() {
  int remembered_mode = 0;
  console::set_text_mode(remembered_mode);
  const bool colour_display = remembered_mode != platform::kMonochromeMode;
  console::set_monitor(console::colour_monitor, colour_display);
  console::clear_screen(7, 0);

  switch (settings::read_launcher_defaults(defaults)) {
    case settings::kDefaultsMissing:
      console::put_text(3, 1, 7, 0, "Run setup program to create KARTOS.PAS");
      console::set_cursor(5, 1, 1);
      platform::end_program(0);
    case settings::kDefaultsShort:
      console::put_text(1, 1, 7, 0, "Error reading KARTOS.PAS");
      console::set_cursor(3, 1, 1);
      platform::end_program(0);
    default:
      break;
  }

  // Sound needs exactly '1', while a monitor flag other than '0' counts as on, so a zero byte
  // means silence in one and on in the other.
  console::sound_on = defaults.sound_flag[0] == '1';
  console::set_monitor(defaults.monitor_flag[0] != '0', colour_display);
  // An empty transfer drive reaches the utilities as "A"; the file is not changed.
  if (defaults.transfer_drive[0] == 0) defaults.transfer_drive[0] = 'A';
}

}  // namespace launcher
