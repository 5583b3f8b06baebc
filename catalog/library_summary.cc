/*
 * Shows the counts of a finished run under fixed headings, hands the same outcome to the platform
 * layer as one result line, and waits for a cancel key. It only reads the shared state, so the
 * counters must be final by then; update_run calls it last, after the extra cards are dealt with.
 */
#include "catalog/library_summary.h"

#include <string>

#include "catalog/catalog_keys.h"
#include "catalog/catalog_state.h"
#include "console/screen.h"
#include "console/screens.h"
#include "platform/program.h"

namespace catalog {

namespace {

using console::kHighlight;

using namespace console::colour;

constexpr console::ScreenText kHeadings[] = {
    {8, 22, kYellow, 0, "Total"},      {8, 35, kYellow, 0, "Kartos"},    {8, 46, kYellow, 0, "Kartos"},
    {8, 54, kYellow, 0, "Kartos"},     {9, 22, kYellow, 0, "Penscript"}, {9, 35, kYellow, 0, "Cards"},
    {9, 46, kYellow, 0, "Cards"},      {9, 54, kYellow, 0, "Cards"},     {10, 22, kYellow, 0, "Documents"},
    {10, 35, kYellow, 0, "Updated"},   {10, 46, kYellow, 0, "Added"},    {10, 54, kYellow, 0, "Deleted"},
    {25, console::kCentred, 0, kHighlight, " ESC - Return to Document Cataloging menu "},
};

}  // namespace

void show_library_summary() {
  const CatalogState& s = state();
  console::clear_screen(7, 0);
  console::center_text(1, 0, console::highlight_bg, std::string("  LIBRARY SUMMARY FOR <").append(s.disk_name).append(">  "));
  console::draw_box(5, 16, 15, 65, 6);
  console::show_texts(kHeadings);
  // Each number starts 3 columns right of its heading in kHeadings (22 gives 25, 35 gives 38), so
  // the two have to be moved together.
  console::put_text(13, 25, kCyan, 0, std::to_string(s.counts.documents));
  console::put_text(13, 38, kCyan, 0, std::to_string(s.counts.updated));
  console::put_text(13, 49, kCyan, 0, std::to_string(s.counts.added));
  console::put_text(13, 57, kCyan, 0, std::to_string(s.counts.deleted));
  // Handed over before the wait below, so it does not depend on the user leaving the screen.
  platform::add_result_line("KAVUXXX1: " + box_path() + ", disk " + s.disk_name + ": " +
                            std::to_string(s.counts.updated) + " card(s) updated, " + std::to_string(s.counts.added) +
                            " added, " + std::to_string(s.counts.deleted) + " deleted");
  while (!is_cancel(console::wait_key())) console::sound(2);
}

}  // namespace catalog
