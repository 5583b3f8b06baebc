// Card keys, card numbers, and add, change and delete card on a real box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box/box_check.h"
#include "box/byte_order.h"
#include "box/card_keys.h"
#include "box/engine.h"
#include "box/failure_panels.h"
#include "platform/display.h"
#include "tests/box/engine_fixture.h"

namespace {

using box_test::EngineTest;
using box_test::make_card;

// These tests drive the engine from the outside: a card is built in memory, handed to the engine,
// and the result is checked through the returned code and number, the index look-ups, the bytes of
// the files and the screen cells. The EngineTest cases share one open box and its work card, and a
// storage failure leaves a global abort flag set that has to be cleared before the box is used
// again. Here the card is taken by value because card_keys rewrites the keyword line of the image
// it is given.
std::vector<std::string> keys_of(box::CardImage card) {
  std::vector<std::string> out;
  const box::KeyList keys = box::card_keys(card);
  for (auto k : keys.keys()) out.emplace_back(k);
  return out;
}

TEST(CardKeys, KeywordLineIsNormalisedIntoDistinctKeys) {
  box::CardImage card = make_card("", "", "beta alpha Beta gamma");
  EXPECT_EQ(keys_of(card), (std::vector<std::string>{"C\x07", "KALPHA", "KBETA", "KGAMMA"}));
  box::CardImage stored = card;
  box::card_keys(stored);
  // The normalised text is 16 characters, so 34 blanks fill the line to its fixed width of 50.
  EXPECT_EQ(std::string(stored.line(box::kKeywordLine)), "ALPHA BETA GAMMA" + std::string(34, ' '));

  struct Case {
    std::string line;
    std::string normalised;
  };
  const std::vector<Case> cases = {
      {"", ""},                                                   // all blank: unchanged, no keys
      {"  zeta   \xe1x ", "ZETA \xc1X"},                         // 0xE1-0xFA are lowered by 32 too
      {"abcdefghijklmnopqrstuvwxyz b", "ABCDEFGHIJKLMNOPQR B"},  // cut at 18, then sorted
      {"b a b a", "A B"},
  };
  for (const Case& c : cases) {
    box::CardImage k = make_card("", "", c.line);
    box::card_keys(k);
    std::string expected = c.normalised;
    expected.resize(50, ' ');
    EXPECT_EQ(std::string(k.line(box::kKeywordLine)), expected) << c.line;
  }
}

TEST(CardKeys, ColourDateAndSubjectKeys) {
  struct Case {
    std::string subject;
    std::string date;
    std::uint16_t colour;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"Letters", "14 MAR 1985", box::kRed, {"C\x06", "D19850314", "SLetters"}},
      {"  Indented", " 5 MAR 1987", box::kBlue, {"C\x01", "D19870305", "S  Indented"}},
      {"No date", "31 FEB 1987", box::kGreen, {"C\x03", "SNo date"}},  // not a valid date
      {"No date", "sometime", box::kGreen, {"C\x03", "SNo date"}},
      {"", "", 0, {}},  // no colour 1-8, no subject
  };
  // The date key is year, month, day with zeros filled in, so " 5 MAR 1987" gives D19870305 and
  // keys sort by time. Leading blanks of a subject stay in its key. A date that cannot be read
  // drops only the date key; the other keys are still made.
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(make_card(c.subject, c.date, "", c.colour)), c.keys) << c.subject << "/" << c.date;
  }
}

