// boxtool export and import end to end: the round trip through csv and JSON
// Lines, the files read back by Python and the sqlite3 shell, bad input, and
// outputs that are only complete or absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "tests/box/engine_fixture.h"
#include "tests/harness/fault_loop.h"
#include "tests/harness/harness.h"
#include "tests/tools/box_fault_loop.h"
#include "transfer/transfer_writer.h"

namespace {

using box_test::InScratch;

// The general form, for commands that do not start with boxtool: a change of folder first, Python
// or the sqlite3 shell. The command is read by /bin/sh in the scratch folder, and the environment
// is where the fault tests pass their rules.
harness::RunResult shell(const harness::ScratchFolder& folder, const std::string& command,
                         std::vector<std::pair<std::string, std::string>> environment = {}) {
  harness::RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", command};
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 60;
  return harness::run(options);
}

harness::RunResult boxtool(const harness::ScratchFolder& folder, const std::string& arguments,
                           std::vector<std::pair<std::string, std::string>> environment = {}) {
  return shell(folder, (harness::bin_dir() / "boxtool").string() + " " + arguments, std::move(environment));
}

// The shell's own "command -v" answers with status 0 when the program can be found. Tests use this
// to leave out the parts that need python3 or sqlite3 on a machine without them.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Cards that hold every byte a card line may hold (1-255), quotes, commas,
// leading blanks, blank lines and every colour.
std::vector<box::CardImage> random_cards(int count) {
  // The fixed seed makes the cards the same on each run, so a failure can be repeated. The byte
  // counter runs on across lines and cards, which is how all values come up even though a line has
  // at most 50 bytes.
  std::mt19937 rng(17);
  std::vector<box::CardImage> cards;
  int next_byte = 1;
  for (int i = 0; i < count; ++i) {
    box::CardImage card;
    // Card 0 gets colour 1, card 7 colour 8 and card 8 colour 1 again. Other tests count on this:
    // cards[4] has colour 5, which the exports call PURPLE.
    card.colour = static_cast<std::uint16_t>(1 + i % 8);
    for (int n = 0; n < box::kCardLines; ++n) {
      std::string line;
      switch (rng() % 4) {
        case 0:
          break;  // blank
        case 1:
          line = " He said \"yes, twice\",";
          break;
        default:
          // The length is 0 to 50, the most a card line holds. One case in four is a blank line
          // and one in four the quoted text, so about half of the lines come through here.
          for (std::size_t k = rng() % 51; k > 0; --k) {
            line += static_cast<char>(next_byte);
            // Goes 1, 2 and so on to 255 and then back to 1: 254 % 255 + 1 is 255, and 255 % 255 +
            // 1 is 1. The value 0 is left out because NUL ends a line in a transfer file.
            next_byte = next_byte % 255 + 1;
          }
      }
      card.set_line(n, line);
    }
    cards.push_back(card);
  }
  return cards;
}

// A box made through the engine, with the cards `deleted` removed afterwards.
// `deleted` are indexes into `cards`.
void make_box(const std::string& name, const std::vector<box::CardImage>& cards,
              const std::vector<std::size_t>& deleted = {}) {
  // The name is relative, so the caller needs an InScratch before this call, or the box would land
  // in the folder the tests were started in. A failed ASSERT leaves only this function; the
  // calling test goes on.
  ASSERT_EQ(box::create_box(name), 0);
  box::Box b;
  box::failure_panels_wait = false;
  ASSERT_EQ(box::open_box(b, name), 0);
  std::vector<std::uint16_t> numbers;
  for (const box::CardImage& card : cards) {
    // The engine adds the card that lies in the box's work area, so each card is copied there
    // first.
    b.work = card;
    // The new element receives the number of the card, which keeps numbers[i] in step with
    // cards[i] for the deletes below.
    ASSERT_EQ(box::add_card(b, &numbers.emplace_back()), box::kStored);
  }
  // Deleting after all adds is what leaves gaps in the numbers. A delete between the adds could
  // let a later card take a freed place.
  for (std::size_t i : deleted) ASSERT_EQ(box::delete_card(b, numbers[i]), 0);
  box::close_box(b);
}

// The cards of a dump without their numbers, in a fixed order (a box with
// gaps in its numbers places the same cards under other numbers).
std::vector<std::string> cards_of_dump(const std::string& dump) {
  // The search includes the newline before "card ", so it finds the heading lines and not the same
  // word inside a card line, which starts with a bar. The index part of the dump comes before the
  // first card and is passed over.
  std::vector<std::string> cards;
  for (std::size_t at = dump.find("\ncard "); at != std::string::npos;) {
    const std::size_t next = dump.find("\ncard ", at + 1);
    // Starts after the newline and stops before the next one: with headings found at 10 and 60 it
    // takes 49 characters, 11 to 59. The last card runs to the end of the dump.
    const std::string card = dump.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    // Cutting at " colour" drops "card 17" and the like, so that two boxes compare equal when only
    // the numbers differ.
    cards.push_back(card.substr(card.find(" colour")));
    at = next;
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

// Exports a box, imports the file into an empty one and compares the dumps. The dumps are
// compared, not the card images, because the engine rewrites the keyword line when it stores a
// card.
TEST(BoxtoolExchange, CsvAndJsonLinesRoundTripEveryByte) {
  InScratch scratch;
  const harness::ScratchFolder& folder = scratch.folder();
  const std::vector<box::CardImage> cards = random_cards(60);
  make_box("SRC", cards);
  // Four of the 60 cards go, which is where the 56 below comes from.
  make_box("GAPS", cards, {3, 4, 17, 40});
  const std::string source_dump = boxtool(folder, "dump SRC").standard_output;
  for (const char* format : {"csv", "jsonl"}) {
    const std::string f = format;
    auto exported = boxtool(folder, "export SRC --format " + f + " -o out." + f);
    ASSERT_EQ(exported.status, 0) << f << exported.standard_error;
    EXPECT_EQ(exported.standard_error, "boxtool: 60 cards exported\n");
    ASSERT_EQ(boxtool(folder, "create DST" + f).status, 0);
    auto imported = boxtool(folder, "import DST" + f + " --format " + f + " out." + f);
    EXPECT_EQ(imported.status, 0) << f << imported.standard_error;
    EXPECT_EQ(imported.standard_output, "60 added, 0 refused\n") << f;
    // The whole dump must match, index and card numbers included. That holds because the export
    // goes in number order and the empty box gives out the same numbers 1 to 60 again.
    EXPECT_EQ(boxtool(folder, "dump DST" + f).standard_output, source_dump) << f;
    EXPECT_EQ(boxtool(folder, "check DST" + f).standard_output, "ok\n") << f;

    // A source with gaps in its numbers gives the same cards in the same order.
    ASSERT_EQ(boxtool(folder, "export GAPS --format " + f + " -o gaps." + f).status, 0);
    ASSERT_EQ(boxtool(folder, "create GAPDST" + f).status, 0);
    EXPECT_EQ(boxtool(folder, "import GAPDST" + f + " --format " + f + " gaps." + f).standard_output,
              "56 added, 0 refused\n");
    const std::vector<std::string> gaps = cards_of_dump(boxtool(folder, "dump GAPS").standard_output);
    EXPECT_EQ(gaps.size(), 56u);
    // Here only the cards can be compared: the new box has no gaps, so the cards after the first
    // deleted one have other numbers than in the source.
    EXPECT_EQ(cards_of_dump(boxtool(folder, "dump GAPDST" + f).standard_output), gaps) << f;
  }
  // The csv and the jsonl carry the same text; bytes 0x01, 0x7F, 0x80 and 0xFF
  // have characters of their own.
  const std::string csv = folder.read("out.csv");
  EXPECT_EQ(csv.substr(0, 29), "number,colour,line0,line1,lin");
  // Card 1 was made with colour 1. The match begins with the line end of the header, so it also
  // shows that rows end in CR LF.
  EXPECT_NE(csv.find("\r\n1,BLUE,"), std::string::npos);
  // The csv form of a line that holds quotes and commas: the field is put in quotes and each quote
  // inside it is doubled.
  EXPECT_NE(csv.find(",\" He said \"\"yes, twice\"\",\","), std::string::npos);
  // The last of the five stands for byte 0x0A. Since a line feed inside a card is written as a
  // character, it cannot break a csv row or a JSON line in two.
  for (const char* glyph : {"\u263A", "\u2302", "\u00C7", "\u00A0", "\u25D9"}) {
    EXPECT_NE(csv.find(glyph), std::string::npos) << glyph;
    EXPECT_NE(folder.read("out.jsonl").find(glyph), std::string::npos) << glyph;
  }
}

TEST(BoxtoolExchange, PythonAndTheSqliteShellReadTheExports) {
  InScratch scratch;
  const harness::ScratchFolder& folder = scratch.folder();
  std::vector<box::CardImage> cards = random_cards(30);
  cards[4].set_line(3, "Invoice for the \"blue\" office, paid");
  make_box("SRC", cards);
  for (const char* format : {"csv", "jsonl", "sqlite"}) {
    // The box is named by its card file, in capitals and with the ending, and the tool must still
    // find the box SRC.
    ASSERT_EQ(boxtool(folder, std::string("export SRC.CRD --format ") + format + " -o out." + format).status, 0);
  }
  if (have("python3")) {
    // Both files hold the same 30 cards of 24 lines, none longer than 50
    // characters; the csv rows hold exactly 26 fields.
    folder.write("read.py", R"(import csv, json
rows = list(csv.reader(open("out.csv", newline="", encoding="utf-8"), strict=True))
assert rows[0] == ["number", "colour"] + ["line%d" % n for n in range(24)], rows[0]
objects = [json.loads(l) for l in open("out.jsonl", encoding="utf-8")]
assert len(rows) == 31 and len(objects) == 30
for row, o in zip(rows[1:], objects):
    assert len(row) == 26 and row == [str(o["number"]), o["colour"]] + o["lines"], (row, o)
    assert all(len(l) <= 50 for l in o["lines"])
print([r[5] for r in rows if r[5].startswith("Invoice")][0])
)");
    // The script reads the csv in strict mode, so a quoting mistake raises an error instead of
    // being guessed around. It prints field 5 of a row, which is line3 because number and colour
    // take fields 0 and 1.
    auto read = shell(folder, "python3 read.py");
    EXPECT_EQ(read.status, 0) << read.standard_error;
    EXPECT_EQ(read.standard_output, "Invoice for the \"blue\" office, paid\n");
  }
  if (have("sqlite3")) {
    // The query stands between double quotes in the shell command, so it may use single quotes
    // only and nothing the shell expands.
    auto sql = [&](const std::string& query) { return shell(folder, "sqlite3 out.sqlite \"" + query + "\""); };
    EXPECT_EQ(sql("SELECT count(*) FROM cards").standard_output, "30\n");
    // LIKE ignores the case of ASCII letters, so '%invoice%' finds "Invoice". The join brings the
    // colour and line3 of the same card beside the text that matched.
    EXPECT_EQ(sql("SELECT colour, line3 FROM card_text NATURAL JOIN cards WHERE text LIKE '%invoice%'").standard_output,
              "PURPLE|Invoice for the \"blue\" office, paid\n");
    // The full-text table has to use the card number as its rowid, or the row it finds would lead
    // to another card or to none.
    EXPECT_EQ(sql("SELECT colour FROM cards WHERE number IN "
                  "(SELECT rowid FROM card_search WHERE card_search MATCH 'office')").standard_output,
              "PURPLE\n");
  }
}

std::string header() {
  // Names the same 26 columns as the export does: number, colour and line0 to line23.
  std::string h = "number,colour";
  for (int n = 0; n < 24; ++n) h += ",line" + std::to_string(n);
  return h + "\r\n";
}

// A csv row of the colour and the 24 lines given (the rest empty).
std::string row(const std::string& colour, std::vector<std::string> lines, int fields = 26) {
  // All rows say number 7, and files with two such rows import both: a card gets its number from
  // the box, not from the file. The fields go in without quotes, so a comma in a line would make
  // one field more.
  std::string r = "7," + colour;
  // Two fields are number and colour, the rest card lines: 26 fields leave 24 lines, and 23 leave
  // 21. The parameter lets a test build rows that are too short or too long.
  lines.resize(static_cast<std::size_t>(fields - 2));
  for (const std::string& l : lines) r += "," + l;
  return r + "\r\n";
}

std::string object(const std::string& colour, std::vector<std::string> lines, int count = 24) {
  lines.resize(static_cast<std::size_t>(count));
  std::string o = "{\"number\":7,\"colour\":\"" + colour + "\",\"lines\":[";
  for (std::size_t n = 0; n < lines.size(); ++n) o += (n ? ",\"" : "\"") + lines[n] + "\"";
  return o + "]}\n";
}

// Most cases put a good record beside the bad one, before or after it, so that the counts show the
// import going on past the refusal. The status is 1 as soon as one record is refused; a line that
// is merely cut gives a warning and status 0.
TEST(BoxtoolExchange, BadInputIsRefusedRecordByRecord) {
  const std::string good_csv = row("green", {"Good card"});
  const std::string good_json = object("Green", {"Good card"});
  // The message may stand anywhere in standard error, and an empty one means that standard error
  // must be empty. The count is the whole of standard output but for the last newline.
  struct Case {
    const char* name;
    const char* format;
    std::string text;
    std::string message;  // on standard error
    std::string count;    // the last line
    int status;
  };
  const std::vector<Case> cases = {
      {"unbalanced quote", "csv", header() + good_csv + "1,RED,\"Open quote,x\r\n",
       "in:3: bad csv: a quoted field opened on line 3 has no closing quote", "1 added, 1 refused", 1},
      {"stray quote", "csv", header() + "1,RED,ab\"c\r\n" + good_csv,
       "in:2: bad csv: a quote inside an unquoted field", "1 added, 1 refused", 1},
      {"23 fields", "csv", header() + row("RED", {}, 23) + good_csv, "in:2: 23 fields, the header names 26", "1 added, 1 refused", 1},
      {"27 fields", "csv", header() + good_csv + row("RED", {}, 27), "in:3: 27 fields, the header names 26", "1 added, 1 refused", 1},
      {"colour TEAL", "csv", header() + row("TEAL", {"x"}) + good_csv,
       "in:2: colour \"TEAL\" is not one of BLUE, BROWN, GREEN, PINK, PURPLE, RED, WHITE, YELLOW",
       "1 added, 1 refused", 1},
      {"not code page 437", "csv", header() + good_csv + row("RED", {"", "", "", "", "", "ab\u20AC"}),
       "in:3: card line 5, column 3: U+20AC has no code page 437 form", "1 added, 1 refused", 1},
      {"a control character", "csv", header() + row("RED", {"tab\there"}) + good_csv,
       "in:2: card line 0, column 4: U+0009 has no code page 437 form", "1 added, 1 refused", 1},
      {"invalid UTF-8", "csv", header() + row("RED", {"", "caf\xC3("}) + good_csv,
       "in:2: card line 1, column 4: invalid UTF-8", "1 added, 1 refused", 1},
      {"line ends in a quoted field", "csv", header() + "1,RED,\"two\r\nlines\"" + std::string(23, ',') + "\r\n" + good_csv,
       "in:2: card line 0, column 4: U+000D has no code page 437 form", "1 added, 1 refused", 1},
      {"bad JSON", "jsonl", good_json + "{\"colour\":\"RED\",\"lines\":[\"a\",}\n" + good_json,
       "in:2: bad JSON: \"lines\" must hold strings only at column 30", "2 added, 1 refused", 1},
      {"JSON colour TEAL", "jsonl", object("teal", {}) + good_json, "in:1: colour \"teal\" is not one of",
       "1 added, 1 refused", 1},
      {"23 JSON lines", "jsonl", good_json + object("RED", {}, 23), "in:2: 23 card lines, 24 wanted",
       "1 added, 1 refused", 1},
      {"JSON outside code page 437", "jsonl", object("RED", {"\\u20ac"}) + good_json,
       "in:1: card line 0, column 1: U+20AC has no code page 437 form", "1 added, 1 refused", 1},
      {"JSON invalid UTF-8", "jsonl", good_json + "\n" + object("RED", {"\xFF"}),
       "in:3: bad JSON: invalid UTF-8 at column 38", "1 added, 1 refused", 1},
      {"line over 50 characters", "csv", header() + row("RED", {"", "", std::string(49, 'a') + "bcd"}),
       "in:2: warning: card line 2 has 52 characters, cut at 50", "1 added, 0 refused", 0},
      {"empty csv", "csv", "", "", "in holds no records: nothing added\n0 added, 0 refused", 0},
      {"empty jsonl", "jsonl", "\r\n", "", "in holds no records: nothing added\n0 added, 0 refused", 0},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that the dump holds the cards of this import alone.
    harness::ScratchFolder folder;
    ASSERT_EQ(boxtool(folder, "create BOX").status, 0);
    // The name has no ending, so the format comes from --format alone.
    folder.write("in", c.text);
    auto imported = boxtool(folder, std::string("import BOX --format ") + c.format + " in");
    EXPECT_EQ(imported.status, c.status) << c.name;
    EXPECT_NE(imported.standard_error.find(c.message), std::string::npos) << c.name << ": " << imported.standard_error;
    if (c.message.empty()) {
      EXPECT_EQ(imported.standard_error, "") << c.name;
    }
    EXPECT_EQ(imported.standard_output, c.count + "\n") << c.name;
    EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n") << c.name;
    // Only the sound records were stored.
    const std::string dump = boxtool(folder, "dump BOX").standard_output;
    long cards = 0;
    for (std::size_t at = dump.find("\ncard "); at != std::string::npos; at = dump.find("\ncard ", at + 1)) ++cards;
    const std::string last = c.count.substr(c.count.find_last_of('\n') + 1);  // npos + 1 is 0
    // The expected number is read from the count line itself: stol stops at the first character
    // that is no digit, so "1 added, 1 refused" gives 1. This ties what the tool reports to what
    // is in the box.
    EXPECT_EQ(cards, std::stol(last)) << c.name;
  }
}

// An export must leave either the complete new file or what was there before. The test checks the
// refusals first, then makes each call fail in turn, and last looks at a box with a journal and at
// standard output.
TEST(BoxtoolExchange, OutputIsCompleteOrAbsent) {
  InScratch scratch;
  const harness::ScratchFolder& folder = scratch.folder();
  make_box("SRC", random_cards(40));
  const std::string crd = folder.read("SRC.crd");
  folder.write("old.csv", "keep me");
  auto refused = boxtool(folder, "export SRC --format csv -o old.csv");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.standard_error, "boxtool: old.csv already exists (--force replaces it)\n");
  EXPECT_EQ(folder.read("old.csv"), "keep me");
  // The output would be the box's own card file. This is refused even with --force, which is meant
  // for replacing an earlier export.
  EXPECT_EQ(boxtool(folder, "export SRC --format csv -o SRC.crd --force").status, 1);
  EXPECT_EQ(boxtool(folder, "export SRC --format csv -o out.csv").status, 0);
  const std::string full = folder.read("out.csv");

  // Every call of the export failed in turn, each way: the old file stays as
  // it was unless the run says it worked, and then it is whole; no part file
  // is left unless the process died; the box is never written.
  for (const char* format : {"csv", "sqlite"}) {
    const std::string f = format;
    const std::string command = "export SRC --format " + f + " -o old." + f + " --force";
    // This folder and those of the loop hold the card file alone, without index or .tem file: an
    // export needs no more.
    harness::ScratchFolder clean;
    clean.write("SRC.crd", crd);
    clean.write("old." + f, "keep me");
    const std::string trace = (clean.path() / "trace.log").string();
    // A run without faults that logs its calls. The log tells which calls there are to fail, and
    // the file it writes is the complete output that the other runs are measured by.
    ASSERT_EQ(boxtool(clean, command, {{"KARTOS_FAULTS_TRACE", trace}}).status, 0);
    const std::string whole = clean.read("old." + f);
    const auto faults = harness::all_faults(harness::count_calls(clean.read("trace.log"), "*"), "*", {});
    // Each fault gets a fresh folder, so that one run's leavings cannot hide another's. The lambda
    // returns true for a good result; otherwise it sets why and returns false in one expression
    // with the comma operator.
    const auto result = harness::run_fault_loop(faults, [&](const harness::Fault& fault, std::string& why) {
      harness::ScratchFolder run;
      run.write("SRC.crd", crd);
      run.write("old." + f, "keep me");
      const auto r = boxtool(run, command, {{"KARTOS_FAULTS", fault.rules()}});
      const std::string now = run.read("old." + f);
      if (run.read("SRC.crd") != crd) return why = "the box changed", false;
      // Status 99 is that of a run that died at the fault. It could not clean up, so a part file
      // is allowed here and this test must come before the one for the part file; the output
      // itself still has to be the old or the complete one.
      if (r.status == 99) return now == "keep me" || now == whole ? true : (why = "a torn output", false);
      if (run.exists("old." + f + ".part")) return why = "a part file left", false;
      if (r.status == 0) return now == whole ? true : (why = "success reported, output not whole", false);
      // What is left is a reported failure, and after that the old file must be untouched, even if
      // the fault came late in the export.
      return now == "keep me" ? true : (why = "failure reported, old file changed", false);
    });
    // Without this a trace that came out empty would give no faults, and the loop would pass
    // without testing anything.
    EXPECT_GT(result.runs, 20) << f;
    EXPECT_EQ(result.failed, 0) << f << ": " << result.summary();
  }
  EXPECT_EQ(boxtool(folder, "export SRC --format csv -o old.csv --force").status, 0);
  EXPECT_EQ(folder.read("old.csv"), full);
  // A box with a journal beside it is not read until the engine has put it back.
  folder.write("SRC.jnl", "KJNL");
  // With a journal present the card file may be in the middle of a change. The export only reads,
  // so it refuses and names the journal instead of rolling it back.
  auto journal = boxtool(folder, "export SRC --format csv");
  EXPECT_EQ(journal.status, 1);
  EXPECT_NE(journal.standard_error.find("has a journal (SRC.jnl)"), std::string::npos);
  EXPECT_EQ(journal.standard_output, "");
  // There are no operations in /dev/null, but apply opens the box through the engine, and that is
  // enough to deal with the journal and remove it.
  EXPECT_EQ(boxtool(folder, "apply SRC /dev/null").status, 0);
  EXPECT_FALSE(folder.exists("SRC.jnl"));
  // To standard output, and the box never written.
  EXPECT_EQ(boxtool(folder, "export SRC --format csv").standard_output, full);
  // Shows two things at once: the exports did not write to the box, and clearing the journal
  // brought back the same bytes.
  EXPECT_EQ(folder.read("SRC.crd"), crd);
  EXPECT_EQ(boxtool(folder, "export SRC --format sqlite").status, 2);
  EXPECT_EQ(boxtool(folder, "export SRC --format xml -o x").status, 2);
  EXPECT_EQ(boxtool(folder, "export MISSING --format csv -o m.csv").status, 2);
  // A box that cannot be opened must not leave an output behind, neither the file nor its
  // unfinished part.
  EXPECT_FALSE(folder.exists("m.csv"));
  EXPECT_FALSE(folder.exists("m.csv.part"));
}

// Boxes, inputs and outputs by host paths, absolute and relative, in other
// folders than the current one and with names beyond ASCII.
TEST(BoxtoolExchange, HostPathsAbsoluteAndRelative) {
  harness::ScratchFolder folder;
  const std::string root = folder.path().string();
  // The .keep files serve only to bring the three folders into being.
  folder.write("work/.keep", "");
  folder.write("out/.keep", "");
  folder.write("k\u00E4sten/.keep", "");
  ASSERT_EQ(boxtool(folder, "create 'k\u00E4sten/Br\u00FCder'").status, 0);
  folder.write("work/in.csv", header() + row("RED", {"First"}) + row("BLUE", {"Second"}));
  // Runs from inside work, so both the box and the input must be looked up from the current
  // folder, not from the folder of the box.
  auto imported = shell(folder, "cd work && " + (harness::bin_dir() / "boxtool").string() +
                                    " import '../k\u00E4sten/Br\u00FCder' --format csv in.csv");
  EXPECT_EQ(imported.standard_output, "2 added, 0 refused\n") << imported.standard_error;
  // Box and output are both absolute here, and the box's folder and name both hold characters
  // beyond ASCII.
  auto exported = boxtool(folder, "export '" + root + "/k\u00E4sten/Br\u00FCder' --format jsonl -o " + root + "/out/c.jsonl");
  EXPECT_EQ(exported.status, 0) << exported.standard_error;
  EXPECT_NE(folder.read("out/c.jsonl").find("\"colour\":\"BLUE\",\"lines\":[\"Second\""), std::string::npos);
  ASSERT_EQ(boxtool(folder, "export 'k\u00E4sten/Br\u00FCder' --format sqlite -o out/c.db").status, 0);
  EXPECT_TRUE(folder.exists("out/c.db"));
  // The folder of the output is not made on the way; a missing one stops the export with status 2.
  EXPECT_EQ(boxtool(folder, "export 'k\u00E4sten/Br\u00FCder' --format csv -o no/such/x.csv").status, 2);
}

TEST(BoxtoolExchange, TransferFilesAndDamagedBoxesExportWhatIsSound) {
  InScratch scratch;
  const harness::ScratchFolder& folder = scratch.folder();
  // Cards as the engine stores them: no LF, CR or SUB (no transfer file
  // carries them) and no keyword line (the engine rewrites it).
  std::vector<box::CardImage> cards = random_cards(3);
  // After this a card is the same whether it comes from the engine or from a transfer file, which
  // the comparison of the two jsonl files needs. The keyword line is emptied because the engine
  // would rewrite it in the box but not in the file.
  for (box::CardImage& card : cards) {
    card.set_line(box::kKeywordLine, "");
    for (int n = 0; n < 24; ++n) {
      std::string line(card.line(n));
      // Code 0x1A is SUB, the end mark of a transfer file. Any ordinary character would do as the
      // substitute, since both exports start from the changed cards.
      for (char& c : line) c = (c == '\n' || c == '\r' || c == 0x1A) ? '.' : c;
      card.set_line(n, line);
    }
  }
  {
    std::array<std::uint8_t, transfer::kSignatureLineSize> signature{};
    // The buffers have a fixed size and the encoders return how much of it they used. Only that
    // much goes into the file; the rest of the buffer is no part of it.
    const std::size_t n = transfer::encode_signature(signature, transfer::LineEnd::cr_lf);
    std::string bytes(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(n));
    for (const box::CardImage& card : cards) {
      transfer::RecordBuffer record{};
      const std::size_t length = transfer::encode_record(card, transfer::LineEnd::cr_lf, record);
      bytes.append(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
    }
    bytes += static_cast<char>(transfer::kEndOfFile);
    folder.write("RESCUED.KTX", bytes);
  }
  make_box("SRC", cards);
  ASSERT_EQ(boxtool(folder, "export RESCUED.KTX --format jsonl -o t.jsonl").status, 0);
  ASSERT_EQ(boxtool(folder, "export SRC --format jsonl -o b.jsonl").status, 0);
  // Equal files mean equal numbers too: the records of a transfer file are counted from 1, as the
  // cards of a new box are.
  EXPECT_EQ(folder.read("t.jsonl"), folder.read("b.jsonl"));
  // Box salvage writes lines of up to 51 characters: cut at 50 and named.
  std::string salvaged = "***DEX***\r\n";
  salvaged += std::string("\0\0\x02\0", 4) + std::string(50, 'T') + '\0' + std::string(51, 'L') + '\0';
  salvaged += std::string(22, '\0') + "\r\n\x1A";
  folder.write("SALVAGED.KTX", salvaged);
  auto cut = boxtool(folder, "export SALVAGED.KTX --format csv");
  // The card is exported, but not in full, and the status has to say so. The import treats the
  // same cut as a warning only.
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.standard_error.find("record 1: 1 line longer than 50 characters or missing"), std::string::npos);
  EXPECT_NE(cut.standard_output.find("\r\n1,BROWN," + std::string(50, 'T') + "," + std::string(50, 'L') + ",,"),
            std::string::npos);
  // Box salvage writes line 0 up to its NUL too: it is read that way.
  folder.write("SHORT.KTX", "***DEX***\r\n" + std::string("\0\0\x03\0", 4) + "Short title" + '\0' + "Line one" +
                                std::string(23, '\0') + "\r\n\x1A");
  auto short_title = boxtool(folder, "export SHORT.KTX --format csv");
  EXPECT_EQ(short_title.status, 0) << short_title.standard_error;
  EXPECT_NE(short_title.standard_output.find("\r\n1,GREEN,Short title,Line one" + std::string(22, ',') + "\r\n"),
            std::string::npos)
      << short_title.standard_output;
  folder.write("NOT.KTX", "plain text\n");
  EXPECT_EQ(boxtool(folder, "export NOT.KTX --format csv -o n.csv").standard_error,
            "boxtool: NOT.KTX is not a transfer file\n");

  // A card whose colour word is damaged is named and left out; the rest go.
  std::string crd = folder.read("SRC.crd");
  // The records of a block start after its first two bytes, and the colour lies 6 bytes into the
  // record. 9 is just past the last colour, 8.
  crd[2 + 6] = 9;  // the first record's colour
  folder.write("SRC.crd", crd);
  auto damaged = boxtool(folder, "export SRC --format csv -o d.csv");
  // One bad card makes the status 1, yet the file is written with the two others. A run that gets
  // status 1 may therefore still have left a usable output.
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.standard_error.find("card 1 in block 0 fails the record check; left out"), std::string::npos);
  EXPECT_NE(damaged.standard_error.find("2 cards exported"), std::string::npos);
}

// A csv file's columns come from its header row, by name in any order and
// case, its delimiter from that row (or --delimiter); a file without a header
// holds the 26 fields the export writes. The header is never a record.
TEST(BoxtoolExchange, CsvColumnsByTheHeader) {
  std::string headerless;
  for (const char* colour : {"RED", "BLUE"}) headerless += row(colour, {"No header", "second line"});
  // An empty count marks the one case whose header must be refused. The card is a piece of the
  // dump that starts at the colour, so it also shows that the columns went to the right lines.
  struct Case {
    const char* name;
    std::string text;
    std::string options;
    std::string count;  // standard output
    std::string card;   // a card of the dump
  };
  // The dump fills each line up to 50 characters, so "title" is followed by 45 blanks. In the file
  // with semicolons the comma in "Hallo, Welt" is plain text, because the header row settled the
  // delimiter. A column that is not named leaves its line blank.
  const std::vector<Case> cases = {
      {"three columns", "Number,Colour,Line0\r\n1,red,Hello\r\n2,BLUE,\"Quoted, with a comma\"\r\n", "",
       "2 added, 0 refused", "colour 1\n|Quoted, with a comma" + std::string(30, ' ') + "|\n|" + std::string(50, ' ')},
      {"semicolons", "number;colour;line0;line11\n1;green;Hallo, Welt;key\n2;Pink;Zwei;\n3;white;\"Drei; vier\";\n", "",
       "3 added, 0 refused", "colour 3\n|Hallo, Welt"},
      {"tabs", "line3\tCOLOUR\tline0\n\"x\"\tred\ttitle\n", "", "1 added, 0 refused",
       "colour 6\n|title" + std::string(45, ' ') + "|\n|" + std::string(50, ' ') + "|\n|" + std::string(50, ' ') +
           "|\n|x "},
      {"shuffled columns", "line1,LINE0,Colour,number\r\nback,front,yellow,99\r\n", "", "1 added, 0 refused",
       "colour 8\n|front" + std::string(45, ' ') + "|\n|back "},
      {"headerless, 26 fields", headerless, "", "2 added, 0 refused", "colour 6\n|No header"},
      {"the export's header", header() + row("GREEN", {"Exported"}), "", "1 added, 0 refused", "colour 3\n|Exported"},
      {"--delimiter ;", "colour;line0,with comma\nred;a,b\n", "--delimiter ';' ", "", ""},
      {"--delimiter tab", "colour\tline0\nred\ta;b,c\n", "--delimiter tab ", "1 added, 0 refused", "colour 6\n|a;b,c "},
  };
  for (const Case& c : cases) {
    harness::ScratchFolder folder;
    folder.write("in.csv", c.text);
    // No box is made beforehand: the import creates it, which is why the output begins with "box
    // BOX created".
    auto imported = boxtool(folder, "import BOX " + c.options + "in.csv");
    if (c.count.empty()) {  // the header names a column "line0,with comma"
      EXPECT_EQ(imported.status, 2) << c.name;
      EXPECT_EQ(imported.standard_error,
                "boxtool: in.csv: the header's column 2 \"line0,with comma\" is none of number, colour, line0 to "
                "line23; nothing imported\n")
          << c.name;
      // The header is judged before the box is made, so a refused file leaves nothing behind.
      EXPECT_FALSE(folder.exists("BOX.crd")) << c.name;
      continue;
    }
    EXPECT_EQ(imported.status, 0) << c.name << ": " << imported.standard_error;
    EXPECT_EQ(imported.standard_output, "box BOX created\n" + c.count + "\n") << c.name;
    EXPECT_EQ(imported.standard_error, "") << c.name;
    const std::string dump = boxtool(folder, "dump BOX").standard_output;
    EXPECT_NE(dump.find(c.card), std::string::npos) << c.name << ": " << dump;
    EXPECT_EQ(boxtool(folder, "check BOX").standard_output, "ok\n") << c.name;
  }

  // A header that cannot be read stops the import before the box is made;
  // a row that does not fit it is refused by its line.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"colour,line0,line0\n", "the header's column 3 \"line0\" is named twice"},
      {"number,line0,line24\n", "the header's column 3 \"line24\" is none of number, colour, line0 to line23"},
      {"number,line0\n", "the header names no colour column"},
  };
  for (const auto& [text, message] : refused) {
    harness::ScratchFolder folder;
    folder.write("in.csv", text);
    auto imported = boxtool(folder, "import BOX in.csv");
    EXPECT_EQ(imported.status, 2) << text;
    EXPECT_EQ(imported.standard_error, "boxtool: in.csv: " + message + "; nothing imported\n") << text;
    EXPECT_FALSE(folder.exists("BOX.idx")) << text;
  }
  harness::ScratchFolder folder;
  folder.write("in.csv", "colour,line0\nred,one\nblue,two,three\ngreen\n");
  auto imported = boxtool(folder, "import BOX in.csv");
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.standard_output, "box BOX created\n1 added, 2 refused\n");
  EXPECT_EQ(imported.standard_error, "in.csv:3: 3 fields, the header names 2\nin.csv:4: 1 fields, the header names 2\n");
  EXPECT_EQ(boxtool(folder, "import BOX --delimiter '|' in.csv").status, 2);
  // A delimiter makes sense for csv only, so with another format it is an error in the command
  // line.
  EXPECT_EQ(boxtool(folder, "import BOX --format jsonl --delimiter ';' in.csv").status, 2);
}

