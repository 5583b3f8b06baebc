#include "convert/output.h"

#include <algorithm>

namespace convert {

namespace {

bool flush(Output& out) {
  if (out.failed) return false;
  if (out.held > 0) {
    const long written = out.file.write(out.bytes.get(), out.held);
    if (written != static_cast<long>(out.held)) out.failed = true;
    out.held = 0;
  }
  return !out.failed;
}

}  // namespace

bool create_output(Output& out, const std::string& name) {
  if (!out.bytes) out.bytes.reset(new std::uint8_t[kOutputChunk + kOutputStep]);
  out.held = 0;
  out.failed = false;
  return out.file.create_temporary(name, name) == platform::kFileOk;
}

bool commit(Output& out, std::size_t n) {
  if (out.failed) return false;
  out.held += n;
  return out.held < kOutputChunk || flush(out);
}

bool append(Output& out, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (out.failed) return false;
    const std::size_t n = std::min(bytes.size(), kOutputStep);
    std::copy_n(bytes.begin(), n, room(out));
    if (!commit(out, n)) return false;
    bytes = bytes.subspan(n);
  }
  return !out.failed;
}

bool write_out(Output& out, std::span<const std::uint8_t> bytes) {
  if (!flush(out)) return false;
  if (bytes.empty()) return true;
  if (out.file.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) out.failed = true;
  return !out.failed;
}

bool finish_output(Output& out) {
  if (!flush(out)) {
    out.file.close();
    return false;
  }
  return out.file.put_in_place() == platform::kFileOk;
}

}  // namespace convert
