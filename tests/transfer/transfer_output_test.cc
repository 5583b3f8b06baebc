#include "transfer/transfer_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/platform_fixture.h"

namespace {

class TransferOutput : public platform_test::PlatformTest {};

// Two pieces written in turn: the signature and three cards (ends at 40, 60,
// 100), then two cards (ends at 130, 150). Each write failing or cut short:
// the bytes on disk and the cards among them whole, and nothing written after
// the failure.
TEST_F(TransferOutput, ShortWritesCountTheCardsOnDiskWhole) {
  struct Case {
    const char* faults;
    std::uint64_t on_disk;
    std::uint64_t whole;
    bool failed;
  };
  const Case cases[] = {
      {"", 150, 5, false},
      {"write:OUT.KTX:1=EIO", 0, 0, true},
      {"write:OUT.KTX:1=short:39", 39, 0, true},
      {"write:OUT.KTX:1=short:40", 40, 1, true},
      {"write:OUT.KTX:1=short:99", 99, 2, true},
      {"write:OUT.KTX:2=EIO", 100, 3, true},
      {"write:OUT.KTX:2=short:30", 130, 4, true},
      {"write:OUT.KTX:2=short:49", 149, 4, true},
  };
  std::vector<std::uint8_t> bytes(150);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    set("KARTOS_FAULTS", c.faults);
    platform::File file;
    ASSERT_EQ(file.create("OUT.KTX"), platform::kFileOk);
    transfer::Output out;
    transfer::start_output(out, file);
    transfer::Piece piece;
    transfer::start_piece(piece, 128);
    transfer::add(piece, std::span(bytes).first(10));  // no card ends in it
    for (const std::size_t end : {40, 60, 100}) {
      const std::size_t at = static_cast<std::size_t>(piece.at) + piece.held;
      std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end), transfer::room(piece));
      transfer::add_card(piece, end - at);
    }
    const bool first = transfer::write_piece(out, piece);
    // The second piece written straight from the bytes; the ends passed
    // include those already counted and one beyond.
    const std::vector<std::uint64_t> ends = {60, 100, 130, 150, 170};
    const bool second = transfer::write(out, std::span(bytes).subspan(100), ends);
    EXPECT_EQ(first && second, !c.failed);
    EXPECT_EQ(out.failed, c.failed);
    EXPECT_EQ(out.on_disk, c.on_disk);
    EXPECT_EQ(out.whole, c.whole);
    EXPECT_EQ(file.close(), platform::kFileOk);
    EXPECT_EQ(read("OUT.KTX"), std::string(bytes.begin(), bytes.begin() + static_cast<long>(c.on_disk)));
  }
}

}  // namespace