// A transfer file (known by its signature, whatever its name) goes into a box
// record by record: a damaged record is named by its number and left out,
// the rest are stored; a box that is not there is made first.
TEST(BoxtoolExchange, TransferFilesImportRecordByRecord) {
  // Builds the bytes of a record by hand, because the encoder cannot be asked for a damaged one:
  // four bytes of head with the colour third, each line with its NUL, then CR LF. Neither the
  // colour nor the number of lines is checked.
  const auto record = [](std::uint8_t colour, const std::vector<std::string>& lines) {
    std::string r = std::string("\0\0", 2) + static_cast<char>(colour) + '\0';
    for (const std::string& l : lines) r += l + '\0';
    return r + "\r\n";
  };
  const auto lines = [](int count, const std::string& first) {
    std::vector<std::string> l(static_cast<std::size_t>(count));
    l[0] = first;
    return l;
  };
  std::vector<std::string> salvaged = lines(24, "Salvaged");
  salvaged[1] = std::string(51, 'L');
  // Six records, of which the first and the fourth can be stored. The other four each have another
  // kind of damage, and the messages below name them by their place in the file, counted from 1.
  std::string text = "***DEX***\r\n";
  text += record(3, lines(24, "Sound card" + std::string(40, ' ')));  // as the writers give line 0
  text += record(9, lines(24, "Colour nine"));
  text += record(2, lines(23, "Too few lines"));
  text += record(6, salvaged);                                        // as box salvage writes it
  // The limit of 1228 bytes is the size of a full record before its line end: 4 of head and 24
  // lines of 50 characters and a NUL, 4 + 24 x 51. A line of 1300 goes past it.
  text += record(1, lines(24, std::string(1300, 'x')));
  // The insert goes just before CR LF: 4 bytes of head, 9 for "Trailing" with its NUL and 23 NULs
  // of the empty lines make 36. All 24 lines are there, so only the 3 extra bytes are wrong.
  text += record(1, lines(24, "Trailing")).insert(4 + 9 + 23, "abc");
  text += "\x1A";

  harness::ScratchFolder folder;
  folder.write("rescued.dat", text);
  // The ending .dat says nothing about the format, so the signature in the file must decide.
  auto imported = boxtool(folder, "import NEW rescued.dat");
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.standard_output, "box NEW created\n2 added, 4 refused\n");
  EXPECT_EQ(imported.standard_error,
            "rescued.dat: record 2: damaged (colour code 9, 1 to 8 allowed); left out\n"
            "rescued.dat: record 3: damaged (card line 23 has no NUL: the record ends inside it); left out\n"
            "rescued.dat: record 4: warning: card line 1 has 51 characters, cut at 50\n"
            "rescued.dat: record 5: longer than 1228 bytes; left out\n"
            "rescued.dat: record 6: damaged (3 bytes after the NUL of card line 23); left out\n");
  EXPECT_EQ(boxtool(folder, "check NEW").standard_output, "ok\n");
  const std::string dump = boxtool(folder, "dump NEW").standard_output;
  EXPECT_NE(dump.find("card 1 colour 3\n|Sound card"), std::string::npos) << dump;
  EXPECT_NE(dump.find("colour 6\n|Salvaged" + std::string(42, ' ') + "|\n|" + std::string(50, 'L') + "|\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(cards_of_dump(dump).size(), 2u);

  // Into the box that is now there: no second "created"; --format ktx is the same.
  EXPECT_EQ(boxtool(folder, "import NEW --format ktx rescued.dat").standard_output, "2 added, 4 refused\n");
  struct Case {
    const char* name;
    std::string command;
    std::string message;
  };
  folder.write("notes.txt", "plain text\n");
  // A box with its card file but no index is neither missing nor complete. The import must not
  // take it for missing, because making a new box would replace a card file that may hold cards.
  folder.write("HALF.crd", "");
  const std::vector<Case> refused = {
      {"not a transfer file", "import NEW --format ktx notes.txt",
       "boxtool: notes.txt is not a transfer file (it does not begin with ***DEX***)\n"},
      {"no format for a text file", "import NEW notes.txt",
       "boxtool: notes.txt is not a transfer file; give --format csv or --format jsonl for a text file\n"},
      {"a box with only some of its files", "import HALF rescued.dat", "boxtool: cannot open box HALF"},
  };
  for (const Case& c : refused) {
    const auto r = boxtool(folder, c.command);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.standard_output, "") << c.name;
    // Compares only the start, since the message for the half box goes on with a reason that is
    // not tested here.
    EXPECT_EQ(r.standard_error.substr(0, c.message.size()), c.message) << c.name;
  }
  EXPECT_FALSE(folder.exists("HALF.idx"));
  EXPECT_EQ(folder.read("HALF.crd"), "");
  // A text file is known by its name's ending.
  folder.write("in.csv", header() + row("RED", {"From csv"}));
  EXPECT_EQ(boxtool(folder, "import CSVBOX in.csv").standard_output, "box CSVBOX created\n1 added, 0 refused\n");
}

