// boxtool: a box from the shell, through the box engine.
//
//   boxtool create BOX [--force]
//                             an empty box (an existing one only with --force)
//   boxtool apply BOX [OPS]   add / change / delete cards read from the file OPS
//                             or standard input
//   boxtool check BOX         the integrity check: every violation, or "ok"
//   boxtool dump BOX          every index entry in entry order and every card
//   boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE] [--force]
//                             the cards of a box or a transfer file (.KTX)
//   boxtool import BOX [--format ktx|csv|jsonl] [--delimiter C] FILE
//                             cards added from a transfer file (.KTX), csv or
//                             JSON Lines; a missing box is created
//   boxtool find BOX [--keyword WORD]... [--subject TEXT] [--subject-exact TEXT]
//                    [--date FROM[..TO]] [--colour NAME|1-8] [--format csv|jsonl | --count]
//                             the cards that meet every criterion, through the index
//
// BOX is the host path of a box without its extension, absolute or relative
// ("/home/me/boxes/LETTERS", "LETTERS"); its files are found in that folder
// whatever the case of their names. Operations:
//   add C         C a colour code 1-8, followed by exactly 24 card lines
//   change N C    card N to the 24 lines that follow; C 1-8, or 9 keeps the colour
//   delete N
// Card lines shorter than 50 characters are padded with blanks, longer ones
// cut. Each operation prints one line as soon as it is done (the output is
// flushed): the number of the card added, the number the card has after the
// change, "deleted N", or "failed" (its reason on standard error). The first
// failure stops the rest; a line that is no operation is named with why. When an
// index operation failed, "index failure CODE" (of the last one) ends the
// output. No screen is used: the storage-failure panel goes to display memory
// only.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "box/box_check.h"
#include "box/card_file.h"
#include "box/engine.h"
#include "box/failure_panels.h"
#include "platform/files.h"
#include "tools/boxtool/exchange_commands.h"
#include "tools/boxtool/find_command.h"
#include "tools/boxtool/host_path.h"

