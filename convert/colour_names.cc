#include "convert/colour_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace convert {

namespace {

// The longest padded name; end positions in a name fit a 16-bit set.
constexpr std::size_t kNameMax = 8;

// One element of a parsed pattern: a character (or any character), alone or
// as a run.
struct Item {
  char c = 0;
  bool any = false;
  std::uint8_t run = 0;  // 0 none, 1 zero or more, 2 one or more
};

constexpr std::size_t kPatternMax = 64;

// Parses the candidate into items; false when it holds more items than a
// candidate can (the first field is at most 50 characters, so never).
bool parse(std::string_view text, std::array<Item, kPatternMax>& items, std::size_t& count) {
  count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (count == items.size()) return false;
    Item item;
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      item.c = text[++i];
    } else if (c == '?') {
      item.any = true;
    } else if (c == '*' || c == '+') {
      item.any = true;
      item.run = c == '*' ? 1 : 2;
      items[count++] = item;
      continue;
    } else {
      item.c = c;
    }
    if (i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '+')) {
      item.run = text[i + 1] == '*' ? 1 : 2;
      ++i;
    }
    items[count++] = item;
  }
  return true;
}

bool plain(std::string_view text) {
  for (const char c : text)
    if (c == '?' || c == '*' || c == '+' || c == '\\') return false;
  return true;
}

bool fits(const Item& item, char c) { return item.any || item.c == c; }

bool pattern_matches(std::string_view pattern, std::string_view name) {
  std::array<Item, kPatternMax> items{};
  std::size_t count = 0;
  if (!parse(pattern, items, count) || count == 0) return false;
  const std::size_t len = name.size();
  // ends[i][p]: the set of name positions where items i.. can end when they
  // start at p (bit e = end at position e). Filled from the last item back.
  std::array<std::array<std::uint16_t, kNameMax + 1>, kPatternMax + 1> ends{};
  for (std::size_t p = 0; p <= len; ++p) ends[count][p] = static_cast<std::uint16_t>(1u << p);
  // From trailing_any on, every item is a plain "?": they may match nothing
  // where the name has ended.
  std::size_t trailing_any = count;
  while (trailing_any > 0 && items[trailing_any - 1].any && items[trailing_any - 1].run == 0) --trailing_any;
  for (std::size_t i = count; i-- > 0;) {
    const Item& item = items[i];
    for (std::size_t p = 0; p <= len; ++p) {
      std::uint16_t set = 0;
      if (item.run == 0) {
        if (p < len && fits(item, name[p])) set = ends[i + 1][p + 1];
        else if (p == len && i >= trailing_any) set = static_cast<std::uint16_t>(1u << p);
      } else {
        std::size_t longest = 0;
        while (p + longest < len && fits(item, name[p + longest])) ++longest;
        const std::size_t shortest = item.run == 2 ? 1 : 0;
        // A run gives characters back until the rest takes at least one.
        for (std::size_t k = shortest; k <= longest; ++k) {
          const std::size_t from = p + k;
          set = static_cast<std::uint16_t>(set | (ends[i + 1][from] & ~((2u << from) - 1)));
        }
      }
      ends[i][p] = set;
    }
  }
  for (std::size_t start = 0; start < len; ++start)
    if ((ends[0][start] & ~((2u << start) - 1)) != 0) return true;
  return false;
}

}  // namespace

bool colour_matches(std::string_view candidate, int code) {
  if (candidate.empty() || code < 1 || code > kColourCount) return false;
  const std::string_view name = padded_colour_name(code);
  if (plain(candidate)) return name.find(candidate) != std::string_view::npos;
  return pattern_matches(candidate, name);
}

int match_colour(std::string_view candidate) {
  if (candidate.empty()) return 0;
  for (int code = 1; code <= kColourCount; ++code)
    if (colour_matches(candidate, code)) return code;
  return 0;
}

namespace {

// The longest padded colour name.
std::size_t longest_padded_name() {
  std::size_t n = 0;
  for (int code = 1; code <= kColourCount; ++code) n = std::max(n, padded_colour_name(code).size());
  return n;
}

}  // namespace

int named_colour(std::string_view candidate) {
  struct Own {
    std::string_view name;
    int code;
  };
  static const std::array<Own, kColourCount> own = [] {
    std::array<Own, kColourCount> names{};
    for (int code = 1; code <= kColourCount; ++code)
      names[static_cast<std::size_t>(code - 1)] = {colour_field(code), match_colour(colour_field(code))};
    return names;
  }();
  static const std::size_t longest = longest_padded_name();
  for (const Own& o : own)
    if (candidate.size() == o.name.size() && candidate == o.name) return o.code;
  if (candidate.size() > longest &&
      std::none_of(candidate.begin(), candidate.end(), [](char c) { return c == '?' || c == '*' || c == '+' || c == '\\'; }))
    return 0;
  return match_colour(candidate);
}

}  // namespace convert