// A block starts with a 2-byte block number, so 24 records take 2 + 24 * 82 = 1970 bytes and a
// 25th would need 2052 of the 2048. Each block still owns 25 card numbers, which is why 25 is
// skipped here.
TEST_F(EngineTest, CardNumbersFollowTheBlocks) {
  // Minimal cards (82-byte records): 24 fit a block, never 25.
  std::vector<std::uint16_t> numbers;
  for (int i = 0; i < 26; ++i) {
    // Plain box is the fixture's open box, while box:: still means the namespace, because a name
    // before :: is looked up without regard to variables.
    box.work = make_card("Card " + std::to_string(i), "", "");
    std::uint16_t n = 0;
    ASSERT_EQ(box::add_card(box, &n), box::kStored);
    numbers.push_back(n);
  }
  EXPECT_EQ(numbers.front(), 1);  // the first card of a new box
  EXPECT_EQ(numbers[23], 24);
  EXPECT_EQ(numbers[24], 26);  // block 1's first number: 1 * 25 + 1
  EXPECT_EQ(numbers[25], 27);
  // A freed number is taken again, lowest first.
  ASSERT_EQ(box::delete_card(box, 5), 0);
  // Card 5 was freed first, yet the next add must return 3. It also shows that block 0 is used
  // again although block 1 has room.
  ASSERT_EQ(box::delete_card(box, 3), 0);
  box.work = make_card("Again", "", "");
  std::uint16_t n = 0;
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  EXPECT_EQ(n, 3);
  // check_box is given the box's name and returns a list of problems, so an empty list means that
  // the files agree with each other.
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, AddStoresRecordFreeSpaceAndKeys) {
  box.work = make_card("Letters", "14 MAR 1985", "post office", box::kRed);
  std::uint16_t n = 0;
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  ASSERT_EQ(n, 1);
  const std::string crd = file("BOX.crd");
  ASSERT_EQ(crd.size(), 2048u);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(crd.data()), crd.size());
  box::CardDataBuffer data{};
  // The test packs the same card itself, to have the expected bytes for the comparison with the
  // file.
  const std::size_t length = box::pack_card(box.work, 1, data);
  EXPECT_EQ(box::get16le(bytes, 0), 0);   // block number
  EXPECT_EQ(box::get16le(bytes, 2), 1);   // record number
  // The stored length counts the record number and the length field too, 2 bytes each, hence the 4
  // added to the packed size.
  EXPECT_EQ(box::get16le(bytes, 4), length + 4);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), bytes.begin() + 6));
  // The R entry of a block carries its free bytes as data instead of a card number. One record
  // uses 2 bytes of block number, 4 of record header and the packed card, which gives 6 + length.
  EXPECT_EQ(box::look_up(box.index, "R00000"), 2048 - (6 + length));
  for (const char* key : {"C\x06", "D19850314", "SLetters", "KOFFICE", "KPOST"}) {
    EXPECT_EQ(box::look_up(box.index, key), 1) << key;
  }
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, ChangeKeepsTheNumberWhenItFitsAndMovesOtherwise) {
  // Two big cards fill most of block 0; the third goes to block 1.
  box::CardImage big = make_card("Big", "", "one");
  for (int line = 1; line < 24; ++line) big.set_line(line, std::string(35, 'a' + line % 26));
  std::uint16_t n = 0;
  box.work = big;
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  box.work = big;
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  ASSERT_EQ(n, 2);

  // A smaller content fits where the card was: same number, new keys.
  box::CardDataBuffer data{};
  std::size_t length = 0;
  ASSERT_EQ(box::read_card(box, 1, data, length), 0);
  // Each change in these tests is preceded by reading the card and unpacking it into box.work; the
  // new lines are passed as a separate image.
  box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
  const box::CardImage small = make_card("Small", "", "two");
  std::uint16_t after = 0;
  // The colour argument overrides the one in the image: small is white, but the card is indexed
  // under green.
  ASSERT_EQ(box::change_card(box, 1, small, box::kGreen, &after), box::kStored);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(box::look_up(box.index, "SSmall"), 1);
  // Both cards had this subject, and equal keys are found lowest card number first. Getting 2
  // proves that the old entry of card 1 is gone.
  EXPECT_EQ(box::look_up(box.index, "SBig"), 2);
  EXPECT_EQ(box::look_up(box.index, "C\x03"), 1);

  // Card 1 grows past what block 0 has free: it moves to block 1.
  box.work = big;  // a big card makes the free space of block 0 too small again
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  // Numbers 1 to 25 belong to block 0, so 3 shows that this card took the room freed by shrinking
  // card 1.
  ASSERT_EQ(n, 3);
  ASSERT_EQ(box::read_card(box, 1, data, length), 0);
  box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
  box::CardImage full = big;
  full.set_line(0, "Full");
  for (int line = 1; line < 24; ++line) full.set_line(line, std::string(50, 'z'));
  ASSERT_EQ(box::change_card(box, 1, full, box::kKeepColour, &after), box::kStored);
  // The first number of block 1 is 1 * 25 + 1 = 26. A card's number is tied to its block, so
  // moving the card has to change it.
  EXPECT_EQ(after, 26);
  ASSERT_EQ(box::read_card(box, 26, data, length), 0);
  box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
  EXPECT_EQ(box.work.colour, box::kGreen);  // kept
  EXPECT_EQ(box::read_card(box, 1, data, length), box::kReadCardNoRecord);
  EXPECT_EQ(box::look_up(box.index, "SFull"), 26);
  // Zero can stand for "not found" because card numbers start at 1.
  EXPECT_EQ(box::look_up(box.index, "SSmall"), 0);
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, ChangeThatCannotMoveKeepsTheCard) {
  box::CardImage big = make_card("Big", "", "one");
  for (int line = 1; line < 24; ++line) big.set_line(line, std::string(40, 'b'));
  std::uint16_t n = 0;
  for (int i = 0; i < 2; ++i) {
    box.work = big;
    ASSERT_EQ(box::add_card(box, &n), box::kStored);
  }
  // Both files are kept as they are before the change, so that the comparison below catches even a
  // partial write.
  const std::string crd = file("BOX.crd");
  const std::string idx = file("BOX.idx");
  // The disk-space probe cannot create its file: no new block can be had.
  scratch.folder().write("BOX.ccc/x", "");  // a folder in the probe's way
  box::CardDataBuffer data{};
  std::size_t length = 0;
  ASSERT_EQ(box::read_card(box, 1, data, length), 0);
  box::unpack_card(box, std::span<const std::uint8_t>(data.data(), length));
  box::CardImage full = make_card("Full", "", "two");
  for (int line = 1; line < 24; ++line) full.set_line(line, std::string(50, 'z'));
  EXPECT_EQ(box::change_card(box, 1, full, box::kKeepColour), box::kStorageFailure);
  EXPECT_TRUE(box::abort_flag);
  EXPECT_EQ(file("BOX.crd"), crd);
  EXPECT_EQ(file("BOX.idx"), idx);
  // The flag must be cleared before the look-up, which returns 0 at once while it is set.
  box::abort_flag = false;
  EXPECT_EQ(box::look_up(box.index, "SBig"), 1);
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, StorageFailurePanel) {
  scratch.folder().write("BOX.ccc/x", "");
  box.work = make_card("Lost", "", "");
  EXPECT_EQ(box::add_card(box), box::kStorageFailure);
  EXPECT_TRUE(box::abort_flag);
  // Compares the screen cell by cell, starting at the given row and column.
  auto text = [](int row, int col, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (platform::cell_character(row, col + static_cast<int>(i)) != static_cast<std::uint8_t>(s[i])) return false;
    }
    return true;
  };
  EXPECT_TRUE(text(11, 27, "disk capacity exceeded"));
  EXPECT_TRUE(text(13, 27, "Record not added or changed"));
  EXPECT_TRUE(text(15, 27, "Press any key to continue"));
  // The low four bits of an attribute are the text colour and the high four the background: 0x0C
  // is colour 12 on 0, and 0x40 has background 4.
  EXPECT_EQ(platform::cell_attribute(11, 27), 0x0C);  // light red on black
  EXPECT_EQ(platform::cell_attribute(10, 25), 0x40);  // the red panel
  EXPECT_EQ(platform::cell_attribute(16, 55), 0x40);
  EXPECT_EQ(file("BOX.crd"), "");
  // Once the flag is set, searches and walks return at once, and no card is
  // written without its keys.
  EXPECT_EQ(box::look_up(box.index, "}}"), 0);
  EXPECT_EQ(box::next_entry(box.index), 0);
  // With the folder gone the probe is no longer blocked, so the add below is refused because of
  // the flag alone. The relative path works because the fixture makes the scratch folder current.
  std::filesystem::remove_all("BOX.ccc");
  const std::string idx = file("BOX.idx");
  EXPECT_EQ(box::add_card(box), box::kStorageFailure);
  EXPECT_NE(box::delete_card(box, 1), 0);
  EXPECT_EQ(file("BOX.crd"), "");
  EXPECT_EQ(file("BOX.idx"), idx);
  box::abort_flag = false;
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, CardNumbersStopAt65535) {
  // A card file of 2622 empty blocks: block 2622 would start at 65551. The
  // free-space entries claim no room, so the choice must append.
  box::close_box(box);
  {
    platform::File crd;
    ASSERT_EQ(crd.create("BOX.crd"), 0);
    box::CardBlockBuffer block{};
    // Only the block number is filled in; the zeros after it mean that the block holds no records.
    for (int b = 0; b < 2622; ++b) {
      box::put16le(block, 0, static_cast<std::uint16_t>(b));
      ASSERT_EQ(crd.write(block.data(), block.size()), 2048);
    }
  }
  ASSERT_EQ(box::open_box(box, "BOX"), 0);
  box.work = make_card("Too far", "", "");
  EXPECT_EQ(box::add_card(box), box::kStorageFailure);
  // The add fails before a block is appended: 2622 * 25 + 1 = 65551 does not fit a 16-bit card
  // number.
  EXPECT_EQ(file("BOX.crd").size(), 2622u * 2048);
  box::abort_flag = false;

  // Block 2621 holds 65526-65550: only 65526-65535 can be given out.
  box::Box& b = box;
  // An empty block has 2048 - 2 = 2046 bytes free. Once its entry says so, the next adds choose
  // block 2621.
  ASSERT_EQ(box::rewrite_free_space(b, 2621, 2046), 0);
  std::vector<std::uint16_t> got;
  // Eleven tries for ten numbers: the last must fail for want of a number, since ten such small
  // cards leave plenty of room in the block.
  for (int i = 0; i < 11; ++i) {
    box.work = make_card("Last " + std::to_string(i), "", "");
    std::uint16_t n = 0;
    if (box::add_card(box, &n) != box::kStored) break;
    got.push_back(n);
  }
  box::abort_flag = false;
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.front(), 65526);
  EXPECT_EQ(got.back(), 65535);
}

