// The template loader over any file: loading through the file gives the
// templates that decoding its whole blocks 1-16 gives, names stay within
// their limits, and every loaded template stores to a block that loads back
// as the same template less the areas that could not be kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>

#include "box/template_file.h"
#include "platform/files.h"

namespace {

// A name of this process's own, so runs side by side never share the file.
const std::string& file_name() {
  static const std::string name = "FZ" + std::to_string(std::random_device()() % 1000000) + ".TEM";
  return name;
}

void check(bool holds) {
  if (!holds) std::abort();
}

// True when `part` is `whole` with some elements left out.
bool is_subsequence(const std::vector<box::TemplateArea>& part, const std::vector<box::TemplateArea>& whole) {
  std::size_t at = 0;
  for (const box::TemplateArea& a : whole) {
    if (at < part.size() && part[at] == a) ++at;
  }
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& kName = file_name();
  {
    platform::File out;
    if (out.create(kName) != platform::kFileOk) return 0;
    if (size > 0 && out.write(data, size) != static_cast<long>(size)) return 0;
  }
  platform::File file;
  if (file.open(kName, platform::OpenMode::read) != platform::kFileOk) return 0;
  box::TemplateBlock buffer{};
  const box::TemplateList list = box::load_template_list(file, buffer);
  file.close();
  platform::remove_file(kName);

  box::TemplateList expected;
  for (int n = 1; n <= 16 && static_cast<std::size_t>(n + 1) * 512 <= size; ++n) {
    box::Template t;
    if (box::decode_template_block(std::span<const std::uint8_t, 512>(data + n * 512, 512), n, t)) {
      expected.push_back(std::move(t));
    }
  }
  check(list == expected);

  for (const box::Template& t : list) {
    check(t.number >= 1 && t.number <= 16);
    check(t.name.size() <= box::kTemplateNameMax);
    box::TemplateBlock image{};
    box::encode_template_block(t, image);
    check(image[511] == ' ');
    box::Template again;
    check(box::decode_template_block(image, t.number, again));
    check(again.name == t.name);
    check(is_subsequence(again.areas, t.areas));
  }
  return 0;
}
