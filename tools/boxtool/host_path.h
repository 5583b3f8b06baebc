// Host paths for a shell tool. The file layer names files the programs' way,
// on a drive, in code page 437; a host path ("/home/me/boxes/LETTERS",
// "out/cards.csv") is used by making its folder the current one and giving
// the file layer the last component.
#pragma once

#include <string>

namespace boxtool {

// Splits a host path into its folder ("." when it has none) and its last
// component in code page 437; false when that is empty, holds ":" or "\",
// or has no code page 437 form.
bool split_host_path(const std::string& host_path, std::string& folder, std::string& name);

// Makes the path's folder the current one and gives the name; false (with a
// message on standard error) when the path is no file name or the folder
// cannot be entered.
bool enter_folder_of(const std::string& host_path, std::string& name);

// Why the engine could not open the box of that name (in the current
// folder): the first of its files that cannot be opened for reading
// and writing with the system's reason ("LETTERS.idx: No such file or
// directory"), or, when all three open, what the engine found.
std::string box_open_reason(const std::string& name);

// The current folder on entry, returned to on leave (for a tool that opens
// files in more than one folder).
class StartFolder {
 public:
  StartFolder();
  ~StartFolder();
  StartFolder(const StartFolder&) = delete;
  StartFolder& operator=(const StartFolder&) = delete;
  // Back to the folder current at the start; false when that fails.
  bool back() const;

 private:
  int fd_ = -1;
};

}  // namespace boxtool
