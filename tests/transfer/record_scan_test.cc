// The record scan of transfer file to text against the transfer reader, on
// files whose lines are longer than the scan's buffer and on many records
// of every length with every line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_scan.h"
#include "tests/harness/harness.h"
#include "transfer/record_scan.h"
#include "transfer/transfer_reader.h"

namespace {

struct Read {
  int result;
  std::string bytes;
  friend bool operator==(const Read&, const Read&) = default;
};

std::vector<Read> with_reader(const std::string& path) {
  platform::File f;
  EXPECT_EQ(f.open(path, platform::OpenMode::read), platform::kFileOk);
  transfer::TransferReader reader;
  transfer::start_reading(reader, f);
  std::vector<Read> out;
  if (transfer::check_signature(reader) != transfer::kSignatureOk) return out;
  transfer::RecordBytes r;
  for (;;) {
    const int result = transfer::read_record(reader, r);
    out.push_back({result, std::string(r.view().begin(), r.view().end())});
    if (result == transfer::kNoMoreRecords || result == transfer::kReadError) return out;
  }
}

std::vector<Read> with_scan(const std::string& path) {
  platform::File f;
  EXPECT_EQ(f.open(path, platform::OpenMode::read), platform::kFileOk);
  transfer::RecordScan scan;
  transfer::start_scan(scan, f);
  std::vector<Read> out;
  if (!transfer::scan_signature(scan)) return out;
  std::span<const std::uint8_t> record;
  for (;;) {
    const int result = transfer::next_record(scan, record);
    out.push_back({result, result == transfer::kScanRecord ? std::string(record.begin(), record.end()) : ""});
    if (result == transfer::kScanEnd || result == transfer::kScanReadError) return out;
  }
}

// Records of every length from 0 to past 64 bytes ended by LF, CR LF, CR CR
// LF or LF CR, some with a CR inside, over several of the scan's buffers,
// then one holding a SUB.
std::string many_records(const std::string& record) {
  std::string file = "***DEX***\r\n";
  const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\n\r"};
  for (std::size_t i = 0; file.size() < 3 * transfer::kScanBuffer; ++i) {
    std::string r = record.substr(0, i % 150);
    if (i % 7 == 3 && !r.empty()) r[r.size() / 2] = '\r';
    file += r + ends[i % 4];
  }
  return file + record.substr(0, 30) + "\x1A" + record + "\n";
}

TEST(RecordScan, LongLinesAndCrBytesAsTheTransferReaderSeesThem) {
  const std::string record = std::string(4, '\0') + std::string(50, 'r') + std::string(24, '\0');
  std::string spread_out;  // the record with 300,000 CR bytes among its bytes
  for (std::size_t i = 0; i < record.size(); ++i) spread_out += record[i] + std::string(i == 10 ? 300000 : 0, '\r');
  const std::vector<std::string> files = {
      "***DEX***\r\n" + record + "\n" + std::string(300000, 'j') + "\n" + record + "\r\n",
      "***DEX***\n" + spread_out + "\n" + record + "\n",
      "***DEX***\n" + record + "\n" + std::string(600000, 'k') + "\x1A" + record + "\n",
      "***DEX***\n" + std::string(1229, 'x') + "\n" + std::string(1228, 'y') + "\r\n" + record,
      "**\r*DEX***\n" + std::string(transfer::kScanBuffer, 'z') + "\n" + record + "\n",
      many_records(record),
  };
  harness::ScratchFolder folder;
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "F" + std::to_string(i) + ".KTX";
    folder.write(name, files[i]);
    // Each way of looking at the bytes the processor has: 32 at a time and 16.
    for (const bool wide : {true, false}) {
      const bool on = platform::set_wide_scan(wide);
      if (on != wide) continue;  // no wide scans on this processor or build
      const auto scanned = with_scan(name);
      EXPECT_EQ(scanned, with_reader(name)) << i << (on ? " (wide)" : "");
      EXPECT_GE(scanned.size(), 2u) << i;
    }
    platform::set_wide_scan(true);
  }
  std::filesystem::current_path(home);
}

}  // namespace
