// Date values: normalise_date over the typed forms people use, and
// day_number against the Julian Day Number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "box/date.h"

namespace {

// "" means not a date.
struct DateCase {
  const char* text;
  const char* normalised;
};

constexpr const char* k5Mar1987 = "19870305 5 MAR 1987";

const DateCase kDates[] = {
    // Month first when no month name is present.
    {"3/5/87", k5Mar1987},
    {"3-5-1987", k5Mar1987},
    {"03.05.1987", k5Mar1987},
    {"030587", k5Mar1987},
    {"03051987", k5Mar1987},
    {"1987", ""},
    {"3051987", ""},
    // With a month name the first number is the day.
    {"5 MAR 87", k5Mar1987},
    {"MAR 5, 1987", k5Mar1987},
    {"March 5 1987", k5Mar1987},
    {"5th March 1987", k5Mar1987},
    {"3/5", ""},
    {"MAR 5", ""},
    {"2/29/1900", ""},
    {"2/29/2000", "2000022929 FEB 2000"},
    {"2/29/1988", "1988022929 FEB 1988"},
    {"12/31/1581", ""},
    {"1/1/4000", ""},
    {"1/1/1582", "15820101 1 JAN 1582"},
    {"12/31/3999", "3999123131 DEC 3999"},
    {"3/5/0", ""},
    {"3/5/00", ""},
    {"3/5/01", "19010305 5 MAR 1901"},
    {"13/1/87", ""},
    {"31/12/87", ""},
    {"1/31/3297", ""},
    {"2/30/3297", "3297023030 FEB 3297"},
    {"", ""},
    {"no digits here", ""},
    // The display form written on cards reads back as the same date.
    {"14 MAR 1985", "1985031414 MAR 1985"},
    // The last month name in calendar order wins; the others are separators.
    {"JAN DEC 5 1987", "19871205 5 DEC 1987"},
    // Numbers of five or more digits never make a date, and do no harm.
    {"3/5/19870", ""},
    {"99999999999999999999/5/1987", ""},
    {"3/5/1987/12", k5Mar1987},
    {"4/31/1987", ""},
};

TEST(NormaliseDate, EveryTypedForm) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    box::NormalisedDate out{};
    const int result = box::normalise_date(text.data(), out.data());
    if (*c.normalised == '\0') {
      EXPECT_EQ(result, 1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_STREQ(out.data(), c.normalised);
    }
    // The bounded form agrees.
    box::NormalisedDate bounded{};
    EXPECT_EQ(box::normalise_date(std::string_view(c.text), bounded), result);
    if (result == 0) {
      EXPECT_STREQ(bounded.data(), c.normalised);
    }
  }
}

TEST(NormaliseDate, ChangesTheTextInPlace) {
  char text[] = "5th March 87";
  box::NormalisedDate out{};
  ASSERT_EQ(box::normalise_date(text, out.data()), 0);
  EXPECT_STREQ(text, "5*********87");
}

// The Julian Day Number of a Gregorian date (the standard integer formula).
std::int32_t julian_day_number(int year, int month, int day) {
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int calendar_month_length(int year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kLengths[month - 1];
}

TEST(DayNumber, EqualsTheJulianDayNumberFrom1582To3296) {
  // Every day of every 7th year, the century years and the years of drift
  // near the end of the range, plus the first and last days.
  std::vector<int> years;
  for (int y = 1582; y <= 3296; y += 7) years.push_back(y);
  for (int y : {1600, 1700, 1900, 2000, 2100, 2400, 3200, 3292, 3295, 3296}) years.push_back(y);
  for (int year : years) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= calendar_month_length(year, month); ++day) {
        const box::DayNumber d = box::day_number(month, year, day);
        ASSERT_EQ(d.number, julian_day_number(year, month, day)) << year << "-" << month << "-" << day;
        // JDN + 1 mod 7 is 0 on a Sunday.
        ASSERT_EQ(d.weekday, (julian_day_number(year, month, day) + 1) % 7 + 1) << year << "-" << month << "-" << day;
      }
      ASSERT_EQ(box::month_length(month, year), calendar_month_length(year, month)) << year << "-" << month;
    }
  }
}

TEST(DayNumber, DriftsSevenDaysInFebruaryOfTheLateYears) {
  for (int year : {3297, 3681, 3685, 3689, 3693, 3697}) {
    SCOPED_TRACE(year);
    for (int day = 1; day <= 28; ++day) {
      EXPECT_EQ(box::day_number(2, year, day).number, julian_day_number(year, 2, day) - 7);
    }
    EXPECT_EQ(box::month_length(1, year), 24);
    EXPECT_EQ(box::month_length(2, year), 35);
  }
}

}  // namespace
