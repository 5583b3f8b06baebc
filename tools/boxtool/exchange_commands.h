// boxtool export and import: a box's cards as csv, JSON Lines or an SQLite
// database, and cards from csv or JSON Lines added to a box.
//
//   boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE] [--force]
//   boxtool import BOX [--format ktx|csv|jsonl] [--delimiter C] FILE
//
// SOURCE is a box or a transfer file (a name ending in ".KTX", any case).
// argv[1] is the command; the results are the process's exit status.
#pragma once

namespace boxtool {

int export_command(int argc, char** argv);
int import_command(int argc, char** argv);

}  // namespace boxtool
