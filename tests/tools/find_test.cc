// boxtool find end to end: every answer held to the same filter applied to
// the box's export (computed here from the exported cards, never from the
// index), on the demo box LETTERS and a random box of 10,000 cards; every
// date form as either end of a range; damaged indexes and bad command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "box/date.h"
#include "box/engine.h"
#include "box/failure_panels.h"
#include "exchange/card_text.h"
#include "exchange/jsonl.h"
#include "tests/box/engine_fixture.h"
#include "tests/harness/fault_loop.h"
#include "tests/harness/harness.h"
#include "tools/index_builder.h"

namespace {

using Args = std::vector<std::string>;

// The 60-second limit matters for the damaged indexes: a search that went round in circles would
// be stopped and show up as timed_out instead of hanging the test.
harness::RunResult boxtool(const std::filesystem::path& folder, const Args& arguments) {
  harness::RunOptions options;
  options.program = "boxtool";
  options.arguments = arguments;
  options.folder = folder;
  options.timeout_seconds = 60;
  return harness::run(options);
}

// The query is taken by value, so putting the command and the box in front leaves the caller's
// list unchanged for its next use.
harness::RunResult find(const std::filesystem::path& folder, const std::string& box, Args query) {
  query.insert(query.begin(), {"find", box});
  return boxtool(folder, query);
}

// A card of the export: its line of JSON and its fields in card bytes.
struct Exported {
  // Kept with its line end, so that the lines of the matching cards, put one after another, can be
  // compared byte for byte with what find prints as jsonl.
  std::string json;
  std::string colour;
  // One string of exactly 50 bytes a line, in code page 437, so that fixed columns can be cut out
  // of it without a length check.
  std::vector<std::string> lines;
};

// Failures here are recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The list may then be short or empty; expect_answers stops on an empty one.
std::vector<Exported> export_of(const std::filesystem::path& folder, const std::string& box) {
  const harness::RunResult r = boxtool(folder, {"export", box, "--format", "jsonl"});
  EXPECT_EQ(r.status, 0) << r.standard_error;
  std::vector<Exported> cards;
  std::istringstream in(r.standard_output);
  for (std::string line; std::getline(in, line);) {
    exchange::JsonCard card;
    std::string error;
    EXPECT_TRUE(exchange::parse_json_card(line, card, error)) << error;
    Exported e{line + "\n", card.colour, {}};
    for (const std::string& text : card.lines) {
      std::string bytes;
      exchange::TextFault fault;
      EXPECT_EQ(exchange::utf8_to_cp437(text, bytes, fault), exchange::kTextOk);
      // A short line is filled up with blanks: without this, cutting the date at column 38 of a
      // short first line would throw.
      bytes.resize(50, ' ');
      e.lines.push_back(bytes);
    }
    cards.push_back(e);
  }
  return cards;
}

// Besides a-z, the bytes 0xE1 to 0xFA move down by 32 (0xE1 becomes 0xC1). Other bytes stay, so
// the stored keyword "\x82t\x82" and the query "éTé" both become "\x82T\x82" and match. The test
// is made on unsigned values, since a signed char would be negative above 0x7F and miss the second
// range.
std::string capitals(std::string word) {
  for (char& c : word) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE1 && b <= 0xFA)) c = static_cast<char>(b - 32);
  }
  return word;
}

// A text of blanks only gives npos in the first search, and npos + 1 is 0, so everything is
// erased; the min then keeps the second erase in range on the empty text.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return text;
}

// The sort key of a date text, or "" when it is not a date.
std::string sort_key(const std::string& text) {
  box::NormalisedDate d{};
  // The length is given, so the key needs no terminating zero. Keys are compared as strings, and
  // the empty result stands for no date.
  return box::normalise_date(text, d) == 0 ? std::string(d.data(), 8) : std::string();
}

