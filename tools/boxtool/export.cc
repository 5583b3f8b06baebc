// boxtool export: every card of a box (in card-number order) or of a transfer
// file (in file order) as csv, JSON Lines or an SQLite database.
//
// The box is only read: its card file is opened read-only and walked block
// by block, each record checked as recovery checks it; a record that fails is
// named on standard error, left out, and makes the exit status 1. The output
// is written as a new file ("<FILE>.part" to the fault rules) and takes the
// name FILE when it is complete (FILE may be "-": standard output); an
// existing FILE is replaced only with --force, and never when it is one of
// the source's own files. A transfer record's lines are read up to their
// NULs, line 0 too (box salvage writes it as it found it, shorter than 50
// characters or longer); a line of more than 50 characters is exported cut at
// 50 and named on standard error.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "box/card_data.h"
#include "box/card_file.h"
#include "box/journal.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/jsonl.h"
#include "exchange/transfer_card.h"
#include "platform/files.h"
#include "tools/boxtool/exchange_commands.h"
#include "tools/boxtool/host_path.h"
#include "transfer/transfer_reader.h"

namespace boxtool {
namespace {

enum class Format { none, csv, jsonl, sqlite };

constexpr std::size_t kFlushAt = 60 * 1024;

struct ExportOptions {
  std::string source;
  Format format = Format::none;
  std::string output;  // empty: standard output
  bool force = false;
};

// A wrong command line, named, with the usage: status 2.
int export_usage(const std::string& message) {
  std::cerr << "boxtool: export: " << message << "\n"
            << "usage: boxtool export SOURCE --format csv|jsonl|sqlite [-o FILE|-] [--force]\n";
  return 2;
}

bool ends_with_any_case(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<long>(end.size()), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
  });
}

// A box named with one of its files' extensions stands for the box.
std::string box_name(std::string name) {
  for (const char* ext : {".crd", ".idx", ".tem"}) {
    if (ends_with_any_case(name, ext)) name.resize(name.size() - 4);
  }
  return name;
}

using CardSink = std::function<bool(std::uint32_t number, const box::CardImage& card)>;

// Source results.
constexpr int kSourceOk = 0;
constexpr int kSourceProblems = 1;  // some cards could not be exported
constexpr int kSourceFailed = 2;    // nothing sensible could be read, or the sink failed

// The card file is read 32 blocks (64 KiB) at a time.
constexpr std::size_t kBlocksAPiece = 32;

// The cards of a box's card file, in card-number order.
int box_cards(platform::File& file, const CardSink& sink, long& exported) {
  int result = kSourceOk;
  std::vector<std::uint8_t> piece(kBlocksAPiece * box::kBlockSize);
  std::size_t in_piece = 0;  // bytes of the piece read
  std::size_t next = 0;      // offset of the next block in it
  bool last_piece = false;
  std::vector<box::RecordPlace> records;
  for (std::uint32_t b = 0;; ++b) {
    if (next == in_piece) {
      if (last_piece) break;
      bool failed = false;
      in_piece = platform::read_full(file, piece, failed);
      next = 0;
      if (failed) {
        std::cerr << "boxtool: card block " << b << " cannot be read: " << platform::last_file_failure_reason() << "\n";
        return kSourceFailed;
      }
      last_piece = in_piece < piece.size();
      if (in_piece == 0) break;
    }
    const long got = static_cast<long>(std::min(in_piece - next, box::kBlockSize));
    if (got < static_cast<long>(box::kBlockSize)) {
      std::cerr << "boxtool: the card file ends inside block " << b << "; its " << got << " bytes are left out\n";
      result = kSourceProblems;
      break;
    }
    const std::span<const std::uint8_t, box::kBlockSize> block(piece.data() + next, box::kBlockSize);
    next += box::kBlockSize;
    std::size_t marker = 0;
    if (box::walk_block(block, records, marker) != box::kWalkEnd) {
      std::cerr << "boxtool: card block " << b << " is damaged; only the records before the damage are exported\n";
      result = kSourceProblems;
    }
    std::sort(records.begin(), records.end(),
              [](const box::RecordPlace& x, const box::RecordPlace& y) { return x.number < y.number; });
    std::uint16_t previous = 0;
    for (const box::RecordPlace& r : records) {
      if (box::record_check(block, r.offset, b) != box::RecordCheck::valid) {
        std::cerr << "boxtool: card " << r.number << " in block " << b << " fails the record check; left out\n";
        result = kSourceProblems;
        continue;
      }
      if (r.number == previous) {
        std::cerr << "boxtool: card " << r.number << " stands twice in block " << b << "; the second is left out\n";
        result = kSourceProblems;
        continue;
      }
      previous = r.number;
      box::CardImage card;
      const auto data = std::span<const std::uint8_t>(block).subspan(r.offset + box::kRecordHeaderSize,
                                                                    r.length - box::kRecordHeaderSize);
      if (box::unpack_card_data(data, card) != box::kUnpackOk) {
        std::cerr << "boxtool: card " << r.number << " has a line longer than 50 characters; left out\n";
        result = kSourceProblems;
        continue;
      }
      if (!sink(r.number, card)) return kSourceFailed;
      ++exported;
    }
  }
  return result;
}

