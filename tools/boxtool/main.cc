// boxtool: a box from the shell, through the box engine.
//
//   boxtool create BOX        an empty box
//   boxtool apply BOX [OPS]   add / change / delete cards read from the file OPS
//                             or standard input
//   boxtool check BOX         the integrity check: every violation, or "ok"
//   boxtool dump BOX          every index entry in entry order and every card
//   boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE] [--force]
//                             the cards of a box or a transfer file (.KTX)
//   boxtool import BOX [--format ktx|csv|jsonl] FILE
//                             cards added from a transfer file (.KTX), csv or
//                             JSON Lines; a missing box is created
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
// change, "deleted N", or "failed". The first failure stops the rest. When an
// index operation failed, "index failure CODE" (of the last one) ends the
// output. No screen is used: the storage-failure panel goes to display memory
// only.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "box/box_check.h"
#include "box/card_file.h"
#include "box/engine.h"
#include "box/failure_panels.h"
#include "platform/cp437.h"
#include "tools/boxtool/exchange_commands.h"
#include "tools/boxtool/host_path.h"

namespace {

int usage() {
  std::cerr << "usage: boxtool create BOX | apply BOX [OPS] | check BOX | dump BOX\n"
               "       boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE] [--force]\n"
               "       boxtool import BOX [--format ktx|csv|jsonl] FILE\n"
               "  BOX: the box's host path without extension, absolute or relative\n";
  return 2;
}

// The engine names files the programs' way, on a drive; a shell tool takes a
// host path. The box's folder becomes the current one, and its name is given
// on the current drive, in code page 437 as the programs hold it.
bool enter_box_folder(const std::string& host_path, std::string& name) {
  return boxtool::enter_folder_of(host_path, name);
}

bool open(box::Box& b, const std::string& path) {
  box::failure_panels_wait = false;
  if (box::open_box(b, path) != 0) {
    std::cerr << "boxtool: cannot open box " << path << "\n";
    return false;
  }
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
  try {
    std::size_t used = 0;
    value = std::stol(text, &used);
    return used == text.size() && value >= low && value <= high;
  } catch (...) {
    return false;
  }
}

int apply_operations(const std::string& path, std::istream& in) {
  box::Box b;
  if (!open(b, path)) return 2;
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
    long number = 0;
    long colour = 0;
    if (op == "add" && second.empty() && parse_number(first, 1, 8, colour)) {
      box::CardImage card;
      if (!read_lines(in, card)) {
        std::cerr << "boxtool: an add without its 24 lines\n";
        return 2;
      }
      card.colour = static_cast<std::uint16_t>(colour);
      b.work = card;
      std::uint16_t n = 0;
      if (box::add_card(b, &n) != box::kStored) {
        std::cout << "failed" << std::endl;
        status = 1;
        break;
      }
      std::cout << n << std::endl;
    } else if (op == "change" && extra.empty() && parse_number(first, 1, 65535, number) &&
               parse_number(second, 1, 9, colour)) {
      box::CardImage card;
      if (!read_lines(in, card)) {
        std::cerr << "boxtool: a change without its 24 lines\n";
        return 2;
      }
      box::CardDataBuffer data{};
      std::size_t length = 0;
      if (box::read_card(b, static_cast<std::uint16_t>(number), data, length) != box::kReadCardOk) {
        std::cout << "failed" << std::endl;
        status = 1;
        break;
      }
      box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
      std::uint16_t after = 0;
      if (box::change_card(b, static_cast<std::uint16_t>(number), card, static_cast<int>(colour), &after) !=
          box::kStored) {
        std::cout << "failed" << std::endl;
        status = 1;
        break;
      }
      std::cout << after << std::endl;
    } else if (op == "delete" && second.empty() && parse_number(first, 1, 65535, number)) {
      if (box::delete_card(b, static_cast<std::uint16_t>(number)) != 0) {
        std::cout << "failed" << std::endl;
        status = 1;
        break;
      }
      std::cout << "deleted " << number << std::endl;
    } else {
      std::cerr << "boxtool: not an operation: " << line << "\n";
      return 2;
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

int dump(const std::string& path) {
  box::Box b;
  if (!open(b, path)) return 2;
  // "\x01" sorts below the low sentinel, so the look-up lands on it.
  box::look_up(b.index, "\x01");
  while (box::has_current(b.index)) {
    const auto key = box::current_key(b.index);
    std::cout << "L \"" << shown({reinterpret_cast<const char*>(key.data()), key.size()}) << "\" "
              << box::current_data(b.index) << "\n";
    box::next_entry(b.index);
  }
  if (b.index.last_error != box::kIndexOk) std::cout << "index failure " << b.index.last_error << "\n";
  const long size = b.cards.size();
  for (long block = 0; block < size / static_cast<long>(box::kBlockSize); ++block) {
    if (box::read_card_block(b, static_cast<std::uint16_t>(block)) != box::kCardOk) {
      std::cout << "card block " << block << " cannot be read\n";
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "export") return boxtool::export_command(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "import") return boxtool::import_command(argc, argv);
  // The other commands use C++ streams alone, and apply reads operations by
  // the thousand: the streams neither sync with C stdio nor flush the output
  // before every input line (each answer is still flushed as it is written, so
  // a crash leaves every answer given).
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::string host_path = argv[2];
  // The operations file is opened before the box's folder becomes the current one.
  std::ifstream ops;
  if (command == "apply" && argc == 4) {
    ops.open(argv[3], std::ios::binary);
    if (!ops) {
      std::cerr << "boxtool: cannot read " << argv[3] << "\n";
      return 2;
    }
  } else if (argc != 3) {
    return usage();
  }
  std::string path;
  if (!enter_box_folder(host_path, path)) return 2;
  if (ops.is_open()) return apply_operations(path, ops);
  if (command == "create") {
    if (box::create_box(path) != 0) {
      std::cerr << "boxtool: cannot create box " << host_path << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "apply") return apply_operations(path, std::cin);
  if (command == "check") {
    const std::vector<std::string> problems = box::check_box(path);
    for (const std::string& p : problems) std::cout << p << "\n";
    if (problems.empty()) std::cout << "ok\n";
    return problems.empty() ? 0 : 1;
  }
  if (command == "dump") return dump(path);
  return usage();
}