// The query's criteria applied to one exported card.
bool meets(const Exported& card, const Args& query) {
  // The subject: columns 0-34 of line 0 without trailing blanks.
  std::string bare_subject = card.lines[0].substr(0, 35);
  bare_subject.erase(bare_subject.find_last_not_of(' ') + 1);
  // The query is read as pairs of option and value, and the first criterion not met ends the test:
  // criteria are joined by "and", also when the same option comes twice, as with two --keyword.
  for (std::size_t i = 0; i + 1 < query.size(); i += 2) {
    const std::string& option = query[i];
    std::string value;
    exchange::TextFault fault;
    // The query arrives as UTF-8 and the card's lines are held in code page 437, so the value is
    // converted before any comparison.
    exchange::utf8_to_cp437(query[i + 1], value, fault);
    if (option == "--keyword") {
      std::istringstream words(card.lines[11]);
      bool found = false;
      // Both words are cut to 18 bytes before they are compared, so "averyveryverylongkeyword"
      // meets "AVERYVERYVERYLONGKEYWORDTHREE": both come down to "AVERYVERYVERYLONGK". A shorter
      // word must be equal as a whole: ALPH does not find "alpha".
      for (std::string w; words >> w;) found = found || capitals(w.substr(0, 18)) == capitals(value.substr(0, 18));
      if (!found) return false;
    } else if (option == "--subject") {
      // A prefix test in which case and trailing blanks of the value count: "AB " meets "AB C" but
      // not the bare subject "AB", whose blanks were removed above.
      if (bare_subject.rfind(value, 0) != 0) return false;
    } else if (option == "--subject-exact") {
      // Here the value's trailing blanks do not count, so "Letter " finds the subject "Letter".
      value.erase(value.find_last_not_of(' ') + 1);
      if (bare_subject != value) return false;
    } else if (option == "--colour") {
      const std::string digits = "12345678";
      const std::string names[] = {"BLUE", "BROWN", "GREEN", "PINK", "PURPLE", "RED", "WHITE", "YELLOW"};
      // A single digit picks a name by position: "3" gives names[2], GREEN. The size test is
      // needed because find also succeeds for an empty value and for runs of digits such as "12".
      const std::string name = digits.find(value) != std::string::npos && value.size() == 1
                                   ? names[value[0] - '1']
                                   : capitals(value);
      if (card.colour != name) return false;
    } else if (option == "--date") {
      // The date stands in columns 38 to 49 of the first line; blanks around it, such as the one
      // before a one-digit day, are taken off before it is read.
      const std::string key = sort_key(trimmed(card.lines[0].substr(38, 12)));
      const std::size_t dots = value.find("..");
      const std::string from = value.substr(0, dots);
      // Without dots both ends are the same day. With them an empty side leaves that end open:
      // "7/1/1990.." gives an empty last day and so no upper limit.
      const std::string to = dots == std::string::npos ? from : value.substr(dots + 2);
      // Both ends belong to the range. A card whose date cannot be read has an empty key and meets
      // no date criterion, not even one with an open end.
      if (key.empty() || (!from.empty() && key < sort_key(from)) || (!to.empty() && key > sort_key(to))) return false;
    }
  }
  return true;
}

// Each query's answer (its jsonl, its count and its lines) against the filter.
void expect_answers(const std::filesystem::path& folder, const std::string& box, const std::vector<Args>& queries,
                    long& matched) {
  // The export is read once and serves for all the queries, so the box must not change while they
  // run.
  const std::vector<Exported> cards = export_of(folder, box);
  ASSERT_FALSE(cards.empty());
  for (const Args& query : queries) {
    std::string expected;
    long count = 0;
    // The cards are taken in the order of the export, so find must give its answer in that same
    // order, with a card once even if several of its keywords match.
    for (const Exported& card : cards) {
      if (!meets(card, query)) continue;
      expected += card.json;
      ++count;
    }
    // Added up over all queries, a card counting once for each query it meets. The caller checks
    // the sum, so that a set of queries that found almost nothing cannot pass unnoticed.
    matched += count;
    const std::string shown = box + " " + ::testing::PrintToString(query);
    Args jsonl = query;
    jsonl.insert(jsonl.end(), {"--format", "jsonl"});
    const harness::RunResult r = find(folder, box, jsonl);
    // Finding no card is not an error but has its own status, 1; status 2 is kept for failures.
    EXPECT_EQ(r.status, count > 0 ? 0 : 1) << shown << r.standard_error;
    EXPECT_EQ(r.standard_output, expected) << shown;
    Args counted = query;
    counted.push_back("--count");
    EXPECT_EQ(find(folder, box, counted).standard_output, std::to_string(count) + "\n") << shown;
    const std::string lines = find(folder, box, query).standard_output;
    // The plain form prints one line for each card, so counting line ends is enough here.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), count) << shown;
  }
}

