// The fixture builders: what they write reads back, through the template
// and summary readers, as what they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "box/byte_order.h"
#include "box/template_file.h"
#include "penscript/summary.h"
#include "tests/platform/platform_fixture.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

namespace {

using tools::Bytes;

// Tests that write and reopen files use this fixture; those that only build bytes in memory are
// plain tests.
class BuildersTest : public platform_test::PlatformTest {};

// Goes from description to templates to file bytes to a file, and back through the engine's
// loader, so builder and loader must agree on the layout.
TEST_F(BuildersTest, TemplateDescriptionRoundTripsThroughTheLoader) {
  // The added text covers an explicit number, extra spaces around names, a space inside a name, a
  // blank line, a comment and a template with no areas.
  const std::string description = std::string(tools::document_cataloging_description()) +
                                  "template @9 ADDRESS LIST\n"
                                  "area  NAME  = 0 0 35 7 1\n"
                                  "area STREET LINE = 12 3 40 255 128\n"
                                  "\n"
                                  "# no areas at all\n"
                                  "template EMPTY\n";
  std::vector<box::Template> templates;
  std::string error;
  ASSERT_EQ(tools::parse_template_description(description, templates, error), tools::kBuilt) << error;
  Bytes bytes;
  ASSERT_EQ(tools::template_file_bytes(templates, bytes), tools::kBuilt);
  // The size does not follow the number of templates: three are given and all 17 blocks are
  // written.
  EXPECT_EQ(bytes.size(), 17u * 512);
  ASSERT_EQ(tools::write_bytes("BOX.TEM", bytes), tools::kBuilt);

  platform::File file;
  ASSERT_EQ(file.open("BOX.TEM", platform::OpenMode::read), platform::kFileOk);
  box::TemplateBlock buffer{};
  const box::TemplateList list = box::load_template_list(file, buffer);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], templates[0]);
  // The loader returns templates by number, not in the order described. EMPTY has no number of its
  // own and gets 2, so it comes before ADDRESS LIST with 9.
  EXPECT_EQ(list[1], templates[2]);
  EXPECT_EQ(list[2], templates[1]);
  EXPECT_EQ(list[2].number, 9);
  // The description gives 12 3 40 255 128, but the structure holds the last two values first.
  EXPECT_EQ(list[2].areas[1], (box::TemplateArea{255, 128, 12, 3, 40, "STREET LINE"}));
  EXPECT_EQ(list[1], (box::Template{2, "EMPTY", {}}));
}

TEST(TemplateBuilder, AgreesWithTheStoreEncoding) {
  // Two independent encoders of one layout: the builder and store's image.
  std::vector<box::Template> templates = {tools::document_cataloging_template(),
                                          {7, "ONE AREA", {{1, 2, 3, 4, 5, "X"}}},
                                          {16, "", {}},
                                          {1, std::string(25, 'n'), {{0, 0, 0, 0, 0, std::string(244, 'a')}}}};
  // The encoders need a definite number, so the cataloging template gets one here. The other cases
  // cover a 25-character name, an empty name and a very long area name.
  templates[0].number = 3;
  for (const box::Template& t : templates) {
    SCOPED_TRACE(t.name);
    Bytes built;
    ASSERT_EQ(tools::template_block_bytes(t, built), tools::kBuilt);
    box::TemplateBlock image{};
    box::encode_template_block(t, image);
    // The whole block is compared, so bytes that no field uses must agree too.
    EXPECT_EQ(built, Bytes(image.begin(), image.end()));
  }
}

TEST(TemplateBuilder, TheCatalogingTemplateHoldsItsNineAreasClearOfTheFixedLines) {
  const box::Template t = tools::document_cataloging_template();
  EXPECT_EQ(t.name, "DOCUMENT CATALOGING");
  // Each area with the width the cataloging card writes into it.
  const std::vector<std::pair<std::string, int>> widths = {
      {"AUTHOR", 20},        {"ADDRESSEE", 20},  {"OPERATOR", 20},    {"DISK-TITLE", 20}, {"CREATION DATE", 21},
      {"CHANGE DATE", 8},    {"PAGES", 5},       {"KEY LAST", 9},     {"KEY TOTAL", 9}};
  ASSERT_EQ(t.areas.size(), widths.size());
  // A picture of the card, 24 lines of 50 columns, in which each area marks its cells so that a
  // second use of a cell shows up.
  std::vector<std::string> used(24, std::string(50, ' '));
  for (const auto& [area_name, width] : widths) {
    // A plain reference gives the lambda below an ordinary variable to capture; not every compiler
    // lets it capture a structured binding.
    const std::string& name = area_name;
    SCOPED_TRACE(name);
    const auto area = std::find_if(t.areas.begin(), t.areas.end(), [&](const box::TemplateArea& a) { return a.name == name; });
    ASSERT_NE(area, t.areas.end());
    // Not on the title line, the comment lines or the keyword line.
    for (int fixed : {0, 6, 7, 8, 9, 11, 12, 13}) EXPECT_NE(area->line, fixed);
    // The wider of the written text and the declared length counts: 21 characters must start at
    // column 29 or before. A failure ends the test here, before the loop could index past the
    // line.
    ASSERT_LE(area->column + std::max<int>(width, area->length), 50);
    for (int c = area->column; c < area->column + std::max<int>(width, area->length); ++c) {
      EXPECT_EQ(used[area->line][static_cast<std::size_t>(c)], ' ') << "overlap at line " << area->line;
      used[area->line][static_cast<std::size_t>(c)] = 'x';
    }
  }
}

