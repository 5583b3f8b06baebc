// The lists a cataloging pass works on: the documents found in the folder,
// the cataloging cards of the disk found in the box, and how the two are
// paired by name. Also the name rules shared by the run and the listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "box/card_data.h"

namespace catalog {

// Both lists hold every name found: a folder or a box of any size is seen whole.

// A document of the folder: its file name as 11 characters (name padded to
// 8, extension to 3, no "."), and the host's name of the file the directory
// search found (empty: the document is opened by its name).
struct DocumentEntry {
  std::string file;
  bool matched = false;
  std::string host{};
};

enum class CardState : std::uint8_t { extra, matched, changed };

inline constexpr std::size_t kNoDocument = static_cast<std::size_t>(-1);

// A cataloging card of the disk: its document name as the card holds it, its
// card number, and the document it was matched to (an index into the
// document list, kNoDocument while extra).
struct CardEntry {
  std::string name;
  std::uint16_t number = 0;
  CardState state = CardState::extra;
  std::size_t document = kNoDocument;
};

// A document's name: the first 8 characters of its file name, blanks
// trimmed, in capitals. The document is opened and checked by this name.
std::string document_name(std::string_view eleven);
// The name of a card's document: line 0 up to 8 characters, trimmed, in capitals.
std::string card_document_name(const box::CardImage& card);
// A text trimmed and in capitals (how typed names and area texts are compared).
std::string trimmed_capitals(std::string_view text);
// A name as a card holds it: every byte a card cannot hold (below 0x20,
// above 0x7D) a blank, then trimmed and in capitals. A document's card is
// found by its name in this form ("TILDE~1" is "TILDE 1" on its card).
std::string held_form(std::string_view text);

// True when a document name fits a typed name that may hold "*" and "?",
// under the directory search's rules for the name part: "*" stands for the
// rest of the 8 characters, "?" for any character or the padding blank.
bool name_fits(std::string_view name, std::string_view pattern);

// Which cards of the disk a run takes: every one in run mode 1; in run mode
// 3 those of the typed document; in run mode 2 those whose document name
// fits the typed pattern, so the cards of the selected documents are
// updated instead of duplicated.
bool takes_card(int run_mode, std::string_view card_name, std::string_view typed_name);

// Pairs cards with documents: each card takes the first unmatched document
// whose name in the held form is the card's, so of several cards of one
// document the first in card order takes it and the others stay extra.
class Matcher {
 public:
  explicit Matcher(std::vector<DocumentEntry>& documents);
  // Matches one card (its state becomes matched, its document the one it
  // took); true when it took a document.
  bool match(CardEntry& card);

 private:
  std::vector<DocumentEntry>& documents_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
};

// The listings' pages: 36 names in 3 columns of 12; a page step is 30 names.
inline constexpr std::size_t kPageNames = 36;
inline constexpr std::size_t kPageStep = 30;
// The next page position, or the same one when the list holds fewer than 30
// names after the first one shown.
std::size_t page_down(std::size_t position, std::size_t count);
// 30 names back, not before the first.
std::size_t page_up(std::size_t position);

}  // namespace catalog
