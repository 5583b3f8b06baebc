#include "box/card_keys.h"

#include <algorithm>
#include <array>

#include "box/date.h"

namespace box {

namespace {

// Works on the unsigned value, since bytes such as 0xE1 (which becomes 0xC1) are negative where
// char is signed.
char to_capital(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 0xE1 && b <= 0xFA)) return static_cast<char>(b - 32);
  return c;
}

bool byte_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

std::vector<std::string> keyword_words(std::string_view text) {
  std::vector<std::string> words;
  words.reserve(8);  // a keyword line seldom holds more: one allocation
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > at) {
      std::string word(&text[at], std::min(end - at, kMaxKeywordLength));
      for (char& c : word) c = to_capital(c);
      words.push_back(std::move(word));
    }
    at = end;
  }
  // In byte order, equal words kept in their order (the sort is stable):
  // by insertion, for a line holds at most 25 words (a stable sort of the
  // library takes a buffer from the heap each time).
  for (std::size_t i = 1; i < words.size(); ++i) {
    for (std::size_t j = i; j > 0 && byte_less(words[j], words[j - 1]); --j) std::swap(words[j], words[j - 1]);
  }
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::vector<std::string> normalise_keyword_line(CardLine& line) {
  std::vector<std::string> words = keyword_words(std::string_view(line.data(), line.size()));
  if (words.empty()) return words;
  line.fill(' ');
  std::size_t column = 0;
  for (const std::string& word : words) {
    // The words never need more room than the line they came from.
    for (char c : word) {
      if (column < line.size()) line[column++] = c;
    }
    if (column < line.size()) ++column;
  }
  return words;
}

bool card_date_key(const CardImage& card, std::string& sort_key) {
  std::string_view field = card.line(kTitleLine).substr(kTitleDateColumn, kTitleDateWidth);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return false;
  NormalisedDate normalised{};
  if (normalise_date(field, normalised) != 0) return false;
  sort_key.assign(normalised.data(), kSortKeyLength);
  return true;
}

KeyList card_keys(CardImage& card) {
  KeyList keys;
  if (card.colour >= 1 && card.colour <= 8) {
    const char colour_key[] = {'C', static_cast<char>(card.colour)};
    keys.add(std::string_view(colour_key, 2));
  }
  // A key is its kind's letter and a text of at most a line, built in place
  // (no string made for it).
  auto add_kind_key = [&keys](char kind, std::string_view text) {
    std::array<char, 1 + static_cast<std::size_t>(kLineWidth)> key;
    key[0] = kind;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kLineWidth));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), key.begin() + 1);
    keys.add(std::string_view(key.data(), 1 + n));
  };
  if (std::string sort_key; card_date_key(card, sort_key)) add_kind_key('D', sort_key);
  std::string_view subject = card.line(kTitleLine).substr(0, kTitleSubjectWidth);
  while (!subject.empty() && subject.back() == ' ') subject.remove_suffix(1);
  if (!subject.empty()) add_kind_key('S', subject);
  for (const std::string& word : normalise_keyword_line(card.lines[kKeywordLine])) add_kind_key('K', word);
  return keys;
}

}  // namespace box