TEST_F(EngineTest, DeleteRemovesRecordAndKeys) {
  std::uint16_t n = 0;
  // The cards share date, keywords and colour, so deleting card 2 must pick its own entries out of
  // equal keys by their card number.
  for (const char* subject : {"One", "Two", "Three"}) {
    box.work = make_card(subject, "1/2/1990", "shared word", box::kPink);
    ASSERT_EQ(box::add_card(box, &n), box::kStored);
  }
  ASSERT_EQ(box::delete_card(box, 2), 0);
  EXPECT_EQ(box::delete_card(box, 2), box::kReadCardNoRecord);
  EXPECT_EQ(box::look_up(box.index, "STwo"), 0);
  EXPECT_EQ(box::look_up(box.index, "SThree"), 3);
  // The delete leaves no block held in the buffer, so a later read cannot be answered from an
  // outdated copy.
  EXPECT_EQ(box.buffer_state, box::kNoBlock);
  EXPECT_EQ(box::check_box("BOX"), std::vector<std::string>{});
}

TEST_F(EngineTest, ReadOfTheHeldBlockTouchesNoFile) {
  std::uint16_t n = 0;
  box.work = make_card("One", "", "");
  ASSERT_EQ(box::add_card(box, &n), box::kStored);
  box::CardDataBuffer data{};
  std::size_t length = 0;
  const long reads = box.counts.block_reads;
  ASSERT_EQ(box::read_card(box, 1, data, length), 0);
  ASSERT_EQ(box::read_card(box, 1, data, length), 0);
  // Two reads cost one block read: the first fetches the block and the second is served from the
  // buffer.
  EXPECT_EQ(box.counts.block_reads, reads + 1);
}

