/*
 * Provides the single job state that the screens and the run share, created on first use, and a
 * common exit with a cleared screen.
 */
#include "merge/merge_job.h"

#include "console/screen.h"
#include "platform/program.h"

namespace merge {

MergeJob& job() {
  static MergeJob* j = new MergeJob;  // never destroyed: exits come from anywhere
  return *j;
}

const box::Template& current_template() { return job().templates[job().current]; }

void leave_with_sound() {
  console::clear_screen(7, 0);
  console::sound(1);
  console::set_cursor(1, 1, 1);
  platform::end_program(0);
}

}  // namespace merge
