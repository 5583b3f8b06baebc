// Names and search patterns as a user may type them, over a small drive: a
// name never resolves above its drive's folder, and a search gives sorted,
// distinct 11-character upper-case names of files that exist; a host name
// read as code page 437 turns back into the same host name.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"

namespace {

std::string g_drive;

void make_drive() {
  // mkdtemp writes the chosen name over the X's, so the string must be modifiable.
  std::string templ = (std::filesystem::temp_directory_path() / "kartos-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  g_drive = templ;
  for (const char* name : {"MEMO.DOC", "memo2.doc", "Sub/INNER.CRD", "long_name.txt", "NOEXT", "Sub/deep/X.Y",
                           "CAF\xC3\xA9.DOC"}) {
    const std::filesystem::path p = std::filesystem::path(g_drive) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  setenv("KARTOS_DRIVE_A", g_drive.c_str(), 1);
  // Drive B lies inside drive A's folder, so one prefix test on g_drive covers results from both
  // drives.
  setenv("KARTOS_DRIVE_B", (g_drive + "/Sub").c_str(), 1);
  if (chdir(g_drive.c_str()) != 0) std::abort();
  std::atexit([] {
    // The error_code form keeps a failed removal from throwing during exit.
    std::error_code ec;
    std::filesystem::remove_all(g_drive, ec);
  });
}

// Compares whole components between slashes: "a/../b" is true, "a..b" is false. The last component
// is tested too, as a missing slash counts as the end of the path.
bool has_dot_dot(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_drive.empty()) make_drive();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, std::min(text.find('\n'), std::size_t{300}));

  std::string cp437;
  if (platform::utf8_name_to_cp437(text, cp437) && platform::cp437_name_to_utf8(cp437) != text) std::abort();

  std::string path;
  if (platform::resolve_name(text, false, path) == platform::kFileOk) {
    const bool below = path == "." || path.rfind("./", 0) == 0 || path.rfind(g_drive + "/", 0) == 0;
    // When below is false the substr is not reached, so a path shorter than g_drive cannot throw.
    // Otherwise the leading "." or the drive folder is cut off first: "./../x" leaves "/../x",
    // whose ".." aborts.
    if (!below || has_dot_dot(path.substr(path[0] == '.' ? 1 : g_drive.size()))) std::abort();
  }

  std::vector<std::string> names;
  if (platform::find_files(text, names) == platform::kFileOk) {
    // Equal names are neighbours once the order is proved, so adjacent_find catches every
    // duplicate.
    if (!std::is_sorted(names.begin(), names.end()) ||
        std::adjacent_find(names.begin(), names.end()) != names.end())
      std::abort();
    const std::size_t cut = text.find_last_of("/\\:");
    // Keeps the separator, so "B:ME*" gives "B:" and a bare pattern gives an empty folder.
    const std::string folder(cut == std::string_view::npos ? std::string_view() : text.substr(0, cut + 1));
    for (const std::string& n : names) {
      if (n.size() != 11 || std::any_of(n.begin(), n.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        std::abort();
      std::string base = n.substr(0, 8), ext = n.substr(8);
      // A part that is all blanks gives npos, and npos + 1 wraps to 0, so the whole part is
      // erased.
      base.erase(base.find_last_not_of(' ') + 1);
      ext.erase(ext.find_last_not_of(' ') + 1);
      // The blank-padded name is joined again for the look-up: "MEMO    DOC" becomes "MEMO.DOC",
      // and "NOEXT" with a blank extension gets no dot.
      if (!platform::file_exists(folder + base + (ext.empty() ? "" : "." + ext))) std::abort();
    }
  }
  return 0;
}
