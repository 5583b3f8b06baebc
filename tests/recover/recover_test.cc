// KAVUXXX4 end to end: the card file walked block by block into a transfer file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box/byte_order.h"
#include "tests/box/card_fixture.h"
#include "tests/harness/fault_loop.h"
#include "tests/harness/harness.h"

namespace {

using card_fixture::Bytes;
using harness::text_at;

harness::RunResult run_recovery(const harness::ScratchFolder& folder, const std::string& keys,
                                std::vector<std::pair<std::string, std::string>> environment = {}) {
  harness::RunOptions options;
  options.program = "KAVUXXX4";
  options.arguments = {"A", "1", "1"};
  options.keys = keys;
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 60;
  return harness::run(options);
}

Bytes packed(std::uint16_t number, const std::string& title) {
  return card_fixture::record(number, card_fixture::card(static_cast<std::uint16_t>(number % 8 + 1), {title, "body"}));
}

std::string expected_file(const std::vector<Bytes>& records) {
  std::string out = "***DEX***\n";
  for (const Bytes& r : records) out += card_fixture::text(card_fixture::transfer_record(r, "\n"));
  return out;
}

// Keys that give both names and answer the summary; the scan polls between
// cards, so the last key waits behind enough empty polls.
std::string keys(const std::string& box, const std::string& out, const std::string& box_end = "RET") {
  return "\"" + box + "\" " + box_end + " \"" + out + "\" RET IDLE:100000 \"x\"";
}

TEST(Recovery, ThreeIntactBlocksGiveTheirCardsInBlockOrder) {
  std::vector<Bytes> b0, b1, b2, all;
  for (std::uint16_t n = 1; n <= 10; ++n) b0.push_back(packed(n, "Block 0 card " + std::to_string(n)));
  // 25 cards fit a block only as records of the shortest length the check accepts.
  for (std::uint16_t n = 26; n <= 50; ++n) b1.push_back(card_fixture::short_record(n, 4, static_cast<char>('A' + n - 26)));
  for (std::uint16_t n : {53, 51, 52}) b2.push_back(packed(n, "Block 2 card " + std::to_string(n)));
  for (const auto* b : {&b0, &b1, &b2}) all.insert(all.end(), b->begin(), b->end());
  harness::ScratchFolder folder;
  folder.write("BOX.CRD", card_fixture::text(card_fixture::concat(
                              {card_fixture::block(0, b0), card_fixture::block(1, b1), card_fixture::block(2, b2)})));
  const auto r = run_recovery(folder, keys("box.idx", "out"));
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), expected_file(all));
  const harness::Screen* summary = r.find("card(s) written");
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(text_at(*summary, 1, 28, "  KARTOS Box Recovery  "));
  EXPECT_TRUE(text_at(*summary, 9, 25, "BOX.CRD"));
  EXPECT_TRUE(text_at(*summary, 13, 25, "OUT.KTX"));
  EXPECT_TRUE(text_at(*summary, 17, 13, "38 card(s) written"));
  EXPECT_TRUE(text_at(*summary, 18, 13, "Press any key to continue"));
  EXPECT_TRUE(text_at(*summary, 25, 23, " ESC - Cancel recovery of this box "));
}

// One block 0 holding good cards around damaged places, and the counts the
// detail lines give.
TEST(Recovery, DamagedRecordsAreCountedByKindAndShownWithAlt3) {
  const Bytes good1 = packed(1, "good one"), good2 = packed(2, "good two"), good3 = packed(3, "good three");
  Bytes bad_colour = packed(4, "colour gone");
  box::put16le(bad_colour, 6, 0);
  Bytes bad_block = packed(30, "wrong block");
  Bytes bad_nulls = packed(5, "nulls");
  bad_nulls[60] = 0;
  const Bytes stray = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};  // five bytes: the resync finds good2
  const Bytes block = card_fixture::block(0, {good1, bad_colour, stray, good2, bad_block, bad_nulls, good3});
  // A short last piece of the file is not examined.
  const Bytes tail(1000, 0);
  harness::ScratchFolder folder;
  folder.write("BOX.CRD", card_fixture::text(card_fixture::concat({block, card_fixture::block(1, {}), tail})));

  const auto detailed = run_recovery(folder, keys("BOX", "OUT", "ALT-3"));
  ASSERT_EQ(detailed.status, 0) << detailed.standard_error;
  EXPECT_EQ(detailed.file("OUT.KTX"), expected_file({good1, good2, good3}));
  const harness::Screen* s = detailed.find("card(s) written");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(text_at(*s, 17, 13, "3 card(s) written"));
  EXPECT_TRUE(text_at(*s, 18, 13, "1 card(s) had incorrect block"));
  EXPECT_TRUE(text_at(*s, 19, 13, "1 card(s) had incorrect color"));
  EXPECT_TRUE(text_at(*s, 20, 13, "1 card(s) had incorrect nulls"));
  EXPECT_TRUE(text_at(*s, 21, 13, "Press any key to continue"));

  const auto plain = run_recovery(folder, keys("BOX", "OUT2"));
  const harness::Screen* p = plain.find("card(s) written");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(text_at(*p, 18, 13, "Press any key to continue"));
  EXPECT_FALSE(p->contains("incorrect"));
}

