#include <cstddef>

#include "console/screen.h"
#include "platform/display.h"
#include "platform/program.h"
#include "setup/setup.h"

namespace setup {

SetupState state;

namespace {

[[noreturn]] void fail() {
  state.file.close();
  console::put_text(1, 1, 4, 0, "Error reading/writing KARTOS.PAS");
  console::set_cursor(3, 1, 1);
  platform::end_program(0);
}

// Reads up to a whole record; the count of bytes that arrived.
std::size_t read_record(settings::RecordBytes& bytes) {
  bool failed = false;  // a failed read counts as the end: the record is short
  return platform::read_full(state.file, bytes, failed);
}

// The new defaults file is written as a new file (known by this name) and
// takes its real name only when it is complete, so a failed creation leaves
// no short file.
constexpr const char* kNewDefaultsFileName = "kartos.$$$";

// The damaged defaults file is kept under this name when a new one replaces it.
constexpr const char* kOldDefaultsFileName = "kartos.old";

// A defaults file that cannot be read whole (cut short by a full disk during a
// save) would stop setup, and the launcher, for ever: the user may move it
// aside and start again from the defaults. Returns when it was moved aside;
// any key but Y ends setup as the error alone did.
void offer_new_file() {
  state.file.close();
  console::put_text(1, 1, 4, 0, "Error reading/writing KARTOS.PAS");
  console::put_text(2, 1, 7, 0, "Create a new KARTOS.PAS (Y/N)?");
  console::set_cursor(2, 32, 1);
  const int key = console::wait_key();
  if (key != 'Y' && key != 'y') {
    console::set_cursor(3, 1, 1);
    platform::end_program(0);
  }
  if (platform::rename_file(settings::kDefaultsFileName, kOldDefaultsFileName) != platform::kFileOk) fail();
}

bool create_defaults_file() {
  const settings::RecordBytes bytes = settings::encode_defaults(state.record);
  platform::File fresh;
  const bool ok = fresh.create_temporary(kNewDefaultsFileName, settings::kDefaultsFileName) == platform::kFileOk &&
                  fresh.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size()) &&
                  fresh.put_in_place() == platform::kFileOk;
  if (!ok) return false;  // the new file is gone with `fresh`
  return state.file.open(settings::kDefaultsFileName, platform::OpenMode::read_write) == platform::kFileOk;
}

}  // namespace

void start() {
  // Setup's own sounds always play; the record's sound flag is only edited.
  console::sound_on = true;
  int remembered_mode = 0;
  console::set_text_mode(remembered_mode);
  console::clear_screen(7, 0);
  const bool monochrome_display = remembered_mode == platform::kMonochromeMode;
  state.colour_display = !monochrome_display;
  state.record.monitor_flag[0] = monochrome_display ? '0' : '1';
  console::set_monitor(state.colour_display, state.colour_display);

  int opened = state.file.open(settings::kDefaultsFileName, platform::OpenMode::read_write);
  if (opened == platform::kFileOk) {
    settings::RecordBytes bytes{};
    if (read_record(bytes) == bytes.size()) {
      state.record = settings::decode_defaults(bytes);
      console::set_monitor(state.record.monitor_flag[0] != '0', state.colour_display);
      state.fields = fields_from_record(state.record);
      return;
    }
    offer_new_file();
    opened = platform::kFileNotFound;
  }
  // Only a file that is not there is created: one that exists but cannot be
  // opened is never truncated.
  if (opened != platform::kFileNotFound) fail();

  console::set_monitor(false, state.colour_display);
  console::park_cursor(4, 1);
  state.record = settings::creation_defaults();
  state.fields = fields_from_record(state.record);
  if (!create_defaults_file()) fail();
}

bool save_record() {
  if (state.file.seek(0) != platform::kFileOk) return false;
  const settings::RecordBytes bytes = settings::encode_defaults(state.record);
  return state.file.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

}  // namespace setup
