// KAVUXXX4: box recovery. Walks a box's card file block by block and copies
// every valid card record into a transfer file, counting what it rejects.
#include "console/screen.h"
#include "platform/program.h"
#include "recover/copying.h"
#include "recover/name_prompts.h"
#include "recover/recovery_screen.h"
#include "recover/summary.h"

namespace {

constexpr const char* kHelp =
    "KAVUXXX4 - box recovery\n"
    "Usage: KAVUXXX4 TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG (given by KAVU)\n"
    "Copies every valid card of a box's card file (.CRD) into a transfer\n"
    "file (.KTX) that can be read into a new box.\n";

// The sound and monitor flags of the settings arguments (2 and 3): "0" turns
// each off, anything else leaves it on.
void take_settings(int argc, char** argv) {
  const auto first = [&](int i) {
    if (i >= argc) return '\0';
    const char* p = argv[i];
    while (*p == ' ') ++p;
    return *p;
  };
  console::sound_on = first(2) != '0';
  console::colour_monitor = first(3) != '0';
  console::highlight_bg = console::colour_monitor ? 3 : 7;
}

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVUXXX4", kHelp);
  take_settings(argc, argv);
  recover::draw_start_screen();
  recover::ask_box_name();
  recover::ask_transfer_name();
  recover::copy_cards();
  recover::show_summary();
}
