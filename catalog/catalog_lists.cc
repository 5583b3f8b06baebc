/*
 * Brings document names, typed names and card texts into one comparable form, tests them against a
 * typed pattern, and pairs cards with documents by that form. A Matcher indexes the document list
 * once and then marks entries in it through a reference, so the list must outlive the matcher and
 * keep its order and size meanwhile.
 */
#include "catalog/catalog_lists.h"

#include <algorithm>

#include "penscript/summary.h"

namespace catalog {

namespace {

constexpr std::size_t kNamePart = 8;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string trimmed_capitals(std::string_view text) {
  std::string out(trimmed(text));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string document_name(std::string_view eleven) { return trimmed_capitals(eleven.substr(0, kNamePart)); }

std::string held_form(std::string_view text) {
  std::string cleaned(text);
  for (char& c : cleaned) c = static_cast<char>(penscript::clean_byte(static_cast<std::uint8_t>(c)));
  return trimmed_capitals(cleaned);
}

std::string card_document_name(const box::CardImage& card) {
  return trimmed_capitals(card.line(box::kTitleLine).substr(0, kNamePart));
}

bool name_fits(std::string_view name, std::string_view pattern) {
  for (std::size_t i = 0; i < kNamePart; ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    if (p == '*') return true;
    const char n = i < name.size() ? name[i] : ' ';
    if (p != '?' && p != n) return false;
  }
  return true;
}

bool takes_card(int run_mode, std::string_view card_name, std::string_view typed_name) {
  if (run_mode == 1) return true;
  // Plain equality, so both names must arrive in the same form; search_box passes the held form of
  // each.
  if (run_mode == 3) return card_name == typed_name;
  return name_fits(card_name, typed_name);
}

Matcher::Matcher(std::vector<DocumentEntry>& documents) : documents_(documents) {
  // Positions are added in list order, so documents that share a held form are taken first to
  // last.
  for (std::size_t i = 0; i < documents.size(); ++i) by_name_[held_form(document_name(documents[i].file))].push_back(i);
}

bool Matcher::match(CardEntry& card) {
  const auto found = by_name_.find(card.name);
  if (found == by_name_.end()) return false;
  for (std::size_t i : found->second) {
    if (documents_[i].matched) continue;
    documents_[i].matched = true;
    card.state = CardState::matched;
    card.document = i;
    return true;
  }
  return false;
}

std::size_t page_down(std::size_t position, std::size_t count) {
  // The first test keeps the unsigned subtraction from wrapping. With 40 names, position 0 moves
  // to 30 (39 follow it), and 30 stays (only 9 follow).
  return count > position && count - position - 1 >= kPageStep ? position + kPageStep : position;
}

std::size_t page_up(std::size_t position) { return position > kPageStep ? position - kPageStep : 0; }

}  // namespace catalog
