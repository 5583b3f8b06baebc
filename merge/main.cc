// KAVUXXX2: merge data file conversion. Turns each record of a Penscript merge
// data file into a card for one template of a box, written to a transfer file
// that the card application reads into the box.
#include "console/screen.h"
#include "merge/constants_screen.h"
#include "merge/conversion_menu.h"
#include "merge/conversion_run.h"
#include "merge/prompts.h"
#include "platform/program.h"
#include "settings/settings_arguments.h"

namespace {

constexpr const char* kHelp =
    "KAVUXXX2 - merge data file conversion\n"
    "Usage: KAVUXXX2 TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG (given by KAVU)\n"
    "Turns every record of a Penscript merge data file (.DOC) into a card\n"
    "for a template of a box, written to a transfer file (.KTX).\n";

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVUXXX2", kHelp, 3);
  const settings::SettingsArguments arguments = settings::parse_arguments(argc, argv);
  console::sound_on = arguments.sound_on;
  console::set_monitor(arguments.colour_monitor, arguments.colour_monitor);
  merge::show_start_screen();
  merge::ask_for_files();
  merge::run_conversion_menu();
  merge::ask_constants();
  merge::convert_records();
  merge::show_end_screen();
}
