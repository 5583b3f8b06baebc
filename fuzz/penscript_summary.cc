// The summary reader over any document: it reads exactly the first 512
// bytes of files that have them and refuses shorter ones; the stored name
// is at most eight clean capitals without outer blanks; cleaning touches only
// bytes 0-19; the decoded fields are clean text; the Penscript test agrees
// with the stored name and the two slashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "penscript/summary.h"
#include "platform/files.h"

namespace {

// A name of this process's own, so runs side by side never share the file.
const std::string& document_name() {
  static const std::string name = "FZ" + std::to_string(std::random_device()() % 1000000);
  return name;
}

void check(bool holds) {
  if (!holds) std::abort();
}

bool clean(const std::string& text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7D) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    platform::File out;
    if (out.create(document_name() + ".DOC") != platform::kFileOk) return 0;
    if (size > 0 && out.write(data, size) != static_cast<long>(size)) return 0;
  }
  penscript::SummaryBlock block{};
  platform::File file;
  const int result = penscript::read_summary(" ", document_name() + " ", block, file);
  check(file.is_open() == (result == penscript::kSummaryRead));
  file.close();
  platform::remove_file(document_name() + ".DOC");
  check((result == penscript::kSummaryRead) == (size >= penscript::kSummarySize));
  if (result != penscript::kSummaryRead) {
    // Check the rules on the bytes there are, zero-padded.
    block.fill(0);
    if (size > 0) std::memcpy(block.data(), data, size);
  } else {
    check(std::memcmp(block.data(), data, block.size()) == 0);
  }

  const penscript::SummaryBlock before = block;
  const std::string name = penscript::stored_name(block);
  check(name.size() <= penscript::kStoredNameMax && clean(name));
  check(name.empty() || (name.front() != ' ' && name.back() != ' '));
  for (char c : name) check(!(c >= 'a' && c <= 'z'));
  for (std::size_t i = 0; i < block.size(); ++i) {
    check(block[i] == (i < penscript::kPathSize ? penscript::clean_byte(before[i]) : before[i]));
  }
  check(penscript::stored_name(block) == name);

  const penscript::Summary s = penscript::decode_summary(block);
  check(clean(s.path) && clean(s.author) && clean(s.addressee) && clean(s.operator_name));
  check(s.path.size() == 20 && s.author.size() == 20 && s.creation_date.size() == 8);
  for (const std::string& k : s.keywords) check(clean(k) && k.size() == 20);
  for (const std::string& c : s.comment) check(clean(c) && c.size() == 66);
  check(clean(penscript::creation_date_ymd(block)));

  const bool slashes = block[406] == '/' && block[409] == '/';
  check(penscript::is_penscript(block, name) == slashes);
  check(!penscript::is_penscript(block, name + "X"));
  return 0;
}
