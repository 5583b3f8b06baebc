// The search and matching of a pass, on the prompt screen: the documents of
// the folder, the disk's cataloging cards in the box, the pairing of the two
// by name, the counts, and the question whether to start the update.
#pragma once

#include <string>
#include <vector>

namespace catalog {

// Results of search_and_match.
inline constexpr int kStartUpdate = 0;  // F10
inline constexpr int kBackToMenu = 1;   // ESC, Alt-F10, or after a message

int search_and_match();

// The directory search of the documents (also the listings'): the names of
// the files that match the pattern, every one. False when nothing was found.
bool search_directory(const std::string& pattern, std::vector<std::string>& names);

}  // namespace catalog