// A transfer record whose unpacking failed, taken as far as it goes: lines of
// more than 50 characters (box salvage writes up to 51) cut at 50, lines
// after an early end blank. The count of lines cut or missing.
int unpack_leniently(std::span<const std::uint8_t> record, box::CardImage& card) {
  card = box::CardImage();
  // A record cut short keeps its colour (when its head is there) and what it
  // holds of line 0.
  if (record.size() < box::kLine0Offset) return box::kCardLines;
  card.colour = static_cast<std::uint16_t>(record[2] | record[3] << 8);
  const std::size_t line0 = std::min<std::size_t>(box::kLineWidth, record.size() - box::kLine0Offset);
  card.set_line(0, {reinterpret_cast<const char*>(record.data() + box::kLine0Offset), line0});
  if (record.size() < box::kLinesOffset) return box::kCardLines;
  int faults = 0;
  std::size_t at = box::kLinesOffset;
  for (int n = 1; n < box::kCardLines; ++n) {
    if (at >= record.size()) {
      faults += box::kCardLines - n;
      break;
    }
    const std::size_t start = at;
    while (at < record.size() && record[at] != 0) ++at;
    if (at - start > box::kLineWidth || at == record.size()) ++faults;  // too long, or no NUL
    card.set_line(n, {reinterpret_cast<const char*>(record.data() + start), at - start});
    ++at;
  }
  return faults;
}

// The cards of a transfer file, numbered by their place in it.
int transfer_cards(platform::File& file, const std::string& name, const CardSink& sink, long& exported) {
  transfer::TransferReader reader;
  transfer::start_reading(reader, file);
  if (transfer::check_signature(reader) != transfer::kSignatureOk) {
    std::cerr << "boxtool: " << name << " is not a transfer file\n";
    return kSourceFailed;
  }
  int result = kSourceOk;
  transfer::RecordBytes record;
  for (std::uint32_t n = 1;; ++n) {
    const int rc = transfer::read_record(reader, record);
    if (rc == transfer::kNoMoreRecords) break;
    if (rc == transfer::kReadError) {
      std::cerr << "boxtool: " << name << " cannot be read after record " << n - 1 << ": "
                << platform::last_file_failure_reason() << "\n";
      return kSourceFailed;
    }
    if (rc == transfer::kRecordTooLong) {
      std::cerr << "boxtool: record " << n << " is longer than 1228 bytes; left out\n";
      result = kSourceProblems;
      continue;
    }
    // Lines up to their NULs, line 0 too: box salvage writes it as it found
    // it, shorter than 50 characters or longer.
    box::CardImage card;
    std::vector<std::string> cut_lines;
    std::string damage;
    const bool whole = exchange::lines_from_transfer_record(record.view(), card, cut_lines, damage);
    if (whole && !cut_lines.empty()) {
      std::cerr << "boxtool: record " << n << ": " << cut_lines.size() << (cut_lines.size() == 1 ? " line" : " lines")
                << " longer than 50 characters or missing; exported cut at 50 or blank\n";
      result = kSourceProblems;
    } else if (!whole) {
      const int cut = unpack_leniently(record.view(), card);
      std::cerr << "boxtool: record " << n << ": " << cut << (cut == 1 ? " line" : " lines")
                << " longer than 50 characters or missing; exported cut at 50 or blank\n";
      result = kSourceProblems;
    }
    if (card.colour < 1 || card.colour > 8) {
      std::cerr << "boxtool: record " << n << " has the colour code " << card.colour
                << ", not 1-8; exported with an empty colour\n";
      result = kSourceProblems;
    }
    if (!sink(n, card)) return kSourceFailed;
    ++exported;
  }
  return result;
}

