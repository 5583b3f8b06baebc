#include "catalog/search_match.h"

#include <algorithm>
#include <string>

#include "box/card_file.h"
#include "box/card_keys.h"
#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "console/screen.h"
#include "console/screens.h"
#include "penscript/summary.h"
#include "platform/files.h"

namespace catalog {

namespace {

using console::kHighlight;

using namespace console::colour;

constexpr console::ScreenText kNoDocuments[] = {{18, 45, kRed, kBlink, "No Penscript documents found"}};
constexpr console::ScreenText kMatchingTexts[] = {
    {3, 25, kCyan, 0, "Document cataloging cards that"},
    {4, 25, kCyan, 0, "match Penscript document names:"},
};
constexpr console::ScreenText kExtraTexts[] = {
    {19, 1, kCyan, 0, "Old document cataloging cards to be"},
    {20, 1, kCyan, 0, "removed from Kartos Box:"},
};
constexpr console::ScreenText kNewTexts[] = {
    {19, 41, kCyan, 0, "New Penscript documents to be"},
    {20, 41, kCyan, 0, "added to Kartos Box:"},
};
constexpr console::ScreenText kStartQuestion[] = {
    {25, 1, 0, kHighlight, " F10 - Begin Summary Card Update "},
    {25, 40, 0, kHighlight, " ESC - Cancel Summary Card Update "},
};

// A count at its place, the field cleared first; a count wider than its field
// still shows whole (and the field's clearing covers the widest count it held).
void show_count(int row, int col, int clear_to, int count) {
  if (clear_to >= col) console::clear_window(row, col, row, clear_to, 7, 0);
  console::put_text(row, col, kBrown, 0, std::to_string(count));
}

// The box search's results.
enum class BoxSearch : std::uint8_t { done, interrupted, unreadable };

// The disk name as a card made in this run holds it in its DISK-TITLE area,
// read back the way the search reads a card's area: a name with bytes the
// card cannot hold, or longer than the area, is found as it was stored.
std::string disk_title_as_held(const CatalogState& s) {
  const CatalogArea& title = s.areas[kDiskTitleArea];
  if (title.line < 0 || title.line >= box::kCardLines) return {};
  box::CardImage card;
  auto& line = card.lines[static_cast<std::size_t>(title.line)];
  const std::string_view name = std::string_view(s.disk_name).substr(0, static_cast<std::size_t>(kAreaNames[kDiskTitleArea].width));
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(title.column) + i;
    if (title.column < 0 || at >= line.size()) break;
    line[at] = static_cast<char>(penscript::clean_byte(static_cast<std::uint8_t>(name[i])));
  }
  if (title.line == box::kKeywordLine) box::normalise_keyword_line(line);
  const std::string_view text = card.line(title.line);
  const std::size_t column = std::min<std::size_t>(static_cast<std::size_t>(std::max(title.column, 0)), text.size());
  return held_form(text.substr(column, static_cast<std::size_t>(std::max(title.length, 0))));
}

// Walks the card file for the cataloging cards of the disk. A block that
// cannot be read, or whose records cannot be walked to their end, ends the
// search as unreadable: the cards in it would otherwise be added again, or
// their documents' cards offered for deletion.
BoxSearch search_box(long& bad_block) {
  CatalogState& s = state();
  box::Box& b = s.box;
  console::put_text(16, 1, kCyan, 0, "Kartos card(s) found:");
  const CatalogArea& title = s.areas[kDiskTitleArea];
  const std::string disk = disk_title_as_held(s);
  const long size = b.cards.size();
  const long blocks = size < 0 ? 0 : size / static_cast<long>(box::kBlockSize);
  std::vector<box::RecordPlace> records;
  for (long n = 0; n < blocks; ++n) {
    std::size_t marker = 0;
    if (box::read_card_block(b, static_cast<std::uint16_t>(n)) != box::kCardOk ||
        box::walk_block(b.buffer, records, marker) != box::kWalkEnd) {
      bad_block = n;
      return BoxSearch::unreadable;
    }
    for (const box::RecordPlace& r : records) {
      const std::span<const std::uint8_t> data(b.buffer.data() + r.offset + box::kRecordHeaderSize,
                                               r.length - box::kRecordHeaderSize);
      b.work = box::CardImage();
      box::unpack_card(b, data);  // a card with a damaged line is still read
      // An area off the card holds no text, so no card is the disk's.
      std::string_view line = title.line >= 0 && title.line < box::kCardLines ? b.work.line(title.line) : std::string_view();
      const std::size_t column = std::min<std::size_t>(static_cast<std::size_t>(std::max(title.column, 0)), line.size());
      if (held_form(line.substr(column, static_cast<std::size_t>(std::max(title.length, 0)))) != disk) continue;
      const std::string name = held_form(card_document_name(b.work));
      if (!takes_card(s.run_mode, name, held_form(s.document_name))) continue;
      s.cards.push_back({name, r.number, CardState::extra, kNoDocument});
      show_count(16, 24, 35, static_cast<int>(s.cards.size()));
    }
    if (cancel_requested()) return BoxSearch::interrupted;
  }
  return BoxSearch::done;
}

// Pairs cards with documents. False when ESC or Alt-F10 interrupted it.
bool match_cards() {
  CatalogState& s = state();
  console::show_texts(kMatchingTexts);
  if (s.cards.empty()) return true;  // (no card: nothing to look up by name)
  Matcher matcher(s.documents);
  for (CardEntry& card : s.cards) {
    if (matcher.match(card)) {
      ++s.counts.matched;
      show_count(4, 57, 60, s.counts.matched);
    }
    if (cancel_requested()) return false;
  }
  return true;
}

}  // namespace

