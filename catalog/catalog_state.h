// The program-wide state of document cataloging: the settings and answers
// kept while the program runs (an empty entry at a prompt keeps the previous
// answer), the open box with its cataloging template, and the lists and
// counters of the current pass.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "box/engine.h"
#include "catalog/build_card.h"
#include "catalog/catalog_lists.h"
#include "platform/files.h"

namespace catalog {

// Run modes.
inline constexpr int kWholeDisk = 1;      // a diskette or subdirectory
inline constexpr int kSelectedFiles = 2;  // files named with a wildcard
inline constexpr int kOneFile = 3;        // one named file

inline constexpr int kNoChangeColour = box::kKeepColour;  // the update colour that keeps the card's

// The counts of a pass: what the search and matching found, and what the
// update run did.
struct PassCounts {
  int documents = 0;  // documents found (less those found not to be Penscript)
  int cards = 0;      // cards found
  int matched = 0;
  int extra = 0;
  int new_documents = 0;
  int updated = 0;
  int added = 0;
  int deleted = 0;
};

struct CatalogState {
  int run_mode = kWholeDisk;
  int new_colour = box::kBlue;
  int update_colour = kNoChangeColour;
  std::string box_drive;      // one letter
  std::string box_name;       // up to 30 characters
  std::string folder;         // drive and directory, ending in ":" or "\"
  std::string document_name;  // name or pattern (run modes 2 and 3)
  std::string disk_name;      // typed anew in every pass
  std::string document_spec;  // folder, name and ".DOC" (run modes 2 and 3)

  box::Box box;
  std::size_t template_index = 0;  // the cataloging template in box.template_list
  CatalogAreas areas{};

  std::vector<DocumentEntry> documents;
  platform::FoundFolder documents_folder;  // the folder the documents were found in, held open
  platform::CloseBatch document_closes;    // the documents read, closed together
  std::vector<CardEntry> cards;
  PassCounts counts;
};

CatalogState& state();

// The box path: drive, ":" and name.
std::string box_path();

// The colour's name text (" BLUE " ... " YELLOW ", "No change" for 9) and
// the foreground it is shown in.
std::string_view colour_text(int colour);
int colour_screen(int colour);

}  // namespace catalog
