/*
 * Turns a text description into templates, and templates into the bytes of a template file.
 * parse_template_description checks syntax and number ranges only; whether names and areas fit a
 * block, or two templates claim the same one, comes out when template_file_bytes settles the block
 * numbers and has template_block_bytes fill each block. write_bytes then stores a finished image.
 */
#include "tools/template_builder.h"

#include <algorithm>
#include <charconv>

#include "box/byte_order.h"
#include "platform/files.h"

namespace tools {

namespace {

constexpr std::string_view kCatalogingDescription =
    "# The card of a catalogued document: name and change date on line 0, the\n"
    "# comment on lines 6-9, 12 and 13, the keywords on line 11.\n"
    "template DOCUMENT CATALOGING\n"
    "area AUTHOR = 1 11 20\n"
    "area ADDRESSEE = 2 11 20\n"
    "area OPERATOR = 3 11 20\n"
    "area DISK-TITLE = 4 11 20\n"
    "area CREATION DATE = 5 11 21\n"
    "area CHANGE DATE = 10 11 11\n"
    "area PAGES = 1 40 5\n"
    "area KEY LAST = 2 40 9\n"
    "area KEY TOTAL = 3 40 9\n";

// Dropping '\r' lets descriptions with CRLF line ends parse like those with LF. The result is a
// view into the caller's text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The whole token must be decimal digits: "12x", "-5" and "+5" all fail. A number above the limit
// is still stored in value, so callers must go by the result.
bool parse_unsigned(std::string_view token, unsigned limit, unsigned& value) {
  if (token.empty()) return false;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size() && value <= limit;
}

// Only a blank ends a token, so a tab between two digits stays inside it and parse_unsigned then
// rejects it. Trimming first means each token has at least one character, which makes the loop
// end.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> tokens;
  while (!(text = trim(text)).empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    tokens.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return tokens;
}

}  // namespace

Bytes free_template_block() {
  Bytes block(box::kTemplateBlockSize, ' ');
  block[0] = 0;
  block[1] = 0;
  return block;
}

// The block holds the number in bytes 0-1, the name and its NUL from byte 2, and the areas from
// byte 42. An area takes ten fixed bytes, its name and a NUL: AUTHOR needs 17, so the next area
// starts at 59.
int template_block_bytes(const box::Template& t, Bytes& out) {
  if (t.name.size() > box::kTemplateNameMax) return kDoesNotFit;
  out.assign(box::kTemplateBlockSize, ' ');
  box::put16le(out, 0, t.number);
  std::copy(t.name.begin(), t.name.end(), out.begin() + 2);
  out[2 + t.name.size()] = 0;
  std::size_t at = 42;
  for (const box::TemplateArea& area : t.areas) {
    const std::size_t length = 10 + area.name.size() + 1;
    // The length must fit its one-byte field, and the 'N' after the area may stand at byte 510 at
    // the latest.
    if (length > 255 || at + length + 1 > 511) return kDoesNotFit;
    out[at] = 'T';
    out[at + 1] = static_cast<std::uint8_t>(length);
    out[at + 2] = area.attribute1;
    out[at + 3] = area.attribute2;
    box::put16le(out, at + 4, area.line);
    box::put16le(out, at + 6, area.column);
    box::put16le(out, at + 8, area.length);
    std::copy(area.name.begin(), area.name.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 10));
    out[at + 10 + area.name.size()] = 0;
    at += length;
    // The next area overwrites this 'N' with its 'T', so only the one after the last area remains.
    out[at] = 'N';
  }
  return kBuilt;
}