TEST(TemplateBuilder, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* description;
    int line;
  };
  // Each entry has one mistake: an area before any template, a missing "=", too few numbers or
  // four of them, 256 or a negative value, a template number outside 1 to 16, no name, or a
  // misspelt word.
  const Case bad[] = {
      {"area X = 1 2 3\n", 1},
      {"template T\narea X 1 2 3\n", 2},
      {"template T\narea X = 1 2\n", 2},
      {"template T\narea X = 1 2 3 4\n", 2},
      {"template T\narea X = 1 2 3 256 0\n", 2},
      {"template T\narea X = 1 -2 3\n", 2},
      {"template @17 T\n", 1},
      {"template @0 T\n", 1},
      {"template\n", 1},
      {"# fine\n\ntemplat T\n", 3},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.description);
    std::vector<box::Template> templates;
    std::string error;
    EXPECT_EQ(tools::parse_template_description(c.description, templates, error), tools::kBadDescription);
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << error;
  }
  Bytes bytes;
  std::vector<box::Template> too_long = {{0, std::string(26, 'x'), {}}};
  EXPECT_EQ(tools::template_file_bytes(too_long, bytes), tools::kDoesNotFit);
  // Three area names of 200 characters make 600 bytes, more than a block of 512 can hold.
  std::vector<box::Template> crowded = {{0, "C", std::vector<box::TemplateArea>(3, {0, 0, 0, 0, 1, std::string(200, 'a')})}};
  EXPECT_EQ(tools::template_file_bytes(crowded, bytes), tools::kDoesNotFit);
  std::vector<box::Template> twice = {{2, "A", {}}, {2, "B", {}}};
  EXPECT_EQ(tools::template_file_bytes(twice, bytes), tools::kBadNumber);
  // Number 0 leaves the choice to the builder, which has numbers for 16 templates and none for a
  // seventeenth.
  std::vector<box::Template> seventeen(17, box::Template{0, "T", {}});
  EXPECT_EQ(tools::template_file_bytes(seventeen, bytes), tools::kBadNumber);
  std::vector<box::Template> beyond = {{0, "A", {}}, {0, "B", {}}};
  EXPECT_EQ(tools::template_file_bytes(beyond, bytes, 2), tools::kBadNumber);
}

TEST_F(BuildersTest, DocumentSummaryRoundTripsThroughTheReader) {
  penscript::Summary fields;
  fields.path = "C:\\WP\\REPORTS\\Q2.DOC";
  fields.author = "M. HARTLEY";
  fields.addressee = "BOARD";
  fields.operator_name = "JK";
  fields.keywords = {"BUDGET", "", "Q2 FIGURES"};
  // The last line is 11 + 55 = 66 characters, exactly the width of a comment line, so a reader
  // that stops one short is caught.
  fields.comment = {"First line of the comment.", "Second.", "", "Last line, " + std::string(55, '=')};
  fields.creation_date = "06/30/86";
  fields.change_date = "07/01/86";
  // 40000 is above 32767 and 65535 is the largest 16-bit value, so reading either count as a
  // signed number would show.
  fields.key_last = 40000;
  fields.key_total = 65535;
  fields.pages = 12;
  // Unused space may be filled with blanks or with zeros, and the reader must give the same fields
  // for both.
  for (std::uint8_t pad : {std::uint8_t{' '}, std::uint8_t{0}}) {
    SCOPED_TRACE(pad);
    const penscript::SummaryBlock built = tools::summary_block(fields, pad);
    ASSERT_EQ(tools::write_bytes("Q2.DOC", Bytes(built.begin(), built.end())), tools::kBuilt);

    penscript::SummaryBlock block{};
    platform::File file;
    ASSERT_EQ(penscript::read_summary("A:", "Q2", block, file), penscript::kSummaryRead);
    const penscript::Summary read = penscript::decode_summary(block);
    // Adds a full width of spaces and then cuts, so "JK" at width 20 becomes JK and 18 spaces, and
    // longer text would be cut.
    const auto padded = [](const std::string& text, std::size_t width) {
      return (text + std::string(width, ' ')).substr(0, width);
    };
    EXPECT_EQ(read.path, padded(fields.path, 20));
    EXPECT_EQ(read.author, padded(fields.author, 20));
    EXPECT_EQ(read.addressee, padded(fields.addressee, 20));
    EXPECT_EQ(read.operator_name, padded(fields.operator_name, 20));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read.keywords[i], padded(fields.keywords[i], 20));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(read.comment[i], padded(fields.comment[i], 66));
    EXPECT_EQ(read.creation_date, fields.creation_date);
    EXPECT_EQ(read.change_date, fields.change_date);
    EXPECT_EQ(read.key_last, fields.key_last);
    EXPECT_EQ(read.key_total, fields.key_total);
    EXPECT_EQ(read.pages, fields.pages);
    EXPECT_TRUE(penscript::is_penscript(block, "Q2"));
  }
}

