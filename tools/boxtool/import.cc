// boxtool import: the records of a transfer file (.KTX), a csv or a JSON
// Lines file added to a box as new cards through the engine, one after
// another, as apply adds them. A transfer file is known by its signature; the
// others by --format, or by a name ending in .csv or .jsonl. A box that does
// not exist (none of its three files) is created first, and the output says so.
//
// A record is checked whole before anything of it is stored: its colour (one
// of the eight names, any case; 1-8 in a transfer record), its 24 lines
// (UTF-8 whose every character has a code page 437 form; a line over 50
// characters is cut with a warning). A refused record is named by its line
// (a transfer record by its number) and the import goes on with the next.
// The last line counts the cards added and the records refused; the exit
// status is 1 when any was refused or the file could not be read to its end.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "box/engine.h"
#include "box/failure_panels.h"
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

// A wrong command line, named, with the usage: status 2.
int import_usage(const std::string& message) {
  std::cerr << "boxtool: import: " << message << "\n"
            << "usage: boxtool import BOX [--format ktx|csv|jsonl] [--delimiter C] FILE\n";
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

// Stores a card that passed its checks; false (and the run stopped) when the
// box cannot take it.
bool store_card(ImportRun& run, const box::CardImage& card) {
  run.box.work = card;
  if (box::add_card(run.box) != box::kStored) {
    ++run.refused;
    run.stopped = true;
    return false;
  }
  ++run.added;
  return true;
}

const char* const kNotStored = "not stored: the box cannot take the card (disk full?); the import stops here";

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
  if (!store_card(run, card)) report(run, line, kNotStored);
}

// The records of a transfer file whose signature has been read. A record is
// named by its number ("FILE: record 7: ...").
void import_transfer(ImportRun& run, transfer::TransferReader& reader) {
  transfer::RecordBytes record;
  box::CardImage card;
  std::vector<std::string> warnings;
  for (long n = 1; !run.stopped; ++n) {
    const int rc = transfer::read_record(reader, record);
    if (rc == transfer::kNoMoreRecords) return;
    const auto place = [&](const std::string& what) {
      std::cerr << run.file_name << ": record " << n << ": " << what << "\n";
    };
    if (rc == transfer::kReadError) {
      place("the file cannot be read on from here (" + platform::last_file_failure_reason() + "); the import stops here");
      run.stopped = true;
      return;
    }
    if (rc == transfer::kRecordTooLong) {
      place("longer than " + std::to_string(transfer::kMaxRecord) + " bytes; left out");
      ++run.refused;
      continue;
    }
    warnings.clear();
    std::string error;
    if (!exchange::card_from_transfer_record(record.view(), card, warnings, error)) {
      place("damaged (" + error + "); left out");
      ++run.refused;
      continue;
    }
    for (const std::string& w : warnings) place("warning: " + w);
    if (!store_card(run, card)) place(kNotStored);
  }
}

// How a csv file's rows are read: their delimiter, and the columns its
// header row names (none: every row holds the 26 fields the export writes).
// The first row, when it is no header, is kept to be read as a record.
struct CsvLayout {
  char delimiter = ',';
  bool header = false;
  std::vector<int> columns;  // of each field: a line 0-23, or exchange::kNumberColumn / kColourColumn
  bool first_kept = false;
  int first_rc = exchange::kCsvEnd;
  exchange::CsvRecord first;
};

// A first row is a header when it names the colour column, when its first
// field names the number column (a row of the export holds a number there),
// or when every field of it is a column name; its names must then all be
// known, each once.
std::string read_csv_layout(exchange::TextInput& input, char delimiter, CsvLayout& layout) {
  exchange::skip_byte_order_mark(input);
  layout.delimiter = delimiter != 0 ? delimiter : exchange::guess_csv_delimiter(input);
  layout.first_rc = exchange::read_csv_record(input, layout.first, layout.delimiter);
  layout.first_kept = true;
  if (layout.first_rc != exchange::kCsvRecord) return {};
  bool names_colour = false;
  bool all_names = true;
  for (const std::string& f : layout.first.fields) {
    const int column = exchange::csv_column(f);
    names_colour = names_colour || column == exchange::kColourColumn;
    all_names = all_names && column != exchange::kNoColumn;
  }
  const bool number_first = exchange::csv_column(layout.first.fields[0]) == exchange::kNumberColumn;
  if (!names_colour && !number_first && !all_names) return {};
  layout.first_kept = false;
  layout.header = true;
  for (std::size_t k = 0; k < layout.first.fields.size(); ++k) {
    const std::string& name = layout.first.fields[k];
    const int column = exchange::csv_column(name);
    const std::string place = "the header's column " + std::to_string(k + 1) + " \"" + name.substr(0, 40) + "\"";
    if (column == exchange::kNoColumn) return place + " is none of number, colour, line0 to line23";
    if (std::find(layout.columns.begin(), layout.columns.end(), column) != layout.columns.end())
      return place + " is named twice";
    layout.columns.push_back(column);
  }
  if (!names_colour) return "the header names no colour column";
  return {};
}

