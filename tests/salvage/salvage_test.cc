// CARDAID end to end: screens, name entry, the transfer file it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/box/card_fixture.h"
#include "tests/harness/fault_loop.h"
#include "tests/harness/harness.h"

namespace {

using card_fixture::Bytes;
using harness::attribute_at;
using harness::text_at;

harness::RunResult run_cardaid(const harness::ScratchFolder& folder, const std::string& keys,
                               std::vector<std::pair<std::string, std::string>> environment = {}) {
  harness::RunOptions options;
  options.program = "CARDAID";
  options.keys = keys;
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 60;
  return harness::run(options);
}

const Bytes kCard1 = card_fixture::record(1, card_fixture::card(3, {"First card", "with a second line"}));
const Bytes kCard2 = card_fixture::record(2, card_fixture::card(6, {"Second card"}));

std::string expected_file(const std::vector<Bytes>& records) {
  std::string out = "***DEX***\r\n";
  for (const Bytes& r : records) out += card_fixture::text(card_fixture::transfer_record(r, "\r\n"));
  return out + "\x1A";
}

TEST(Cardaid, TwoCardsOfAnIntactBlock) {
  harness::ScratchFolder folder;
  folder.write("BOX.crd", card_fixture::text(card_fixture::block(0, {kCard1, kCard2})));
  const auto r = run_cardaid(folder, "SPACE \"BOX\" RET IDLE:100000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(r.file("BOX.ktx"), expected_file({kCard1, kCard2}));

  const harness::Screen* start = r.find("KARTOS CARDAID VERSION 2.0A");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(text_at(*start, 4, 27, "KARTOS CARDAID VERSION 2.0A"));
  EXPECT_TRUE(attribute_at(*start, 4, 27, 0x70));
  EXPECT_TRUE(text_at(*start, 22, 19, "Press space bar to continue, or ESC to exit"));

  const harness::Screen* name = r.find("Enter drive and name of box to recover");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(text_at(*name, 2, 33, "KARTOS CARDAID"));
  EXPECT_TRUE(text_at(*name, 6, 16, "and press RETURN : "));
  EXPECT_TRUE(attribute_at(*name, 6, 67, 0x70));  // the field's last cell
  EXPECT_TRUE(harness::cursor_at(*name, 6, 36));

  const harness::Screen* closing = r.find("CARDAID complete!");
  ASSERT_NE(closing, nullptr);
  EXPECT_TRUE(text_at(*closing, 5, 32, "CARDAID complete!"));
  EXPECT_TRUE(text_at(*closing, 7, 31, "2 cards recovered"));
  EXPECT_TRUE(text_at(*closing, 22, 25, "Press any key to return to DOS."));
  EXPECT_FALSE(closing->cursor_visible);
  EXPECT_EQ(r.last().row_trimmed(5), "");  // cleared at the end
  ASSERT_FALSE(r.sounds.empty());
  EXPECT_EQ(r.sounds.back(), "bell");
}

TEST(Cardaid, NameEntryRules) {
  harness::ScratchFolder folder;
  folder.write("ABCDEFGHIJKLMNOPQRSTUVWXY.crd", card_fixture::text(card_fixture::block(0, {kCard1})));
  // A space, a "?" and F1 beep; 26 characters keep 25; Backspace with more
  // than one drops the last; a wrong name gives the open error, then a new name.
  const auto r = run_cardaid(folder,
                             "SPACE \"Q\" BS \"Z\" SPACE \"?\" F1 \"Z\" BS BS \"NOPE\" RET \"k\" "
                             "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" RET IDLE:100000 \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  EXPECT_EQ(std::count(r.sounds.begin(), r.sounds.end(), "bell"), 3 + 1 + 1);  // refused, open error, closing
  EXPECT_EQ(r.file("ABCDEFGHIJKLMNOPQRSTUVWXY.ktx"), expected_file({kCard1}));

  const harness::Screen* error = r.find("Cannot open file");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(text_at(*error, 15, 33, "Cannot open file"));
  EXPECT_TRUE(attribute_at(*error, 15, 33, 0xF0));
  EXPECT_TRUE(text_at(*error, 22, 22, "Press ESC to exit, any key to continue"));
  EXPECT_TRUE(text_at(*error, 6, 36, "NOPE "));

  // The screens while typing: after "Q" BS the field is empty again, after
  // "ZZ" BS BS... the name shows without its dropped characters.
  bool saw_z_only = false, saw_full = false;
  for (const harness::Screen& s : r.screens) {
    if (s.text_at(6, 36, 3) == "Z  " && s.cursor_col == 37) saw_z_only = true;
    if (s.text_at(6, 36, 26) == "ABCDEFGHIJKLMNOPQRSTUVWXY " && s.cursor_col == 61) saw_full = true;
  }
  EXPECT_TRUE(saw_z_only);
  EXPECT_TRUE(saw_full);
  const harness::Screen* after_error = nullptr;
  for (const harness::Screen& s : r.screens)
    if (&s > error && s.text_at(15, 33, 16) == std::string(16, ' ')) {
      after_error = &s;
      break;
    }
  ASSERT_NE(after_error, nullptr);
  EXPECT_TRUE(text_at(*after_error, 22, 22, "Press ESC to exit, RETURN to continue "));
}

TEST(Cardaid, FileNamesFromTheBoxName) {
  struct Case {
    const char* typed;
    const char* card_file;    // written into the folder
    const char* output;       // expected transfer file, "" = open error
  };
  const Case cases[] = {
      {"box", "box.crd", "box.ktx"},
      {"OLD.CRD", "OLD.CRD", "OLD.ktx"},
      {"A:OLD.crd", "OLD.crd", "A:OLD.ktx"},
      {"Mixed.Crd", "Mixed.Crd", ""},       // ".crd" is appended and the open fails
      {"OLD.CRD.KTX", "OLD.CRD.KTX", ""},   // its output would be the input itself
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    const std::string input = card_fixture::text(card_fixture::block(0, {kCard1, kCard2}));
    folder.write(c.card_file, input);
    const auto r = run_cardaid(folder, std::string("SPACE \"") + c.typed + "\" RET IDLE:100000 ESC");
    EXPECT_EQ(r.status, 0) << c.typed << r.standard_error;
    EXPECT_EQ(folder.read(c.card_file), input) << c.typed;
    if (*c.output == '\0') {
      EXPECT_NE(r.find("Cannot open file"), nullptr) << c.typed;
    } else {
      std::string output = c.output;
      if (output.rfind("A:", 0) == 0) output = output.substr(2);
      EXPECT_EQ(folder.read(output), expected_file({kCard1, kCard2})) << c.typed;
    }
  }
}

// Many cards one after the other (salvage ignores blocks).
Bytes many_cards(int count) {
  std::vector<Bytes> parts;
  for (int i = 0; i < count; ++i)
    parts.push_back(card_fixture::record(static_cast<std::uint16_t>(i + 1),
                                         card_fixture::card(2, {"Card " + std::to_string(i), "text"})));
  return card_fixture::concat(parts);
}

// The count the closing screen shows and the cards of the transfer file.
struct Closing {
  std::string count_line;
  std::string file;
};

TEST(Cardaid, EscDuringTheScanKeepsWhatWasWritten) {
  harness::ScratchFolder folder;
  folder.write("BIG.crd", card_fixture::text(many_cards(200)));
  const auto r = run_cardaid(folder, "SPACE \"BIG\" RET IDLE:40 ESC \"x\"");
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* closing = r.find("cards recovered");
  ASSERT_NE(closing, nullptr);
  EXPECT_TRUE(text_at(*closing, 5, 32, "CARDAID complete!"));
  const std::string line = closing->text_at(7, 31, 30);
  const int shown = std::stoi(line);
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 200);
  // The file holds exactly the cards counted, each whole, then SUB.
  const std::string file = r.file("BIG.ktx");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\x1A');
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), shown + 1);
}

