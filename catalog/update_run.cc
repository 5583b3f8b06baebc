#include "catalog/update_run.h"

#include <algorithm>
#include <string>

#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "catalog/extra_cards.h"
#include "catalog/library_summary.h"
#include "console/screen.h"
#include "penscript/summary.h"

namespace catalog {

namespace {

using namespace console::colour;

enum class DocumentCheck : std::uint8_t { not_read, not_penscript, changed, no_change };

// A count shown again after it went down by one: the field is cleared over
// the wider of itself and the count before.
void show_number(int row, int col, int clear_to, int number) {
  const int before = static_cast<int>(std::to_string(number + 1).size());
  console::clear_window(row, col, row, std::min(80, std::max(clear_to, col + before - 1)), 7, 0);
  console::put_text(row, col, kBrown, 0, std::to_string(number));
}

std::string ordinal_text(int ordinal, const std::string& name) {
  // Appended, not added: g++ 12 -O3 warns falsely (-Wrestrict) on " " + text.
  return std::string(1, ' ').append(std::to_string(ordinal)).append(". ").append(name).append(1, ' ');
}

// Reads a document's summary block: the file the directory search found,
// opened by the host name it gave, or by its name where it gave none. The
// document stays open in `file` on success.
int read_document_summary(const DocumentEntry& document, penscript::SummaryBlock& block, platform::File& file) {
  const CatalogState& s = state();
  const std::string name = document_name(document.file);
  if (document.host.empty()) return penscript::read_summary(s.folder, name, block, file);
  if (file.open_found(penscript::document_path(s.folder, name), s.documents_folder, document.host) != platform::kFileOk) {
    return penscript::kSummaryFailed;
  }
  if (file.read(block.data(), block.size()) != static_cast<long>(block.size())) {
    file.close();
    return penscript::kSummaryFailed;
  }
  return penscript::kSummaryRead;
}

// A matched card whose document is not a Penscript document any more is
// offered for deletion; the counts follow, except for one named file.
void card_became_extra(CardEntry& card) {
  CatalogState& s = state();
  console::sound(1);
  card.state = CardState::extra;
  if (s.run_mode == kOneFile) return;
  ++s.counts.extra;
  --s.counts.matched;
  --s.counts.documents;
  show_number(4, 57, 60, s.counts.matched);
  show_number(20, 29, 35, s.counts.extra);
  show_number(16, 70, 80, s.counts.documents);
}

// Rebuilds one matched card from its document and stores it if it changed.
void update_card(CardEntry& card, int ordinal, bool last) {
  CatalogState& s = state();
  const bool quiet = s.run_mode == kOneFile;
  // The document is read and checked by its own name (the card holds it in its held form).
  const DocumentEntry& entry = s.documents[card.document];
  const std::string name = document_name(entry.file);
  if (!quiet) console::put_text(6, 35, kLightGreen, 0, ordinal_text(ordinal, name));
  box::CardDataBuffer data{};
  std::size_t length = 0;
  // A card that cannot be read is left alone: changing it needs its old keys.
  if (box::read_card(s.box, card.number, data, length) != box::kReadCardOk) return;
  s.box.work = box::CardImage();
  box::unpack_card(s.box, std::span<const std::uint8_t>(data.data(), length));

  DocumentCheck result = DocumentCheck::not_read;
  box::CardImage built;
  {
    penscript::SummaryBlock block{};
    platform::File document;
    if (read_document_summary(entry, block, document) == penscript::kSummaryRead) {
      if (!penscript::is_penscript(block, held_form(name))) {
        card_became_extra(card);
        result = DocumentCheck::not_penscript;
      } else {
        built = build_card(block, s.disk_name, s.areas);
        result = same_built_lines(built, s.box.work) ? DocumentCheck::no_change : DocumentCheck::changed;
      }
    }
    document.close_into(s.document_closes);
  }
  switch (result) {
    case DocumentCheck::changed: {
      if (!quiet) console::put_text(8, 35, kRed, 0, "Changing...");
      ++s.counts.updated;
      card.state = CardState::changed;
      // The back below the comment is the user's: notes written there stay.
      for (int line = kBuiltLines; line < box::kCardLines; ++line) {
        built.lines[static_cast<std::size_t>(line)] = s.box.work.lines[static_cast<std::size_t>(line)];
      }
      box::change_card(s.box, card.number, built, s.update_colour);
      break;
    }
    case DocumentCheck::no_change:
      if (!quiet) console::put_text(8, 35, kGreen, 0, "No change");
      break;
    case DocumentCheck::not_read:
    case DocumentCheck::not_penscript:
      if (!quiet) console::put_text(8, 35, kRed, 0, "Not Penscript");
      break;
  }
  if (result != DocumentCheck::changed || last) message_pause();
}

// False when ESC or Alt-F10 interrupted the update (or a storage failure stopped it).
bool update_matched_cards() {
  CatalogState& s = state();
  int ordinal = 0;
  bool going_on = true;
  for (std::size_t i = 0; i < s.cards.size(); ++i) {
    console::clear_window(5, 35, 8, 57, 7, 0);
    CardEntry& card = s.cards[i];
    if (card.state != CardState::matched) continue;
    update_card(card, ++ordinal, i + 1 == s.cards.size());
    // After a storage failure the engine takes no more changes: stop here.
    if (box::abort_flag) break;
    if (cancel_requested()) {
      going_on = false;
      break;
    }
  }
  console::clear_window(5, 35, 8, 57, 7, 0);
  return going_on;
}

// Adds a card for each new document. False when interrupted.
bool add_new_documents() {
  CatalogState& s = state();
  const bool quiet = s.run_mode == kOneFile;
  int ordinal = 1;
  bool going_on = true;
  platform::File file;  // one for every document, its names' room kept
  for (DocumentEntry& document : s.documents) {
    if (document.matched) continue;
    const std::string name = document_name(document.file);
    console::clear_window(22, 50, 24, 80, 7, 0);
    console::put_text(22, 50, kLightGreen, 0, ordinal_text(ordinal, name));
    bool added = false;
    {
      penscript::SummaryBlock block{};
      const bool read = read_document_summary(document, block, file) == penscript::kSummaryRead;
      if (read && penscript::is_penscript(block, held_form(name))) {
        if (!quiet) console::put_text(24, 50, kGreen, 0, "Adding...");
        s.box.work = build_card(block, s.disk_name, s.areas);
        s.box.work.colour = static_cast<std::uint16_t>(s.new_colour);
        added = box::add_card(s.box) == box::kStored;
      } else {
        console::sound(1);
        if (!quiet) {
          console::put_text(24, 50, kRed, 0, "Not Penscript");
          // A file that cannot be read is no Penscript document either.
          --s.counts.documents;
        }
        message_pause();
      }
      file.close_into(s.document_closes);
    }
    if (box::abort_flag) return false;
    if (added) {
      ++s.counts.added;
      ++ordinal;
    }
    if (cancel_requested()) {
      going_on = false;
      break;
    }
  }
  console::clear_window(22, 50, 24, 80, 7, 0);
  return going_on;
}

}  // namespace

void update_run() {
  CatalogState& s = state();
  box::abort_flag = false;
  s.counts.updated = s.counts.added = s.counts.deleted = 0;
  console::clear_window(25, 1, 25, 80, 7, 0);
  console::put_text(25, 10, 0, console::highlight_bg, " ESC - Interrupt Summary Card Update ");
  bool going_on = true;
  if (s.counts.matched > 0) going_on = update_matched_cards();
  if (going_on && !box::abort_flag && s.counts.new_documents > 0) going_on = add_new_documents();
  // No document is read after this.
  s.document_closes.flush();
  s.documents_folder.close();
  // After a storage failure the run ends without deletion and summary.
  if (box::abort_flag) return;
  if (going_on && s.counts.extra > 0 && s.run_mode != kSelectedFiles) delete_extra_cards();
  show_library_summary();
}

}  // namespace catalog