namespace {

constexpr const char* kUsage =
    "usage: boxtool create BOX [--force] | apply BOX [OPS] | check BOX | dump BOX\n"
    "       boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE|-] [--force]\n"
    "       boxtool import BOX [--format ktx|csv|jsonl] [--delimiter C] FILE\n"
    "       boxtool find BOX [--keyword WORD]... [--subject TEXT] [--subject-exact TEXT]\n"
    "                        [--date FROM[..TO]] [--colour NAME|1-8] [--format csv|jsonl | --count]\n"
    "       boxtool --help | --version\n";

constexpr const char* kHelp =
    "  create   an empty box (an existing one is replaced only with --force)\n"
    "  apply    add, change and delete cards by the operations of OPS or standard\n"
    "           input: \"add C\" or \"change N C\" and 24 card lines, \"delete N\"\n"
    "  check    every violation of the box's integrity, or \"ok\"\n"
    "  dump     every index entry and every card\n"
    "  export   the cards of a box or a transfer file (.KTX) as csv, JSON Lines or\n"
    "           an SQLite database, to FILE or (without -o, or -o -) standard output\n"
    "  import   the records of a transfer file, a csv or a JSON Lines file added to\n"
    "           a box as new cards (a box that is not there is created)\n"
    "  find     the cards that meet every criterion given, through the box's index,\n"
    "           one line each (number, colour, subject, date), or whole as csv or\n"
    "           JSON Lines, or their count; status 0 found, 1 none\n"
    "BOX is the box's host path without extension, absolute or relative.\n"
    "See boxtool(1) and KARTOS(7).\n";

// The usage on standard error after a message naming what was wrong: status 2.
int usage_error(const std::string& message) {
  if (!message.empty()) std::cerr << "boxtool: " << message << "\n";
  std::cerr << kUsage << "(boxtool --help tells more)\n";
  return 2;
}

// Opens the box under its lock (engine.h): exclusive to change it, shared
// to read it.
bool open(box::Box& b, const std::string& path, const std::string& host_path, box::BoxAccess access) {
  box::failure_panels_wait = false;
  if (box::open_box(b, path, {}, access) != 0) {
    if (b.open_result == box::kBoxInUse)
      std::cerr << "boxtool: " << host_path << " is in use by another program\n";
    else
      std::cerr << "boxtool: cannot open box " << host_path << ": " << boxtool::box_open_reason(path) << "\n";
    return false;
  }
  if (!b.journal_note.empty()) std::cerr << "boxtool: " << b.journal_note << "\n";
  return true;
}

std::string shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126 || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the 24 card lines of an operation; false at a premature end.
bool read_lines(std::istream& in, box::CardImage& card) {
  for (int n = 0; n < box::kCardLines; ++n) {
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    card.set_line(n, line);
  }
  return true;
}

bool parse_number(const std::string& text, long low, long high, long& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

// Why an operation line is not an operation; empty when it is one.
std::string operation_fault(const std::string& op, const std::string& first, const std::string& second,
                            const std::string& extra) {
  long value = 0;
  if (op == "add") {
    if (first.empty()) return "add needs a colour code, 1 to 8";
    if (!parse_number(first, 1, 8, value)) return "colour " + first + ": 1 to 8 allowed";
    if (!second.empty()) return "a word too many: " + second;
    return {};
  }
  if (op == "change") {
    if (second.empty()) return "change needs a card number and a colour code (1 to 8, or 9 to keep it)";
    if (!parse_number(first, 1, 65535, value)) return "card number " + first + ": 1 to 65535 allowed";
    if (!parse_number(second, 1, 9, value)) return "colour " + second + ": 1 to 8 allowed, or 9 to keep it";
    if (!extra.empty()) return "a word too many: " + extra;
    return {};
  }
  if (op == "delete") {
    if (first.empty()) return "delete needs a card number";
    if (!parse_number(first, 1, 65535, value)) return "card number " + first + ": 1 to 65535 allowed";
    if (!second.empty()) return "a word too many: " + second;
    return {};
  }
  return "\"" + op + "\" is none of add, change and delete";
}

// Why card n could not be read for a change or a delete.
std::string read_fault(box::Box& b, long n, int rc) {
  const long blocks = b.cards.size() / static_cast<long>(box::kBlockSize);
  if (rc == box::kReadCardNoRecord || (rc == box::kReadCardNoBlock && static_cast<long>(box::block_of_record(
                                                                          static_cast<std::uint32_t>(n))) >= blocks))
    return "no card " + std::to_string(n);
  if (rc == box::kReadCardNoBlock)
    return "card block " + std::to_string(box::block_of_record(static_cast<std::uint32_t>(n))) +
           " cannot be read";
  return "the card's keys or block could not be written back; the card stays as it was";
}

constexpr const char* kStorageFault = "the box could not store it (a full disk, or a failed write); nothing of it stored";

// One failed operation: "failed" in the output, its reason on standard error.
void report_failure(const std::string& line, const std::string& why) {
  std::cout << "failed" << std::endl;
  std::cerr << "boxtool: " << line << ": " << why << "\n";
}

int apply_operations(const std::string& path, const std::string& host_path, std::istream& in) {
  box::Box b;
  if (!open(b, path, host_path, box::BoxAccess::write)) return 2;
  box::abort_flag = false;
  std::string line;
  int status = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string op;
    std::string first;
    std::string second;
    std::string extra;
    words >> op >> first >> second >> extra;
    if (const std::string fault = operation_fault(op, first, second, extra); !fault.empty()) {
      std::cerr << "boxtool: not an operation: " << line << " (" << fault << ")\n";
      box::close_box(b);
      return 2;
    }
    long number = 0;
    long colour = 0;
    if (op == "add") {
      parse_number(first, 1, 8, colour);
      box::CardImage card;
      if (!read_lines(in, card)) {
        std::cerr << "boxtool: an add without its 24 lines\n";
        box::close_box(b);
        return 2;
      }
      card.colour = static_cast<std::uint16_t>(colour);
      b.work = card;
      std::uint16_t n = 0;
      if (box::add_card(b, &n) != box::kStored) {
        report_failure(line, kStorageFault);
        status = 1;
        break;
      }
      std::cout << n << std::endl;
    } else if (op == "change") {
      parse_number(first, 1, 65535, number);
      parse_number(second, 1, 9, colour);
      box::CardImage card;
      if (!read_lines(in, card)) {
        std::cerr << "boxtool: a change without its 24 lines\n";
        box::close_box(b);
        return 2;
      }
      box::CardDataBuffer data{};
      std::size_t length = 0;
      if (const int rc = box::read_card(b, static_cast<std::uint16_t>(number), data, length); rc != box::kReadCardOk) {
        report_failure(line, read_fault(b, number, rc));
        status = 1;
        break;
      }
      box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
      std::uint16_t after = 0;
      if (box::change_card(b, static_cast<std::uint16_t>(number), card, static_cast<int>(colour), &after) !=
          box::kStored) {
        report_failure(line, kStorageFault);
        status = 1;
        break;
      }
      std::cout << after << std::endl;
    } else {
      parse_number(first, 1, 65535, number);
      if (const int rc = box::delete_card(b, static_cast<std::uint16_t>(number)); rc != 0) {
        report_failure(line, box::abort_flag ? kStorageFault : read_fault(b, number, rc));
        status = 1;
        break;
      }
      std::cout << "deleted " << number << std::endl;
    }
    if (box::abort_flag) break;
  }
  if (b.index.last_error != box::kIndexOk) {
    std::cout << "index failure " << b.index.last_error << std::endl;
    status = 1;
  }
  box::close_box(b);
  return status;
}

int dump(const std::string& path, const std::string& host_path) {
  box::Box b;
  if (!open(b, path, host_path, box::BoxAccess::read)) return 2;
  // "\x01" sorts below the low sentinel, so the look-up lands on it.
  box::look_up(b.index, "\x01");
  while (box::has_current(b.index)) {
    const auto key = box::current_key(b.index);
    std::cout << "L \"" << shown({reinterpret_cast<const char*>(key.data()), key.size()}) << "\" "
              << box::current_data(b.index) << "\n";
    box::next_entry(b.index);
  }
  int status = 0;
  if (b.index.last_error != box::kIndexOk) {
    std::cout << "index failure " << b.index.last_error << "\n";
    status = 1;
  }
  const long size = b.cards.size();
  for (long block = 0; block < size / static_cast<long>(box::kBlockSize); ++block) {
    if (box::read_card_block(b, static_cast<std::uint16_t>(block)) != box::kCardOk) {
      std::cout << "card block " << block << " cannot be read\n";
      status = 1;
      continue;
    }
    std::vector<box::RecordPlace> records;
    std::size_t marker = 0;
    box::walk_block(b.buffer, records, marker);
    for (const box::RecordPlace& r : records) {
      box::CardImage card;
      const int rc = box::unpack_card_data(
          std::span<const std::uint8_t>(b.buffer).subspan(r.offset + box::kRecordHeaderSize, r.length - box::kRecordHeaderSize),
          card);
      std::cout << "card " << r.number << " colour " << card.colour << (rc != 0 ? " (damaged)" : "") << "\n";
      for (int n = 0; n < box::kCardLines; ++n) std::cout << "|" << shown(card.line(n)) << "|\n";
    }
  }
  box::close_box(b);
  return status;
}

bool is_option(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc >= 2 ? argv[1] : "";
  if (argc < 2) return usage_error("");
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage << kHelp;
    return std::cout.flush() ? 0 : 1;
  }
  if (command == "--version") {
    std::cout << "boxtool (Kartos Utilities) 2.0A\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (command == "export") return boxtool::export_command(argc, argv);
  if (command == "import") return boxtool::import_command(argc, argv);
  if (command == "find") return boxtool::find_command(argc, argv);
  if (command != "create" && command != "apply" && command != "check" && command != "dump") {
    return usage_error(is_option(command) ? "unknown option: " + std::string(command)
                                          : "unknown command: " + std::string(command));
  }
  // The other commands use C++ streams alone, and apply reads operations by
  // the thousand: the streams neither sync with C stdio nor flush the output
  // before every input line (each answer is still flushed as it is written, so
  // a crash leaves every answer given).
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::vector<std::string> operands;
  bool force = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (command == "create" && a == "--force") {
      force = true;
      continue;
    }
    if (is_option(a)) return usage_error(std::string(command) + ": unknown option: " + a);
    operands.push_back(a);
  }
  const std::size_t most = command == "apply" ? 2 : 1;
  if (operands.empty()) return usage_error(std::string(command) + ": no BOX given");
  if (operands.size() > most) return usage_error(std::string(command) + ": one argument too many: " + operands[most]);
  const std::string host_path = operands[0];
  // The operations file ("-": standard input) is opened before the box's
  // folder becomes the current one.
  std::ifstream ops;
  if (operands.size() == 2 && operands[1] != "-") {
    ops.open(operands[1], std::ios::binary);
    if (!ops) {
      std::cerr << "boxtool: cannot read " << operands[1] << ": " << std::strerror(errno) << "\n";
      return 2;
    }
  }
  std::string path;
  // The engine names files the programs' way, on a drive; the box's folder
  // becomes the current one, and its name is given on the current drive.
  if (!boxtool::enter_folder_of(host_path, path)) return 2;
  if (command == "apply") return apply_operations(path, host_path, ops.is_open() ? ops : std::cin);
  if (command == "create") {
    // An existing box, or any file of one, is only replaced when asked.
    for (const char* ext : {".crd", ".idx", ".tem"}) {
      if (force || !platform::file_exists(path + ext)) continue;
      std::cerr << "boxtool: " << host_path << " exists (its file " << path << ext
                << "); --force replaces it with an empty box\n";
      return 2;
    }
    const int rc = box::create_box(path);
    if (rc == box::kCreateInUse) {
      std::cerr << "boxtool: " << host_path << " is in use by another program\n";
      return 2;
    }
    if (rc != 0) {
      std::cerr << "boxtool: cannot create box " << host_path << ": " << platform::last_file_failure_reason() << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "check") {
    std::vector<std::string> problems;
    if (box::check_box(path, problems, host_path) == box::kBoxInUse) {
      std::cerr << "boxtool: " << host_path << " is in use by another program\n";
      return 2;
    }
    for (const std::string& p : problems) std::cout << p << "\n";
    if (problems.empty()) std::cout << "ok\n";
    return problems.empty() ? 0 : 1;
  }
  return dump(path, host_path);
}