// The demo drive's box of 40 letters (scripts/demo-drive.sh).
TEST(BoxtoolFind, AnswersOfTheDemoBoxAreTheExportFiltered) {
  harness::ScratchFolder folder;
  harness::RunOptions demo;
  demo.program = "/bin/bash";
  demo.arguments = {(harness::source_dir() / "scripts/demo-drive.sh").string(), harness::bin_dir().string(), "drive"};
  demo.folder = folder.path();
  ASSERT_EQ(harness::run(demo).status, 0);
  const std::vector<Args> queries = {
      {"--keyword", "BANK"},
      {"--keyword", "tax"},
      {"--keyword", "NOTAWORD"},
      {"--keyword", "HOME", "--keyword", "FAMILY"},
      {"--subject", "Tax"},
      {"--subject", "Letter to the bank 1"},
      {"--subject-exact", "Garden 5"},
      {"--subject-exact", "Garden"},
      {"--date", "1/1/1990..6/30/1990"},
      {"--date", "2 FEB 1990"},
      {"--date", "..3/31/1990", "--keyword", "WORK"},
      {"--colour", "red"},
      {"--colour", "3", "--date", "7/1/1990.."},
      {"--colour", "PINK", "--keyword", "BANK", "--subject", "I"},
  };
  long matched = 0;
  expect_answers(folder.path() / "drive", "LETTERS", queries, matched);
  // More than the 40 cards of the box, which is possible because the sum runs over fourteen
  // queries.
  EXPECT_GT(matched, 40);
  // The line form: number, colour, the subject's 35 columns, the date.
  EXPECT_EQ(find(folder.path() / "drive", "LETTERS", {"--subject-exact", "Letter to the bank 2"}).standard_output,
            "2 BROWN  Letter to the bank 2                2 FEB 1990\n");
}

