// The delimited text file: one line per card, each ended by CR LF, holding
// quoted, comma-separated fields.
//
//   "GREEN","line 0, all 50 characters ...            ","","line 2",
//   field 1      the colour name ("" for a code outside 1-8)
//   field 2      line 0 with its trailing blanks
//   fields 3...  lines 1 to n without trailing blanks, n the last non-blank
//                line; every field is followed by a comma but one holding
//                line 23
//
// Quotes and commas inside line text are written as they are.
//
// Reading (text to transfer records): every CR is dropped and a SUB ends the
// input. A field ends at a comma outside double quotes, at the LF ending its
// text line or at the end of the input; a double quote switches the quoted
// state and stays in the field. The first field is the card's colour when it
// matches a colour name, else the card's line 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "box/card_data.h"
#include "platform/files.h"
#include "transfer/transfer_writer.h"

namespace convert {

// ---- Writing ---------------------------------------------------------------

// The longest text line: "YELLOW" and 24 full lines, quoted, with commas and CR LF.
inline constexpr std::size_t kMaxTextLine = 2 + 12 + 1 + 24 * (50 + 3) + 2;
using TextLine = std::array<std::uint8_t, kMaxTextLine>;

// The text line of a card (with its CR LF); returns its length.
std::size_t encode_text_line(const box::CardImage& card, TextLine& out);
// The text line of a transfer record (without its LF): the same as of the
// card that unpacking the record gives, also when unpacking fails (the lines
// before the faulty one stand).
std::size_t encode_record_text(std::span<const std::uint8_t> record, TextLine& out);
// The same, written at `out`, which has room for kMaxTextLine bytes.
std::size_t encode_text_line(const box::CardImage& card, std::uint8_t* out);
std::size_t encode_record_text(std::span<const std::uint8_t> record, std::uint8_t* out);

// ---- Reading ---------------------------------------------------------------

// A field holds at most this many bytes; the characters beyond are dropped.
inline constexpr std::size_t kFieldBuffer = 1300;

inline constexpr std::size_t kTextReadBuffer = 256 * 1024;

// The text input, from a file or from memory (tests and fuzzing).
struct TextInput {
  platform::File* file = nullptr;
  std::span<const std::uint8_t> memory;
  std::vector<std::uint8_t> buffer;
  const std::uint8_t* at = nullptr;
  const std::uint8_t* end = nullptr;
  bool ended = false;        // SUB or the end of the input was reached
  bool read_failed = false;  // the file reported an error
};

void start_text(TextInput& in, platform::File& file);
void start_text(TextInput& in, std::span<const std::uint8_t> bytes);

// How a field ended.
enum class FieldEnd : std::uint8_t { comma, line, input };

struct Field {
  std::array<char, kFieldBuffer> text{};
  std::size_t length = 0;
};

// Reads one field (a NUL in the text becomes a blank: no record line can carry it).
FieldEnd read_field(TextInput& in, Field& field);

// One card in the making: its first field has been read.
struct CardStart {
  std::array<char, box::kLineWidth> first{};  // the first field cut to 50
  std::size_t first_length = 0;
  bool line_ended = false;  // the first field ended its text line
};

// Reads the first field of the next card: false when the input ends while
// it is read (those characters make no card).
bool start_card(TextInput& in, Field& scratch, CardStart& card);

// The colour the first field names (its quotes taken as blanks, upper-cased,
// outer blanks dropped), or 0 when it names none.
int first_field_colour(const CardStart& card);

// Reads the rest of the card's text line and builds its transfer record
// with its CR LF: the colour (the first field's or else `default_colour`,
// when the first field becomes line 0), line 0 filled to 50, front lines cut
// at 50, back lines wrapped at their last blank within 51 characters (or cut
// at 50) onto the following lines, text past line 23 dropped. Returns the
// length.
std::size_t finish_card(TextInput& in, Field& scratch, const CardStart& card, int default_colour,
                        transfer::RecordBuffer& out);

// The same for the usual text line, held whole in the input (up to its LF)
// and made only of fields of plain bytes, each quoted or holding no quote,
// and followed by a comma or the line's end: read in one pass over the line,
// which is then passed.
// Returns 0, reading nothing, for any other line (start_card and finish_card
// take it). The line is looked at 32 bytes at a time where the wide byte
// scans run (platform/byte_scan.h), else 16 at a time
// (convert/delimited_line.cc).
// The record goes to `out`: a RecordBuffer or as much room elsewhere.
using RecordRoom = std::span<std::uint8_t, transfer::kMaxEncodedRecord>;
std::size_t plain_card(TextInput& in, int default_colour, RecordRoom out);

}  // namespace convert
