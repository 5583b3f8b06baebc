// The record scan of transfer file to text against the transfer reader, on
// files whose lines are longer than the scan's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/record_scan.h"
#include "tests/harness/harness.h"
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
  };
  harness::ScratchFolder folder;
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "F" + std::to_string(i) + ".KTX";
    folder.write(name, files[i]);
    const auto scanned = with_scan(name);
    EXPECT_EQ(scanned, with_reader(name)) << i;
    EXPECT_GE(scanned.size(), 2u) << i;
  }
  std::filesystem::current_path(home);
}

}  // namespace