// Every call of an import failed in turn, each way: the run reports the
// failure, the box (rolled back by its journal where the run died) passes the
// check and holds exactly the cards the run says it added. A box that cannot
// be opened is left alone.
TEST(BoxtoolExchange, FaultLoopOverTheImport) {
  // Five rows make several adds, so that faults fall before, between and after stored cards.
  std::string text = header();
  for (int i = 0; i < 5; ++i) text += row("BLUE", {"Card " + std::to_string(i), "", std::string(40, 'x')});
  harness::ScratchFolder clean;
  ASSERT_EQ(boxtool(clean, "create BOX").status, 0);
  // The bytes of an empty box are kept and written into each run's folder. This saves a create for
  // each fault, and keeps the calls of create out of the runs.
  const std::string idx = clean.read("BOX.idx");
  const std::string tem = clean.read("BOX.tem");
  clean.write("in.csv", text);
  const std::string trace = (clean.path() / "trace.log").string();
  ASSERT_EQ(boxtool(clean, "import BOX --format csv in.csv", {{"KARTOS_FAULTS_TRACE", trace}}).standard_output,
            "5 added, 0 refused\n");
  const auto faults = harness::all_faults(harness::count_calls(clean.read("trace.log"), "*"), "*", {});
  const auto result = harness::run_fault_loop(faults, [&](const harness::Fault& fault, std::string& why) {
    harness::ScratchFolder run;
    run.write("BOX.idx", idx);
    run.write("BOX.crd", "");
    run.write("BOX.tem", tem);
    run.write("in.csv", text);
    const auto r = boxtool(run, "import BOX --format csv in.csv", {{"KARTOS_FAULTS", fault.rules()}});
    // Reading the content opens the box, and this rolls back what a run that died left half done.
    // It therefore has to come before the check for problems.
    const std::string content = box_loop::box_content(run.path());
    const long cards = static_cast<long>(box_loop::cards_of(content).size());
    if (const auto problems = box_loop::box_problems(run.path()); !problems.empty()) return why = problems[0], false;
    // The run died at the fault and could not report a count, so a sound box is all that can be
    // asked of it.
    if (r.status == 99) return true;
    // Status 2 means that the import did not get started, so the box must still be empty.
    if (r.status == 2) return cards == 0 ? true : (why = "cards added after a failed start", false);
    if (r.status == 0) {
      return r.standard_output == "5 added, 0 refused\n" && cards == 5 ? true : (why = "success, but " + content, false);
    }
    // Any other status is a failure on the way. The tool must say that it stopped, so that nobody
    // takes the file for fully imported.
    if (r.standard_error.find("the import stops here") == std::string::npos) return why = "a failure without its message", false;
    long added = -1;
    if (std::sscanf(r.standard_output.c_str(), "%ld added, 1 refused", &added) != 1 &&
        std::sscanf(r.standard_output.c_str(), "%ld added, 0 refused", &added) != 1)
      return why = "no count line: " + r.standard_output, false;
    // The heart of the test: a card reported but not stored would be lost without notice, and one
    // stored but not reported would go in twice if the rest were imported again.
    if (cards != added) return why = std::to_string(added) + " added, the box holds " + std::to_string(cards), false;
    return true;
  });
  // Makes sure that the trace gave a real list of faults and the loop did not pass on an empty
  // one.
  EXPECT_GT(result.runs, 50);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

}  // namespace
