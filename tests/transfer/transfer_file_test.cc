/*
 * Builds transfer files in memory with the writer and reads them back with the reader, so the byte
 * format and the reader's handling of odd input are checked without touching a disk. Cards go
 * through write_file, which puts the signature first and then one encoded record per card;
 * read_file checks the signature before it asks for records, then unpacks each one. Tests of
 * malformed input splice hand-made bytes around good records from write_file and compare both the
 * cards and the sequence of result codes. The last two tests call encode_card_data directly, on
 * card data that is already packed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/box/card_fixture.h"
#include "transfer/transfer_reader.h"
#include "transfer/transfer_writer.h"

namespace {

using card_fixture::Bytes;
using transfer::LineEnd;

// The buffer starts at 11 bytes, room for the nine signature characters plus CR LF, and is cut to
// the length encode_signature returns: 10 with LF alone. Of each record buffer only the first n
// bytes are part of the record, so only those are appended.
Bytes write_file(const std::vector<box::CardImage>& cards, LineEnd end, bool sub) {
  Bytes out(11);
  out.resize(transfer::encode_signature(out, end));
  for (const box::CardImage& c : cards) {
    transfer::RecordBuffer r{};
    const std::size_t n = transfer::encode_record(c, end, r);
    out.insert(out.end(), r.begin(), r.begin() + static_cast<long>(n));
  }
  if (sub) out.push_back(0x1A);
  return out;
}

// The signature starts at -1 until the check has run. Because unpack codes are shifted by 100, one
// list can hold both kinds of result in the order they occurred.
struct ReadResult {
  int signature = -1;
  std::vector<box::CardImage> cards;
  std::vector<int> results;  // read_record results, then unpack failures as 100 + code
};

// Stops at once on a bad signature, leaving cards and results empty. Otherwise it reads until the
// end or a read error; any other result that is not a record is noted and skipped, so reading
// resumes at the next line.
ReadResult read_file(const Bytes& file) {
  ReadResult out;
  transfer::TransferReader reader;
  transfer::start_reading(reader, file);
  out.signature = transfer::check_signature(reader);
  if (out.signature != transfer::kSignatureOk) return out;
  transfer::RecordBytes record;
  for (;;) {
    const int r = transfer::read_record(reader, record);
    out.results.push_back(r);
    if (r == transfer::kNoMoreRecords || r == transfer::kReadError) break;
    if (r != transfer::kRecordRead) continue;
    box::CardImage card;
    const int u = transfer::unpack_record(record.view(), card);
    if (u != box::kUnpackOk) out.results.push_back(100 + u);
    // The card is kept even when unpacking failed, so tests can check which lines survived in a
    // damaged record.
    out.cards.push_back(card);
  }
  return out;
}

// The blanks after "second line" make no difference after a round trip: lines are compared at
// their full width of 50, padded with blanks.
const std::vector<box::CardImage> kCards = {
    card_fixture::card(3, {"Green card", "second line   ", "", "fourth"}),
    card_fixture::card(8, {"Yellow"}),
};

TEST(TransferFile, BlankCardIsA78ByteRecord) {
  const Bytes file = write_file({card_fixture::card(2, {"Subject"})}, LineEnd::lf, false);
  ASSERT_EQ(file.size(), 10u + 78 + 1);
  EXPECT_EQ(card_fixture::text(file).substr(0, 10), "***DEX***\n");
  const Bytes expected_head = {0, 0, 2, 0, 'S'};
  EXPECT_TRUE(std::equal(expected_head.begin(), expected_head.end(), file.begin() + 10));
  // Three zeros come from the head 0, 0, 2, 0 and 24 from the line ends, 27 in all.
  EXPECT_EQ(std::count(file.begin() + 10, file.end(), 0), 2 + 1 + 24);
  EXPECT_EQ(file.back(), '\n');
}

TEST(TransferFile, CrLfAndSubReadTheSameAsLf) {
  const ReadResult lf = read_file(write_file(kCards, LineEnd::lf, false));
  const ReadResult crlf = read_file(write_file(kCards, LineEnd::cr_lf, true));
  ASSERT_EQ(lf.signature, transfer::kSignatureOk);
  EXPECT_EQ(lf.cards, kCards);
  EXPECT_EQ(crlf.cards, lf.cards);
  // Equal results also show that the SUB is reported as an ordinary end of file, not as an extra
  // record or an error.
  EXPECT_EQ(crlf.results, lf.results);
}

TEST(TransferFile, ByteRulesAndSignature) {
  struct Case {
    const char* what;
    std::string file;
    int signature;
    std::size_t cards;
  };
  // Both records without the 10-byte signature. Dropping the last byte removes the second card's
  // LF, which is why those cases expect one card and not two.
  const std::string rec = card_fixture::text(write_file(kCards, LineEnd::lf, false)).substr(10);
  const Case cases[] = {
      {"signature only", "***DEX***\n", transfer::kSignatureOk, 0},
      {"signature with CR LF and SUB", "***DEX***\r\n\x1A", transfer::kSignatureOk, 0},
      {"nine bytes", "***DEX***", transfer::kNotTransferFile, 0},
      {"CR does not count toward ten", "***DEX***\r", transfer::kNotTransferFile, 0},
      {"SUB ends the file in the signature", "***DE\x1AX***\n", transfer::kNotTransferFile, 0},
      {"other signature", "***DEY***\n", transfer::kNotTransferFile, 0},
      {"tenth byte not examined", "***DEX***X" + rec.substr(0, rec.size() - 1), transfer::kSignatureOk, 1},
      {"bytes without LF form no record", "***DEX***\n" + rec.substr(0, rec.size() - 1), transfer::kSignatureOk, 1},
      {"SUB ends the file", "***DEX***\n" + rec.substr(0, 20) + "\x1A" + rec, transfer::kSignatureOk, 0},
  };
  for (const Case& c : cases) {
    const ReadResult r = read_file(card_fixture::bytes(c.file));
    EXPECT_EQ(r.signature, c.signature) << c.what;
    EXPECT_EQ(r.cards.size(), c.cards) << c.what;
  }
}

TEST(TransferFile, LongLinesFailWithoutOverrun) {
  // A record whose line 2 has 51 characters fails unpack; the line before stands.
  std::string bad = std::string("\0\0\x03\0", 4) + std::string(50, 'T') + '\0' + "one" + '\0' + std::string(51, 'x');
  for (int i = 0; i < 22; ++i) bad += '\0';
  // A line of 5000 bytes before its LF is no record, and the reader goes on.
  const std::string huge(5000, 'h');
  const std::string good = card_fixture::text(write_file({kCards[1]}, LineEnd::lf, false)).substr(10);
  const ReadResult r = read_file(card_fixture::bytes("***DEX***\n" + bad + "\n" + huge + "\n" + good));
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(r.cards[0].line(1).substr(0, 3), "one");
  EXPECT_EQ(r.cards[0].line(2), std::string(50, ' '));
  EXPECT_EQ(r.cards[1], kCards[1]);
  // The bad record is read whole and fails only when unpacked, hence two entries for it; the
  // 5000-byte line fails in the reader and never reaches unpacking, hence one.
  const std::vector<int> expected = {transfer::kRecordRead, 100 + box::kUnpackLineTooLong, transfer::kRecordTooLong,
                                     transfer::kRecordRead, transfer::kNoMoreRecords};
  EXPECT_EQ(r.results, expected);
}

// An empty record (a line end right after another, CR bytes aside) is no
// card; a record too short for its 24 lines keeps its colour (when its head
// is there) and the lines it holds, the rest blank.
TEST(TransferFile, EmptyAndShortRecords) {
  const std::string rec = card_fixture::text(write_file({kCards[1]}, LineEnd::lf, false)).substr(10);
  // Covers empty records ended by LF, CR LF and CR CR LF, before and after the real one. The
  // 100,000 in a row check that a long run of them neither ends the reading nor yields a card.
  const ReadResult empties = read_file(card_fixture::bytes("***DEX***\n" + std::string(100000, '\n') + "\r\n\r\r\n" + rec + "\n\n"));
  EXPECT_EQ(empties.cards, std::vector<box::CardImage>{kCards[1]});
  struct Case {
    const char* what;
    std::string record;
    std::uint16_t colour;
    std::string line0;
    std::string line1;
  };
  // The explicit length is needed because the text holds NULs; without it the string would end at
  // the first one and be empty.
  const std::string head = std::string("\0\0\x01\0", 4);
  const Case cases[] = {
      {"40 bytes: line 0 cut short", head + std::string(30, 'a') + "bbbbbb", 1, std::string(30, 'a') + "bbbbbb", ""},
      {"the head alone", head, 1, "", ""},
      {"3 bytes: no colour", std::string("\0\0\x05", 3), box::kWhite, "", ""},
      {"line 0 and part of line 1", std::string("\0\0\x06\0", 4) + std::string(50, 'z') + std::string(1, '\0') + "one", 6, std::string(50, 'z'), "one"},
  };
  for (const Case& c : cases) {
    const ReadResult r = read_file(card_fixture::bytes("***DEX***\n" + c.record + "\n"));
    ASSERT_EQ(r.cards.size(), 1u) << c.what;
    // A short record still counts as read; the shortage shows up only as the unpack code that
    // follows it.
    EXPECT_EQ(r.results, (std::vector<int>{transfer::kRecordRead, 100 + box::kUnpackTooShort, transfer::kNoMoreRecords}))
        << c.what;
    EXPECT_EQ(r.cards[0].colour, c.colour) << c.what;
    std::string line0 = c.line0;
    // Card lines are held padded to 50 characters, so the expected text is padded before the
    // comparison.
    line0.resize(50, ' ');
    std::string line1 = c.line1;
    line1.resize(50, ' ');
    EXPECT_EQ(r.cards[0].line(0), line0) << c.what;
    EXPECT_EQ(r.cards[0].line(1), line1) << c.what;
    for (int n = 2; n < 24; ++n) EXPECT_EQ(r.cards[0].line(n), std::string(50, ' ')) << c.what;
  }
}

TEST(TransferFile, CardDataFromACardRecordLosesTheBytesNoReaderCarries) {
  // The literal is split before "d" because a hex escape takes in every hex digit that follows,
  // and d is one.
  Bytes r = card_fixture::record(9, card_fixture::card(4, {"Title", "a\nb\rc\x1A" "d"}));
  std::array<std::uint8_t, 1400> out{};
  const std::size_t n = transfer::encode_card_data(std::span(r).subspan(4), LineEnd::lf, out);
  // Each unsafe byte is replaced by one blank and not removed, so the length grows only by the
  // final LF.
  ASSERT_EQ(n, r.size() - 4 + 1);
  const std::string text(out.begin(), out.begin() + static_cast<long>(n));
  EXPECT_EQ(text.substr(0, 4), std::string("\0\0\x04\0", 4));
  EXPECT_NE(text.find("a b c d"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.back(), '\n');
}

// Card data of every length up to past three pieces of sixteen, with an LF,
// CR or SUB at each place in turn among bytes that stay: only that byte
// becomes a blank, the header's first two bytes become 0.
TEST(TransferFile, CardDataIsBlankedAtEveryLengthAndPlace) {
  for (std::size_t length = 4; length <= 70; ++length) {
    // Starts at 2 because the first two bytes become 0 whatever they held.
    for (std::size_t at = 2; at < length; ++at) {
      for (std::uint8_t unsafe : {std::uint8_t{'\n'}, std::uint8_t{'\r'}, std::uint8_t{0x1A}}) {
        Bytes data(length);
        // Even places get letters from a to y and odd places NULs, so the byte put at "at" is the
        // only LF, CR or SUB in the data.
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 'a' + i % 26 : 0);
        data[at] = unsafe;
        std::array<std::uint8_t, 80> out{};
        ASSERT_EQ(transfer::encode_card_data(data, LineEnd::lf, out), length + 1);
        Bytes expected = data;
        expected[0] = expected[1] = 0;
        // Blanking starts after the 4-byte head. An unsafe value at place 2 or 3 is expected to
        // come out unchanged, since it belongs to the head and not to the text.
        if (at >= 4) expected[at] = ' ';
        expected.push_back('\n');
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << length << " " << at;
      }
    }
  }
}

}  // namespace
