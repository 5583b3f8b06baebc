// The update run after F10: the matched cards rebuilt from their documents
// and rewritten where they changed, cards added for the new documents, then
// the deletion of extra cards and the library summary.
#pragma once

namespace catalog {

void update_run();

}  // namespace catalog