void import_csv(ImportRun& run, exchange::TextInput& input, CsvLayout& layout) {
  exchange::CsvRecord record;
  std::vector<std::string> lines(box::kCardLines);
  while (!run.stopped) {
    int rc = 0;
    if (layout.first_kept) {
      layout.first_kept = false;
      rc = layout.first_rc;
      record = std::move(layout.first);
    } else {
      rc = exchange::read_csv_record(input, record, layout.delimiter);
    }
    if (rc == exchange::kCsvEnd) return;
    if (rc == exchange::kCsvReadError) {
      report(run, input.line, "the file cannot be read on from here (" + platform::last_file_failure_reason() + "); the import stops here");
      run.stopped = true;
      return;
    }
    if (rc == exchange::kCsvMalformed) {
      report(run, record.line, "bad csv: " + record.error);
      ++run.refused;
      continue;
    }
    if (!layout.header) {
      if (record.fields.size() != exchange::kCardFields) {
        report(run, record.line, std::to_string(record.fields.size()) + " fields, 26 wanted (number, colour, line0-line23)");
        ++run.refused;
        continue;
      }
      store(run, record.line, {record.fields[1], std::span<const std::string>(record.fields).subspan(2)});
      continue;
    }
    if (record.fields.size() != layout.columns.size()) {
      report(run, record.line,
             std::to_string(record.fields.size()) + " fields, the header names " + std::to_string(layout.columns.size()));
      ++run.refused;
      continue;
    }
    // Columns by name; a line the header does not name is blank.
    std::string_view colour;
    for (std::string& l : lines) l.clear();
    for (std::size_t k = 0; k < layout.columns.size(); ++k) {
      const int column = layout.columns[k];
      if (column == exchange::kColourColumn)
        colour = record.fields[k];
      else if (column != exchange::kNumberColumn)
        lines[static_cast<std::size_t>(column)] = record.fields[k];
    }
    store(run, record.line, {colour, lines});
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
      report(run, input.line, "the file cannot be read on from here (" + platform::last_file_failure_reason() + "); the import stops here");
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

enum class Format { none, ktx, csv, jsonl };

bool ends_with(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t k = 0; k < end.size(); ++k) {
    char c = text[text.size() - end.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != end[k]) return false;
  }
  return true;
}

// A box none of whose three files exists is not there at all (one with only
// some of them is a damaged box, never made over).
bool box_missing(const std::string& name) {
  for (const char* ext : {".crd", ".idx", ".tem"}) {
    if (platform::file_exists(name + ext)) return false;
  }
  return true;
}

}  // namespace

