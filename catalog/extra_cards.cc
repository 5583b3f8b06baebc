/*
 * Deletes the cards still marked extra after an update run, either in one sweep or after showing
 * each of them. The delete menu hands over to one of two walks through the shared card list; both
 * pass over cards in other states and add successful deletions to the counter the library summary
 * shows. Deleted cards keep their entry and state in the list, so a second walk would try them
 * again; the menu therefore returns after one. The review unpacks each card into the box's work
 * card and draws it from there.
 */
#include "catalog/extra_cards.h"

#include <string>

#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"

namespace catalog {

namespace {

using console::kCentred;
using console::kHighlight;

using namespace console::colour;

constexpr console::MenuEntry kDeleteMenu[] = {
    {10, 10, "Delete extra cards without review"},
    {13, 2, "Review extra cards before delete"},
};
constexpr console::ScreenText kDeleteMenuTexts[] = {
    {1, kCentred, 0, kHighlight, " DELETE EXTRA KARTOS CARDS "},
    {24, kCentred, 0, kHighlight, " ESC - Cancel delete of extra cards "},
};
constexpr console::ScreenText kDeletingTexts[] = {
    {19, 27, kRed, 0, "Deleting extra cards..."},
    {25, kCentred, 0, kHighlight, " ESC - Cancel balance of deletes "},
};
constexpr console::ScreenText kReviewTexts[] = {
    {1, kCentred, 0, kHighlight, "  DELETE EXTRA KARTOS CARDS  "},
    {22, 19, 0, kHighlight, "- Display template area names "},
    {22, 54, 0, kHighlight, "- Flip card "},
    {25, 1, 0, kHighlight, " F10 - Delete card "},
    {25, 28, 0, kHighlight, "- Don't delete card "},
    {25, 51, 0, kHighlight, " ESC - Bypass rest of deletes "},
    {24, 54, kYellow, 0, "Deletes to review:"},
};

constexpr std::string_view kAreYouSure = "Are you sure? (y/n) ";

// The number on screen counts cards tried, so it can run ahead of counts.deleted. A cancel is
// looked for after each deletion, so the card in hand is finished first.
void delete_without_review() {
  CatalogState& s = state();
  // Wipes the chosen entry's key label, the other entry, the count and the ESC line; the title,
  // the frame and the chosen entry's text stay.
  console::clear_window(13, 20, 13, 63, 7, 0);
  console::clear_window(10, 20, 10, 26, 7, 0);
  console::clear_window(4, 1, 4, 80, 7, 0);
  console::clear_window(24, 1, 24, 80, 7, 0);
  console::show_texts(kDeletingTexts);
  int shown = 0;
  for (const CardEntry& card : s.cards) {
    if (card.state != CardState::extra) continue;
    console::clear_window(19, 50, 19, 60, 7, 0);
    console::put_text(19, 50, kYellow, 0, std::to_string(++shown));
    // A card that cannot be deleted is passed over (and not counted as
    // deleted); the deletion goes on.
    if (box::delete_card(s.box, card.number) == 0) ++s.counts.deleted;
    if (cancel_requested()) break;
  }
}

void show_to_review(int count) {
  console::clear_window(24, 73, 24, 80, 7, 0);
  console::put_text(24, 73, kCyan, 0, std::to_string(count));
}

// The names of the cataloging template's areas over the card's front.
void show_area_names() {
  const CatalogState& s = state();
  for (const box::TemplateArea& area : s.box.template_list[s.template_index].areas) {
    // Only areas that start on the front and have a length can be shown over it.
    if (area.line >= box::kFrontLines || area.column >= box::kLineWidth || area.length == 0) continue;
    const int row = area.line + 5, col = area.column + 16;
    // The bar ends at the card's last column even when the area's length would carry it further.
    const int right = std::min(col + area.length - 1, 16 + box::kLineWidth - 1);
    console::fill_area(row, row, col, right, 0, 7, 1);
    // The name may be longer than its area; it stays inside the card's frame.
    const std::size_t room = static_cast<std::size_t>(16 + box::kLineWidth - col);
    console::put_text(row, col, 99, 0, std::string_view(area.name).substr(0, room));
  }
}

// Reviews the extra cards one by one.
void review() {
  // A card stays up until F5 keeps it or a confirmed F10 tries its deletion. ESC or Alt-F10 ends
  // the review at once, and the cards not yet decided stay in the box.
  CatalogState& s = state();
  console::clear_screen(7, 0);
  console::key_label(22, 15, 3);
  console::key_label(22, 50, 6);
  console::key_label(25, 24, 5);
  console::show_texts(kReviewTexts);
  // Drops by one for each card decided, kept or deleted: from 3, the first decision shows 2.
  int to_review = s.counts.extra;
  show_to_review(to_review);
  for (const CardEntry& card : s.cards) {
    if (card.state != CardState::extra) continue;
    box::CardDataBuffer data{};
    std::size_t length = 0;
    // Blanked before reading, so a card that cannot be read does not appear with the text of the
    // one before it.
    s.box.work = box::CardImage();
    if (box::read_card(s.box, card.number, data, length) == box::kReadCardOk) {
      box::unpack_card(s.box, std::span<const std::uint8_t>(data.data(), length));
    }
    bool back = false, names = false;
    show_card_side(s.box.work, back);
    for (bool done = false; !done;) {
      const int key = console::wait_key();
      switch (key) {
        case console::kF5:
          show_to_review(--to_review);
          done = true;
          break;
        case console::kF6:
          back = !back;
          // Redrawing the side wipes the area names, so the flag falls with them; otherwise the
          // next F3 on the front would try to hide names that are not there.
          names = false;
          show_card_side(s.box.work, back);
          break;
        case console::kF3:
          // The names belong to front lines only, so on the back F3 just sounds.
          if (back) {
            console::sound(2);
          } else {
            names = !names;
            if (names) {
              show_area_names();
            } else {
              // Drawing the front again is what removes the names, as they were written over the
              // card's text.
              show_card_side(s.box.work, back);
            }
          }
          break;
        case console::kF10:
          if (confirmed(24, 1)) {
            console::fill_area(10, 12, 27, 53, 7, 0, 1);
            console::put_text(11, 31, kBrightWhite, 0, " Delete in progress ");
            if (box::delete_card(s.box, card.number) == 0) ++s.counts.deleted;
            // The card counts as decided even when its deletion failed; only counts.deleted
            // depends on the result.
            show_to_review(--to_review);
            done = true;
          } else {
            console::set_cursor(0, 0, 2);
          }
          break;
        case console::kEscape:
        case console::kAltF10:
          return;
        default:
          console::sound(2);
          break;
      }
    }
  }
}

}  // namespace

bool confirmed(int row, int col) {
  console::put_text(row, col, kRed, 0, kAreYouSure);
  // The question is 20 characters long: at column 30 it fills 30 to 49 and the answer is awaited
  // at 50, which the clearing below includes.
  const int end = col + static_cast<int>(kAreYouSure.size());
  const bool yes = console::ask_yes_no({.cursor_row = row, .cursor_col = end}) == console::Answer::yes;
  console::clear_window(row, col, row, end, 7, 0);
  return yes;
}

void show_card_side(const box::CardImage& card, bool back) {
  const int fg = colour_screen(card.colour);
  // The frame goes first, because the colour name and the side marks are written over its border
  // rows, 4 and 17.
  console::draw_box(4, 17, 15, 66, fg);
  console::put_text(4, 55, fg, 0, colour_text(card.colour));
  const int first = back ? box::kFrontLines : 0;
  if (!back) {
    // One non-blank character on any back line is enough for the "see back" mark.
    bool back_written = false;
    for (int line = box::kFrontLines; line < box::kCardLines; ++line) {
      if (card.line(line).find_first_not_of(' ') != std::string_view::npos) back_written = true;
    }
    if (back_written) console::put_text(17, 50, fg, 0, " see back ");
  }
  for (int i = 0; i < box::kFrontLines; ++i) console::put_text(5 + i, 16, 99, 0, card.line(first + i));
  if (back) console::put_text(17, 47, fg, 0, " back of card ");
}

void delete_extra_cards() {
  CatalogState& s = state();
  console::clear_screen(7, 0);
  console::show_texts(kDeleteMenuTexts);
  console::center_text(4, kRed, 0, std::to_string(s.counts.extra) + " card(s) to be deleted...");
  console::draw_box(8, 15, 15, 65, 6);
  console::show_menu(kDeleteMenu, {.label_col = 20, .text_col = 27, .text_fg = 7, .text_bg = 0});
  // Runs until a choice is carried out or cancelled. F10 needs a yes, and a no returns to the
  // menu; F2 starts at once, since the review asks before each deletion itself.
  for (;;) {
    const int key = console::wait_key();
    if (key == console::kF10) {
      if (confirmed(9, 30)) {
        delete_without_review();
        return;
      }
      console::set_cursor(0, 0, 2);
    } else if (key == console::kF2) {
      review();
      return;
    } else if (is_cancel(key)) {
      return;
    } else {
      console::sound(2);
    }
  }
}

}  // namespace catalog