// ---- Outputs.

// A text output: a file written under its ".part" name, or standard output.
struct TextOutput {
  std::string name;  // empty: standard output
  platform::File file;
  std::string buffer;
  bool failed = false;
};

bool flush(TextOutput& out) {
  if (out.failed) return false;
  if (out.buffer.empty()) return true;
  if (out.name.empty()) {
    out.failed = std::fwrite(out.buffer.data(), 1, out.buffer.size(), stdout) != out.buffer.size();
  } else {
    out.failed = out.file.write(out.buffer.data(), out.buffer.size()) != static_cast<long>(out.buffer.size());
  }
  out.buffer.clear();
  return !out.failed;
}

std::string part_name(const std::string& output) { return output + ".part"; }

// The database: one table of cards, a view of each card's text in one column,
// and a full-text index over it where the library has one.
struct Database {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::string error;
  ~Database() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  bool exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error.empty()) error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
  }
};

std::string line_columns(const char* prefix, const char* separator) {
  std::string text;
  for (int n = 0; n < box::kCardLines; ++n) {
    if (n > 0) text += separator;
    text += prefix + std::to_string(n);
  }
  return text;
}

bool start_database(Database& d, const std::string& host_path) {
  if (sqlite3_open_v2(host_path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    d.error = d.db != nullptr ? sqlite3_errmsg(d.db) : "out of memory";
    return false;
  }
  // The file is new and renamed into place only when complete: it needs no journal.
  std::string schema = "PRAGMA journal_mode=OFF; BEGIN;"
                       " CREATE TABLE cards(number INTEGER PRIMARY KEY, colour TEXT, " +
                       line_columns("line", " TEXT, ") + " TEXT);" +
                       " CREATE VIEW card_text AS SELECT number, colour, " +
                       line_columns("line", " || char(10) || ") + " AS text FROM cards;";
  if (!d.exec(schema)) return false;
  std::string sql = "INSERT INTO cards VALUES(?, ?";
  for (int n = 0; n < box::kCardLines; ++n) sql += ", ?";
  sql += ")";
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &d.insert, nullptr) != SQLITE_OK) {
    d.error = sqlite3_errmsg(d.db);
    return false;
  }
  return true;
}