// A box of 10,000 cards made through the engine from a fixed seed: subjects
// that share beginnings (with bytes below the blank, which sort under a
// key's blank pad), dates in many forms and some that are none, keywords in
// either case and longer than 18 characters.
TEST(BoxtoolFind, AnswersOfARandomBoxAreTheExportFiltered) {
  box_test::InScratch scratch;
  const std::vector<std::string> subjects = {"AB", "AB\x01", "ABC", "AB C", "Ab", "Letter", "Letter to", "\x82t\x82",
                                             "Minutes of the meeting", "ZZ"};
  const std::vector<std::string> words = {"alpha", "BETA", "Gamma", "delta", "budget", "report", "\x82t\x82",
                                          "averyveryverylongkeyword", "averyveryverylongkeywordtoo", "x"};
  const std::vector<std::string> forms = {"%d/%d/%d", "%d-%d-%d", "%d.%d.%d"};
  const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::mt19937 rng(29);
  // The remainder is taken directly instead of through a library distribution, whose results may
  // differ between standard libraries; the generator's own sequence is fixed by the standard. Each
  // call uses up one number, so adding or moving a call changes every card made after it.
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  ASSERT_EQ(box::create_box("BIG"), 0);
  {
    box::Box b;
    box::failure_panels_wait = false;
    ASSERT_EQ(box::open_box(b, "BIG"), 0);
    for (int i = 0; i < 10000; ++i) {
      std::string subject = subjects[pick(subjects.size())];
      // Half the subjects get a number from 0 to 49, so the query "Letter to 4" can meet "Letter
      // to 4" as well as "Letter to 40" to "Letter to 49".
      if (pick(2) == 0) subject += " " + std::to_string(pick(50));
      const int month = static_cast<int>(pick(12)) + 1;
      const int day = static_cast<int>(pick(31)) + 1;  // some days past the month's end: no date
      const int year = 1950 + static_cast<int>(pick(80));
      char date[32] = "";
      // One card in five, on average, has no date, one has the month's name, one has six digits,
      // and the remaining two in five use one of the separator forms.
      switch (pick(5)) {
        case 0:
          break;  // none
        case 1:
          std::snprintf(date, sizeof date, "%2d %s %d", day, months[month - 1].c_str(), year);
          break;
        case 2:
          // The century is lost here. That does no harm, because the filter reads the date back
          // from the exported text with normalise_date and does not rely on the year picked above.
          std::snprintf(date, sizeof date, "%02d%02d%02d", month, day, year % 100);
          break;
        default:
          std::snprintf(date, sizeof date, forms[pick(forms.size())].c_str(), month, day, year);
      }
      std::string keywords;
      // None to four words, perhaps the same one twice. The filter works from the exported line,
      // so what counts is what the card really holds, not what was put together here.
      for (std::size_t k = pick(5); k > 0; --k) keywords += words[pick(words.size())] + " ";
      b.work = box_test::make_card(subject, date, keywords, static_cast<std::uint16_t>(pick(8) + 1));
      ASSERT_EQ(box::add_card(b), box::kStored);
    }
    // Closed before the queries start, because find runs in a process of its own and reads the box
    // from its files.
    box::close_box(b);
  }
  const std::vector<Args> queries = {
      {"--keyword", "budget"},
      {"--keyword", "\u00e9T\u00e9"},
      {"--keyword", "AVERYVERYVERYLONGKEYWORDTHREE"},  // the same first 18 characters
      {"--keyword", "ALPHA", "--keyword", "BETA", "--keyword", "X"},
      {"--keyword", "ALPH"},
      {"--subject", "AB"},
      {"--subject", "AB "},
      {"--subject", "AB\u263a"},
      {"--subject", "Letter to 4"},
      {"--subject-exact", "AB"},
      {"--subject-exact", "Letter "},
      {"--subject", "\u00e9"},
      {"--date", "1/1/1960..12/31/1969"},
      {"--date", "29 FEB 1980"},
      {"--date", "..1/10/1951"},
      {"--date", "12/25/2029.."},
      {"--colour", "GREEN", "--keyword", "REPORT"},
      {"--colour", "8", "--subject", "Minutes", "--date", "1/1/1970..1/1/1990", "--keyword", "DELTA"},
  };
  long matched = 0;
  expect_answers(scratch.folder().path(), "BIG", queries, matched);
  // The sum over the eighteen queries must exceed the number of cards in the box, so the
  // comparison does not rest on empty answers.
  EXPECT_GT(matched, 10000);
}

