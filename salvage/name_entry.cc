/*
 * Reads a box name key by key and derives the card and transfer file names from it. The name
 * string is the only state of the entry: an accepted key or a deletion changes it, then it is
 * drawn again with the cursor after its last character. The transfer name is cut from the finished
 * card file name, so that one is made first.
 */
#include "salvage/name_entry.h"

#include "console/screen.h"
#include "platform/display.h"
#include "platform/speaker.h"
#include "salvage/salvage_screens.h"

namespace salvage {

namespace {

// Only a key's character matters; keys without one count as 0.
int key_character(int key) { return key >= 1 && key <= 255 ? key : 0; }

void show_name(const std::string& name) {
  write_text(kNameRow, kNameCol, 0x70, name);
  platform::show_cursor(kNameRow, kNameCol + static_cast<int>(name.size()));
}

void draw_entry(const std::string& name) {
  clear_screen();
  show_name_screen();
  show_name(name);
}

}  // namespace

std::string card_file_name(std::string_view box_name) {
  std::string name(box_name);
  if (name.find(".crd") == std::string::npos && name.find(".CRD") == std::string::npos) name += ".crd";
  return name;
}

std::string transfer_file_name(std::string_view card_file) {
  // "OLD.crd" has 7 characters, so 3 are kept and "OLD.ktx" results; under four characters nothing
  // is kept.
  const std::size_t keep = card_file.size() >= 4 ? card_file.size() - 4 : 0;
  return std::string(card_file.substr(0, keep)) + ".ktx";
}

bool refused_character(int key) {
  // This also refuses the 0 of keys without a character.
  if (key <= 32 || key == '"') return true;
  return std::string_view(" ?*/[]|<>+=;,").find(static_cast<char>(key)) != std::string_view::npos;
}

int name_entry(std::string& name) {
  name.clear();
  draw_entry(name);
  for (;;) {
    const int key = key_character(console::wait_key());
    if (key == console::kReturn) return kNameGiven;
    if (key == console::kBackspace) {
      if (name.size() == 1) {
        name.clear();
        draw_entry(name);
      } else if (name.size() > 1) {
        name.pop_back();
        show_name_screen();
        show_name(name);
      }
      continue;
    }
    if (key == console::kEscape) return kNameEscape;
    // A full name drops further characters without a bell; RETURN, backspace and ESC are handled
    // before this.
    if (name.size() >= kNameLimit) continue;
    if (refused_character(key)) {
      platform::bell();
      continue;
    }
    name.push_back(static_cast<char>(key));
    show_name(name);
  }
}

}  // namespace salvage