int template_file_bytes(std::vector<box::Template>& templates, Bytes& out, int blocks, const Bytes& header) {
  out.clear();
  if (blocks < 1) return kBadNumber;
  std::vector<Bytes> file(static_cast<std::size_t>(blocks), free_template_block());
  if (header.empty()) {
    box::TemplateBlock empty{};
    box::empty_header_block(empty);
    file[0].assign(empty.begin(), empty.end());
  } else {
    file[0].assign(box::kTemplateBlockSize, ' ');
    std::copy_n(header.begin(), std::min(header.size(), box::kTemplateBlockSize), file[0].begin());
  }
  std::vector<bool> taken(file.size(), false);
  // Requested numbers are reserved before free ones are handed out, whatever the list order: for
  // unnumbered, 1, unnumbered the blocks become 2, 1, 3. The range tests must precede the lookup
  // in taken, which has one entry per block.
  for (box::Template& t : templates) {
    if (t.number == 0) continue;
    if (t.number > box::kLastTemplateBlock || t.number >= blocks || taken[t.number]) return kBadNumber;
    taken[t.number] = true;
  }
  for (box::Template& t : templates) {
    if (t.number == 0) {
      // The search starts at 1 because block 0 is the header. The number found is stored in the
      // caller's template, so building the same list again keeps its places.
      std::size_t n = 1;
      while (n < file.size() && n <= box::kLastTemplateBlock && taken[n]) ++n;
      if (n >= file.size() || n > box::kLastTemplateBlock) return kBadNumber;
      taken[n] = true;
      t.number = static_cast<std::uint16_t>(n);
    }
    if (const int result = template_block_bytes(t, file[t.number]); result != kBuilt) return result;
  }
  // Nothing reaches out before this point, so a failed build leaves it empty.
  for (const Bytes& block : file) out.insert(out.end(), block.begin(), block.end());
  return kBuilt;
}

int parse_template_description(std::string_view text, std::vector<box::Template>& out, std::string& error) {
  out.clear();
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    // Steps over the newline too; the minimum covers a last line that has none.
    text.remove_prefix(std::min(end + 1, text.size()));
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](std::string_view why) {
      error = "line " + std::to_string(line_number) + ": " + std::string(why);
      return kBadDescription;
    };
    if (line.starts_with("template ")) {
      std::string_view rest = trim(line.substr(9));
      box::Template t;
      if (rest.starts_with("@")) {
        const std::size_t blank = std::min(rest.find(' '), rest.size());
        unsigned number = 0;
        if (!parse_unsigned(rest.substr(1, blank - 1), box::kLastTemplateBlock, number) || number == 0) {
          return fail("block number 1-16 expected after @");
        }
        t.number = static_cast<std::uint16_t>(number);
        rest = trim(rest.substr(blank));
      }
      // Reached only after a block number, as in "template @3". A bare "template" has lost its
      // trailing blank to trim and fails as an unknown line instead.
      if (rest.empty()) return fail("template name missing");
      t.name = std::string(rest);
      out.push_back(std::move(t));
    } else if (line.starts_with("area ")) {
      if (out.empty()) return fail("area before any template");
      const std::string_view rest = line.substr(5);
      const std::size_t equals = rest.find('=');
      if (equals == std::string_view::npos) return fail("\"=\" missing");
      const std::vector<std::string_view> numbers = split_blanks(rest.substr(equals + 1));
      if (numbers.size() != 3 && numbers.size() != 5) return fail("LINE COLUMN LENGTH [ATTRIBUTE1 ATTRIBUTE2] expected");
      // With three numbers given, both attributes stay 0.
      std::array<unsigned, 5> values{};
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        // These limits, 16 bits for position and length and 8 for attributes, keep the casts below
        // from losing anything.
        if (!parse_unsigned(numbers[i], i < 3 ? 0xFFFFu : 0xFFu, values[i])) return fail("bad number");
      }
      box::TemplateArea area;
      area.name = std::string(trim(rest.substr(0, equals)));
      area.line = static_cast<std::uint16_t>(values[0]);
      area.column = static_cast<std::uint16_t>(values[1]);
      area.length = static_cast<std::uint16_t>(values[2]);
      area.attribute1 = static_cast<std::uint8_t>(values[3]);
      area.attribute2 = static_cast<std::uint8_t>(values[4]);
      out.back().areas.push_back(std::move(area));
    } else {
      return fail("\"template\" or \"area\" expected");
    }
  }
  return kBuilt;
}

std::string_view document_cataloging_description() { return kCatalogingDescription; }

// The parse result is not looked at, so the constant text must keep parsing, and front() needs its
// template line.
box::Template document_cataloging_template() {
  std::vector<box::Template> templates;
  std::string error;
  parse_template_description(kCatalogingDescription, templates, error);
  return templates.front();
}

int write_bytes(std::string_view name, const Bytes& bytes) {
  platform::File file;
  if (file.create(name) != platform::kFileOk) return kWriteFailed;
  // An empty buffer skips the write, since its data() may be null. A short write counts as a
  // failure, and so does a failed close.
  if (!bytes.empty() && file.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) return kWriteFailed;
  return file.close() == platform::kFileOk ? kBuilt : kWriteFailed;
}

}  // namespace tools
