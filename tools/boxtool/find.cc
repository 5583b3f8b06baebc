// boxtool find: the cards of a box that meet every criterion given, found
// through the box's own index.
//
//   boxtool find BOX [--keyword WORD]... [--subject TEXT] [--subject-exact TEXT]
//                    [--date FROM[..TO]] [--colour NAME|1-8]
//                    [--format csv|jsonl | --count]
//
// Each criterion is a range walk of the index (its colour, date, subject or
// keyword keys), and the answer the card numbers common to all of them, so
// the work grows with the cards that match, not with the box. Each card
// found is then read and held to the criteria itself: an index out of step
// with its cards gives a failure, never a wrong list. Nothing is printed
// until the whole answer is known.
//
// Output: a line a card, "NUMBER COLOUR SUBJECT DATE", in card-number order
// (UTF-8, the code page as export writes it); --format csv|jsonl the whole
// cards as export writes them; --count the number of cards only. Exit status
// 0 when a card matches, 1 when none does, 2 for a wrong command line, a box
// that cannot be read, or a damaged index.
//
// The box is only read: its index and card files are opened read-only.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "box/card_data.h"
#include "box/card_file.h"
#include "box/card_keys.h"
#include "box/date.h"
#include "box/index_range.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/jsonl.h"
#include "platform/files.h"
#include "tools/boxtool/find_command.h"
#include "tools/boxtool/host_path.h"