TEST(Cardaid, WriteFailureSaysSoWithTheCardsWrittenWhole) {
  harness::ScratchFolder folder;
  const Bytes input = many_cards(3000);  // several 64 KiB writes
  folder.write("BIG.crd", card_fixture::text(input));
  const auto r = run_cardaid(folder, "SPACE \"BIG\" RET IDLE:1000000 \"x\"", {{"KARTOS_FAULTS", "write:*.ktx:2=ENOSPC"}});
  ASSERT_EQ(r.status, 0) << r.standard_error;
  const harness::Screen* closing = r.find("cards recovered");
  ASSERT_NE(closing, nullptr);
  EXPECT_FALSE(closing->contains("CARDAID complete!"));
  EXPECT_TRUE(text_at(*closing, 5, 30, "Error in writing file"));
  const int shown = std::stoi(closing->text_at(7, 31, 30));
  const std::string file = r.file("BIG.ktx");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), shown + 1);
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 3000);
  EXPECT_EQ(folder.read("BIG.crd"), card_fixture::text(input));
}

// A read error on the card file is an error: the closing screen says so in
// place of "CARDAID complete!" and counts the cards the transfer file holds
// whole; the file is closed with the end-of-file byte after them.
TEST(Cardaid, ReadFailureSaysSoWithTheCardsWrittenWhole) {
  harness::ScratchFolder folder;
  const Bytes input = many_cards(3000);  // several 64 KiB reads
  folder.write("BIG.crd", card_fixture::text(input));
  for (const char* faults : {"read:*.crd:1=EIO", "read:*.crd:2=EIO", "read:*.crd:3+=ENOSPC"}) {
    SCOPED_TRACE(faults);
    const auto r = run_cardaid(folder, "SPACE \"BIG\" RET IDLE:1000000 \"x\"", {{"KARTOS_FAULTS", faults}});
    ASSERT_EQ(r.status, 0) << r.standard_error;
    const harness::Screen* closing = r.find("cards recovered");
    ASSERT_NE(closing, nullptr);
    EXPECT_FALSE(closing->contains("CARDAID complete!"));
    EXPECT_TRUE(text_at(*closing, 5, 30, "Error in reading file"));
    const int shown = std::stoi(closing->text_at(7, 31, 30));
    const std::string file = r.file("BIG.ktx");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\x1A');
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), shown + 1);
    EXPECT_LT(shown, 3000);
    if (std::string(faults).find(":1=") == std::string::npos) {
      EXPECT_GT(shown, 0);
    }
    EXPECT_EQ(folder.read("BIG.crd"), card_fixture::text(input));
  }
}

