// Template file: the block access routine, loading the template list and
// storing templates, on files made by the fixture builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box/byte_order.h"
#include "box/card_data.h"
#include "box/template_file.h"
#include "tests/platform/platform_fixture.h"
#include "tools/template_builder.h"

namespace {

using tools::Bytes;

class TemplateFileTest : public platform_test::PlatformTest {
 protected:
  void TearDown() override {
    box::TemplateBlock buffer{};
    box::template_block("", box::kTemplateClose, buffer, 0);
    PlatformTest::TearDown();
  }

  // Writes a template file of `blocks` blocks holding the templates.
  void make_file(std::vector<box::Template> templates, int blocks = 17) {
    ASSERT_EQ(tools::template_file_bytes(templates, bytes_, blocks), tools::kBuilt);
    write("BOX.TEM", std::string(bytes_.begin(), bytes_.end()));
  }
  Bytes file_bytes() const {
    const std::string text = read("BOX.TEM");
    return Bytes(text.begin(), text.end());
  }
  Bytes file_block(int n) const {
    const Bytes all = file_bytes();
    return Bytes(all.begin() + n * 512, all.begin() + (n + 1) * 512);
  }
  box::TemplateList load() {
    box::TemplateBlock buffer{};
    EXPECT_EQ(box::template_block("BOX.TEM", box::kTemplateOpen, buffer, 0), box::kTemplateOk);
    return box::load_template_list(buffer);
  }
  // Opens the file, stores the template and closes the file again.
  int store(box::Template& t) {
    box::TemplateBlock buffer{};
    EXPECT_EQ(box::template_block("BOX.TEM", box::kTemplateOpen, buffer, 0), box::kTemplateOk);
    const int result = box::store_template(t);
    EXPECT_EQ(box::template_block("", box::kTemplateClose, buffer, 0), box::kTemplateOk);
    return result;
  }

