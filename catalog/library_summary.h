// The library summary at the end of a run: documents, and cards updated,
// added and deleted.
#pragma once

namespace catalog {

// Shows the summary and waits for ESC or Alt-F10.
void show_library_summary();

}  // namespace catalog
