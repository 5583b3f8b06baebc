#include "merge/output_file.h"

namespace merge {

namespace {

struct Output {
  platform::File file;
  std::string name;       // the output's own name
  std::string temporary;  // "" when there is no new file
  transfer::Output written;
  long whole = 0;  // bytes of the pieces written whole
};

Output& output() {
  static Output* out = new Output;  // never destroyed: an end of the program may come at any time
  return *out;
}

}  // namespace

std::string temporary_name(std::string_view output) {
  const std::size_t cut = output.find_last_of(":\\/");
  const std::size_t at = cut == std::string_view::npos ? 0 : cut + 1;
  std::string name(output.substr(0, at));
  name += '~';
  name += output.substr(at);
  return name;
}

int create_output(const std::string& name) {
  Output& out = output();
  discard_output();
  // A file that exists but may not be written stays as it is (the new file
  // is refused then).
  const std::string temporary = temporary_name(name);
  if (out.file.create_temporary(temporary, name) != platform::kFileOk) return kOutputCannotCreate;
  out.name = name;
  out.temporary = temporary;
  transfer::start_output(out.written, out.file);
  out.whole = 0;
  return kOutputCreated;
}

bool write_output(transfer::Piece& piece) {
  Output& out = output();
  if (!transfer::write_piece(out.written, piece)) return false;
  out.whole = static_cast<long>(out.written.on_disk);
  return true;
}

long output_written() { return output().whole; }

int finish_output() {
  Output& out = output();
  if (out.temporary.empty()) return 0;
  out.temporary.clear();
  bool ok = out.file.position() == out.whole || out.file.truncate(out.whole) == platform::kFileOk;
  ok = out.file.sync() == platform::kFileOk && ok;
  if (!ok) {
    out.file.close();
    return 1;
  }
  if (out.file.put_in_place() != platform::kFileOk) return 1;
  platform::sync_folder(out.name);
  return 0;
}

void discard_output() {
  Output& out = output();
  if (out.temporary.empty()) return;
  out.file.close();
  out.temporary.clear();
}

}  // namespace merge
