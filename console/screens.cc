/*
 * Draws screens described as tables: texts, menus, questions and error notices, all through
 * put_text and center_text. A menu entry's label number both draws its key label and decides which
 * key selects it, so the picture and the lookup agree.
 */
#include "console/screens.h"

#include "console/entry.h"
#include "console/screen.h"

namespace console {

namespace {

// Resolved at drawing time, so constant tables follow the current highlight_bg.
int colour_of(int colour) { return colour == kHighlight ? highlight_bg : colour; }

}  // namespace

void show_text(const ScreenText& t) {
  if (t.col == kCentred)
    center_text(t.row, colour_of(t.fg), colour_of(t.bg), t.text);
  else
    put_text(t.row, t.col, colour_of(t.fg), colour_of(t.bg), t.text);
}

void show_texts(std::span<const ScreenText> table) {
  for (const ScreenText& t : table) show_text(t);
}

void show_menu(std::span<const MenuEntry> entries, const MenuLayout& layout) {
  for (const MenuEntry& e : entries) {
    key_label(e.row, layout.label_col, e.label);
    put_text(e.row, layout.text_col, layout.text_fg, layout.text_bg, e.text);
  }
}

// Label 10 gives 315 - 1 + 10 = 324, F10; labels outside 1-10 give 0.
int menu_key(const MenuEntry& entry) { return entry.label >= 1 && entry.label <= 10 ? kF1 - 1 + entry.label : 0; }

const MenuEntry* menu_entry_for(std::span<const MenuEntry> entries, int key) {
  // Entries without a function key also have menu_key 0, so key 0 would match them.
  if (key == 0) return nullptr;
  for (const MenuEntry& e : entries)
    if (menu_key(e) == key) return &e;
  return nullptr;
}

void show_question(const Question& q) {
  show_text(q.text);
  show_text({q.text.row + 1, q.text.col, q.text.fg, q.text.bg, "and press RETURN:"});
}

void show_answer(const Question& q, std::string_view value) {
  clear_window(q.cleared_top, q.cleared_left, q.cleared_bottom, q.cleared_right, 7, 0);
  show_text(q.label);
  put_text(q.label.row, q.value_col, q.value_fg, 0, value);
}

int error_notice(const ErrorNotice& notice) {
  if (notice.error_sound) sound(notice.sound_kind);
  show_texts(notice.lines);
  ScreenText press = notice.press_key;
  if (press.text.empty()) press.text = std_message(0);
  show_text(press);
  // A notice that does not wait reports ESC, as if the user had cancelled.
  if (!notice.wait) return kEscape;
  return wait_key();
}

}  // namespace console
