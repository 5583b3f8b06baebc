// Template copy ended by SIGTERM and by SIGKILL at its source prompt, with
// its new template file made, ten times each: the next normal copy to the
// same box succeeds and no file of the killed runs is left (files that used
// to be left, NEW.$T0 to NEW.$T9, made every later copy fail).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/convert/convert_fixture.h"
#include "tests/harness/harness.h"
#include "tests/harness/kills.h"
#include "tools/template_builder.h"

namespace {

std::vector<std::string> names(const harness::ScratchFolder& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TemplateCopyKills, TenKillsAtTheSourcePromptThenANormalCopy) {
  box::Template t;
  t.name = "T1";
  t.areas = {{1, 2, 0, 5, 10, "SUBJECT"}};
  std::vector<box::Template> templates = {t};
  tools::Bytes header(512, 0);
  for (std::size_t i = 4; i < 54; ++i) header[i] = ' ';
  tools::Bytes source;
  ASSERT_EQ(tools::template_file_bytes(templates, source, 17, header), tools::kBuilt);
  for (const char* named : {"0", "1"}) {
    for (const char* signal : {"TERM", "KILL"}) {
      const std::string what = std::string(signal) + (named[0] == '1' ? " (named)" : "");
      harness::ScratchFolder folder;
      folder.write("SRC.TEM", std::string(source.begin(), source.end()));
      const std::vector<std::pair<std::string, std::string>> environment = {
          {"KARTOS_NAMED_TEMPORARIES", named}, {"KARTOS_FAULTS", convert_test::kHalfFull}};
      const auto kills = harness::kill_while_writing(folder, "KAVUXXX3", {"A", "1", "1"},
                                                     "F3 \"A\" RET \"new\" RET IDLE:1000000000 IDLE:1000000000",
                                                     std::vector<std::string>(10, signal), environment);
      ASSERT_EQ(kills.status, 0) << what << kills.standard_error;
      std::string expected;
      for (int i = 0; i < 10; ++i) expected += std::string(signal) == "TERM" ? "143 " : "137 ";
      EXPECT_EQ(kills.standard_output, expected) << what;
      const auto r = convert_test::run(folder, "F3 \"A\" RET \"new\" RET \"A\" RET \"src\" RET F7 F8 \"x\" F10 \"n\" ESC", "",
                                       {{"KARTOS_NAMED_TEMPORARIES", named}});
      ASSERT_EQ(r.status, 0) << what << r.standard_error;
      EXPECT_NE(r.find("Copying of T1 complete"), nullptr) << what;
      EXPECT_EQ(folder.read("NEW.TEM").size(), 17u * 512u) << what;
      EXPECT_EQ(names(folder), (std::vector<std::string>{"NEW.TEM", "SRC.TEM"})) << what;
    }
  }
}

}  // namespace
