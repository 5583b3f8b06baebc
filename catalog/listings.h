// The listings of the main menu: the Penscript documents (".DOC") or the
// Kartos boxes (".CRD") of a drive or directory, sorted, in pages of three
// columns.
#pragma once

#include <string>
#include <vector>

namespace catalog {

inline constexpr int kDocumentListing = 1;
inline constexpr int kBoxListing = 2;

// Asks for directories and lists them until the user leaves.
void list_files(int kind);

// The search pattern of a typed directory: "\" added when it does not end
// in one and is longer than two characters, then "*" and the kind's extension.
std::string listing_pattern(const std::string& entry, int kind);
// The drive a typed directory names: 1-26 for the letter before the first
// ":", 0 without a ":", -1 for a ":" without a letter before it.
int listing_drive(const std::string& entry);

}  // namespace catalog