// Every date form the programs take, as the range's first day, its last day
// and as the one day; dates that are none refused with their text.
TEST(BoxtoolFind, EveryDateFormAsEitherEnd) {
  box_test::InScratch scratch;
  ASSERT_EQ(box::create_box("BOX"), 0);
  {
    box::Box b;
    box::failure_panels_wait = false;
    ASSERT_EQ(box::open_box(b, "BOX"), 0);
    // Cards 1-3: 4, 5 and 6 March 1987, each written another way.
    for (const char* date : {"3/4/87", " 5 MAR 1987", "030687"}) {
      // The cards get their numbers in the order they are added; the expected lists below rely on
      // that.
      b.work = box_test::make_card("Day", date, "");
      ASSERT_EQ(box::add_card(b), box::kStored);
    }
    box::close_box(b);
  }
  // Gives the number of each card found, each with a blank after it, and then the exit status: "2
  // 3 0" means cards 2 and 3 with status 0, and a bare "1" means no card and status 1.
  const auto numbers = [&](const std::string& range) {
    const harness::RunResult r = find(scratch.folder().path(), "BOX", {"--date", range});
    std::string list;
    std::istringstream in(r.standard_output);
    for (std::string line; std::getline(in, line);) list += line.substr(0, line.find(' ')) + " ";
    return list + std::to_string(r.status);
  };
  // Each form names 5 March 1987, the day of card 2; in the forms of numbers only, the month comes
  // first.
  for (const std::string form : {"3/5/87", "3-5-1987", "03.05.1987", "030587", "03051987", "5 MAR 87", "MAR 5, 1987",
                                 "March 5 1987", "5th March 1987", "5 mar 1987"}) {
    EXPECT_EQ(numbers(form), "2 0") << form;
    EXPECT_EQ(numbers(form + ".."), "2 3 0") << form;
    EXPECT_EQ(numbers(".." + form), "1 2 0") << form;
    EXPECT_EQ(numbers(form + ".." + form), "2 0") << form;
    EXPECT_EQ(numbers("3/4/87.." + form), "1 2 0") << form;
  }
  EXPECT_EQ(numbers("3/7/87.."), "1");
  // Among these are dates without a year, 29 February in 1900, which was no leap year, a month 13,
  // a day written before the month (31/12/87), years out of range and seven digits in a row.
  for (const std::string bad : {"3/5", "MAR 5", "2/29/1900", "13/1/87", "31/12/87", "1/1/4000", "12/31/1581", "1987",
                                "3051987", "3/5/0", "x"}) {
    // The bad date is tried alone, as the first day, as the last day and after a good first day.
    // The message must name just the bad part, not the whole range.
    for (const std::string& range : {bad, bad + "..", ".." + bad, "3/1/87.." + bad}) {
      const harness::RunResult r = find(scratch.folder().path(), "BOX", {"--date", range});
      EXPECT_EQ(r.status, 2) << range;
      const std::string said = "boxtool: find: not a date: " + bad + "\nusage: boxtool find";
      EXPECT_EQ(r.standard_error.substr(0, said.size()), said) << range;
      EXPECT_EQ(r.standard_output, "") << range;
    }
  }
  // Both dates are good but in the wrong order. This must be refused with status 2, not answered
  // with status 1 as a range that holds no card.
  const harness::RunResult reversed = find(scratch.folder().path(), "BOX", {"--date", "3/6/87..3/4/87"});
  EXPECT_EQ(reversed.status, 2);
  EXPECT_NE(reversed.standard_error.find("ends before it begins"), std::string::npos);
}