int import_command(int argc, char** argv) {
  std::string box_path;
  std::string file_name;
  Format format = Format::none;
  char delimiter = 0;  // 0: found from the first line
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format") {
      if (i + 1 == argc) return import_usage("--format needs ktx, csv or jsonl");
      const std::string f = argv[++i];
      format = f == "ktx" ? Format::ktx : f == "csv" ? Format::csv : f == "jsonl" ? Format::jsonl : Format::none;
      if (format == Format::none) return import_usage("not a format: " + f + " (ktx, csv or jsonl)");
    } else if (a == "--delimiter") {
      if (i + 1 == argc) return import_usage("--delimiter needs a comma, a semicolon or tab");
      const std::string d = argv[++i];
      delimiter = d == "," ? ',' : d == ";" ? ';' : (d == "tab" || d == "\t" || d == "\\t") ? '\t' : 0;
      if (delimiter == 0) return import_usage("not a delimiter: " + d + " (\",\", \";\" or tab)");
    } else if (a.size() > 1 && a[0] == '-') {
      return import_usage("unknown option: " + a);
    } else if (box_path.empty()) {
      box_path = a;
    } else if (file_name.empty()) {
      file_name = a;
    } else {
      return import_usage("one argument too many: " + a);
    }
  }
  if (file_name.empty()) return import_usage(box_path.empty() ? "no BOX and FILE given" : "no FILE given");

  // The file is opened in its folder; the box's folder then becomes the
  // current one, as for the other commands.
  const StartFolder start;
  std::string name;
  if (!enter_folder_of(file_name, name)) return 2;
  platform::File file;
  if (const int rc = file.open(name, platform::OpenMode::read); rc != platform::kFileOk) {
    std::cerr << "boxtool: cannot open " << file_name << ": " << platform::file_failure_reason(rc) << "\n";
    return 2;
  }
  // A transfer file is known by its signature, whatever its name; without
  // --format another file is taken by its name's ending.
  transfer::TransferReader reader;
  if (format == Format::none || format == Format::ktx) {
    transfer::start_reading(reader, file);
    const bool signature = transfer::check_signature(reader) == transfer::kSignatureOk;
    if (reader.read_failed) {
      std::cerr << "boxtool: cannot read " << file_name << ": " << platform::last_file_failure_reason() << "\n";
      return 2;
    }
    if (signature) {
      format = Format::ktx;
    } else if (format == Format::ktx) {
      std::cerr << "boxtool: " << file_name << " is not a transfer file (it does not begin with ***DEX***)\n";
      return 2;
    } else {
      format = ends_with(file_name, ".csv") ? Format::csv : ends_with(file_name, ".jsonl") ? Format::jsonl : Format::none;
      if (format == Format::none) {
        std::cerr << "boxtool: " << file_name
                  << " is not a transfer file; give --format csv or --format jsonl for a text file\n";
        return 2;
      }
      if (const int rc = file.seek(0); rc != platform::kFileOk) {
        std::cerr << "boxtool: cannot read " << file_name << ": " << platform::file_failure_reason(rc) << "\n";
        return 2;
      }
    }
  }
  // A csv header that cannot be read ends the import before the box is made
  // or touched.
  exchange::TextInput input;
  CsvLayout layout;
  if (format != Format::ktx) exchange::start_input(input, file);
  if (format == Format::csv) {
    if (const std::string fault = read_csv_layout(input, delimiter, layout); !fault.empty()) {
      std::cerr << "boxtool: " << file_name << ": " << fault << "; nothing imported\n";
      return 2;
    }
  } else if (delimiter != 0) {
    return import_usage("--delimiter is for a csv file");
  }
  std::string box_name;
  if (!start.back() || !enter_folder_of(box_path, box_name)) return 2;
  ImportRun run;
  run.file_name = file_name;
  box::failure_panels_wait = false;
  if (box_missing(box_name)) {
    if (const int rc = box::create_box(box_name); rc != 0) {
      if (rc == box::kCreateInUse)
        std::cerr << "boxtool: " << box_path << " is in use by another program\n";
      else
        std::cerr << "boxtool: cannot create box " << box_path << ": " << platform::last_file_failure_reason() << "\n";
      return 2;
    }
    std::cout << "box " << box_path << " created\n";
  }
  if (box::open_box(run.box, box_name) != 0) {
    if (run.box.open_result == box::kBoxInUse)
      std::cerr << "boxtool: " << box_path << " is in use by another program\n";
    else
      std::cerr << "boxtool: cannot open box " << box_path << ": " << box_open_reason(box_name) << "\n";
    return 2;
  }
  if (!run.box.journal_note.empty()) std::cerr << "boxtool: " << run.box.journal_note << "\n";
  box::abort_flag = false;
  if (format == Format::ktx) {
    import_transfer(run, reader);
  } else if (format == Format::csv) {
    import_csv(run, input, layout);
  } else {
    import_jsonl(run, input);
  }
  box::close_box(run.box);
  if (run.added == 0 && run.refused == 0 && !run.stopped) std::cout << file_name << " holds no records: nothing added\n";
  std::cout << run.added << " added, " << run.refused << " refused\n";
  return run.refused > 0 || run.stopped ? 1 : 0;
}

}  // namespace boxtool
