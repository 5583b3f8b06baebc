// boxtool import: the records of a csv or JSON Lines file added to a box as
// new cards through the engine, one after another, as apply adds them.
//
// A record is checked whole before anything of it is stored: its colour (one
// of the eight names, any case), its 24 lines (UTF-8 whose every character has
// a code page 437 form; a line over 50 characters is cut with a warning). A
// refused record is named by its line and the import goes on with the next.
// The last line counts the cards added and the records refused; the exit
// status is 1 when any was refused or the file could not be read to its end.
#include <iostream>
#include <string>
#include <vector>

#include "box/engine.h"
#include "box/failure_panels.h"
#include "exchange/card_text.h"
#include "exchange/csv.h"
#include "exchange/jsonl.h"
#include "platform/files.h"
#include "tools/boxtool/exchange_commands.h"
#include "tools/boxtool/host_path.h"

namespace boxtool {
namespace {

int import_usage() {
  std::cerr << "usage: boxtool import BOX --format csv|jsonl FILE\n";
  return 2;
}

struct ImportRun {
  std::string file_name;
  box::Box box;
  long added = 0;
  long refused = 0;
  bool stopped = false;  // a storage failure or a read error ended the run
};

void report(const ImportRun& run, long line, const std::string& what) {
  std::cerr << run.file_name << ":" << line << ": " << what << "\n";
}

// Checks and stores one record's fields.
void store(ImportRun& run, long line, const exchange::CardFields& fields) {
  box::CardImage card;
  std::vector<std::string> warnings;
  std::string error;
  if (!exchange::card_from_fields(fields, card, warnings, error)) {
    report(run, line, error);
    ++run.refused;
    return;
  }
  for (const std::string& w : warnings) report(run, line, "warning: " + w);
  run.box.work = card;
  if (box::add_card(run.box) != box::kStored) {
    report(run, line, "not stored: the box cannot take the card (disk full?); the import stops here");
    ++run.refused;
    run.stopped = true;
    return;
  }
  ++run.added;
}

void import_csv(ImportRun& run, exchange::TextInput& input) {
  exchange::skip_byte_order_mark(input);
  exchange::CsvRecord record;
  bool first = true;
  while (!run.stopped) {
    const int rc = exchange::read_csv_record(input, record);
    if (rc == exchange::kCsvEnd) return;
    if (rc == exchange::kCsvReadError) {
      report(run, input.line, "the file cannot be read on from here; the import stops here");
      run.stopped = true;
      return;
    }
    const bool header = first && rc == exchange::kCsvRecord && exchange::is_csv_header(record);
    first = false;
    if (header) continue;
    if (rc == exchange::kCsvMalformed) {
      report(run, record.line, "bad csv: " + record.error);
      ++run.refused;
      continue;
    }
    if (record.fields.size() != exchange::kCardFields) {
      report(run, record.line, std::to_string(record.fields.size()) + " fields, 26 wanted (number, colour, line0-line23)");
      ++run.refused;
      continue;
    }
    store(run, record.line,
          {record.fields[1], std::span<const std::string>(record.fields).subspan(2)});
  }
}

void import_jsonl(ImportRun& run, exchange::TextInput& input) {
  exchange::skip_byte_order_mark(input);
  std::string text;
  exchange::JsonCard card;
  while (!run.stopped) {
    long line = 0;
    const int rc = exchange::read_jsonl_line(input, text, line);
    if (rc == exchange::kJsonEnd) return;
    if (rc == exchange::kJsonReadError) {
      report(run, input.line, "the file cannot be read on from here; the import stops here");
      run.stopped = true;
      return;
    }
    if (rc == exchange::kJsonTooLong) {
      report(run, line, "bad JSON: a line of more than " + std::to_string(exchange::kMaxRecordBytes) + " bytes");
      ++run.refused;
      continue;
    }
    std::string error;
    if (!exchange::parse_json_card(text, card, error)) {
      report(run, line, "bad JSON: " + error);
      ++run.refused;
      continue;
    }
    store(run, line, {card.colour, card.lines});
  }
}

}  // namespace

int import_command(int argc, char** argv) {
  std::string box_path;
  std::string file_name;
  std::string format;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) {
      format = argv[++i];
    } else if (!a.empty() && a[0] != '-' && box_path.empty()) {
      box_path = a;
    } else if (!a.empty() && a[0] != '-' && file_name.empty()) {
      file_name = a;
    } else {
      return import_usage();
    }
  }
  if (file_name.empty() || (format != "csv" && format != "jsonl")) return import_usage();

  // The file is opened in its folder; the box's folder then becomes the
  // current one, as for the other commands.
  const StartFolder start;
  std::string name;
  if (!enter_folder_of(file_name, name)) return 2;
  platform::File file;
  if (file.open(name, platform::OpenMode::read) != platform::kFileOk) {
    std::cerr << "boxtool: cannot open " << file_name << "\n";
    return 2;
  }
  std::string box_name;
  if (!start.back() || !enter_folder_of(box_path, box_name)) return 2;
  ImportRun run;
  run.file_name = file_name;
  box::failure_panels_wait = false;
  if (box::open_box(run.box, box_name) != 0) {
    std::cerr << "boxtool: cannot open box " << box_path << "\n";
    return 2;
  }
  box::abort_flag = false;
  exchange::TextInput input;
  exchange::start_input(input, file);
  if (format == "csv")
    import_csv(run, input);
  else
    import_jsonl(run, input);
  box::close_box(run.box);
  if (run.added == 0 && run.refused == 0 && !run.stopped) std::cout << file_name << " holds no records: nothing added\n";
  std::cout << run.added << " added, " << run.refused << " refused\n";
  return run.refused > 0 || run.stopped ? 1 : 0;
}

}  // namespace boxtool
