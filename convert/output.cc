/*
 * Collects output in a buffer and writes it in large pieces; a failure stays recorded in
 * `written`, so later calls refuse too.
 */
#include "convert/output.h"

#include <algorithm>

namespace convert {

namespace {

bool flush(Output& out) { return transfer::write_piece(out.written, out.held); }

}  // namespace

bool create_output(Output& out, const std::string& name) {
  transfer::start_output(out.written, out.file);
  transfer::start_piece(out.held, kOutputChunk + kOutputStep);
  return out.file.create_temporary(name, name) == platform::kFileOk;
}

// The flush at kOutputChunk is what keeps kOutputStep bytes free for the next `room`: at most
// 262143 bytes stay held, and 4096 more still fit in the 266240.
bool commit(Output& out, std::size_t n) {
  if (out.written.failed) return false;
  transfer::add(out.held, n);
  return out.held.held < kOutputChunk || flush(out);
}

bool append(Output& out, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (out.written.failed) return false;
    const std::size_t n = std::min(bytes.size(), kOutputStep);
    std::copy_n(bytes.begin(), n, room(out));
    if (!commit(out, n)) return false;
    bytes = bytes.subspan(n);
  }
  return !out.written.failed;
}

bool write_out(Output& out, std::span<const std::uint8_t> bytes) {
  // Held bytes go first, so the file keeps the order of the calls.
  return flush(out) && transfer::write(out.written, bytes);
}

bool finish_output(Output& out) {
  if (!flush(out)) {
    out.file.close();
    return false;
  }
  return out.file.put_in_place() == platform::kFileOk;
}

}  // namespace convert
