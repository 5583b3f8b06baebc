/*
 * Runs the key loop in which the user steps through the templates of run.source and copies chosen
 * ones to run.target. One list drives it: a stored template leaves the list, so what remains is
 * what can still be copied. The loop ends on F10, a failed store, a full target or an emptied
 * list, and the return value tells these apart except that F10 and an emptied list both give
 * kSourceDone.
 */
#include "convert/template_selection.h"

#include <string>

#include "box/template_file.h"
#include "console/entry.h"
#include "console/screen.h"
#include "console/screens.h"
#include "convert/template_screen.h"

namespace convert {

namespace {

constexpr std::string_view kNotActive = "Template not active ";

void show_current(const box::Template& t) {
  console::clear_window(23, 40, 23, 80, 7, 0);
  console::put_text(23, 40, 7, 0, t.name);
}

}  // namespace

// run.copied is not reset here, so the count goes on from whatever the caller's run already holds.
int select_templates(TemplateCopy& run) {
  // The pseudo-entry first, then the source's templates in block order; the
  // list is circular.
  box::TemplateList list(1);
  list[0].name = std::string(kNotActive);
  std::size_t current = 0;
  static constexpr console::ScreenText kKeys[] = {
      {23, 13, 0, console::kHighlight, " F7 - Select template "},
      {25, 13, 0, console::kHighlight, " F8 - Copy template "},
      {25, 40, 0, console::kHighlight, " F10 - Finished copying this file "},
  };
  console::clear_window(23, 1, 25, 80, 7, 0);
  console::show_texts(kKeys);
  show_current(list[current]);

  box::TemplateBlock buffer{};
  box::TemplateList loaded = box::load_template_list(run.source, buffer);
  // Past this check the list holds the pseudo-entry and at least one template.
  if (loaded.empty()) {
    clear_status();
    console::sound(2);
    status_notice("No source templates");
    return kSourceDone;
  }
  for (box::Template& t : loaded) list.push_back(std::move(t));

  for (;;) {
    console::set_cursor(0, 0, 2);
    const int key = console::wait_key();
    if (key == console::kF7) {
      current = box::next_template(list, current);
      show_current(list[current]);
      clear_card_picture();
      draw_areas(list[current]);
    } else if (key == console::kF8) {
      // An entry without areas is refused. That covers the pseudo-entry too, so it is not erased
      // and a list of size 1 means no template is left.
      if (list[current].areas.empty()) {
        console::sound(2);
        continue;
      }
      clear_status();
      console::sound(1);
      console::put_text(1, 1, 2, 8, "Copying ...");
      // The store gets a copy: the listed entry keeps its number if the store fails, and t.name is
      // still needed for the notice after the erase.
      box::Template t = list[current];
      t.number = 0;
      if (box::store_template(run.target, t) != box::kTemplateStored) {
        bottom_error("Disk or file error");
        return kStoreFailed;
      }
      ++run.copied;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(current));
      // After the erase, current already names the following entry and wraps only past the end.
      // With 4 entries and current 3, the size drops to 3 and current becomes 0.
      if (current == list.size()) current = 0;
      clear_status();
      status_notice("Copying of " + t.name + " complete", 14);
      show_current(list[current]);
      if (list.size() == 1) {
        console::clear_window(1, 1, 1, 80, 7, 0);
        console::sound(2);
        console::clear_window(2, 1, 2, 30, 7, 0);
        clear_card_picture();
        status_notice("All source templates copied     ");
        return kSourceDone;
      }
      if (run.copied > 10) {
        if (run.copied == kTargetFull) return kTargetFilled;
        room_warning(run.copied);
      }
      const int percent = console::disk_percent(run.target_drive);
      // The status lines are cleared before the disk note is drawn, since the note starts on row 1
      // and would be wiped otherwise.
      clear_status();
      clear_card_picture();
      if (percent >= 95) console::disk_full_note(1, 1, 4, 8, percent);
      draw_areas(list[current]);
    } else if (key == console::kF10 || key == console::kAltF10) {
      return kSourceDone;
    } else {
      console::sound(2);
    }
  }
}

}  // namespace convert
