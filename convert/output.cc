#include "convert/output.h"

namespace convert {

namespace {

bool flush(Output& out) {
  if (out.failed) return false;
  if (!out.bytes.empty()) {
    const long written = out.file.write(out.bytes.data(), out.bytes.size());
    if (written != static_cast<long>(out.bytes.size())) out.failed = true;
    out.bytes.clear();
  }
  return !out.failed;
}

}  // namespace

bool create_output(Output& out, const std::string& name) {
  out.bytes.clear();
  out.bytes.reserve(kOutputChunk + 4096);
  out.failed = false;
  return out.file.create(name) == platform::kFileOk;
}

bool append(Output& out, std::span<const std::uint8_t> bytes) {
  if (out.failed) return false;
  out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
  return out.bytes.size() < kOutputChunk || flush(out);
}

bool finish_output(Output& out) {
  const bool written = flush(out);
  const bool closed = out.file.close() == platform::kFileOk;
  return written && closed;
}

}  // namespace convert