namespace boxtool {
namespace {

// In the order the walks are made: those of one key first.
enum class Kind : std::uint8_t { keyword, subject_exact, subject, date, colour };

// One criterion, in the card's own bytes (code page 437).
struct Criterion {
  Kind kind = Kind::keyword;
  std::string text;         // keyword (capitals, cut to 18), or subject text
  std::string from = "00000000";  // date sort keys, both ends included
  std::string to = "99999999";
  int colour = 0;
};

enum class Output : std::uint8_t { lines, csv, jsonl, count };

struct FindOptions {
  std::string box;
  std::vector<Criterion> criteria;
  Output output = Output::lines;
};

// A wrong command line, named, with the usage: status 2.
int find_usage(const std::string& message) {
  std::cerr << "boxtool: find: " << message << "\n"
            << "usage: boxtool find BOX [--keyword WORD]... [--subject TEXT] [--subject-exact TEXT]\n"
               "                        [--date FROM[..TO]] [--colour NAME|1-8] [--format csv|jsonl | --count]\n";
  return 2;
}

// A box that cannot be searched: status 2.
int refuse(const std::string& message) {
  std::cerr << "boxtool: " << message << "\n";
  return 2;
}

// The text of an option in code page 437; false with a message when it has none.
bool card_bytes(const std::string& option, const std::string& value, std::string& out) {
  exchange::TextFault fault;
  if (exchange::utf8_to_cp437(value, out, fault) != exchange::kTextOk) {
    find_usage(option + " " + value + ": character " + std::to_string(fault.column) + " has no place on a card");
    return false;
  }
  return true;
}

// A date end: empty (open), or the sort key of a date as the programs take it.
bool date_end(const std::string& text, const std::string& open_value, std::string& key) {
  if (text.empty()) {
    key = open_value;
    return true;
  }
  box::NormalisedDate normalised{};
  if (box::normalise_date(text, normalised) != 0) return false;
  key.assign(normalised.data(), box::kSortKeyLength);
  return true;
}

// Reads one criterion's value; 0, or the exit status of a refusal.
int read_criterion(const std::string& option, const std::string& value, Criterion& c) {
  if (option == "--keyword") {
    c.kind = Kind::keyword;
    std::string bytes;
    if (!card_bytes(option, value, bytes)) return 2;
    // The word in the form line 11 is stored in (capitals, cut to 18).
    box::CardLine line;
    line.fill(' ');
    if (bytes.size() > line.size()) return find_usage("--keyword " + value + ": a keyword is one word");
    std::copy(bytes.begin(), bytes.end(), line.begin());
    const std::vector<std::string> words = box::normalise_keyword_line(line);
    if (words.size() != 1) return find_usage("--keyword '" + value + "': a keyword is one word");
    c.text = words[0];
  } else if (option == "--subject" || option == "--subject-exact") {
    c.kind = option == "--subject" ? Kind::subject : Kind::subject_exact;
    if (!card_bytes(option, value, c.text)) return 2;
    // A subject is held without its trailing blanks.
    if (c.kind == Kind::subject_exact) {
      while (!c.text.empty() && c.text.back() == ' ') c.text.pop_back();
    }
    if (c.text.empty()) return find_usage(option + ": an empty subject (cards without one have no subject key)");
  } else if (option == "--date") {
    c.kind = Kind::date;
    const std::size_t dots = value.find("..");
    const std::string first = value.substr(0, dots);
    const std::string last = dots == std::string::npos ? first : value.substr(dots + 2);
    if (first.empty() && last.empty()) return find_usage("--date: no date");
    if (!date_end(first, "00000000", c.from)) return find_usage("not a date: " + first);
    if (!date_end(last, "99999999", c.to)) return find_usage("not a date: " + last);
    if (c.from > c.to) return find_usage("--date " + value + ": the range ends before it begins");
  } else {
    c.kind = Kind::colour;
    c.colour = value.size() == 1 && value[0] >= '1' && value[0] <= '8' ? value[0] - '0' : exchange::colour_of_name(value);
    if (c.colour == 0) return find_usage("--colour " + value + ": not a colour (BLUE ... YELLOW or 1-8)");
  }
  return 0;
}

// 0, or the exit status of a refusal.
int parse_find(int argc, char** argv, FindOptions& o) {
  bool format_given = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_value = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a.resize(a.find('='));
      has_value = true;
    }
    const bool takes_value = a == "--keyword" || a == "--subject" || a == "--subject-exact" || a == "--date" ||
                             a == "--colour" || a == "--color" || a == "--format";
    if (takes_value && !has_value) {
      if (i + 1 >= argc) return find_usage(a + " needs a value");
      value = argv[++i];
    } else if (!takes_value && has_value) {
      return find_usage(a == "--count" ? "--count takes no value" : "unknown option: " + a);
    }
    if (a == "--format") {
      if (format_given) return find_usage("--format given twice");
      if (value != "csv" && value != "jsonl") return find_usage("not a format: " + value + " (csv or jsonl)");
      if (o.output == Output::count) return find_usage("--count and --format: one or the other");
      o.output = value == "csv" ? Output::csv : Output::jsonl;
      format_given = true;
    } else if (a == "--count") {
      if (format_given) return find_usage("--count and --format: one or the other");
      o.output = Output::count;
    } else if (takes_value) {
      Criterion c;
      if (const int rc = read_criterion(a == "--color" ? "--colour" : a, value, c); rc != 0) return rc;
      o.criteria.push_back(c);
    } else if (a.size() > 1 && a[0] == '-') {
      return find_usage("unknown option: " + a);
    } else if (o.box.empty()) {
      o.box = a;
    } else {
      return find_usage("one argument too many: " + a);
    }
  }
  if (o.box.empty()) return find_usage("no BOX given");
  if (o.criteria.empty()) return find_usage("no criterion given (--keyword, --subject, --subject-exact, --date or --colour)");
  return 0;
}