TEST(OpenBox, FailuresAreShownAndLeaveTheFilesClosed) {
  box_test::InScratch scratch;
  box::Box b;
  // This test does not use the EngineTest fixture, so it has to switch off the wait for a key
  // itself.
  box::failure_panels_wait = false;
  struct Case {
    std::string path;
    std::string message;
  };
  ASSERT_EQ(box::create_box("HALF"), 0);
  // Without its template file the box cannot be opened although its other files exist, so the
  // checks below also cover a partly completed open.
  std::filesystem::remove("HALF.tem");
  for (const Case& c : std::vector<Case>{{"", "Invalid name!"}, {".CRD", "Invalid name!"}, {"NONE", "Unable to open box"},
                                         {"HALF", "Unable to open box"}}) {
    // Clearing the screen keeps the message of the previous case from satisfying this one.
    platform::clear_rectangle(1, 1, 25, 80, 7);
    EXPECT_NE(box::open_box(b, c.path), 0) << c.path;
    std::string row;
    for (int col = 5; col < 5 + static_cast<int>(c.message.size()); ++col) row += static_cast<char>(platform::cell_character(13, col));
    EXPECT_EQ(row, c.message);
    EXPECT_FALSE(b.cards.is_open());
    EXPECT_FALSE(b.index.file.is_open());
  }
  // A box whose template check fails is closed again with the check's key.
  ASSERT_EQ(box::create_box("GOOD"), 0);
  // The check's non-zero result is passed on as the result of open_box; zero accepts the box. The
  // name may also carry an extension.
  EXPECT_EQ(box::open_box(b, "GOOD.IDX", [](box::Box&) { return 27; }), 27);
  EXPECT_FALSE(b.cards.is_open());
  // The template list is already loaded when the check runs, and a new box has one entry in it.
  EXPECT_EQ(box::open_box(b, "GOOD", [](box::Box& opened) { return opened.template_list.size() == 1 ? 0 : 5; }), 0);
  EXPECT_TRUE(b.cards.is_open());
  box::close_box(b);

  // Templates are read to the end of the file, past block 16.
  std::string tem = scratch.folder().read("GOOD.tem");
  // 19 blocks of 512 bytes are numbered 0 to 18, so block 18 is the last one, at offset 9216.
  tem.resize(19 * 512, ' ');
  for (int n : {3, 18}) {
    box::Template t{static_cast<std::uint16_t>(n), std::string(1, 'T').append(std::to_string(n)), {{0, 0, 11, 0, 20, "AREA"}}};
    box::TemplateBlock block;
    box::encode_template_block(t, block);
    std::copy(block.begin(), block.end(), tem.begin() + n * 512);
  }
  scratch.folder().write("GOOD.tem", tem);
  ASSERT_EQ(box::open_box(b, "GOOD"), 0);
  // The fixed first entry plus T3 and T18: blank blocks add nothing, and opening with the same Box
  // again does not keep entries from the earlier open.
  ASSERT_EQ(b.template_list.size(), 3u);
  EXPECT_EQ(b.template_list[0].name, "(No template selected)");
  EXPECT_EQ(b.template_list[2].name, "T18");
  EXPECT_EQ(b.template_list[2].areas.at(0).name, "AREA");
}

}  // namespace
