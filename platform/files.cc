// Files named the way the programs name them, resolved onto host folders.
// (Fault injection and the trace mode hook in here.)
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

int code_of_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kFileNoSpace;
    case ENAMETOOLONG:
    case EINVAL:
      return kFileBadName;
    default:
      return kFileIoError;
  }
}

bool any_drive_set() {
  for (char l = 'A'; l <= 'Z'; ++l) {
    const std::string var = std::string("KARTOS_DRIVE_") + l;
    if (std::getenv(var.c_str()) != nullptr) return true;
  }
  return false;
}

// The folder of a drive letter, or false when there is no such drive.
bool drive_folder(char letter, std::string& folder) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return false;
  const std::string var = std::string("KARTOS_DRIVE_") + letter;
  if (const char* d = std::getenv(var.c_str()); d != nullptr && *d != '\0') {
    folder = d;
    return true;
  }
  if (any_drive_set()) return false;
  folder = ".";
  return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The entry of a folder that matches a name whatever its case (exact case wins).
bool find_entry(const std::string& folder, const std::string& name, std::string& found) {
  struct stat st;
  const std::string exact = folder + "/" + name;
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool ok = false;
  std::string best;
  while (dirent* e = readdir(dir)) {
    if (equal_ignoring_case(e->d_name, name)) {
      if (!ok || std::string(e->d_name) < best) best = e->d_name;
      ok = true;
    }
  }
  closedir(dir);
  if (ok) found = best;
  return ok;
}

struct SplitName {
  std::string folder;                   // the drive's folder
  std::vector<std::string> components;  // below it, ".." already applied
};

int split_name(std::string_view name, SplitName& out) {
  if (name.empty()) return kFileBadName;
  if (name.find('\0') != std::string_view::npos) return kFileBadName;
  char letter = 0;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    letter = name[0];
    rest = name.substr(2);
  } else if (name.find(':') != std::string_view::npos) {
    return kFileBadName;
  }
  if (letter != 0) {
    if (!drive_folder(letter, out.folder)) return kFileNotFound;
  } else {
    out.folder = ".";
  }
  std::string part;
  auto flush = [&] {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!out.components.empty()) out.components.pop_back();
    } else {
      out.components.push_back(part);
    }
    part.clear();
  };
  for (char c : rest) {
    if (c == '/' || c == '\\')
      flush();
    else
      part += c;
  }
  flush();
  if (out.components.empty()) return kFileBadName;
  return kFileOk;
}

}  // namespace

int resolve_name(std::string_view name, bool must_exist, std::string& host_path) {
  SplitName split;
  if (int rc = split_name(name, split); rc != kFileOk) return rc;
  std::string path = split.folder;
  for (std::size_t i = 0; i < split.components.size(); ++i) {
    std::string found;
    const bool last = i + 1 == split.components.size();
    if (find_entry(path, split.components[i], found)) {
      path += "/" + found;
    } else if (last && !must_exist) {
      path += "/" + split.components[i];
    } else {
      return kFileNotFound;
    }
  }
  host_path = path;
  return kFileOk;
}

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    kind_ = other.kind_;
    last_error_ = other.last_error_;
    text_ended_ = other.text_ended_;
    name_ = std::move(other.name_);
    host_path_ = std::move(other.host_path_);
    other.fd_ = -1;
  }
  return *this;
}

int File::open(std::string_view name, OpenMode mode, FileKind kind) {
  close();
  std::string path;
  if (int rc = resolve_name(name, true, path); rc != kFileOk) return last_error_ = rc;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return last_error_ = kFileAccessDenied;
  const int fd = ::open(path.c_str(), (mode == OpenMode::read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return last_error_ = code_of_errno(errno);
  fd_ = fd;
  kind_ = kind;
  text_ended_ = false;
  name_ = std::string(name);
  host_path_ = path;
  return last_error_ = kFileOk;
}

int File::create(std::string_view name, FileKind kind) {
  close();
  std::string path;
  if (int rc = resolve_name(name, false, path); rc != kFileOk) return last_error_ = rc;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error_ = code_of_errno(errno);
  fd_ = fd;
  kind_ = kind;
  text_ended_ = false;
  name_ = std::string(name);
  host_path_ = path;
  return last_error_ = kFileOk;
}

long File::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  if (kind_ == FileKind::binary) {
    std::size_t total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < size) {
      const ssize_t n = ::read(fd_, out + total, size - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        last_error_ = code_of_errno(errno);
        return total > 0 ? static_cast<long>(total) : -1;
      }
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
    }
    return static_cast<long>(total);
  }
  // Text mode: CR dropped, SUB ends the file (the position stays at the SUB).
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  unsigned char chunk[4096];
  while (total < size && !text_ended_) {
    const std::size_t want = std::min(sizeof chunk, size - total);
    const off_t start = lseek(fd_, 0, SEEK_CUR);
    const ssize_t n = ::read(fd_, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error_ = code_of_errno(errno);
      return total > 0 ? static_cast<long>(total) : -1;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == 0x1A) {
        text_ended_ = true;
        if (start >= 0) lseek(fd_, start + i, SEEK_SET);
        break;
      }
      if (chunk[i] != '\r') out[total++] = chunk[i];
    }
  }
  return static_cast<long>(total);
}