bool insert_card(Database& d, std::uint32_t number, const box::CardImage& card, std::array<std::string, 24>& texts) {
  sqlite3_reset(d.insert);
  sqlite3_bind_int64(d.insert, 1, number);
  const std::string_view colour = box::colour_name(card.colour);
  sqlite3_bind_text(d.insert, 2, colour.data(), static_cast<int>(colour.size()), SQLITE_STATIC);
  for (int n = 0; n < box::kCardLines; ++n) {
    std::string& text = texts[static_cast<std::size_t>(n)];
    text.clear();
    exchange::append_utf8_of_cp437(text, exchange::trimmed_line(card, n));
    sqlite3_bind_text(d.insert, n + 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  if (sqlite3_step(d.insert) != SQLITE_DONE) {
    d.error = sqlite3_errmsg(d.db);
    return false;
  }
  return true;
}

bool finish_database(Database& d) {
  sqlite3_finalize(d.insert);
  d.insert = nullptr;
  // The full-text index, where the library has FTS5: "card_search MATCH 'word'".
  if (sqlite3_compileoption_used("ENABLE_FTS5") &&
      !d.exec("CREATE VIRTUAL TABLE card_search USING fts5(text, content='card_text', content_rowid='number');"
              " INSERT INTO card_search(card_search) VALUES('rebuild');")) {
    return false;
  }
  if (!d.exec("COMMIT;")) return false;
  const int rc = sqlite3_close(d.db);
  d.db = nullptr;
  if (rc != SQLITE_OK) {
    d.error = "the database cannot be closed";
    return false;
  }
  return true;
}

// The command line; "" when it is sound, else what is wrong with it. "-o -"
// is standard output, as no -o is.
std::string parse_export(int argc, char** argv, ExportOptions& o) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format") {
      if (i + 1 == argc) return "--format needs csv, jsonl or sqlite";
      const std::string f = argv[++i];
      o.format = f == "csv" ? Format::csv : f == "jsonl" ? Format::jsonl : f == "sqlite" ? Format::sqlite : Format::none;
      if (o.format == Format::none) return "not a format: " + f + " (csv, jsonl or sqlite)";
    } else if (a == "-o") {
      if (i + 1 == argc || argv[i + 1][0] == 0) return "-o needs a FILE, or - for standard output";
      o.output = argv[++i];
      if (o.output == "-") o.output.clear();
    } else if (a == "--force") {
      o.force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option: " + a;
    } else if (o.source.empty()) {
      o.source = a;
    } else {
      return "one argument too many: " + a;
    }
  }
  if (o.source.empty()) return "no SOURCE given";
  if (o.format == Format::none) return "no --format given (csv, jsonl or sqlite)";
  return {};
}

}  // namespace