  Bytes bytes_;
};

// The block a store must produce, written out byte by byte.
Bytes expected_block(std::uint16_t number, std::string_view name, const std::vector<Bytes>& records, bool list_end) {
  Bytes block(512, ' ');
  box::put16le(block, 0, number);
  std::copy(name.begin(), name.end(), block.begin() + 2);
  block[2 + name.size()] = 0;
  std::size_t at = 42;
  for (const Bytes& r : records) {
    std::copy(r.begin(), r.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    at += r.size();
  }
  if (list_end) block[at] = 'N';
  return block;
}

Bytes area_record(std::uint8_t a1, std::uint8_t a2, std::uint16_t line, std::uint16_t column, std::uint16_t length,
                  std::string_view name) {
  Bytes r(11 + name.size(), 0);
  r[0] = 'T';
  r[1] = static_cast<std::uint8_t>(r.size());
  r[2] = a1;
  r[3] = a2;
  box::put16le(r, 4, line);
  box::put16le(r, 6, column);
  box::put16le(r, 8, length);
  std::copy(name.begin(), name.end(), r.begin() + 10);
  return r;
}

TEST_F(TemplateFileTest, StoreWritesTheBlockByteForByte) {
  make_file({});
  box::Template letters{2, "LETTERS", {{7, 1, 0, 0, 35, "SUBJECT"}, {0x80, 0xFF, 11, 3, 47, "KEYS"}}};
  EXPECT_EQ(store(letters), box::kTemplateStored);
  EXPECT_EQ(file_block(2), expected_block(2, "LETTERS",
                                          {area_record(7, 1, 0, 0, 35, "SUBJECT"), area_record(0x80, 0xFF, 11, 3, 47, "KEYS")},
                                          true));
  // A template without areas: a blank at 42 ends its list.
  box::Template bare{5, "BARE", {}};
  EXPECT_EQ(store(bare), box::kTemplateStored);
  EXPECT_EQ(file_block(5), expected_block(5, "BARE", {}, false));
  // Only the one block was written.
  Bytes rest = file_bytes();
  for (int n : {2, 5}) {
    const Bytes free = tools::free_template_block();
    std::copy(free.begin(), free.end(), rest.begin() + n * 512);
  }
  EXPECT_EQ(rest, bytes_);
}

TEST_F(TemplateFileTest, AreasThatDoNotFitAreLeftOutAndLaterOnesStored) {
  // The first area (255-byte record) leaves the list at 297. A second area
  // whose record ends at 510 is stored with its list end at 510; one that
  // ends at 511 or beyond is left out ("N" at 297) and a later short one
  // takes its place. One that would end at 512 is built up to byte 511
  // before it is left out: byte 511 stays a blank all the same.
  const std::string first(244, 'A');
  struct Case {
    std::size_t second_name;
    bool second_stored;
  };
  for (const Case c : {Case{202, true}, Case{203, false}, Case{204, false}, Case{244, false}}) {
    SCOPED_TRACE(c.second_name);
    make_file({});
    const std::string second(c.second_name, 'B');
    box::Template t{1, "FULL", {{1, 2, 3, 0, 10, first}, {4, 5, 6, 0, 10, second}, {0, 0, 7, 0, 9, "SHORT"}}};
    EXPECT_EQ(store(t), box::kTemplateStored);
    const Bytes block = file_block(1);
    EXPECT_EQ(block[511], ' ');
    const box::TemplateList list = load();
    ASSERT_EQ(list.size(), 1u);
    std::vector<std::string> names;
    for (const box::TemplateArea& a : list[0].areas) names.push_back(a.name);
    if (c.second_stored) {
      EXPECT_EQ(block[510], 'N');
      EXPECT_EQ(names, (std::vector<std::string>{first, second}));
    } else {
      EXPECT_EQ(std::string(block.begin() + 297, block.begin() + 297 + 11 + 5),
                std::string(reinterpret_cast<const char*>(area_record(0, 0, 7, 0, 9, "SHORT").data()), 16));
      EXPECT_EQ(block[297 + 16], 'N');
      EXPECT_EQ(names, (std::vector<std::string>{first, "SHORT"}));
    }
  }
}

TEST_F(TemplateFileTest, NumberZeroTakesTheFirstFreeBlockAndSkipsForeignStates) {
  make_file({{1, "ONE", {}}});
  // Block 2 holds the state word 5: neither free nor a template.
  bytes_[2 * 512] = 5;
  write("BOX.TEM", std::string(bytes_.begin(), bytes_.end()));
  box::Template t{0, "NEW", {{0, 0, 4, 0, 20, "NAME"}}};
  EXPECT_EQ(store(t), box::kTemplateStored);
  EXPECT_EQ(t.number, 3);
  EXPECT_EQ(file_block(3), expected_block(3, "NEW", {area_record(0, 0, 4, 0, 20, "NAME")}, true));
  EXPECT_EQ(file_block(2), Bytes(bytes_.begin() + 1024, bytes_.begin() + 1536));

  const box::TemplateList list = load();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 1);
  EXPECT_EQ(list[1], t);
}

TEST_F(TemplateFileTest, NothingIsWrittenWhenFullOrForANumberAbove16) {
  std::vector<box::Template> all;
  for (int n = 1; n <= 16; ++n) all.push_back({0, std::string(1, 'T').append(std::to_string(n)), {}});
  make_file(all);
  struct Case {
    std::uint16_t number;
    std::uint16_t number_after;
  };
  for (const Case c : {Case{0, 0}, Case{17, 17}, Case{65535, 65535}}) {
    box::Template t{c.number, "EXTRA", {{0, 0, 1, 1, 1, "X"}}};
    EXPECT_EQ(store(t), box::kTemplateNoBlock);
    EXPECT_EQ(t.number, c.number_after);
    EXPECT_EQ(file_bytes(), bytes_);
  }
  // Above 16 writes nothing even when blocks are free.
  make_file({});
  box::Template t{17, "EXTRA", {}};
  EXPECT_EQ(store(t), box::kTemplateNoBlock);
  EXPECT_EQ(file_bytes(), bytes_);
}

TEST_F(TemplateFileTest, LoadReadsBlocks1To16InOrderAndStopsAtAShortFile) {
  const box::Template cataloging = tools::document_cataloging_template();
  std::vector<box::Template> templates = {{4, "FOURTH", {{9, 8, 2, 3, 4, "AREA"}}}, {0, "FIRST", {}}, cataloging};
  make_file(templates, 17);
  // Blocks 17 and 18 hold templates by their state words; the loader stops
  // after block 16.
  for (std::uint16_t n : {17, 18}) {
    Bytes extra;
    ASSERT_EQ(tools::template_block_bytes({n, "BEYOND", {}}, extra), tools::kBuilt);
    bytes_.insert(bytes_.end(), extra.begin(), extra.end());
  }
  write("BOX.TEM", std::string(bytes_.begin(), bytes_.end()));
  box::TemplateList list = load();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (box::Template{1, "FIRST", {}}));
  EXPECT_EQ(list[1], (box::Template{2, cataloging.name, cataloging.areas}));
  EXPECT_EQ(list[2], templates[0]);
  EXPECT_EQ(box::next_template(list, 2), 0u);