// A transfer file left by an earlier run, longer than the new one, is
// replaced: the file ends where the new one ends, also when the first write
// fails before the signature is whole.
TEST(Cardaid, AnEarlierTransferFileIsReplaced) {
  const std::string input = card_fixture::text(card_fixture::block(0, {kCard1, kCard2}));
  const std::string earlier = "***DEX***\r\n" + std::string(100000, 'e');
  struct Case {
    const char* faults;
    std::string expected;
  };
  for (const Case& c : {Case{"", expected_file({kCard1, kCard2})}, Case{"write:*.ktx:1=EIO", ""},
                        Case{"write:*.ktx:1=short:5", "***DE"}}) {
    SCOPED_TRACE(c.faults);
    harness::ScratchFolder folder;
    folder.write("BOX.crd", input);
    folder.write("BOX.ktx", earlier);
    const auto r = run_cardaid(folder, "SPACE \"BOX\" RET IDLE:100000 \"x\"", {{"KARTOS_FAULTS", c.faults}});
    ASSERT_EQ(r.status, 0) << r.standard_error;
    EXPECT_EQ(folder.read("BOX.ktx"), c.expected);
  }
}

// The scan runs on a thread of its own beside the reads, writes and polls;
// KARTOS_SALVAGE_THREADS=1 keeps it on the program's thread. On damaged input
// of many 64 KiB pieces the two give the same transfer file and every screen
// dump the same, whenever a key comes during the scan (ESC or another key)
// and whichever read or write fails.
TEST(Cardaid, TheScanBesideTheFileCallsIsTheScanOnOneThread) {
  std::string input;
  std::uint32_t seed = 99;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const std::string card = card_fixture::text(kCard1);
  while (input.size() < 600000) {
    const std::uint32_t kind = next() % 16;
    if (kind < 11) {
      input += card;
    } else if (kind == 11) {
      input.append(next() % 2000, '\0');
    } else if (kind == 12) {
      input.append(next() % 300, static_cast<char>('A' + next() % 26));
    } else {
      for (std::uint32_t i = next() % 400; i > 0; --i)
        input += static_cast<char>(next() % 4 == 0 ? 0 : next() & 0xFF);
    }
  }
  struct Case {
    const char* keys;
    const char* faults;
  };
  for (const Case& c : {Case{"SPACE \"BIG\" RET IDLE:1000000 \"x\"", ""}, Case{"SPACE \"BIG\" RET", ""},
                        Case{"SPACE \"BIG\" RET ESC \"x\"", ""}, Case{"SPACE \"BIG\" RET IDLE:3 ESC \"x\"", ""},
                        Case{"SPACE \"BIG\" RET IDLE:20000 ESC \"x\"", ""},
                        Case{"SPACE \"BIG\" RET IDLE:150000 ESC \"x\"", ""},
                        Case{"SPACE \"BIG\" RET IDLE:250000 ESC \"x\"", ""},
                        Case{"SPACE \"BIG\" RET IDLE:700 \"q\" IDLE:40000 ESC \"x\"", ""},
                        Case{"SPACE \"BIG\" RET IDLE:1000000 \"x\"", "write:*.ktx:2=ENOSPC"},
                        Case{"SPACE \"BIG\" RET IDLE:1000000 \"x\"", "write:*.ktx:3=short:1000"},
                        Case{"SPACE \"BIG\" RET IDLE:1000000 \"x\"", "read:*.crd:5=EIO"},
                        Case{"SPACE \"BIG\" RET IDLE:30000 ESC \"x\"", "read:*.crd:5+=EIO"}}) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.faults);
    harness::RunResult runs[2];
    std::string files[2];
    for (int one_thread = 0; one_thread < 2; ++one_thread) {
      harness::ScratchFolder folder;
      folder.write("BIG.crd", input);
      runs[one_thread] = run_cardaid(folder, c.keys, {{"KARTOS_FAULTS", c.faults}, {"KARTOS_SALVAGE_THREADS", one_thread ? "1" : ""}});
      files[one_thread] = folder.read("BIG.ktx");
    }
    EXPECT_EQ(runs[0].status, runs[1].status);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(runs[0].sounds, runs[1].sounds);
    ASSERT_EQ(runs[0].screens.size(), runs[1].screens.size());
    ASSERT_GT(runs[0].screens.size(), 3u);
    for (std::size_t i = 0; i < runs[0].screens.size(); ++i) {
      const harness::Screen& a = runs[0].screens[i];
      const harness::Screen& b = runs[1].screens[i];
      EXPECT_TRUE(a.text == b.text && a.attributes == b.attributes && a.cursor_visible == b.cursor_visible &&
                  a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col)
          << "dump " << i << ":\n" << a.row_text(10) << "\n" << b.row_text(10) << "\n" << a.row_text(5) << "\n" << b.row_text(5);
    }
  }
}

