#include "salvage/salvage_run.h"

#include <array>
#include <span>
#include <vector>

#include "console/screen.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "salvage/card_scan.h"
#include "salvage/salvage_screens.h"
#include "transfer/transfer_writer.h"

namespace salvage {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The transfer file's bytes go out in large pieces; every write is checked and
// the bytes on disk are counted, so a failure still tells how many cards are whole.
struct Output {
  platform::File file;
  std::vector<std::uint8_t> bytes;
  std::uint64_t on_disk = 0;
  bool failed = false;
};

bool flush(Output& out, CardScan& scan) {
  if (out.failed) return false;
  if (!out.bytes.empty()) {
    const long written = out.file.write(out.bytes.data(), out.bytes.size());
    if (written > 0) out.on_disk += static_cast<std::uint64_t>(written);
    if (written != static_cast<long>(out.bytes.size())) {
      out.failed = true;
      return false;
    }
  }
  output_taken(scan, out.bytes.size());
  out.bytes.clear();
  return true;
}

}  // namespace

SalvageOutcome salvage_box(const std::string& card_file, const std::string& transfer_file) {
  SalvageOutcome outcome;
  platform::File in;
  if (in.open(card_file, platform::OpenMode::read) != platform::kFileOk) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  // Names are matched whatever their case, so "OLD.CRD.KTX" and "OLD.CRD.ktx"
  // can be one file: never empty the input by creating the output over it.
  if (platform::file_identity(transfer_file) == in.identity() && in.identity().valid) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
  const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
  // An earlier transfer file of the name is replaced: cut to the length of
  // the signature, which the first write then covers.
  Output out;
  if (out.file.create_over(transfer_file, static_cast<long>(n)) != platform::kFileOk) {
    outcome.result = kSalvageOpenFailed;
    return outcome;
  }
  out.bytes.reserve(3 * kChunk);
  out.bytes.insert(out.bytes.end(), signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(n));
  show_progress();

  CardScan scan;
  std::vector<std::uint8_t> chunk(kChunk);
  // The count of cards found so far, drawn only when the screen can be seen:
  // before a poll that asks the front end (which shows and dumps the screen),
  // and once the scan ends.
  struct Count {
    std::uint64_t found = 0;
    std::uint64_t shown = 0;
    void draw() {
      if (found == shown) return;
      show_count(found);
      shown = found;
    }
  } count;
  // A waiting key is read and dropped unless it is ESC; the scan asks for runs
  // of polls at once.
  ScanHooks hooks;
  hooks.context = &count;
  hooks.poll = [](void* context, std::uint64_t n) -> std::uint64_t {
    if (n > platform::quiet_polls_left()) static_cast<Count*>(context)->draw();
    std::uint64_t done = 0;
    while (done < n) {
      int key = 0;
      done += console::get_keys(n - done, key);
      if (done == n) break;
      if (key == console::kEscape) return done;
      ++done;
    }
    return n;
  };
  hooks.on_card = [](void* context, std::uint64_t found) { static_cast<Count*>(context)->found = found; };
  for (;;) {
    const long got = in.read(chunk.data(), chunk.size());
    // A failed read ends the scan like the end of the file, but is told.
    if (got < 0) outcome.read_failed = true;
    if (got <= 0) break;
    scan_bytes(scan, std::span(chunk).first(static_cast<std::size_t>(got)), out.bytes, hooks);
    if (out.bytes.size() >= kChunk && !flush(out, scan)) break;
    if (scan.stopped) break;
  }
  count.draw();
  if (scan.stopped) clear_screen();
  if (!out.failed) out.bytes.push_back(transfer::kEndOfFile);
  flush(out, scan);
  // A write that failed before the signature was whole leaves bytes of the
  // earlier file after it: the file ends where the bytes written end.
  if (out.failed && out.file.size() > static_cast<long>(out.on_disk)) out.file.truncate(static_cast<long>(out.on_disk));
  if (out.file.close() != platform::kFileOk) out.failed = true;
  outcome.cards = scan.cards;
  outcome.whole = whole_cards(scan, out.on_disk);
  outcome.write_failed = out.failed;
  outcome.escaped = scan.stopped;
  return outcome;
}

}  // namespace salvage
