// KAVU: the launcher of the Kartos utilities.
#include "launcher/launcher.h"
#include "platform/program.h"

namespace {

constexpr const char* kHelp =
    "KAVU - the Kartos utilities menu\n"
    "Usage: KAVU (no arguments); KAVU --help | -h | --version\n"
    "Reads kartos.pas in the current directory (made by setup) and starts the\n"
    "utility programs KAVUXXX1 to KAVUXXX4, found in the current directory or\n"
    "along PATH. See KAVU(1) and KARTOS(7).\n";

}  // namespace

// The cancel keys end the program from inside title_screen or menu_loop. menu_loop has no way out
// of its outer loop, so control does not come back here from it.
int main(int argc, char** argv) {
  platform::start_program(argc, argv, "KAVU", kHelp);
  launcher::start_up();
  launcher::title_screen();
  launcher::menu_loop();
}
