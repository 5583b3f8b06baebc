// boxtool find: the cards of a box that meet every criterion given, through
// the box's index (find.cc says how).
//
//   boxtool find BOX [--keyword WORD]... [--subject TEXT] [--subject-exact TEXT]
//                    [--date FROM[..TO]] [--colour NAME|1-8] [--format csv|jsonl | --count]
//
// argv[1] is the command; the result is the process's exit status (0 some
// card matches, 1 none, 2 a wrong command line or a box that cannot be read).
#pragma once

namespace boxtool {

int find_command(int argc, char** argv);

}  // namespace boxtool