// The text of page k as the page table and continuation links give it.
Bytes page_text(const Bytes& document, std::size_t k) {
  // Byte k of block 1 is the number of the block where page k starts. That block opens with a
  // two-byte link, where 1 means the page ends there, and 510 bytes of text follow.
  const std::size_t b = document.at(512 + k);
  const Bytes::const_iterator first = document.begin() + static_cast<std::ptrdiff_t>(b * 512);
  const bool continued = first[0] != 1;
  Bytes text(continued ? 1020 : 510);
  std::copy(first + 2, first + 512, text.begin());
  if (continued) {
    // The link is the number of the second block, low byte first. Its text also starts after two
    // bytes, so a page holds at most 1020.
    const std::size_t c = box::get16le(document, b * 512);
    std::copy_n(document.begin() + static_cast<std::ptrdiff_t>(c * 512 + 2), 510, text.begin() + 510);
  }
  return text;
}

TEST(DocumentBuilder, PagesComeBackThroughThePageTableAndLinks) {
  struct Case {
    std::vector<std::size_t> lengths;
  };
  // Lengths 510 and 511 lie on either side of the step to a second block, and 1020 fills both. In
  // the second case every page needs a continuation, which pushes block numbers past 255.
  const Case cases[] = {
      {{1, 510, 511, 1020}},
      {std::vector<std::size_t>(254, 700)},  // continuation block 257 would read as "no link"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengths.size());
    std::vector<Bytes> pages;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      Bytes page(c.lengths[i]);
      // The letters shift by one from page to page, so a page returned in place of its neighbour
      // does not match.
      for (std::size_t j = 0; j < page.size(); ++j) page[j] = static_cast<std::uint8_t>('a' + (i + j) % 26);
      pages.push_back(page);
    }
    Bytes document;
    ASSERT_EQ(tools::document_bytes(tools::sample_summary("BOOK"), pages, document), tools::kBuilt);
    ASSERT_EQ(document.size() % 512, 0u);
    EXPECT_EQ(document[512 + pages.size()], 0);  // the table's end
    for (std::size_t k = 0; k < pages.size(); ++k) {
      Bytes text = page_text(document, k);
      // The text comes back in whole blocks and may be longer than the page. This must hold before
      // the page's length is used as an offset into it.
      ASSERT_GE(text.size(), pages[k].size());
      EXPECT_TRUE(std::all_of(text.begin() + static_cast<std::ptrdiff_t>(pages[k].size()), text.end(),
                              [](std::uint8_t b) { return b == 0; }));
      text.resize(pages[k].size());
      ASSERT_EQ(text, pages[k]) << "page " << k;
    }
  }
  Bytes document;
  EXPECT_EQ(tools::document_bytes(tools::sample_summary("BOOK"), {Bytes(1021)}, document), tools::kDoesNotFit);
  // A table entry is one byte and blocks 0 and 1 are taken, which leaves 2 to 255 for the first
  // blocks of pages: 254 fit, 255 do not.
  EXPECT_EQ(tools::document_bytes(tools::sample_summary("BOOK"), std::vector<Bytes>(255, Bytes(1)), document),
            tools::kDoesNotFit);
}

// A name stands between AE C3 and C3 AE, and its value ends with FF. An empty value still writes
// its FF, so the item is not lost.
TEST(MergeBuilder, ItemsAreMarkedNamesAndTerminatedValues) {
  const Bytes text = tools::merge_page_text({{"NAME", "Ada"}, {"CITY", ""}});
  const Bytes expected = {0xAE, 0xC3, 'N', 'A', 'M', 'E', 0xC3, 0xAE, 'A', 'd', 'a', 0xFF,
                          0xAE, 0xC3, 'C', 'I', 'T', 'Y', 0xC3, 0xAE, 0xFF};
  EXPECT_EQ(text, expected);
  Bytes document;
  ASSERT_EQ(tools::merge_file_bytes(tools::sample_summary("ADDRESS"), {{{"NAME", "Ada"}, {"CITY", ""}}, {}}, document),
            tools::kBuilt);
  Bytes first = page_text(document, 0);
  first.resize(expected.size());
  EXPECT_EQ(first, expected);
  // The second record has no items. Entry 2 of the page table is its end, so two records give no
  // more than two pages.
  EXPECT_EQ(document[512 + 2], 0);
}

}  // namespace