int export_command(int argc, char** argv) {
  ExportOptions o;
  if (const std::string fault = parse_export(argc, argv, o); !fault.empty()) return export_usage(fault);
  const bool from_transfer = ends_with_any_case(o.source, ".ktx");
  if (o.format == Format::sqlite && o.output.empty()) {
    std::cerr << "boxtool: an sqlite export needs -o FILE (it cannot go to standard output)\n";
    return 2;
  }
  // The source is opened in its folder and read from there on by its open
  // file; the output is written in its own folder, which stays the current one.
  const StartFolder start;
  std::string source_name;
  if (!enter_folder_of(from_transfer ? o.source : box_name(o.source), source_name)) return 2;
  platform::File source;
  if (const int rc = source.open(from_transfer ? source_name : source_name + ".crd", platform::OpenMode::read);
      rc != platform::kFileOk) {
    std::cerr << "boxtool: cannot open " << (from_transfer ? "" : "box ") << o.source << ": "
              << platform::file_failure_reason(rc) << "\n";
    return 2;
  }
  // The box's shared lock (box/engine.h), held to the end: no program changes it meanwhile.
  if (!from_transfer && source.lock(platform::LockKind::shared) == platform::kFileInUse) {
    std::cerr << "boxtool: " << o.source << " is in use by another program\n";
    return 2;
  }
  // A journal beside a box no program has open means a change to it was cut
  // short: the card file may hold half an operation until the engine's next
  // open puts it back, which an export (only reading) cannot.
  if (!from_transfer && platform::file_exists(source_name + ".jnl")) {
    platform::File index;
    const box::JournalFinding found =
        index.open(source_name + ".idx", platform::OpenMode::read) == platform::kFileOk
            ? box::examine_journal(source_name + ".jnl", source, index)
            : box::JournalFinding::unreadable;
    std::cerr << "boxtool: " << o.source << " has a journal (" << box_name(o.source) << ".jnl): "
              << (found == box::JournalFinding::not_this_box
                      ? "one not made for the box as it is; any open of the box, for instance 'boxtool apply "
                      : "a change to it was cut short; any open of the box, for instance 'boxtool apply ")
              << o.source << " /dev/null', "
              << (found == box::JournalFinding::not_this_box ? "keeps it aside\n" : "puts it back\n");
    return 1;
  }
  std::vector<platform::FileIdentity> source_files;
  for (const char* ext : {"", ".crd", ".idx", ".tem", ".jnl"}) {
    if (from_transfer != (*ext == 0)) continue;
    source_files.push_back(platform::file_identity(source_name + ext));
  }
  std::string output;  // the output's name in its folder
  if (!o.output.empty()) {
    if (!start.back() || !enter_folder_of(o.output, output)) return 2;
    // A FIFO, a device or a folder is never replaced by an output.
    if (platform::names_other_than_file(output)) {
      std::cerr << "boxtool: " << o.output << ": not a regular file\n";
      return 2;
    }
    // Never over the source, whatever --force says.
    const platform::FileIdentity target = platform::file_identity(output);
    for (const platform::FileIdentity& s : source_files) {
      if (target.valid && s == target) {
        std::cerr << "boxtool: " << o.output << " is a file of the source\n";
        return 1;
      }
    }
    if (platform::file_exists(output) && !o.force) {
      std::cerr << "boxtool: " << o.output << " already exists (--force replaces it)\n";
      return 1;
    }
  }

  long exported = 0;
  int result = kSourceOk;
  const std::string part = output.empty() ? std::string() : part_name(output);
  const auto read_source = [&](const CardSink& sink) {
    return from_transfer ? transfer_cards(source, o.source, sink, exported) : box_cards(source, sink, exported);
  };
  std::string write_error;
  // The output is made new beside its name and takes it when complete.
  platform::File made;
  if (o.format == Format::sqlite) {
    // The library opens the file by its path: one of this process's own.
    if (const int rc = made.create_named_temporary(part, output); rc != platform::kFileOk) {
      std::cerr << "boxtool: cannot create " << o.output << ": " << platform::file_failure_reason(rc) << "\n";
      return 1;
    }
    Database d;
    if (!start_database(d, made.host_path())) {
      write_error = d.error;
    } else {
      std::array<std::string, 24> texts;
      result = read_source([&](std::uint32_t n, const box::CardImage& card) { return insert_card(d, n, card, texts); });
      if (result != kSourceFailed && !finish_database(d)) result = kSourceFailed;
      if (!d.error.empty()) write_error = d.error;
    }
  } else {
    TextOutput out;
    out.name = output;
    if (const int rc = part.empty() ? platform::kFileOk : out.file.create_temporary(part, output); rc != platform::kFileOk) {
      std::cerr << "boxtool: cannot create " << o.output << ".part: " << platform::file_failure_reason(rc) << "\n";
      return 1;
    }
    if (o.format == Format::csv) exchange::append_csv_header(out.buffer);
    const bool csv = o.format == Format::csv;
    result = read_source([&](std::uint32_t n, const box::CardImage& card) {
      if (csv)
        exchange::append_csv_card(out.buffer, n, card);
      else
        exchange::append_jsonl_card(out.buffer, n, card);
      return out.buffer.size() < kFlushAt || flush(out);
    });
    if (result != kSourceFailed && !flush(out)) result = kSourceFailed;
    // The bytes are on the disk before the file takes its name.
    if (!part.empty() && !out.failed && out.file.sync() != platform::kFileOk) out.failed = true;
    made = std::move(out.file);
    if (out.name.empty() && std::fflush(stdout) != 0) out.failed = true;
    if (out.failed) {
      write_error = out.name.empty() ? std::strerror(errno) : platform::last_file_failure_reason();
      result = kSourceFailed;
    }
  }
  if (!write_error.empty()) {
    std::cerr << "boxtool: cannot write " << (o.output.empty() ? "the output" : o.output) << ": " << write_error << "\n";
    result = kSourceFailed;
  }
  if (result == kSourceFailed) return 1;  // the new file goes with `made`
  if (const int rc = part.empty() ? platform::kFileOk : made.put_in_place(); rc != platform::kFileOk) {
    std::cerr << "boxtool: cannot rename " << o.output << ".part to " << o.output << ": "
              << platform::file_failure_reason(rc) << "\n";
    return 1;
  }
  if (!part.empty()) platform::sync_folder(output);
  std::cerr << "boxtool: " << exported << (exported == 1 ? " card" : " cards") << " exported\n";
  return result == kSourceOk ? 0 : 1;
}

}  // namespace boxtool