bool search_directory(const std::string& pattern, std::vector<std::string>& names) {
  // A failed search (no such folder or drive) finds nothing.
  if (platform::find_files(pattern, names) != platform::kFileOk) names.clear();
  return !names.empty();
}

int search_and_match() {
  CatalogState& s = state();
  s.documents.clear();
  s.cards.clear();
  s.counts = PassCounts();
  const std::string pattern = s.run_mode == kWholeDisk ? s.folder + "????????.DOC" : s.document_spec;
  console::put_text(16, 41, kGreen, kBlink, "Searching directory...");
  std::vector<std::string> names, host_names;
  // The documents are opened by the host names the search found.
  if (platform::find_files(pattern, names, host_names, s.documents_folder) != platform::kFileOk) names.clear();
  const bool found = !names.empty();
  console::clear_window(16, 41, 16, 80, 7, 0);
  if (!found) {
    console::error_notice({.lines = kNoDocuments, .press_key = {19, 45, kGreen, 0, {}}});
    return kBackToMenu;
  }
  s.documents.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) s.documents.push_back({std::move(names[i]), false, std::move(host_names[i])});
  s.counts.documents = static_cast<int>(s.documents.size());
  console::put_text(16, 41, kCyan, 0, "Penscript document(s) found:");
  show_count(16, 70, 0, s.counts.documents);
  console::sound(1);
  if (cancel_requested()) return kBackToMenu;

  console::put_text(3, 25, kGreen, kBlink, "Searching Kartos Box...");
  long bad_block = 0;
  const BoxSearch searched = search_box(bad_block);
  s.counts.cards = static_cast<int>(s.cards.size());
  if (s.cards.empty()) show_count(16, 24, 0, 0);
  console::clear_window(3, 25, 3, 50, 7, 0);
  // The template check has already refused a box without a DISK-TITLE area.
  if (searched == BoxSearch::interrupted) return kBackToMenu;
  if (searched == BoxSearch::unreadable) {
    // Nothing has been added, changed or deleted: the run ends before the update.
    const std::string where = "Card block " + std::to_string(bad_block) + " of the Kartos Box cannot be read";
    const console::ScreenText lines[] = {
        {18, 10, kRed, kBlink, where},
        {19, 10, kRed, 0, "Nothing was changed. Kartos Box Recovery (F4) saves its cards."},
    };
    console::error_notice({.lines = lines, .press_key = {20, 10, kGreen, 0, {}}});
    return kBackToMenu;
  }

  console::put_text(5, 35, kGreen, kBlink, "Matching cards...");
  const bool matched = match_cards();
  if (s.counts.matched == 0) show_count(4, 57, 0, 0);
  if (!matched) return kBackToMenu;
  console::clear_window(5, 35, 5, 57, 7, 0);

  s.counts.extra = s.counts.cards - s.counts.matched;
  if (s.run_mode != kSelectedFiles) {
    console::show_texts(kExtraTexts);
    show_count(20, 29, 0, s.counts.extra);
  }
  s.counts.new_documents = s.counts.documents - s.counts.matched;
  console::show_texts(kNewTexts);
  show_count(20, 65, 0, s.counts.new_documents);

  console::clear_window(25, 1, 25, 80, 7, 0);
  console::show_texts(kStartQuestion);
  for (;;) {
    const int key = console::wait_key();
    if (key == console::kF10) return kStartUpdate;
    if (is_cancel(key)) return kBackToMenu;
    console::sound(2);
  }
}

}  // namespace catalog
