// setup: creates and edits the system defaults file kartos.pas.
#include "platform/program.h"
#include "setup/setup.h"

namespace {

constexpr const char* kHelp =
    "setup - the Kartos system defaults\n"
    "Usage: setup (no arguments); setup --help | -h | --version\n"
    "Creates kartos.pas in the current directory when it is missing and edits\n"
    "the default drives, the installed drives, the sound setting and the\n"
    "monitor type. See setup(1) and KARTOS(7).\n";

}  // namespace

// The order matters: start opens the file and fills the shared state that the menu and the editor
// work on. main_menu never returns, so nothing can follow it.
int main(int argc, char** argv) {
  platform::start_program(argc, argv, "setup", kHelp);
  setup::start();
  setup::main_menu();
}
