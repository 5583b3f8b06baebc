// KAVUXXX4: box recovery. Walks a box's card file block by block and copies
// every valid card record into a transfer file, counting what it rejects.
#include "console/screen.h"
#include "platform/program.h"
#include "recover/copying.h"
#include "recover/name_prompts.h"
#include "recover/recovery_screen.h"
#include "recover/summary.h"
#include "settings/settings_arguments.h"

namespace {

constexpr const char* kHelp =
    "KAVUXXX4 - box recovery\n"
    "Usage: KAVUXXX4 TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG (given by KAVU)\n"
    "Copies every valid card of a box's card file (.CRD) into a transfer\n"
    "file (.KTX) that can be read into a new box.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVUXXX4", kHelp, 3);
  const settings::SettingsArguments arguments = settings::parse_arguments(argc, argv);
  console::sound_on = arguments.sound_on;
  console::set_monitor(arguments.colour_monitor, arguments.colour_monitor);
  recover::draw_start_screen();
  recover::ask_box_name();
  recover::ask_transfer_name();
  recover::copy_cards();
  recover::show_summary();
}
