// Document cataloging over a folder of Penscript documents, run as the program
// (KAVUXXX1, headless: a key script, no screen log) for 100 and 1,000
// documents: a first run that adds them all, a second with a tenth of them
// changed, a third over unchanged documents. Beside the first run, the same
// cards stored through the engine alone (boxtool apply of the cards the first
// run built, into a fresh box). For each run: the time, the time per
// document, and per document the file layer's reads and writes of the
// documents and of the box (counted from a second, traced run of the same
// pass, so the trace costs no time in the timed one).
//
//   bench_catalog_run [FOLDER]     FOLDER (default: a new temporary one) holds the runs
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "box/engine.h"
#include "catalog/build_card.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bin_dir;
fs::path keys_file;

std::string document_name(int i) { return std::string(1, 'D').append(std::to_string(10000 + i)); }

penscript::Summary document(int i, bool changed) {
  penscript::Summary s = tools::sample_summary(document_name(i));
  s.comment = {"Document " + std::to_string(i) + (changed ? " as revised" : "") +
                   ", with a comment long enough to be reflowed over more than one line of the card.",
               "", "", ""};
  s.keywords = {"budget " + std::to_string(i % 50), "report", i % 2 ? "branch" : "head office"};
  return s;
}

// The file layer names files as the programs do: relative to the folder.
bool write_document(const fs::path& folder, int i, bool changed) {
  fs::current_path(folder);
  tools::Bytes bytes;
  tools::document_bytes(document(i, changed), {}, bytes);
  return tools::write_bytes("DOCS/" + document_name(i) + ".DOC", bytes) == tools::kBuilt;
}

bool make_box(const fs::path& folder) {
  fs::current_path(folder);
  if (box::create_box("BOX") != 0) return false;
  std::vector<box::Template> templates = {tools::document_cataloging_template()};
  tools::Bytes bytes;
  tools::template_file_bytes(templates, bytes);
  return tools::write_bytes("BOX.tem", bytes) == tools::kBuilt;
}

double run(const fs::path& folder, const std::string& command) {
  const auto start = Clock::now();
  const std::string line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass of the program: F1, the box, the folder, the disk name, F10, and
// the summary left with ESC. The searches and the update poll for ESC once
// a document, card or block (a few thousand polls at most); a wait spends
// the rest of an IDLE step poll by poll, so the steps are kept that short.
double catalog_pass(const fs::path& folder, const std::string& environment = "") {
  std::ofstream(keys_file) << "SPACE F1 \"A\" RET \"BOX\" RET \"A:\\\\DOCS\" RET \"DISK1\" RET IDLE:5000 F10 "
                           "IDLE:5000 ESC ESC\n";
  return run(folder, "KARTOS_KEYS=" + keys_file.string() + " " + environment + " " +
                         (bin_dir / "KAVUXXX1").string() + " A 1 1");
}

struct Counts {
  long document_reads = 0, document_bytes = 0, box_reads = 0, box_writes = 0, box_creates = 0;
};

Counts counted(const std::string& trace_file) {
  Counts c;
  std::ifstream in(trace_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string op, name;
    long offset = 0, length = 0;
    words >> op >> name >> offset >> length;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const bool doc = name.ends_with(".DOC");
    const bool boxed = name.ends_with(".CRD") || name.ends_with(".IDX") || name.ends_with(".TEM") || name.ends_with(".CCC");
    if (op == "read" && doc) {
      ++c.document_reads;
      c.document_bytes += length;
    }
    if (op == "read" && boxed) ++c.box_reads;
    if (op == "write" && boxed) ++c.box_writes;
    if (op == "create" && boxed) ++c.box_creates;
  }
  return c;
}

void report(const char* what, int documents, double seconds, const Counts& c) {
  const double n = documents;
  std::printf("%-25s %5d docs %8.1f ms %7.1f us/doc  doc reads %4.2f (%6.1f bytes)  box reads %6.2f  writes %6.2f  "
              "creates %5.3f /doc\n",
              what, documents, seconds * 1e3, seconds * 1e6 / n, c.document_reads / n, c.document_bytes / n,
              c.box_reads / n, c.box_writes / n, c.box_creates / n);
}

// A pass timed, then the same pass again on a copy with the trace on.
void measured(const char* what, const fs::path& folder, int documents) {
  const fs::path traced = folder.string() + "-traced";
  fs::remove_all(traced);
  fs::copy(folder, traced, fs::copy_options::recursive);
  const double seconds = catalog_pass(folder);
  catalog_pass(traced, "KARTOS_FAULTS_TRACE=" + (traced / "trace").string());
  report(what, documents, seconds, counted((traced / "trace").string()));
  fs::remove_all(traced);
}

}  // namespace

int main(int argc, char** argv) {
  bin_dir = fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "bin";
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kartos-bench-catalog";
  fs::remove_all(root);
  fs::create_directories(root);
  keys_file = root / "keys";
  const catalog::CatalogAreas areas = [] {
    box::TemplateList list = {tools::document_cataloging_template()};
    std::size_t index = 0;
    catalog::CatalogAreas a{};
    catalog::find_cataloging_template(list, index, a);
    return a;
  }();
  for (int size : {100, 1000}) {
    const fs::path folder = root / ("run" + std::to_string(size));
    fs::create_directories(folder / "DOCS");
    if (!make_box(folder)) {
      std::fprintf(stderr, "cannot make the box in %s\n", folder.c_str());
      return 1;
    }
    for (int i = 0; i < size; ++i)
      if (!write_document(folder, i, false)) return 1;

    // The engine alone: the same cards through boxtool apply into a fresh box.
    const fs::path engine = root / ("engine" + std::to_string(size));
    fs::create_directories(engine);
    if (!make_box(engine)) return 1;
    {
      std::ofstream ops(engine / "ops");
      for (int i = 0; i < size; ++i) {
        const box::CardImage card = catalog::build_card(tools::summary_block(document(i, false)), "DISK1", areas);
        ops << "add 1\n";
        for (int n = 0; n < box::kCardLines; ++n) ops << card.line(n) << "\n";
      }
    }
    const double engine_seconds = run(engine, (bin_dir / "boxtool").string() + " apply BOX < ops");
    std::printf("%-25s %5d docs %8.1f ms %7.1f us/doc\n", "engine alone (apply)", size, engine_seconds * 1e3,
                engine_seconds * 1e6 / size);

    const double first = catalog_pass(folder);
    {
      // The counts of the first run, from a traced copy of the box before it.
      const fs::path traced = root / "first-traced";
      fs::remove_all(traced);
      fs::create_directories(traced / "DOCS");
      make_box(traced);
      for (int i = 0; i < size; ++i) write_document(traced, i, false);
      catalog_pass(traced, "KARTOS_FAULTS_TRACE=" + (traced / "trace").string());
      report("first run (all added)", size, first, counted((traced / "trace").string()));
      std::printf("%-25s %5d docs   first run / engine alone = %.2f\n", "", size, first / engine_seconds);
      fs::remove_all(traced);
    }
    for (int i = 0; i < size; i += 10)
      if (!write_document(folder, i, true)) return 1;
    measured("second run (1/10 changed)", folder, size);
    measured("third run (unchanged)", folder, size);
  }
  return 0;
}