TEST(Recovery, NameErrorsEndTheProgram) {
  struct Case {
    const char* what;
    std::string keys;
    int row;
    const char* message;
  };
  const Case cases[] = {
      {"empty box name", "RET \"x\"", 10, "Invalid file name"},
      {"drive beyond F", "\"G:BOX\" RET \"x\"", 10, "Invalid file name"},
      {"missing box", "\"NONE\" RET \"x\"", 10, "Unable to open file!"},
      {"empty transfer name", "\"BOX\" RET \".KTX\" RET \"x\"", 14, "Invalid file name"},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", card_fixture::text(card_fixture::block(0, {packed(1, "one")})));
    const auto r = run_recovery(folder, c.keys);
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    EXPECT_TRUE(text_at(r.last(), c.row, 13, c.message)) << c.what;
    EXPECT_TRUE(text_at(r.last(), c.row + 1, 13, "Press any key to continue")) << c.what;
    EXPECT_FALSE(folder.exists("BOX.KTX")) << c.what;
  }
}

TEST(Recovery, ReplaceQuestionAndF10LeaveFilesUntouched) {
  struct Case {
    const char* what;
    std::string keys;
  };
  const Case cases[] = {
      {"n to the replace question", "\"BOX\" RET \"OLD\" RET \"n\""},
      {"F10 at the box name", "\"BOX\" F10"},
      {"F10 at the transfer name", "\"BOX\" RET \"OLD\" F10"},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", card_fixture::text(card_fixture::block(0, {packed(1, "one")})));
    folder.write("OLD.KTX", "keep me");
    const auto r = run_recovery(folder, c.keys);
    EXPECT_EQ(r.status, 0) << c.what << r.standard_error;
    EXPECT_EQ(folder.read("OLD.KTX"), "keep me") << c.what;
  }
  harness::ScratchFolder folder;
  folder.write("BOX.CRD", card_fixture::text(card_fixture::block(0, {packed(1, "one")})));
  folder.write("OLD.KTX", "replace me");
  const auto r = run_recovery(folder, "\"BOX\" RET \"OLD\" RET \"y\" IDLE:1000 \"x\"");
  EXPECT_EQ(r.file("OLD.KTX"), expected_file({packed(1, "one")}));
  EXPECT_NE(r.find("that name. Replace? (y/n)"), nullptr);
}

// An earlier transfer file of the name, longer or shorter than the new one,
// is replaced whole: the file ends where the bytes written end, also when the
// signature's write fails or is short.
TEST(Recovery, AnEarlierTransferFileIsReplaced) {
  const std::string input = card_fixture::text(card_fixture::block(0, {packed(1, "one"), packed(2, "two")}));
  const std::string whole = expected_file({packed(1, "one"), packed(2, "two")});
  const struct {
    const char* faults;
    std::string expected;
  } cases[] = {
      {"", whole}, {"write:*.ktx:1=EIO", ""}, {"write:*.ktx:1=short:5", "***DE"}, {"write:*.ktx:2=ENOSPC", "***DEX***\n"}};
  for (const std::string& earlier : {"***DEX***\r\n" + std::string(100000, 'e'), std::string("old")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.faults) + " over " + std::to_string(earlier.size()) + " bytes");
      harness::ScratchFolder folder;
      folder.write("BOX.CRD", input);
      folder.write("OUT.KTX", earlier);
      const auto r = run_recovery(folder, "\"BOX\" RET \"OUT\" RET \"y\" IDLE:100000 \"x\"",
                                  {{"KARTOS_FAULTS", c.faults}});
      ASSERT_EQ(r.status, 0) << r.standard_error;
      EXPECT_EQ(folder.read("OUT.KTX"), c.expected);
    }
  }
}

std::vector<Bytes> full_blocks(int blocks, std::vector<Bytes>& cards) {
  std::vector<Bytes> out;
  for (int b = 0; b < blocks; ++b) {
    std::vector<Bytes> records;
    for (int i = 1; i <= 10; ++i) {
      const auto n = static_cast<std::uint16_t>(b * 25 + i);
      records.push_back(packed(n, "card " + std::to_string(n)));
      cards.push_back(records.back());
    }
    out.push_back(card_fixture::block(static_cast<std::uint16_t>(b), records));
  }
  return out;
}

TEST(Recovery, EscDuringCopyingKeepsTheCardsWritten) {
  std::vector<Bytes> cards;
  harness::ScratchFolder folder;
  folder.write("BOX.CRD", card_fixture::text(card_fixture::concat(full_blocks(20, cards))));
  const auto r = run_recovery(folder, "\"BOX\" RET \"OUT\" RET IDLE:30 ESC");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("OUT.KTX"), expected_file(std::vector<Bytes>(cards.begin(), cards.begin() + 31)));
  EXPECT_EQ(r.last().row_trimmed(17), "");  // no summary: the screen is cleared
}

