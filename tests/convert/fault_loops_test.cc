// Every write of each conversion failed in turn, once and from then on: the
// error notice every time, no partial target left (for the template copy,
// the old template file as it was) and the source never changed.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/convert/convert_fixture.h"
#include "tools/template_builder.h"

namespace {

using convert_test::card;
using convert_test::run;

// The writes a fault-free run makes on files whose name ends with `suffix`.
int count_writes(const harness::ScratchFolder& folder, const std::string& keys, const std::string& suffix) {
  const std::string trace = (folder.path() / "trace.log").string();
  const auto r = run(folder, keys, "", {{"KARTOS_FAULTS_TRACE", trace}});
  EXPECT_EQ(r.status, 0) << r.standard_error;
  std::istringstream in(folder.read("trace.log"));
  std::string line;
  int writes = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string op, name;
    words >> op >> name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (op == "write" && name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      ++writes;
  }
  std::filesystem::remove(folder.path() / "trace.log");
  return writes;
}

struct Loop {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // written before each run, checked after it
  std::string keys;
  std::string glob;         // the target's name for the fault rules
  std::string target;       // what must not be left
};

void run_loop(const Loop& loop, int at_least) {
  harness::ScratchFolder counting;
  for (const auto& [name, bytes] : loop.files) counting.write(name, bytes);
  const int writes = count_writes(counting, loop.keys, loop.glob);
  ASSERT_GE(writes, at_least) << loop.what;
  for (int n = 1; n <= writes; ++n) {
    for (const std::string& rule : std::vector<std::string>{std::to_string(n) + "=ENOSPC", std::to_string(n) + "+=EIO", std::to_string(n) + "=short:7"}) {
      harness::ScratchFolder folder;
      for (const auto& [name, bytes] : loop.files) folder.write(name, bytes);
      const auto r = run(folder, loop.keys, "write:" + loop.glob + ":" + rule);
      const std::string label = std::string(loop.what) + " write:" + rule;
      EXPECT_EQ(r.status, 0) << label << r.standard_error;
      EXPECT_NE(r.find("Disk or file error"), nullptr) << label;
      EXPECT_EQ(r.find("Finished converting"), nullptr) << label;
      for (const auto& [name, bytes] : loop.files) EXPECT_EQ(folder.read(name), bytes) << label << " " << name;
      EXPECT_FALSE(folder.exists(loop.target)) << label;
      std::size_t files = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++files;
      EXPECT_EQ(files, loop.files.size()) << label;  // nothing else left behind
    }
  }
}

TEST(FaultLoops, TransferFileToText) {
  std::vector<box::CardImage> cards;
  // Enough cards for several of the output's large pieces.
  for (int i = 0; i < 800; ++i) {
    box::CardImage c = card(static_cast<std::uint16_t>(i % 8 + 1), {{0, "card " + std::to_string(i)}});
    for (int k = 1; k < 24; ++k) c.set_line(k, std::string(50, static_cast<char>('a' + k)));
    cards.push_back(c);
  }
  run_loop({"transfer file to text", {{"CARDS.KTX", convert_test::transfer_file(cards)}},
            convert_test::to_text_keys("cards", "OUT.TXT"), "OUT.TXT", "OUT.TXT"},
           3);
}

TEST(FaultLoops, TextToTransferFile) {
  std::string text;
  for (int i = 0; i < 800; ++i) {
    text += "\"PINK\",\"card " + std::to_string(i) + "\"";
    for (int k = 1; k < 24; ++k) text += ",\"" + std::string(50, static_cast<char>('a' + k)) + "\"";
    text += "\r\n";
  }
  run_loop({"text to transfer file", {{"CARDS.TXT", text}}, convert_test::to_transfer_keys("F1", "cards.txt", "OUT"),
            "OUT.KTX", "OUT.KTX"},
           3);
}

TEST(FaultLoops, TemplateCopy) {
  std::vector<box::Template> templates;
  for (int i = 1; i <= 3; ++i) templates.push_back({0, "T" + std::to_string(i), {{0, 0, 1, 0, 10, "AREA"}}});
  tools::Bytes source, old;
  ASSERT_EQ(tools::template_file_bytes(templates, source), tools::kBuilt);
  std::vector<box::Template> old_templates = {{0, "OLD", {}}};
  ASSERT_EQ(tools::template_file_bytes(old_templates, old), tools::kBuilt);
  run_loop({"template copy",
            {{"SRC.TEM", std::string(source.begin(), source.end())}, {"NEW.TEM", std::string(old.begin(), old.end())}},
            "F3 \"A\" RET \"new\" RET \"y\" \"A\" RET \"src\" RET F7 F8 \"x\" F8 \"x\" F8 \"x\" \"x\" \"n\" \"x\" ESC",
            "NEW.$T0", "NEW.$T0"},
           20);
}

}  // namespace