std::string_view as_text(std::span<const std::uint8_t> key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// The subject of a subject key: the key after its "S", without the blank
// that pads it to an even length.
std::string_view key_subject(std::span<const std::uint8_t> key) {
  std::string_view text = as_text(key).substr(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool byte_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// The card numbers of one criterion's range walk, sorted, each once.
int walk_criterion(box::IndexFile& index, const Criterion& c, std::vector<std::uint16_t>& numbers) {
  using box::RangePlace;
  int rc = box::kIndexOk;
  if (c.kind == Kind::keyword || c.kind == Kind::subject_exact || c.kind == Kind::colour) {
    // One key: every entry equal to it in key form.
    std::string text(1, c.kind == Kind::keyword ? 'K' : c.kind == Kind::colour ? 'C' : 'S');
    if (c.kind == Kind::colour) {
      text += static_cast<char>(c.colour);
    } else {
      text += c.text;
    }
    box::EntryKey key;
    if (!box::make_key(text, key)) return box::kIndexOk;
    rc = box::walk_key_range(
        index, text,
        [&key](std::span<const std::uint8_t> k) {
          return std::ranges::equal(k, key.view()) ? RangePlace::in : RangePlace::after;
        },
        numbers);
  } else if (c.kind == Kind::subject) {
    // Every subject key beginning with the text. The look-up starts at a key
    // not above any of them (a key's blank pad sorts above bytes 1-31).
    std::string from = "S" + c.text;
    if (from.size() % 2 != 0) from += '\x01';
    const std::string_view prefix = c.text;
    rc = box::walk_key_range(
        index, from,
        [prefix](std::span<const std::uint8_t> k) {
          if (k.empty() || k[0] != 'S') return k.empty() || k[0] < 'S' ? RangePlace::before : RangePlace::after;
          const std::string_view subject = key_subject(k);
          if (subject.substr(0, prefix.size()) == prefix) return RangePlace::in;
          return byte_less(subject, prefix) ? RangePlace::before : RangePlace::after;
        },
        numbers);
  } else {
    const std::string from = "D" + c.from;
    const std::string_view last = c.to;
    rc = box::walk_key_range(
        index, from,
        [last](std::span<const std::uint8_t> k) {
          if (k.empty() || k[0] != 'D') return k.empty() || k[0] < 'D' ? RangePlace::before : RangePlace::after;
          return byte_less(last, as_text(k).substr(1, box::kSortKeyLength)) ? RangePlace::after : RangePlace::in;
        },
        numbers);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return rc;
}

// Whether a card read from the card file meets the criterion, from its own
// lines (the index is not asked).
bool card_meets(const box::CardImage& card, const Criterion& c) {
  switch (c.kind) {
    case Kind::colour:
      return card.colour == c.colour;
    case Kind::keyword: {
      box::CardImage copy = card;
      const std::vector<std::string> words = box::normalise_keyword_line(copy.lines[box::kKeywordLine]);
      return std::find(words.begin(), words.end(), c.text) != words.end();
    }
    case Kind::subject:
    case Kind::subject_exact: {
      std::string_view subject = card.line(box::kTitleLine).substr(0, box::kTitleSubjectWidth);
      while (!subject.empty() && subject.back() == ' ') subject.remove_suffix(1);
      return c.kind == Kind::subject ? subject.substr(0, c.text.size()) == c.text : subject == c.text;
    }
    case Kind::date: {
      std::string key;
      return box::card_date_key(card, key) && key >= c.from && key <= c.to;
    }
  }
  return false;
}

// The box's card file, read a block at a time (the cards come in number
// order, so a block is read once).
struct CardReader {
  platform::File file;
  std::array<std::uint8_t, box::kBlockSize> block{};
  long held = -1;
  std::vector<box::RecordPlace> records;
};

// Card n from the card file; false with a message when it is not there.
bool read_card(CardReader& r, std::uint16_t n, box::CardImage& card) {
  const long b = static_cast<long>(box::block_of_record(n));
  if (r.held != b) {
    r.held = -1;
    bool failed = false;
    if (r.file.seek(b * static_cast<long>(box::kBlockSize)) != platform::kFileOk ||
        platform::read_full(r.file, r.block, failed) != r.block.size() || failed) {
      std::cerr << "boxtool: card " << n << " of the index: its card block " << b
                << " cannot be read: " << platform::last_file_failure_reason() << "\n";
      return false;
    }
    std::size_t marker = 0;
    box::walk_block(r.block, r.records, marker);
    r.held = b;
  }
  for (const box::RecordPlace& p : r.records) {
    if (p.number != n) continue;
    if (box::record_check(r.block, p.offset, static_cast<std::uint32_t>(b)) == box::RecordCheck::valid &&
        box::unpack_card_data(std::span<const std::uint8_t>(r.block).subspan(p.offset + box::kRecordHeaderSize,
                                                                              p.length - box::kRecordHeaderSize),
                              card) == box::kUnpackOk) {
      return true;
    }
    break;
  }
  std::cerr << "boxtool: card " << n << " of the index is not a sound record of card block " << b << "\n";
  return false;
}

// The line of a card: number, colour, subject (35 columns) and date (the
// display form when the title line holds a valid date, else its text).
void append_card_line(std::string& out, std::uint16_t n, const box::CardImage& card) {
  const std::size_t start = out.size();
  out += std::to_string(n);
  out += ' ';
  std::string colour(box::colour_name(card.colour));
  colour.resize(6, ' ');
  out += colour;
  out += ' ';
  exchange::append_utf8_of_cp437(out, card.line(box::kTitleLine).substr(0, box::kTitleSubjectWidth));
  out += ' ';
  std::string_view date = card.line(box::kTitleLine).substr(box::kTitleDateColumn, box::kTitleDateWidth);
  while (!date.empty() && date.front() == ' ') date.remove_prefix(1);
  box::NormalisedDate normalised{};
  if (!date.empty() && box::normalise_date(date, normalised) == 0) {
    date = std::string_view(normalised.data() + box::kDisplayFormOffset, box::kDisplayFormLength);
    while (!date.empty() && date.front() == ' ') date.remove_prefix(1);
  }
  exchange::append_utf8_of_cp437(out, date);
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

}  // namespace

int find_command(int argc, char** argv) {
  FindOptions o;
  if (const int rc = parse_find(argc, argv, o); rc != 0) return rc;
  std::string name;
  if (!enter_folder_of(o.box, name)) return 2;
  box::IndexFile index;
  CardReader cards;
  for (auto [file, ext] : {std::pair{&index.file, ".idx"}, std::pair{&cards.file, ".crd"}}) {
    if (const int rc = file->open(name + ext, platform::OpenMode::read); rc != platform::kFileOk) {
      return refuse("cannot open box " + o.box + ": " + platform::file_failure_reason(rc));
    }
  }
  // The box's shared lock (box/engine.h), held to the end, before anything
  // of the box is read: no program changes it meanwhile.
  if (cards.file.lock(platform::LockKind::shared) == platform::kFileInUse) {
    return refuse(o.box + " is in use by another program");
  }
  // A journal beside a box no program has open: a change was cut short and
  // the files may hold half an operation until the engine's next open puts
  // it back, which a reader cannot.
  if (platform::file_exists(name + ".jnl")) {
    return refuse(o.box + " has a journal (" + o.box + ".jnl): a change to it was cut short; any open of the box, "
                  "for instance 'boxtool apply " + o.box + " /dev/null', puts it back");
  }
  if (box::index_read_header(index) != box::kIndexOk) {
    return refuse("cannot open box " + o.box + ": its index header cannot be read: " +
                  platform::last_file_failure_reason());
  }

  // The numbers common to every criterion; a criterion that leaves none ends
  // the search. The criteria of one key go first: they match the fewest cards.
  std::vector<Criterion> walks = o.criteria;
  std::stable_sort(walks.begin(), walks.end(),
                   [](const Criterion& a, const Criterion& b) { return a.kind < b.kind; });
  std::vector<std::uint16_t> found;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    std::vector<std::uint16_t> numbers;
    if (const int rc = walk_criterion(index, walks[i], numbers); rc != box::kIndexOk) {
      std::cerr << "boxtool: index failure " << rc;
      if (rc == box::kIndexDamaged) {
        std::cerr << " (the index is damaged; 'boxtool check " << o.box << "' names the damage)\n";
      } else {
        std::cerr << " (the index file cannot be read: " << platform::last_file_failure_reason() << ")\n";
      }
      return 2;
    }
    if (i == 0) {
      found = std::move(numbers);
    } else {
      std::vector<std::uint16_t> both;
      std::set_intersection(found.begin(), found.end(), numbers.begin(), numbers.end(), std::back_inserter(both));
      found = std::move(both);
    }
    if (found.empty()) break;
  }

  std::string out;
  if (o.output == Output::csv) exchange::append_csv_header(out);
  for (const std::uint16_t n : found) {
    box::CardImage card;
    if (!read_card(cards, n, card)) return 2;
    for (const Criterion& c : o.criteria) {
      if (!card_meets(card, c)) {
        std::cerr << "boxtool: card " << n << " does not hold what its index entries say (the index is out of step "
                  << "with the cards; 'boxtool check " << o.box << "' names the damage)\n";
        return 2;
      }
    }
    if (o.output == Output::lines) append_card_line(out, n, card);
    if (o.output == Output::csv) exchange::append_csv_card(out, n, card);
    if (o.output == Output::jsonl) exchange::append_jsonl_card(out, n, card);
  }
  if (o.output == Output::count) out = std::to_string(found.size()) + "\n";
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return refuse(std::string("cannot write the output: ") + std::strerror(errno));
  }
  return found.empty() ? 1 : 0;
}

}  // namespace boxtool
