/*
 * Asks for a directory, checks its drive, searches it, then sorts and pages the names found.
 * list_files repeats list_directory for as long as that returns another_directory. A cancel key or
 * an empty entry ends the listing, while a bad drive or a search without result shows a notice and
 * then asks again, unless the notice itself is ended with a cancel key. The names belong to one
 * round and are gathered anew for the next.
 */
#include "catalog/listings.h"

#include <algorithm>
#include <array>

#include "catalog/catalog_keys.h"
#include "catalog/catalog_lists.h"
#include "catalog/main_menu.h"
#include "catalog/search_match.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"

namespace catalog {

namespace {

using console::kCentred;

using namespace console::colour;
constexpr int kEntryWidth = 25;
constexpr int kPageRows = 12;
constexpr std::array<int, 3> kPageColumns = {13, 30, 47};

constexpr console::ScreenText kInvalidDrive[] = {{23, kCentred, kRed, kBlink, "Invalid drive"}};
constexpr console::ScreenText kNoFiles[] = {{23, kCentred, kRed, kBlink, "No files found"}};
constexpr console::ScreenText kPagingHelp[] = {
    {23, 13, 0, kBrown, " [ ] Move down "},  {23, 15, 0, kBrown, "\x19"},
    {23, 50, 0, kBrown, " [ ] Move up "},    {23, 52, 0, kBrown, "\x18"},
    {25, 13, 0, kBrown, " [F10] View another directory "},
    {25, 50, 0, kBrown, " [ESC] Finished viewing "},
};

enum class Next : std::uint8_t { another_directory, leave };

// Fills the page across the columns first. Slot 7 goes to row 8 + 7 / 3 = 10 and, as 7 % 3 is 1,
// to column 30. Drawing stops at the end of the list or after 36 slots, and the window is cleared
// first because a last page may be shorter than the one it replaces.
void show_page(const std::vector<std::string>& names, std::size_t position) {
  console::clear_window(8, 11, 19, 60, 7, 0);
  for (std::size_t i = position, slot = 0; i < names.size() && slot < kPageRows * kPageColumns.size(); ++i, ++slot) {
    const int row = 8 + static_cast<int>(slot / kPageColumns.size());
    console::put_text(row, kPageColumns[slot % kPageColumns.size()], kYellow, 0, std::string_view(names[i]).substr(0, 8));
  }
}

Next page_through(const std::vector<std::string>& names) {
  console::show_texts(kPagingHelp);
  std::size_t position = 0;
  show_page(names, position);
  for (;;) {
    const int key = console::wait_key();
    if (key == console::kUp || key == console::kPageUp) {
      if (position == 0) {
        console::sound(2);
      } else {
        position = page_up(position);
        show_page(names, position);
      }
    } else if (key == console::kDown || key == console::kPageDown) {
      // An unchanged position means there is no further page. A page shows 36 names but the step
      // is 30, so neighbouring pages share six: names 30 to 35 end the first page and begin the
      // second.
      const std::size_t next = page_down(position, names.size());
      if (next == position) {
        console::sound(2);
      } else {
        position = next;
        show_page(names, position);
      }
    } else if (key == console::kF10) {
      // The names must be wiped here, because list_directory clears only rows 21 to 25 before it
      // asks again.
      console::clear_window(8, 11, 19, 60, 7, 0);
      return Next::another_directory;
    } else if (is_cancel(key)) {
      return Next::leave;
    }
  }
}

// One directory: asked, searched, sorted and paged.
Next list_directory(int kind) {
  console::clear_window(21, 1, 25, 80, 7, 0);
  console::put_text(22, 13, 7, 0, "Enter drive/directory:");
  // One character more than the field's width leaves space for the terminator that the conversion
  // to a string relies on.
  std::array<char, kEntryWidth + 1> buffer{};
  const int key = console::field_input(22, 36, kEntryWidth, buffer, console::kPlainMode,
                                       console::FieldInputCopy::cataloging);
  if (is_cancel(key)) return Next::leave;
  std::string entry = buffer.data();
  console::trim(entry);
  console::to_upper(entry);
  if (entry.empty()) return Next::leave;
  // A single letter is taken as a drive, so "B" becomes "B:"; without the colon listing_drive
  // would return 0 for it.
  if (entry.size() == 1) entry += ":";
  console::clear_window(22, 1, 22, 80, 7, 0);
  // Centred on column 22: an entry of 10 characters starts at column 17.
  console::put_text(22, std::max(1, 22 - static_cast<int>(entry.size()) / 2), kLightGreen, 0, entry);

  const int drive = listing_drive(entry);
  // A negative drive number gets the same -2 that disk_percent gives for an invalid drive, so one
  // notice serves both and disk_percent is not called without a drive. Another negative result
  // only leaves out the percentage, and the search still runs.
  const int percent = drive < 0 ? -2 : console::disk_percent(drive);
  if (percent == -2) {
    return is_cancel(console::error_notice({.lines = kInvalidDrive, .press_key = {24, kCentred, kGreen, 0, {}}}))
               ? Next::leave
               : Next::another_directory;
  }
  // Appended, not added: g++ 12 -O3 warns falsely (-Wrestrict) on "(" + text.
  if (percent >= 0) console::put_text(22, 40, kYellow, 0, std::string(1, '(').append(std::to_string(percent)).append(" percent full)"));

  console::put_text(13, 35, kGreen, kBlink, "Searching...");
  std::vector<std::string> names;
  if (!search_directory(listing_pattern(entry, kind), names)) {
    console::clear_window(13, 35, 13, 55, 7, 0);
    return is_cancel(console::error_notice({.lines = kNoFiles, .press_key = {24, kCentred, kGreen, 0, {}}}))
               ? Next::leave
               : Next::another_directory;
  }
  // The trailing blanks cover the end of the longer "Searching..." written at the same place.
  console::put_text(13, 35, kCyan, kBlink, "Sorting...   ");
  console::put_text(22, 63, kYellow, 0, std::string(1, '(').append(std::to_string(names.size())).append(" files)"));
  std::sort(names.begin(), names.end());
  return page_through(names);
}

}  // namespace

// "A:" gives "A:*.DOC", which stays in the drive's current directory, while "A:\TEXT" gives
// "A:\TEXT\*.DOC". A kind other than kDocumentListing searches for boxes.
std::string listing_pattern(const std::string& entry, int kind) {
  std::string pattern = entry;
  if (pattern.size() > 2 && pattern.back() != '\\') pattern += "\\";
  return pattern + "*" + (kind == kDocumentListing ? ".DOC" : ".CRD");
}

// "B:\TEXT" gives 2. Small letters are accepted as well, although list_directory passes capitals.
int listing_drive(const std::string& entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string::npos) return 0;
  if (colon == 0) return -1;
  const char letter = entry[colon - 1];
  if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
  if (letter >= 'a' && letter <= 'z') return letter - 'a' + 1;
  return -1;
}

// Leaves its own screen standing on return, so the caller has to redraw whatever was there before.
void list_files(int kind) {
  draw_menu_background();
  console::sound(1);
  console::center_text(1, 0, 3,
                       kind == kDocumentListing ? " LIST AVAILABLE PENSCRIPT DOCUMENTS " : " LIST AVAILABLE KARTOS BOXES ");
  while (list_directory(kind) == Next::another_directory) {
  }
}

}  // namespace catalog
