// normalise_date over any text: a date it accepts is well formed (digits,
// the display form agreeing with the sort key, a day within its month), and
// its display form, typed again, gives the same date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "box/date.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

int number(const char* text, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) {
    check(text[i] >= '0' && text[i] <= '9');
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  const std::string original = text;
  box::NormalisedDate out{};
  const int result = box::normalise_date(text.data(), out.data());
  check(result == 0 || result == 1);
  check(text.size() == original.size());
  if (original.size() < 256) {
    box::NormalisedDate bounded{};
    check(box::normalise_date(std::string_view(original), bounded) == result);
    if (result == 0) check(bounded == out);
  }
  if (result != 0) return 0;

  check(out[19] == '\0' && std::strlen(out.data()) == 19);
  const int year = number(out.data(), 4);
  const int month = number(out.data() + 4, 2);
  const int day = number(out.data() + 6, 2);
  check(year >= box::kFirstYear && year <= box::kLastYear && month >= 1 && month <= 12);
  check(day >= 1 && day <= box::month_length(month, year));
  check(out[8] == (day < 10 ? ' ' : out[6]) && out[9] == out[7]);
  check(out[10] == ' ' && out[14] == ' ');
  check(std::string_view(out.data() + 11, 3) == box::month_abbreviation(month));
  check(std::memcmp(out.data() + 15, out.data(), 4) == 0);

  std::string display(out.data() + 8, 11);
  box::NormalisedDate again{};
  check(box::normalise_date(display.data(), again.data()) == 0);
  check(again == out);
  return 0;
}