long File::write(const void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::string converted;
  if (kind_ == FileKind::text) {
    converted.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      if (in[i] == '\n') converted += '\r';
      converted += static_cast<char>(in[i]);
    }
    in = reinterpret_cast<const unsigned char*>(converted.data());
  }
  const std::size_t bytes = kind_ == FileKind::text ? converted.size() : size;
  std::size_t total = 0;
  while (total < bytes) {
    const ssize_t n = ::write(fd_, in + total, bytes - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error_ = code_of_errno(errno);
      if (total == 0) return -1;
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  if (kind_ == FileKind::text && total < bytes) return -1;
  return static_cast<long>(kind_ == FileKind::text ? size : total);
}

int File::seek(long offset, Whence whence) {
  if (fd_ < 0) return last_error_ = kFileIoError;
  const int w = whence == Whence::start ? SEEK_SET : whence == Whence::current ? SEEK_CUR : SEEK_END;
  if (lseek(fd_, offset, w) < 0) return last_error_ = code_of_errno(errno);
  text_ended_ = false;
  return kFileOk;
}

long File::position() const {
  if (fd_ < 0) return -1;
  return static_cast<long>(lseek(fd_, 0, SEEK_CUR));
}

long File::size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int File::close() {
  if (fd_ < 0) return kFileOk;
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return last_error_ = code_of_errno(errno);
  return kFileOk;
}

FileIdentity File::identity() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

int remove_file(std::string_view name) {
  std::string path;
  if (int rc = resolve_name(name, true, path); rc != kFileOk) return rc;
  if (::unlink(path.c_str()) != 0) return code_of_errno(errno);
  return kFileOk;
}

bool file_exists(std::string_view name) {
  std::string path;
  if (resolve_name(name, true, path) != kFileOk) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileIdentity file_identity(std::string_view name) {
  std::string path;
  struct stat st;
  if (resolve_name(name, true, path) != kFileOk || stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

int disk_space(int drive, std::uint64_t& total_units, std::uint64_t& free_units) {
  std::string folder = ".";
  if (drive < 0 || drive > 26) return -2;
  if (drive > 0 && !drive_folder(static_cast<char>('A' + drive - 1), folder)) return -2;
  struct statvfs sv;
  if (statvfs(folder.c_str(), &sv) != 0) return -1;
  total_units = sv.f_blocks;
  free_units = sv.f_bavail;
  return kFileOk;
}

int find_files(std::string_view pattern, std::vector<std::string>& names) {
  names.clear();
  // Split into folder and file pattern.
  const std::size_t cut = pattern.find_last_of("/\\:");
  std::string_view folder_part = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view file_part = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::string folder;
  if (folder_part.empty()) {
    folder = ".";
  } else {
    std::string probe = std::string(folder_part) + "x";
    if (int rc = resolve_name(probe, false, folder); rc != kFileOk) return rc;
    folder.resize(folder.size() - 2);
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return kFileNotFound;
  std::string upper_pattern(file_part);
  for (char& c : upper_pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    struct stat st;
    if (stat((folder + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::size_t dot = n.find('.');
    const std::string base = n.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) continue;
    std::string upper = n;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (fnmatch(upper_pattern.c_str(), upper.c_str(), 0) != 0) continue;
    std::string eleven = upper.substr(0, dot);
    eleven.resize(8, ' ');
    std::string uext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    uext.resize(3, ' ');
    names.push_back(eleven + uext);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return kFileOk;
}

}  // namespace platform
