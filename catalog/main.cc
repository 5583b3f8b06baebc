// KAVUXXX1: document cataloging. Keeps one card per Penscript document of a
// diskette, a directory or a set of named files in a Kartos box: adds cards
// for new documents, rewrites the cards of changed ones and offers to delete
// the cards whose documents are gone.
#include "box/engine.h"
#include "catalog/catalog_state.h"
#include "catalog/main_menu.h"
#include "catalog/prompts.h"
#include "catalog/search_match.h"
#include "catalog/update_run.h"
#include "console/screen.h"
#include "platform/program.h"
#include "settings/settings_arguments.h"

namespace {

constexpr const char* kHelp =
    "KAVUXXX1 - document cataloging\n"
    "Usage: KAVUXXX1 TRANSFER_DRIVE SOUND_FLAG MONITOR_FLAG (given by KAVU)\n"
    "Keeps one card per Penscript document (.DOC) of a diskette or directory\n"
    "in a Kartos box that holds the DOCUMENT CATALOGING template.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVUXXX1", kHelp, 3);
  const settings::SettingsArguments arguments = settings::parse_arguments(argc, argv);
  console::sound_on = arguments.sound_on;
  console::set_monitor(arguments.colour_monitor, arguments.colour_monitor);
  console::clear_screen(7, 0);
  catalog::show_start_screen();
  catalog::CatalogState& s = catalog::state();
  for (;;) {
    s.run_mode = catalog::main_menu();
    if (catalog::ask_box_and_documents() == catalog::kPromptsDone &&
        catalog::search_and_match() == catalog::kStartUpdate) {
      catalog::update_run();
    }
    box::close_box(s.box);
  }
}
