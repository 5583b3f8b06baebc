// Dates as people type them on cards, turned into one normalised date:
//
//   0-3    year, 4 digits           } the date sort key, e.g. 19850314
//   4-5    month, 2 digits          }
//   6-7    day, 2 digits            }
//   8-9    day, a leading zero blank  } the display form, e.g. "14 MAR 1985"
//   10     blank                      } or " 5 MAR 1987"
//   11-13  month abbreviation         }
//   14     blank                      }
//   15-18  year, 4 digits             }
//   19     NUL
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace box {

inline constexpr int kNormalisedDateSize = 20;  // 19 characters and a NUL
inline constexpr int kSortKeyLength = 8;
inline constexpr int kDisplayFormOffset = 8;
inline constexpr int kDisplayFormLength = 11;
inline constexpr int kFirstYear = 1582;
inline constexpr int kLastYear = 3999;

using NormalisedDate = std::array<char, kNormalisedDateSize>;

// "JAN" ... "DEC" for months 1-12 ("" otherwise).
std::string_view month_abbreviation(int month);

// Reads a NUL-terminated date text and writes the normalised date (19
// characters and a NUL) to `out`, which holds at least 20 bytes. Returns 0
// for a valid date (years 1582-3999), 1 otherwise; after a failure `out` is
// not defined. The text is changed in place (upper-cased, every non-digit
// replaced by "*"), so callers pass a working copy.
int normalise_date(char* text, char* out);

// The same for a text that need not be terminated (it is copied first; a
// text of more than 255 characters is not a date).
int normalise_date(std::string_view text, NormalisedDate& out);

// The day of the week (1 = Sunday ... 7 = Saturday) and the day number of a
// date, computed from a floating-point estimate snapped to the weekday. For
// every date of 1582-3296 the day number is the Julian Day Number; later the
// estimate drifts (February of 3297, 3681, 3685 ... 3697 lose 7 days), and the
// dates keys already stored in boxes were made with exactly this arithmetic.
struct DayNumber {
  int weekday = 0;
  std::int32_t number = 0;
};
DayNumber day_number(int month, int year, int day);

// The length of a month as normalise_date sees it: the day number of the 1st
// of the following month minus that of the 1st of this one.
int month_length(int month, int year);

}  // namespace box
