// CARDAID: rescues the cards of a damaged box by scanning its card file byte
// for byte into a transfer file next to it.
#include <string>

#include "console/entry.h"
#include "console/screen.h"
#include "platform/display.h"
#include "platform/program.h"
#include "platform/speaker.h"
#include "salvage/name_entry.h"
#include "salvage/salvage_run.h"
#include "salvage/salvage_screens.h"

namespace {

constexpr const char* kHelp =
    "CARDAID - rescue the cards of a damaged box\n"
    "Usage: CARDAID (no arguments); CARDAID --help | -h | --version\n"
    "Scans the box's card file (.crd) and writes every card found into a\n"
    "transfer file (.ktx) of the same name, to be read into a new box\n"
    "(boxtool import NEWBOX BOX.ktx). See CARDAID(1) and KARTOS(7).\n";

[[noreturn]] void end() {
  salvage::clear_screen();
  platform::end_program(0);
}

// Keys outside 1-255 become 0, so the comparisons with ESC see only character codes.
int key_character(int key) { return key >= 1 && key <= 255 ? key : 0; }

}  // namespace

int main(int argc, char** argv) {
  platform::start_program(argc, argv, "CARDAID", kHelp);
  salvage::clear_screen();
  salvage::show_start_screen();
  if (key_character(console::wait_key()) == console::kEscape) end();

  salvage::SalvageOutcome outcome;
  std::string transfer_file;
  for (;;) {
    std::string name;
    if (salvage::name_entry(name) == salvage::kNameEscape) end();
    const std::string card_file = salvage::card_file_name(name);
    transfer_file = salvage::transfer_file_name(card_file);
    // A drive or a folder alone names no box: its ".ktx" would be hidden.
    if (!console::names_no_file(card_file)) {
      outcome = salvage::salvage_box(card_file, transfer_file);
      if (outcome.result == salvage::kSalvageDone) break;
    }
    platform::bell();
    salvage::show_open_error();
    if (key_character(console::wait_key()) == console::kEscape) end();
  }

  salvage::clear_screen();
  platform::bell();
  const bool failed = outcome.write_failed || outcome.read_failed;
  const std::uint64_t shown = failed ? outcome.whole : outcome.cards;
  // The result for the shell, written once the screen is given back.
  std::string result = "CARDAID: " + std::to_string(shown) + " card(s) written to " + transfer_file;
  if (outcome.write_failed) result += ", then a write failed";
  if (outcome.read_failed) result += ", then the card file could not be read on";
  if (shown > 0) result += " (boxtool import BOX " + transfer_file + ")";
  platform::add_result_line(result);
  salvage::show_closing_screen(shown, outcome.write_failed, outcome.read_failed);
  platform::hide_cursor();
  console::wait_key();
  end();
}
