// The "MERGE ITEMS" column of the conversion screens: the names of the page
// being read.
#pragma once

#include "merge/merge_reader.h"

namespace merge {

// read_merge_page with the "MERGE ITEMS" column: the heading always, and for
// a page read the column cleared and the first 20 names, 14 characters each.
int read_merge_record(MergeReader& reader, int k);

}  // namespace merge
