// Builders of template files for tests and tools: template blocks, whole
// files, a compact text description of templates, and the document
// cataloging template.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "box/template_file.h"

namespace tools {

using Bytes = std::vector<std::uint8_t>;

// Builder results.
inline constexpr int kBuilt = 0;
inline constexpr int kDoesNotFit = 1;     // a name or the areas do not fit their block
inline constexpr int kBadNumber = 2;      // a template number above 16, or two in one block
inline constexpr int kBadDescription = 3;
inline constexpr int kWriteFailed = 4;

// A free template block as the template copy writes it: two zero bytes and
// 510 blanks.
Bytes free_template_block();

// The block of a template (state word = its number): blanks, the name and its
// NUL, every area record, "N". kDoesNotFit when the name has more than 25
// characters or the records and list end do not fit before byte 511.
int template_block_bytes(const box::Template& t, Bytes& out);

// A template file: the header block (the empty one of create when `header`
// is empty; otherwise its first 512 bytes, blank-padded), then `blocks` - 1
// template blocks, free unless a template takes them. Templates numbered 1-16
// take their own block, those numbered 0 the next free block in order (their
// number is set). `blocks` may be fewer or more than 17; templates beyond the
// file's blocks are kBadNumber.
int template_file_bytes(std::vector<box::Template>& templates, Bytes& out, int blocks = 17,
                        const Bytes& header = {});

// Reads templates from a compact text, one statement a line ("#" starts a
// comment line):
//   template NAME                    a new template (number 0: next free block)
//   template @N NAME                 a new template for block N
//   area NAME = LINE COLUMN LENGTH [ATTRIBUTE1 ATTRIBUTE2]
// Names are taken as written between the keyword and "=" (outer blanks
// trimmed). On failure `error` tells the line.
int parse_template_description(std::string_view text, std::vector<box::Template>& out, std::string& error);

// The template document cataloging looks for, "DOCUMENT CATALOGING", with its
// nine areas: AUTHOR, ADDRESSEE, OPERATOR, DISK-TITLE, CREATION DATE, CHANGE
// DATE, PAGES, KEY LAST, KEY TOTAL.
box::Template document_cataloging_template();
// The same as a description for parse_template_description.
std::string_view document_cataloging_description();

// Writes bytes to a file (created or emptied): kBuilt or kWriteFailed.
int write_bytes(std::string_view name, const Bytes& bytes);

}  // namespace tools