// A keyword no card has ends at once with status 1; a damaged index, or one
// out of step with its cards, gives its failure with status 2 and no card.
TEST(BoxtoolFind, DamagedIndexesGiveTheirFailureAndNoCard) {
  harness::ScratchFolder folder;
  // Makes a box with one card. An ASSERT that fails in here leaves only this lambda, not the test.
  auto apply = [&](const std::string& box, const std::string& keywords) {
    ASSERT_EQ(boxtool(folder.path(), {"create", box}).status, 0);
    std::string ops = "add 1\nFirst\n";
    for (int line = 1; line < 24; ++line) ops += (line == 11 ? keywords : std::string()) + "\n";
    folder.write(box + ".ops", ops);
    ASSERT_EQ(boxtool(folder.path(), {"apply", box, box + ".ops"}).status, 0);
  };
  apply("BOX", "bank");
  const harness::RunResult none = find(folder.path(), "BOX", {"--keyword", "NOSUCH"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.standard_output, "");
  EXPECT_EQ(none.standard_error, "");
  // Shows that the sound index does find the card, so the failures below come from the indexes
  // written over it.
  EXPECT_EQ(find(folder.path(), "BOX", {"--keyword", "BANK", "--count"}).standard_output, "1\n");

  using Node = tools::IndexNodeSpec;
  // Turns a list of nodes into the bytes of an index file. In an entry the third value is the
  // card's number in a leaf, and the fourth the position in this list of the node a branch entry
  // leads to, counted from 0 for the root.
  const auto index = [](std::vector<Node> nodes) {
    const tools::Bytes bytes = tools::index_file_bytes(nodes);
    return std::string(bytes.begin(), bytes.end());
  };
  const tools::Bytes shared = tools::shared_child_index(5, 40);
  struct Case {
    std::string what;
    std::string idx;
    Args query;
    // Only the beginning of the message; what follows it is not compared.
    std::string failure;
  };
  const std::string index_failure = "boxtool: index failure 12 (the index is damaged";
  // A keyword's key is K and the word in capitals, so KBANK before KALPHA is out of order. Some
  // faults lie beside the direct way to the answer: KD stands in a leaf whose range ends at KC,
  // while the query asks for A. In the last case the order is sound, but the index gives card 1
  // the keyword ALPHA and the card holds "bank".
  const std::vector<Case> cases = {
      {"nodes that share a child", std::string(shared.begin(), shared.end()), {"--keyword", "BANK"}, index_failure},
      {"nodes that share a child", std::string(shared.begin(), shared.end()), {"--subject", "A"}, index_failure},
      {"a leaf out of order",
       index({{{'B', "  ", 0, 1}}, {{'L', "  ", 0, 0}, {'L', "KBANK ", 1, 0}, {'L', "KALPHA", 1, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "BANK"},
       index_failure},
      {"a leaf out of order, the range at its start",
       index({{{'B', "  ", 0, 1}}, {{'L', "  ", 0, 0}, {'L', "KBANK ", 1, 0}, {'L', "KALPHA", 1, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "ALPHA"},
       index_failure},
      {"branch entries out of order",
       index({{{'B', "  ", 0, 1}, {'B', "K", 0, 2}},
              {{'L', "  ", 0, 0}},
              {{'B', "KC", 0, 3}, {'B', "KBANK ", 1, 4}},
              {{'L', "KC", 0, 0}},
              {{'L', "KBANK ", 1, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "BANK"},
       index_failure},
      {"a leaf entry outside its branch's range",
       index({{{'B', "  ", 0, 1}, {'B', "KC", 0, 2}},
              {{'L', "  ", 0, 0}, {'L', "KD", 1, 0}},
              {{'L', "KC", 0, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "A"},
       index_failure},
      {"an entry of a card that is not there",
       index({{{'B', "  ", 0, 1}}, {{'L', "  ", 0, 0}, {'L', "KBANK ", 7, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "BANK"},
       "boxtool: card 7 of the index is not a sound record of card block 0\n"},
      {"an entry out of step with its card",
       index({{{'B', "  ", 0, 1}}, {{'L', "  ", 0, 0}, {'L', "KALPHA", 1, 0}, {'L', "}}", 0, 0}}}),
       {"--keyword", "ALPHA"},
       "boxtool: card 1 does not hold what its index entries say"},
  };
  for (const Case& c : cases) {
    // Only the index is replaced; the card file stays as apply left it, with card 1 as its one
    // card.
    folder.write("BOX.idx", c.idx);
    const harness::RunResult r = find(folder.path(), "BOX", c.query);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 2) << c.what;
    // Nothing may be printed before the fault is met, so a caller cannot take part of an answer
    // for the whole.
    EXPECT_EQ(r.standard_output, "") << c.what;
    EXPECT_EQ(r.standard_error.substr(0, c.failure.size()), c.failure) << c.what << ": " << r.standard_error;
  }
}

// Every file call of a search failed in turn, each way: the whole answer with
// status 0, or status 2 (99 for a crash) and no card; the box never written.
TEST(BoxtoolFind, EveryFailedFileCallGivesTheWholeAnswerOrNoCard) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder.path(), {"create", "BOX"}).status, 0);
  std::string ops;
  for (int n = 0; n < 60; ++n) {
    ops += "add " + std::to_string(n % 8 + 1) + "\nCard " + std::to_string(n) + "\n";
    // Every third card, from 0 to 57, has the keyword "budget": 20 of the 60, the count asserted
    // below. The line end is made a std::string because two plain character pointers cannot be
    // added.
    for (int line = 1; line < 24; ++line) ops += (line == 11 ? (n % 3 == 0 ? "budget memo" : "memo") : "") + std::string("\n");
  }
  folder.write("ops.txt", ops);
  ASSERT_EQ(boxtool(folder.path(), {"apply", "BOX", "ops.txt"}).status, 0);
  const Args query = {"find", "BOX", "--keyword", "BUDGET", "--subject", "Card", "--format", "jsonl"};
  const std::string trace = (folder.path() / "trace.log").string();
  harness::RunOptions traced;
  traced.program = "boxtool";
  traced.arguments = query;
  traced.folder = folder.path();
  // This run without faults has two uses: its trace lists the file calls to fail, and its output
  // is the answer the other runs are held to.
  traced.environment = {{"KARTOS_FAULTS_TRACE", trace}};
  const harness::RunResult whole = harness::run(traced);
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(std::count(whole.standard_output.begin(), whole.standard_output.end(), '\n'), 20);
  // Both files are kept as they are before the first fault, for comparison after each run.
  const std::string idx = folder.read("BOX.idx");
  const std::string crd = folder.read("BOX.crd");
  const auto faults = harness::all_faults(harness::count_calls(folder.read("trace.log"), "*"), "*", {});
  const auto result = harness::run_fault_loop(faults, [&](const harness::Fault& fault, std::string& why) {
    harness::RunOptions options = traced;
    // The environment is replaced, not added to, so the runs with a fault do not carry the setting
    // that writes the trace.
    options.environment = {{"KARTOS_FAULTS", fault.rules()}};
    const harness::RunResult r = harness::run(options);
    // Checked before the status, so a changed box counts as a failure however the run ended. The
    // comma sets the reason and then returns false.
    if (folder.read("BOX.idx") != idx || folder.read("BOX.crd") != crd) return why = "the box changed", false;
    if (r.status == 0) return r.standard_output == whole.standard_output ? true : (why = "a wrong answer", false);
    // A crash at the files' closing comes after the answer was written whole.
    if (r.status == 99 && r.standard_output == whole.standard_output) return true;
    if (r.status != 2 && r.status != 99) return why = "status " + std::to_string(r.status), false;
    return r.standard_output.empty() ? true : (why = "cards printed after a failure", false);
  });
  // Without this, an empty trace would give no faults and the loop would pass without having run
  // anything.
  EXPECT_GT(result.runs, 10);
  EXPECT_EQ(result.failed, 0) << result.summary();
}

// A wrong command line: status 2, its fault named, nothing else done.
TEST(BoxtoolFind, WrongCommandLinesAreRefused) {
  harness::ScratchFolder folder;
  ASSERT_EQ(boxtool(folder.path(), {"create", "BOX"}).status, 0);
  // Each command line is paired with the beginning of the message it must give. All but the last
  // are refused for their arguments; the last is well formed but names a box that was never made.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"find", "BOX"}, "boxtool: find: no criterion given"},
      {{"find", "BOX", "--keyword"}, "boxtool: find: --keyword needs a value"},
      {{"find", "BOX", "--keyword", "two words"}, "boxtool: find: --keyword 'two words': a keyword is one word"},
      {{"find", "BOX", "--keyword", ""}, "boxtool: find: --keyword '': a keyword is one word"},
      {{"find", "BOX", "--subject", ""}, "boxtool: find: --subject: an empty subject"},
      {{"find", "BOX", "--colour", "ORANGE"}, "boxtool: find: --colour ORANGE: not a colour"},
      {{"find", "BOX", "--colour", "9"}, "boxtool: find: --colour 9: not a colour"},
      {{"find", "BOX", "--date", ".."}, "boxtool: find: --date: no date"},
      {{"find", "BOX", "--keyword", "A", "--count", "--format", "csv"}, "boxtool: find: --count and --format"},
      {{"find", "BOX", "--keyword", "A", "--format", "sqlite"}, "boxtool: find: not a format: sqlite"},
      {{"find", "BOX", "--keyword", "A", "--nothing"}, "boxtool: find: unknown option: --nothing"},
      {{"find", "BOX", "BOX2", "--keyword", "A"}, "boxtool: find: one argument too many: BOX2"},
      {{"find", "--keyword", "A"}, "boxtool: find: no BOX given"},
      {{"find", "NOBOX", "--keyword", "A"}, "boxtool: cannot open box NOBOX"},
  };
  for (const auto& [arguments, message] : cases) {
    const harness::RunResult r = boxtool(folder.path(), arguments);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(r.standard_error.substr(0, message.size()), message) << r.standard_error;
    EXPECT_EQ(r.standard_output, "");
  }
  // The = form, and csv with its header even when no card matches.
  const harness::RunResult csv = boxtool(folder.path(), {"find", "BOX", "--keyword=A", "--format=csv"});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.standard_output.substr(0, 14), "number,colour,");
}

}  // namespace