  // A file that ends inside block 3: blocks 1 and 2 load, block 3 does not.
  for (std::size_t length : {512u * 3 + 511, 512u * 3, 512u, 0u}) {
    SCOPED_TRACE(length);
    make_file({{0, "A", {}}, {0, "B", {}}, {0, "C", {}}});
    write("BOX.TEM", std::string(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length)));
    platform::File file;
    ASSERT_EQ(file.open("BOX.TEM", platform::OpenMode::read), platform::kFileOk);
    box::TemplateBlock buffer{};
    list = box::load_template_list(file, buffer);
    EXPECT_EQ(list.size(), length >= 512u * 3 ? 2u : 0u);
  }
}

TEST_F(TemplateFileTest, AllFreeBlocksLoadAsAnEmptyList) {
  make_file({});
  EXPECT_TRUE(load().empty());
}

TEST_F(TemplateFileTest, OverLongNamesAreNeverCopiedPastTheirLimits) {
  make_file({{0, "X", {}}});
  // A name field with no NUL in its 40 bytes.
  for (std::size_t i = 2; i < 42; ++i) bytes_[512 + i] = 'N';
  // One area record whose name runs, without a NUL, to the end of the
  // block, and whose length byte (255) would carry it past the end.
  const std::size_t at = 512 + 300;
  bytes_[at] = 'T';
  bytes_[at + 1] = 212;  // ends exactly at 512
  for (std::size_t i = at + 10; i < 1024; ++i) bytes_[i] = 'Z';
  bytes_[512 + 42] = 'T';
  bytes_[512 + 43] = 255;  // 42 + 255 = 297: a record of "N" bytes, no NUL
  for (std::size_t i = 512 + 52; i < 512 + 297; ++i) bytes_[i] = 'Q';
  bytes_[512 + 297] = 'T';
  bytes_[512 + 298] = 3;  // a record shorter than its fixed fields
  write("BOX.TEM", std::string(bytes_.begin(), bytes_.end()));
  box::TemplateList list = load();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, std::string(25, 'N'));
  ASSERT_EQ(list[0].areas.size(), 3u);
  EXPECT_EQ(list[0].areas[0].name, std::string(245, 'Q'));
  EXPECT_EQ(list[0].areas[1].name, "");
  EXPECT_EQ(list[0].areas[2].name, std::string(202, 'Z'));

  // A record that would reach past the block ends the parse.
  bytes_[at + 1] = 213;
  write("BOX.TEM", std::string(bytes_.begin(), bytes_.end()));
  list = load();
  EXPECT_EQ(list[0].areas.size(), 2u);

  // Storing cuts a long template name at 25 characters.
  make_file({});
  box::Template t{1, std::string(30, 'L'), {}};
  EXPECT_EQ(store(t), box::kTemplateStored);
  EXPECT_EQ(file_block(1), expected_block(1, std::string(25, 'L'), {}, false));
}

TEST_F(TemplateFileTest, CreateWritesTheEmptyHeaderBlock) {
  write("BOX.TEM", std::string(3000, 'x'));
  box::TemplateBlock buffer{};
  buffer.fill(0x77);
  ASSERT_EQ(box::template_block("BOX.TEM", box::kTemplateCreate, buffer, 0), box::kTemplateOk);
  ASSERT_EQ(box::template_block("", box::kTemplateClose, buffer, 0), box::kTemplateOk);
  Bytes expected(512, 0);
  std::fill(expected.begin() + 4, expected.begin() + 54, ' ');
  EXPECT_EQ(file_bytes(), expected);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), expected);

  box::CardImage card;
  std::uint16_t number_copy = 99;
  ASSERT_EQ(box::unpack_card_data(buffer, card, &number_copy), box::kUnpackOk);
  box::CardImage blank;
  blank.colour = 0;
  EXPECT_EQ(card, blank);
  EXPECT_EQ(number_copy, 0);
}

