/*
 * Parses a typed date by reducing it to numbers separated by stars, checks it, and writes the sort
 * key and the display form from the same day, month and year. The string_view form copies its text
 * into a terminated buffer and hands over to the in-place form. That one asks month_length whether
 * the day exists, which keeps no table but subtracts two day_number results. No state is kept
 * between calls.
 */
#include "box/date.h"

#include <cstring>

namespace box {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of any length; values above 99999 stay at 100000, which
// no range check accepts.
int read_number(const char* text, std::size_t at) {
  int value = 0;
  while (is_digit(text[at])) {
    // The guard keeps the product below 1000000, so a long run of digits cannot overflow; 123456
    // becomes 100000 and later digits are only skipped.
    if (value < 100000) value = value * 10 + (text[at] - '0');
    if (value > 100000) value = 100000;
    ++at;
  }
  return value;
}

int two_digits(const char* text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

std::size_t skip_stars(const char* text, std::size_t at) {
  while (text[at] == '*') ++at;
  return at;
}

std::size_t skip_digits(const char* text, std::size_t at) {
  while (is_digit(text[at])) ++at;
  return at;
}

// Fills from the right with leading zeros and writes no NUL; digits beyond `width` are dropped.
void put_digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string_view month_abbreviation(int month) {
  if (month < 1 || month > 12) return {};
  return kMonths[static_cast<std::size_t>(month - 1)];
}

int normalise_date(char* text, char* out) {
  const std::size_t length = std::strlen(text);
  if (length == 0) return 1;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  int month = 0;
  int day = 0;
  int year = 0;
  // Month by name: the last one in calendar order wins.
  for (int i = 1; i <= 12; ++i) {
    // Must run before the letters become stars. A match anywhere counts, so "MARCH" gives 3.
    if (std::strstr(text, kMonths[static_cast<std::size_t>(i - 1)].data()) != nullptr) month = i;
  }
  bool separated = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!is_digit(text[i])) {
      text[i] = '*';
      separated = true;
    }
  }
  if (!separated) {
    // MMDDYY or MMDDYYYY.
    if (length != 6 && length != 8) return 1;
    month = two_digits(text, 0);
    day = two_digits(text, 2);
    year = length == 6 ? two_digits(text, 4) : two_digits(text, 4) * 100 + two_digits(text, 6);
  } else {
    std::size_t at = skip_stars(text, 0);
    if (text[at] == '\0') return 1;
    // With a month name the first number is the day.
    if (month == 0) {
      month = read_number(text, at);
    } else {
      day = read_number(text, at);
    }
    at = skip_stars(text, skip_digits(text, at));
    if (text[at] == '\0') return 1;
    // Without a month name the second number is the day: "3/14/85" gives month 3, day 14. With
    // one, "14 MAR 85" already has its day, so this is the year.
    if (day == 0) {
      day = read_number(text, at);
    } else {
      year = read_number(text, at);
    }
    at = skip_stars(text, skip_digits(text, at));
    if (text[at] == '\0') {
      // Two numbers are enough only with a month name; "3/14" fails here.
      if (year == 0) return 1;
    } else {
      year = read_number(text, at);
    }
  }
  if (year >= 1 && year <= 99) year += 1900;
  // The range check comes first because month_length and the kMonths lookup below rely on a month
  // of 1-12.
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) return 1;
  if (day > month_length(month, year)) return 1;

  put_digits(out, year, 4);
  put_digits(out + 4, month, 2);
  put_digits(out + 6, day, 2);
  put_digits(out + 8, day, 2);
  if (out[8] == '0') out[8] = ' ';
  out[10] = ' ';
  std::memcpy(out + 11, kMonths[static_cast<std::size_t>(month - 1)].data(), 3);
  out[14] = ' ';
  put_digits(out + 15, year, 4);
  out[19] = '\0';
  return 0;
}

int normalise_date(std::string_view text, NormalisedDate& out) {
  // Zero-filled, and the size check keeps one byte spare, so the copy is always terminated.
  std::array<char, 256> copy{};
  if (text.size() >= copy.size()) return 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A NUL ends the text, as it would for the terminated form.
    if (text[i] == '\0') break;
    copy[i] = text[i];
  }
  return normalise_date(copy.data(), out.data());
}

DayNumber day_number(int month, int year, int day) {
  // Every conversion to an integer truncates, as the stored date keys were made.
  const double estimate = 365.2422 * year + 30.44 * (month - 1) + day + 1.0;
  // Far outside the calendar the estimate would not fit an integer.
  if (!(estimate > -2.0e9 && estimate < 2.0e9)) return {};
  const std::int32_t a = static_cast<std::int32_t>(estimate);

  // Zeller's congruence, 1 = Sunday.
  int m = month - 2;
  int y = year;
  // January and February count as months 11 and 12 of the year before, which puts the leap day at
  // the year's end.
  if (month < 3) {
    m = month + 10;
    y = year - 1;
  }
  const int c = y / 100;
  y -= 100 * c;
  const int sum = static_cast<int>(2.61 * m - 0.2) + day + y + y / 4 + c / 4 - 2 * c + 77;
  const int weekday = (sum % 7 + 7) % 7 + 1;

  // Snap the estimate to the weekday.
  const std::int32_t r = (a % 7 + 7) % 7;
  // a - r is a multiple of 7, so the result falls on the weekday, from 5 days before the estimate
  // to 1 after. For 14 March 1985, a = 725081, r = 0 and weekday = 5 give 2446146, then 2446139
  // after the step back.
  std::int32_t number = a - r + weekday + 1721060;
  if (r < weekday - 1) number -= 7;
  return {weekday, number};
}

int month_length(int month, int year) {
  const int next_month = month == 12 ? 1 : month + 1;
  const int next_year = month == 12 ? year + 1 : year;
  return day_number(next_month, next_year, 1).number - day_number(month, year, 1).number;
}

}  // namespace box
