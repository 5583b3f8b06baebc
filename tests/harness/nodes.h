// What a folder can hold at a program's output and temporary names to turn
// them against the user: a symlink to a file elsewhere, a dangling symlink
// pointing elsewhere, a FIFO and a device node. The tables of each program
// put one at each of its names and check that nothing outside the folder is
// written or made and that a node is still a node.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace harness {

enum class Node { link_to_file, dangling_link, fifo, device };
inline constexpr Node kNodes[] = {Node::link_to_file, Node::dangling_link, Node::fifo, Node::device};

inline const char* node_name(Node node) {
  switch (node) {
    case Node::link_to_file: return "a link to a file elsewhere";
    case Node::dangling_link: return "a dangling link";
    case Node::fifo: return "a FIFO";
    case Node::device: return "a device node";
  }
  return "";
}

// A folder elsewhere with one file, "victim", that links point to.
class Elsewhere {
 public:
  Elsewhere() { folder_.write("victim", kVictim); }
  // Puts the node at `name` in `folder`: false when it cannot be made here.
  bool place(const ScratchFolder& folder, const std::string& name, Node node) const {
    const std::filesystem::path at = folder.path() / name;
    std::error_code e;
    switch (node) {
      case Node::link_to_file:
        std::filesystem::create_symlink(folder_.path() / "victim", at, e);
        return !e;
      case Node::dangling_link:
        std::filesystem::create_symlink(folder_.path() / "missing", at, e);
        return !e;
      case Node::fifo:
        return mkfifo(at.c_str(), 0644) == 0;
      case Node::device:
        return mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // the null device
    }
    return false;
  }
  // Empty when nothing elsewhere was written or made and the node at `name`
  // is still what it was (a link may have been replaced by a regular file);
  // else what went wrong.
  std::string check(const ScratchFolder& folder, const std::string& name, Node node) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) names.push_back(e.path().filename());
    if (names != std::vector<std::string>{"victim"}) return "a file was made elsewhere";
    if (folder_.read("victim") != kVictim) return "the file elsewhere was written";
    const auto type = std::filesystem::symlink_status(folder.path() / name).type();
    using std::filesystem::file_type;
    switch (node) {
      case Node::link_to_file:
      case Node::dangling_link:
        if (type != file_type::symlink && type != file_type::regular && type != file_type::not_found)
          return "the link became something else";
        return {};
      case Node::fifo:
        return type == file_type::fifo ? "" : "the FIFO is gone";
      case Node::device:
        return type == file_type::character ? "" : "the device node is gone";
    }
    return {};
  }

 private:
  static constexpr const char* kVictim = "someone's file";
  ScratchFolder folder_;
};

}  // namespace harness