// Every file call of a salvage failing in turn, with each effect: the run
// says so or gives the fault-free result, the card file is never changed, and
// the transfer file holds a beginning of the fault-free one.
TEST(Cardaid, FaultLoopOverEveryCall) {
  const std::string input = card_fixture::text(many_cards(1000));  // two 64 KiB reads
  const std::string keys = "SPACE \"BIG\" RET IDLE:1000000 \"x\" ESC";
  harness::ScratchFolder clean;
  clean.write("BIG.crd", input);
  const std::string trace = (clean.path() / "trace.log").string();
  const auto reference = run_cardaid(clean, keys, {{"KARTOS_FAULTS_TRACE", trace}});
  ASSERT_EQ(reference.status, 0);
  const std::string expected = reference.file("BIG.ktx");
  ASSERT_NE(reference.find("CARDAID complete!"), nullptr);
  const std::string expected_count = reference.find("cards recovered")->text_at(7, 31, 30);
  const auto counts = harness::count_calls(clean.read("trace.log"), "*");
  ASSERT_GE(counts.at("read"), 3);
  const auto result = harness::run_fault_loop(
      harness::all_faults(counts, "*", {}), [&](const harness::Fault& f, std::string& why) {
        harness::ScratchFolder folder;
        folder.write("BIG.crd", input);
        const auto r = run_cardaid(folder, keys, {{"KARTOS_FAULTS", f.rules()}});
        if (folder.read("BIG.crd") != input) return why = "the card file changed", false;
        const std::string out = folder.exists("BIG.ktx") ? folder.read("BIG.ktx") : "";
        // A read failure leaves the end-of-file byte after a shorter beginning.
        const std::string body = out != expected && !out.empty() && out.back() == '\x1A' ? out.substr(0, out.size() - 1) : out;
        if (expected.compare(0, body.size(), body) != 0) return why = "the transfer file is not a beginning", false;
        if (r.status == 99) return true;
        if (r.status != 0) return why = "status " + std::to_string(r.status), false;
        if (r.find("Cannot open file") != nullptr) return true;
        const harness::Screen* closing = r.find("cards recovered");
        if (closing == nullptr) return why = "no closing screen", false;
        if (closing->contains("Error in writing file") || closing->contains("Error in reading file")) return true;
        if (out != expected || !closing->contains("CARDAID complete!") || closing->text_at(7, 31, 30) != expected_count)
          return why = "a failure not reported", false;
        return true;
      });
  EXPECT_EQ(result.failed, 0) << result.summary();
}

}  // namespace
