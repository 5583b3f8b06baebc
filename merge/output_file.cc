/*
 * Writes the output under a temporary name and gives it its real name only at the end, so an
 * existing file is not replaced by an abandoned run. The order is create_output, any number of
 * write_output calls, then finish_output or discard_output. The temporary name in the shared state
 * doubles as the flag for an open output: finishing and discarding do nothing once it is empty.
 */
#include "merge/output_file.h"

#include <cstdlib>

namespace merge {

namespace {

constexpr int kAttempts = 10;

struct Output {
  platform::File file;
  std::string name;       // the output's own name
  std::string temporary;  // "" when there is no temporary file
  long whole = 0;         // bytes of the pieces written whole
};

Output& output() {
  static Output* out = new Output;  // never destroyed: the exit hook uses it
  return *out;
}

void discard_at_exit() { discard_output(); }

}  // namespace

// "B:CARDS.KTX" becomes "B:~CARDS.KTX" on attempt 0 and "B:~3CARDS.KTX" on attempt 3. It stays in
// the same folder, so the later rename does not have to move it elsewhere. One digit is enough for
// attempts up to 9.
std::string temporary_name(std::string_view output, int attempt) {
  const std::size_t cut = output.find_last_of(":\\/");
  const std::size_t at = cut == std::string_view::npos ? 0 : cut + 1;
  std::string name(output.substr(0, at));
  name += '~';
  if (attempt > 0) name += static_cast<char>('0' + attempt);
  name += output.substr(at);
  return name;
}

int create_output(const std::string& name) {
  Output& out = output();
  discard_output();
  // A file that exists but may not be written stays as it is.
  if (platform::file_exists(name)) {
    platform::File probe;
    if (probe.open(name, platform::OpenMode::read_write) != platform::kFileOk) return kOutputCannotCreate;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temporary = temporary_name(name, attempt);
    if (platform::file_exists(temporary)) continue;
    if (out.file.create(temporary) != platform::kFileOk) return kOutputCannotCreate;
    // A static initialiser runs once, so the hook is registered a single time however often
    // outputs are created.
    static const bool hooked = std::atexit(discard_at_exit) == 0;
    (void)hooked;
    out.name = name;
    out.temporary = temporary;
    out.whole = 0;
    return kOutputCreated;
  }
  return kOutputCannotCreate;
}

bool write_output(std::span<const std::uint8_t> bytes) {
  Output& out = output();
  const long written = out.file.write(bytes.data(), bytes.size());
  // A short write leaves whole unchanged, which marks where finish_output has to cut.
  if (written != static_cast<long>(bytes.size())) return false;
  out.whole += written;
  return true;
}

int finish_output() {
  Output& out = output();
  if (out.temporary.empty()) return 0;
  const std::string temporary = out.temporary;
  // With the name cleared, the exit hook no longer removes the file.
  out.temporary.clear();  // kept from here on, whatever happens
  // If 1000 bytes were written whole and a failed piece added 120, the file is cut back from 1120
  // to 1000.
  bool ok = out.file.position() == out.whole || out.file.truncate(out.whole) == platform::kFileOk;
  // The call stands before "&& ok" so that sync and close run even after an earlier failure.
  ok = out.file.sync() == platform::kFileOk && ok;
  ok = out.file.close() == platform::kFileOk && ok;
  if (!ok || platform::rename_file(temporary, out.name) != platform::kFileOk) return 1;
  platform::sync_folder(out.name);
  return 0;
}

void discard_output() {
  Output& out = output();
  if (out.temporary.empty()) return;
  out.file.close();
  platform::remove_file(out.temporary);
  out.temporary.clear();
}

}  // namespace merge