TEST_F(TemplateFileTest, BlockAccessMovesBlocksAndReportsEachFailure) {
  make_file({{0, "ONE", {}}}, 3);
  box::TemplateBlock buffer{};
  ASSERT_EQ(box::template_block("box.tem", box::kTemplateOpen, buffer, 0), box::kTemplateOk);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), Bytes(bytes_.begin(), bytes_.begin() + 512));
  buffer.fill('h');
  EXPECT_EQ(box::template_block("", box::kTemplateWriteHeader, buffer, 0), box::kTemplateOk);
  buffer.fill('w');
  EXPECT_EQ(box::template_block("", box::kTemplateWriteBlock, buffer, 2), box::kTemplateOk);
  buffer.fill(0);
  EXPECT_EQ(box::template_block("", box::kTemplateReadBlock, buffer, 2), box::kTemplateOk);
  EXPECT_EQ(buffer[0], 'w');
  EXPECT_EQ(box::template_block("", box::kTemplateReadBlock, buffer, 3), box::kTemplateBlockRead);
  EXPECT_EQ(box::template_block("", 0, buffer, 1), box::kTemplateBlockPosition);
  EXPECT_EQ(box::template_block("", 99, buffer, 1), box::kTemplateBlockPosition);
  EXPECT_EQ(box::template_block("", box::kTemplateClose, buffer, 0), box::kTemplateOk);
  EXPECT_EQ(read("BOX.TEM").substr(0, 3), "hhh");
  EXPECT_EQ(read("BOX.TEM").substr(1024, 3), "www");

  // Each failing step gives its own code and leaves no file open.
  struct Case {
    const char* faults;
    int operation;
    int expected;
  };
  const Case cases[] = {
      {"", box::kTemplateOpen, box::kTemplateCannotOpen},  // (the name below does not exist)
      {"seek:BOX.TEM:1=EIO", box::kTemplateOpen, box::kTemplateCannotPosition},
      {"read:BOX.TEM:1=short:100", box::kTemplateOpen, box::kTemplateReadFailed},
      {"read:BOX.TEM:1=short:100", box::kTemplateOpenRead, box::kTemplateReadFailed},
      {"create:BOX.TEM:1=EIO", box::kTemplateCreate, box::kTemplateCannotCreate},
      {"seek:BOX.TEM:1=EIO", box::kTemplateCreate, box::kTemplateCannotPosition},
      {"write:BOX.TEM:1=ENOSPC", box::kTemplateCreate, box::kTemplateWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    make_file({}, 2);
    set("KARTOS_FAULTS", c.faults);
    const char* name = c.faults[0] == '\0' ? "MISSING.TEM" : "BOX.TEM";
    EXPECT_EQ(box::template_block(name, c.operation, buffer, 0), c.expected);
    EXPECT_FALSE(box::template_file().is_open());
  }
  // Failures of the operations on an open file.
  const Case open_cases[] = {
      {"seek:BOX.TEM:2=EIO", box::kTemplateWriteHeader, box::kTemplateCannotPosition},
      {"write:BOX.TEM:1=short:10", box::kTemplateWriteHeader, box::kTemplateWriteFailed},
      {"seek:BOX.TEM:2=EIO", box::kTemplateReadBlock, box::kTemplateBlockPosition},
      {"read:BOX.TEM:2=EIO", box::kTemplateReadBlock, box::kTemplateBlockRead},
      {"seek:BOX.TEM:2=EIO", box::kTemplateWriteBlock, box::kTemplateBlockWritePosition},
      {"write:BOX.TEM:1=ENOSPC", box::kTemplateWriteBlock, box::kTemplateBlockWrite},
      {"close:BOX.TEM:1=EIO", box::kTemplateClose, box::kTemplateCloseFailed},
  };
  for (const Case& c : open_cases) {
    SCOPED_TRACE(c.faults);
    make_file({}, 2);
    set("KARTOS_FAULTS", c.faults);
    ASSERT_EQ(box::template_block("BOX.TEM", box::kTemplateOpen, buffer, 0), box::kTemplateOk);
    EXPECT_EQ(box::template_block("", c.operation, buffer, 1), c.expected);
    box::template_block("", box::kTemplateClose, buffer, 0);
  }
}

TEST_F(TemplateFileTest, ReadOnlyOpenServesReadersOfAWriteProtectedFile) {
  make_file({{0, "ONE", {}}}, 2);
  std::filesystem::permissions(path() / "BOX.TEM", std::filesystem::perms::owner_read);
  box::TemplateBlock buffer{};
  ASSERT_EQ(box::template_block("BOX.TEM", box::kTemplateOpenRead, buffer, 0), box::kTemplateOk);
  EXPECT_EQ(box::load_template_list(buffer).size(), 1u);
  // The file really is open for reading only.
  box::Template t{2, "NEW", {}};
  EXPECT_EQ(box::store_template(t), box::kTemplateNotWritten);
}

}  // namespace
