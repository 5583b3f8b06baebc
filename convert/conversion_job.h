// The steps transfer file to text and text to transfer file share: the name
// prompts, the target checks, creating the target and the three ways a
// conversion ends (finished, cancelled, failed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screens.h"
#include "convert/output.h"
#include "platform/files.h"

namespace convert {

// One name or drive prompt of the conversions: its text in 7 at column 11 on
// `row` ("and press RETURN:" below it), the field on `row`, and once taken the
// prompt's rows cleared over columns 11 to clear_to and the summary label
// (column 11, in 3) and value (column 40, in 14) on `row`.
constexpr console::Question prompt(int row, std::string_view text, int field_col, int width, std::string_view summary,
                                   int clear_to) {
  return {.text = {row, 11, 7, 0, text},
          .field_row = row,
          .field_col = field_col,
          .field_width = width,
          .cleared_top = row,
          .cleared_bottom = row + 1,
          .cleared_left = 11,
          .cleared_right = clear_to,
          .label = {row, 11, 3, 0, summary},
          .value_col = 40,
          .value_fg = 14};
}

// Shows the prompt and takes the field: false when ESC or Alt-F10 ended it.
bool ask(const console::Question& prompt, std::string& value);

// A drive prompt: the letter typed, upper-cased, then its summary. False
// when ESC or Alt-F10 ended the field.
bool ask_drive(const console::Question& prompt, std::string& letter);

// The conversion screen: the title bar, the double frame and the ESC line.
void draw_conversion_screen(std::string_view title);

// How a conversion's loop ended.
inline constexpr int kConverted = 0;
inline constexpr int kCancelled = 1;   // ESC or Alt-F10
inline constexpr int kWriteFailed = 2;
inline constexpr int kReadFailed = 3;

struct ConversionJob {
  platform::File source;
  std::string target_path;
  Output target;
  std::uint64_t count = 0;
};

// Opens the source (after the path check): false, after "Invalid filename
// or drive" or "File not found" on row 22, when it cannot be opened.
bool open_source(ConversionJob& job, std::string path);

// The target checks once the target path is known: a path that names
// nothing or a drive that does not answer, the fullness note, the target
// being the source itself (compared as files, however the names are spelt)
// and the replace question. False when the conversion ends here (the source
// is then closed).
bool accept_target(ConversionJob& job);

// Shows the converting lines and creates the target: false (after the error
// notice, with the source closed) when it cannot be created.
bool create_target(ConversionJob& job, std::string_view converting);

// ESC or Alt-F10 during the conversion: the cancel notice, both files closed,
// the partial target gone (an old target the user agreed to replace stays).
void cancel_conversion(ConversionJob& job);
// A failed write or read: "Disk or file error", both files closed, the
// partial target gone (an old target stays).
void fail_conversion(ConversionJob& job);
// Closes both files; when the last writes or the close fail this is
// fail_conversion, else the final count and a wait.
void finish_conversion(ConversionJob& job);
// The end that the loop's result calls for.
void end_conversion(ConversionJob& job, int result);

}  // namespace convert
