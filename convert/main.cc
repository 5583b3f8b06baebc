// KAVUXXX3: the conversion utilities. Transfer file to delimited text, text
// to transfer file, and templates copied from the template files of other
// boxes into a new template file.
#include "console/screen.h"
#include "convert/from_text.h"
#include "convert/menu.h"
#include "convert/template_copy.h"
#include "convert/to_text.h"
#include "platform/program.h"
#include "settings/settings_arguments.h"

namespace {

constexpr const char* kHelp =
    "KAVUXXX3 - conversion utilities\n"
    "Usage: KAVUXXX3 TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG (given by KAVU)\n"
    "Converts a transfer file (.KTX) into a delimited text file and back, and\n"
    "copies templates from the template files (.TEM) of boxes into a new one.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVUXXX3", kHelp, 3);
  const settings::SettingsArguments arguments = settings::parse_arguments(argc, argv);
  console::sound_on = arguments.sound_on;
  console::set_monitor(arguments.colour_monitor, arguments.colour_monitor);
  for (;;) {
    const int choice = convert::show_menu();
    if (choice == convert::kToText) convert::transfer_to_text();
    else if (choice == convert::kToTransfer) convert::text_to_transfer();
    else if (choice == convert::kTemplateCopy) convert::copy_templates();
    else break;
  }
  console::clear_screen(7, 0);
  console::set_cursor(22, 1, 1);
  platform::end_program(0);
}
