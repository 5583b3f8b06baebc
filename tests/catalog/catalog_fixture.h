// Fixtures of the cataloging tests: a box with the cataloging template and a
// folder of Penscript documents in a scratch folder, runs of KAVUXXX1 on them,
// and the boxtool check and dump of the box afterwards.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "penscript/summary.h"
#include "tests/harness/harness.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

namespace catalog_fixture {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A shell command in the folder (boxtool and the like).
inline harness::RunResult shell(const harness::ScratchFolder& folder, const std::string& command) {
  harness::RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", command};
  options.folder = folder.path();
  options.timeout_seconds = 60;
  return harness::run(options);
}

inline std::string boxtool(const harness::ScratchFolder& folder, const std::string& command) {
  return shell(folder, (harness::bin_dir() / "boxtool").string() + " " + command).standard_output;
}

inline std::string text(const tools::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An empty box BOX whose template file holds the templates of the
// description (by default the cataloging template alone).
inline void make_box(const harness::ScratchFolder& folder, const std::string& name = "BOX",
                     std::string_view description = tools::document_cataloging_description()) {
  boxtool(folder, "create " + name);
  std::vector<box::Template> templates;
  std::string error;
  tools::parse_template_description(description, templates, error);
  tools::Bytes bytes;
  tools::template_file_bytes(templates, bytes);
  folder.write(name + ".tem", text(bytes));
}

// The summary of a document named NAME: the sample fields, its own comment.
inline penscript::Summary summary(const std::string& name, const std::string& comment = "") {
  penscript::Summary s = tools::sample_summary(name);
  s.comment = {comment.empty() ? "Comment of " + name : comment, "", "", ""};
  return s;
}

inline void write_document(const harness::ScratchFolder& folder, const std::string& file,
                           const penscript::Summary& fields) {
  tools::Bytes bytes;
  tools::document_bytes(fields, {}, bytes);
  folder.write(file, text(bytes));
}

// Runs KAVUXXX1 with the settings arguments the launcher gives.
inline harness::RunResult run(const harness::ScratchFolder& folder, const std::string& keys,
                              Environment environment = {}, bool monochrome = false) {
  harness::RunOptions options;
  options.program = "KAVUXXX1";
  options.arguments = {"A", "1", monochrome ? "0" : "1"};
  options.keys = keys;
  options.folder = folder.path();
  options.environment = std::move(environment);
  options.timeout_seconds = 120;
  options.monochrome = monochrome;
  return harness::run(options);
}

// Keys from the start screen to a cataloging pass's F10 question: the menu
// key (F1 or F2), the box drive and name, the document folder, the document
// name (F2 only) and the disk name. Every long step polls for ESC, so each
// key after the disk name waits behind empty polls.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}
inline std::string entry(const std::string& text) { return (text.empty() ? "" : quoted(text) + " ") + "RET "; }

inline std::string pass(const std::string& menu_key, const std::string& folder_typed, const std::string& disk,
                        const std::string& document = "", const std::string& drive = "A",
                        const std::string& box = "BOX") {
  std::string keys = menu_key + " " + entry(drive) + entry(box) + entry(folder_typed);
  if (menu_key == "F2") keys += entry(document);
  return keys + entry(disk);
}
inline constexpr const char* kWait = " IDLE:100000 ";

// The start key, one pass that starts the update with F10, and the keys after
// (keys that the update's polls are to take come first, without a wait).
inline std::string first_pass(const std::string& disk = "DISK1",
                              const std::string& after = std::string(kWait) + "ESC ESC") {
  return "SPACE " + pass("F1", "A:\\DOCS", disk) + kWait + "F10 " + after;
}

}  // namespace catalog_fixture

#include "catalog/build_card.h"

namespace catalog_fixture {

// The areas of the standard cataloging template.
inline catalog::CatalogAreas standard_areas() {
  box::TemplateList list = {tools::document_cataloging_template()};
  std::size_t index = 0;
  catalog::CatalogAreas areas{};
  catalog::find_cataloging_template(list, index, areas);
  return areas;
}

// The card the document's summary gives on the disk.
inline box::CardImage built(const penscript::Summary& fields, const std::string& disk) {
  return catalog::build_card(tools::summary_block(fields), disk, standard_areas());
}

// A card as boxtool dump shows it.
inline std::string dumped(int number, int colour, const box::CardImage& card) {
  std::string out = "card " + std::to_string(number) + " colour " + std::to_string(colour) + "\n";
  for (int n = 0; n < box::kCardLines; ++n) out += "|" + std::string(card.line(n)) + "|\n";
  return out;
}

// The cards of a box as boxtool dump shows them (the index entries left out).
inline std::string dumped_cards(const harness::ScratchFolder& folder, const std::string& box = "BOX") {
  const std::string dump = boxtool(folder, "dump " + box);
  const std::size_t first = dump.find("card ");
  return first == std::string::npos ? std::string() : dump.substr(first);
}

// The boxtool apply text that adds or changes a card to these lines.
inline std::string card_operation(const std::string& head, const box::CardImage& card) {
  std::string out = head + "\n";
  for (int n = 0; n < box::kCardLines; ++n) out += std::string(card.line(n)) + "\n";
  return out;
}

// The library summary's four counters: documents, updated, added, deleted.
struct Counters {
  int documents = -1, updated = -1, added = -1, deleted = -1;
  friend bool operator==(const Counters&, const Counters&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Counters& c) {
  return os << c.documents << "/" << c.updated << "/" << c.added << "/" << c.deleted;
}
inline int number_at(const harness::Screen& s, int row, int col) {
  const std::string t = s.text_at(row, col, 8);
  return t.find_first_not_of(' ') == std::string::npos ? -1 : std::stoi(t);
}
// The counters of the last library summary of the run (all -1 without one).
inline Counters summary_counters(const harness::RunResult& r) {
  for (auto s = r.screens.rbegin(); s != r.screens.rend(); ++s) {
    if (!s->contains("LIBRARY SUMMARY FOR")) continue;
    return {number_at(*s, 13, 25), number_at(*s, 13, 38), number_at(*s, 13, 49), number_at(*s, 13, 57)};
  }
  return {};
}

// The sound log's error sounds.
inline std::size_t error_sounds(const harness::RunResult& r) {
  std::size_t n = 0;
  for (const std::string& line : r.sounds) n += line == "200 50";
  return n;
}

}  // namespace catalog_fixture