// A failed write, or a failed close of the transfer file (its last write),
// is told with the count of the cards written before it.
TEST(Recovery, WriteFailureKeepsTheCardsWrittenBeforeIt) {
  std::vector<Bytes> cards;
  const std::string input = card_fixture::text(card_fixture::concat(full_blocks(3, cards)));
  // Write 1 is the signature, then the records go out in large pieces: a
  // piece written in part counts only the cards it holds whole.
  const std::size_t first_card = expected_file({cards[0]}).size() - expected_file({}).size();
  const struct {
    std::string faults;
    std::size_t written;
  } cases[] = {
      {"write:*.ktx:2=ENOSPC", 0},
      {"write:*.ktx:2=short:" + std::to_string(first_card - 1), 0},
      {"write:*.ktx:2=short:" + std::to_string(first_card), 1},
      {"write:*.ktx:2=short:" + std::to_string(first_card + 3), 1},
      {"close:*.ktx:1=EIO", cards.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", input);
    const auto r = run_recovery(folder, keys("BOX", "OUT"), {{"KARTOS_FAULTS", c.faults}});
    ASSERT_EQ(r.status, 0) << r.standard_error;
    // The cards counted, and perhaps the beginning of the next one.
    const std::string out = r.file("OUT.KTX");
    const std::string whole = expected_file(std::vector<Bytes>(cards.begin(), cards.begin() + c.written));
    EXPECT_EQ(out.substr(0, whole.size()), whole);
    EXPECT_EQ(expected_file(cards).substr(0, out.size()), out);
    const harness::Screen* s = r.find("card(s) written");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(text_at(*s, 16, 13, "Error in writing file"));
    EXPECT_TRUE(text_at(*s, 17, 13, std::to_string(c.written) + " card(s) written"));
  }
}

// A read error on the card file ends the run with the error: the cards of
// the whole blocks read before it are written and counted, the file is closed.
TEST(Recovery, ReadFailureIsAnErrorWithTheCardsWrittenBeforeIt) {
  std::vector<Bytes> cards;
  const std::string input = card_fixture::text(card_fixture::concat(full_blocks(40, cards)));
  const struct {
    const char* faults;
    std::size_t written;  // reads take 32 blocks at a time
  } cases[] = {{"read:*.CRD:1=EIO", 0}, {"read:*.CRD:2=EIO", 320}, {"read:*.CRD:2+=ENOSPC", 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", input);
    const auto r = run_recovery(folder, keys("BOX", "OUT"), {{"KARTOS_FAULTS", c.faults}});
    ASSERT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(r.file("OUT.KTX"), expected_file(std::vector<Bytes>(cards.begin(), cards.begin() + c.written)));
    const harness::Screen* s = r.find("card(s) written");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(text_at(*s, 16, 13, "Error in reading file"));
    EXPECT_TRUE(harness::attribute_at(*s, 16, 13, 0x84));
    EXPECT_TRUE(text_at(*s, 17, 13, std::to_string(c.written) + " card(s) written"));
    EXPECT_EQ(folder.read("BOX.CRD"), input);
  }
}

// Every file call of a recovery failing in turn, with each effect: the run
// says so or gives the fault-free result, the card file is never changed, and
// the transfer file holds a beginning of the fault-free one.
TEST(Recovery, FaultLoopOverEveryCall) {
  std::vector<Bytes> cards;
  const std::string input = card_fixture::text(card_fixture::concat(full_blocks(40, cards)));  // two reads of 32 blocks
  harness::ScratchFolder clean;
  clean.write("BOX.CRD", input);
  const std::string trace = (clean.path() / "trace.log").string();
  const auto reference = run_recovery(clean, keys("BOX", "OUT"), {{"KARTOS_FAULTS_TRACE", trace}});
  ASSERT_EQ(reference.status, 0);
  const std::string expected = reference.file("OUT.KTX");
  ASSERT_EQ(expected, expected_file(cards));
  const auto counts = harness::count_calls(clean.read("trace.log"), "*");
  // The card writes all fail alike; a stride keeps the loop brief.
  const auto faults = harness::all_faults(counts, "*", {}, {}, 37);
  const auto result = harness::run_fault_loop(faults, [&](const harness::Fault& f, std::string& why) {
    harness::ScratchFolder folder;
    folder.write("BOX.CRD", input);
    const auto r = run_recovery(folder, keys("BOX", "OUT"), {{"KARTOS_FAULTS", f.rules()}});
    if (folder.read("BOX.CRD") != input) return why = "the card file changed", false;
    const std::string out = folder.exists("OUT.KTX") ? folder.read("OUT.KTX") : "";
    if (expected.compare(0, out.size(), out) != 0) return why = "the transfer file is not a beginning", false;
    if (r.status == 99) return true;
    if (r.status != 0) return why = "status " + std::to_string(r.status), false;
    const harness::Screen& last = r.last();
    for (const char* error : {"Error in writing file", "Error in reading file", "Unable to open file!",
                              "Unable to create the file!"})
      if (last.contains(error)) return true;
    if (out != expected || !last.contains(std::to_string(cards.size()) + " card(s) written"))
      return why = "a failure not reported", false;
    return true;
  });
  EXPECT_EQ(result.failed, 0) << result.summary();
}

}  // namespace
