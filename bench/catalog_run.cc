// Document cataloging over a folder of Penscript documents, run as the
// program (KAVUXXX1, headless: a key script, no screen log), beside the same
// card operations through the engine alone (boxtool apply), in one
// interleaved run: for each size, each round times the three passes and
// their peers one after the other.
//
//   first run      every document added        peer: apply of the same adds
//   changed run    a tenth of them changed     peer: apply of those changes
//   unchanged run  nothing to do               peer: apply of no operation
//
// Each timed run starts from the same box files, copied in before it. A run
// counts only when it did the work: after it the box's card and index files
// are byte for byte the peer's (both make the same cards in the same order),
// and the program's run found every document (its key script ends at the
// summary, which it reaches only after the update). Sizes: 1,000 and 10,000
// documents and the most a box holds of these cards (2,622 card blocks of
// 6 cards: 15,732).
//
//   bench_catalog_run [--rounds N] [--sizes A,B,...] [--keep] [FOLDER]
//     FOLDER (default: a new temporary one) holds the runs; --keep leaves it
//   Printed: per pass and size the median and range of both sides' times,
//   the ratio of the medians and the range of the per-round ratios, and
//   the time per document.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "box/engine.h"
#include "catalog/build_card.h"
#include "tools/document_builder.h"
#include "tools/template_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bin_dir;

constexpr int kBoxHolds = 2621 * 6 + 6;

std::string document_name(int i) { return std::string(1, 'D').append(std::to_string(10000 + i)); }

penscript::Summary document(int i, bool changed) {
  penscript::Summary s = tools::sample_summary(document_name(i));
  s.comment = {"Document " + std::to_string(i) + (changed ? " as revised" : "") + ", with a comment.", "", "", ""};
  s.keywords = {"budget " + std::to_string(i % 50), "report", i % 2 ? "branch" : "head office"};
  return s;
}

bool write_document(const fs::path& docs, int i, bool changed) {
  tools::Bytes bytes;
  tools::document_bytes(document(i, changed), {}, bytes);
  std::ofstream out(docs / (document_name(i) + ".DOC"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool make_box(const fs::path& folder) {
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  bool ok = box::create_box("BOX") == 0;
  std::vector<box::Template> templates = {tools::document_cataloging_template()};
  tools::Bytes bytes;
  tools::template_file_bytes(templates, bytes);
  ok = ok && tools::write_bytes("BOX.tem", bytes) == tools::kBuilt;
  fs::current_path(before);
  return ok;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void copy_box(const fs::path& from, const fs::path& to) {
  for (const char* ext : {".crd", ".idx", ".tem"}) {
    fs::copy_file(from / (std::string("BOX") + ext), to / (std::string("BOX") + ext), fs::copy_options::overwrite_existing);
  }
}

// Runs a program in a folder, standard input from a file (or /dev/null),
// standard output and error to /dev/null; the wall time, or -1 on failure.
double timed(const fs::path& folder, const std::vector<std::string>& arguments, const std::string& input,
             const std::vector<std::string>& environment = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const std::string& e : environment) env_text.push_back(e);
  std::vector<char*> envp;
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::current_path(before);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds;
}

struct Pass {
  const char* name;
  fs::path start_box;  // the box files each timed run starts from
  fs::path folder;     // the program's folder (DOCS inside it); its box is replaced before each run
  fs::path peer;       // the peer's folder, with its operations in "ops"
  std::string expected_crd, expected_idx;  // the box after the pass
  std::string expected_summary;            // the library summary's counts: documents updated added deleted
  std::vector<double> ours, theirs;
  fs::path keys;  // the program's key script for this size
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The counts of the last library summary in a screen log (its row 13), or "".
std::string summary_counts(const std::string& log) {
  const std::size_t title = log.rfind("LIBRARY SUMMARY FOR <DISK1>");
  if (title == std::string::npos) return "";
  std::size_t at = title;
  for (int line = 1; line < 13 && at != std::string::npos; ++line) at = log.find('\n', at + 1);
  if (at == std::string::npos) return "";
  const std::string row = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(row[i]))) continue;
    if (i > 0 && std::isdigit(static_cast<unsigned char>(row[i - 1]))) {
      out.push_back(row[i]);
    } else {
      out += (out.empty() ? "" : " ") + std::string(1, row[i]);
    }
  }
  return out;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "bench_catalog_run: %s\n", what.c_str());
  return false;
}

// One timed run of the program and one of the peer, the work checked.
bool round_of(Pass& p) {
  copy_box(p.start_box, p.folder);
  const fs::path screens = p.folder / "screens";
  fs::remove(screens);
  const double ours = timed(p.folder, {(bin_dir / "KAVUXXX1").string(), "A", "1", "1"}, "",
                            {"KARTOS_KEYS=" + p.keys.string(), "KARTOS_SCREEN_LOG=" + screens.string()});
  if (ours < 0) return fail(std::string(p.name) + ": KAVUXXX1 failed");
  if (summary_counts(file_bytes(screens)) != p.expected_summary)
    return fail(std::string(p.name) + ": the run's summary shows " + summary_counts(file_bytes(screens)) + ", not " +
                p.expected_summary);
  if (file_bytes(p.folder / "BOX.crd") != p.expected_crd || file_bytes(p.folder / "BOX.idx") != p.expected_idx)
    return fail(std::string(p.name) + ": the program's box differs from the engine's");
  copy_box(p.start_box, p.peer);
  const double theirs = timed(p.peer, {(bin_dir / "boxtool").string(), "apply", "BOX"}, (p.peer / "ops").string());
  if (theirs < 0) return fail(std::string(p.name) + ": boxtool apply failed");
  if (file_bytes(p.peer / "BOX.crd") != p.expected_crd) return fail(std::string(p.name) + ": apply's box differs");
  p.ours.push_back(ours);
  p.theirs.push_back(theirs);
  return true;
}

void report(const Pass& p, int size) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < p.ours.size(); ++i) ratios.push_back(p.ours[i] / p.theirs[i]);
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  const auto [olo, ohi] = std::minmax_element(p.ours.begin(), p.ours.end());
  const auto [tlo, thi] = std::minmax_element(p.theirs.begin(), p.theirs.end());
  const double ours = median(p.ours), theirs = median(p.theirs);
  std::printf("%-14s %6d docs  KAVUXXX1 %8.1f ms (%.1f-%.1f)  apply %8.1f ms (%.1f-%.1f)  ratio %.2f (rounds %.2f-%.2f)"
              "  %5.1f us/doc\n",
              p.name, size, ours * 1e3, *olo * 1e3, *ohi * 1e3, theirs * 1e3, *tlo * 1e3, *thi * 1e3, ours / theirs, *lo,
              *hi, ours * 1e6 / size);
}

// The cards' operations for boxtool apply.
void write_adds(const fs::path& ops, int size, const catalog::CatalogAreas& areas) {
  std::ofstream out(ops);
  for (int i = 0; i < size; ++i) {
    const box::CardImage card = catalog::build_card(tools::summary_block(document(i, false)), "DISK1", areas);
    out << "add 1\n";
    for (int n = 0; n < box::kCardLines; ++n) out << card.line(n) << "\n";
  }
}
void write_changes(const fs::path& ops, int size, const catalog::CatalogAreas& areas) {
  std::ofstream out(ops);
  for (int i = 0; i < size; i += 10) {
    const box::CardImage card = catalog::build_card(tools::summary_block(document(i, true)), "DISK1", areas);
    const int number = i / 6 * 25 + i % 6 + 1;  // the cards lie 6 to a block
    out << "change " << number << " 9\n";
    for (int n = 0; n < box::kCardLines; ++n) out << card.line(n) << "\n";
  }
}

// F1, the box, the folder, the disk name, F10, and the summary left with
// ESC. The searches and the update poll for ESC once a document, card or
// block, and each IDLE step gives them that many polls that find no key;
// what a step has left when the program waits for its next key is waited
// through poll by poll, so the steps are sized to the polls of a run (at
// most the documents, their cards and the blocks), not far beyond them.
void write_keys(const fs::path& keys, int size) {
  const std::string idle = "IDLE:" + std::to_string(2 * size + 1000);
  std::ofstream(keys) << "SPACE F1 \"A\" RET \"BOX\" RET \"A:\\\\DOCS\" RET \"DISK1\" RET " << idle << " F10 " << idle
                      << " ESC ESC\n";
}

bool prepare(const fs::path& root, int size, const catalog::CatalogAreas& areas, std::vector<Pass>& passes) {
  const fs::path base = root / std::to_string(size);
  for (const char* d : {"empty", "added", "changed", "first/DOCS", "second/DOCS", "third/DOCS", "peer1", "peer2", "peer3"})
    fs::create_directories(base / d);
  if (!make_box(base / "empty")) return fail("cannot make a box");
  for (int i = 0; i < size; ++i) {
    if (!write_document(base / "first/DOCS", i, false) || !write_document(base / "second/DOCS", i, i % 10 == 0) ||
        !write_document(base / "third/DOCS", i, i % 10 == 0))
      return fail("cannot write the documents");
  }
  // The box after each pass, made once by the engine alone.
  write_adds(base / "peer1/ops", size, areas);
  write_changes(base / "peer2/ops", size, areas);
  std::ofstream(base / "peer3/ops").close();
  copy_box(base / "empty", base / "added");
  if (timed(base / "added", {(bin_dir / "boxtool").string(), "apply", "BOX"}, (base / "peer1/ops").string()) < 0)
    return fail("apply of the adds failed");
  copy_box(base / "added", base / "changed");
  if (timed(base / "changed", {(bin_dir / "boxtool").string(), "apply", "BOX"}, (base / "peer2/ops").string()) < 0)
    return fail("apply of the changes failed");
  const std::string added_crd = file_bytes(base / "added/BOX.crd"), added_idx = file_bytes(base / "added/BOX.idx");
  const std::string changed_crd = file_bytes(base / "changed/BOX.crd"), changed_idx = file_bytes(base / "changed/BOX.idx");
  const std::string n = std::to_string(size);
  write_keys(base / "keys", size);
  passes = {
      {"first run", base / "empty", base / "first", base / "peer1", added_crd, added_idx, n + " 0 " + n + " 0", {}, {}, {}},
      {"changed run", base / "added", base / "second", base / "peer2", changed_crd, changed_idx,
       n + " " + std::to_string((size + 9) / 10) + " 0 0", {}, {}, {}},
      {"unchanged run", base / "changed", base / "third", base / "peer3", changed_crd, changed_idx, n + " 0 0 0", {}, {}, {}},
  };
  for (Pass& p : passes) p.keys = base / "keys";
  // A first run's box byte for byte the engine's, or the comparison means nothing.
  return round_of(passes[0]) || fail("the first run does not make the engine's box");
}

}  // namespace

int main(int argc, char** argv) {
  bin_dir = fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "bin";
  int rounds = 11;
  bool keep = false;
  std::vector<int> sizes = {1000, 10000, kBoxHolds};
  fs::path root = fs::temp_directory_path() / "kartos-bench-catalog";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::min(std::atoi(item.c_str()), kBoxHolds));
    } else {
      root = a;
    }
  }
  fs::remove_all(root);
  fs::create_directories(root);
  const catalog::CatalogAreas areas = [] {
    box::TemplateList list = {tools::document_cataloging_template()};
    std::size_t index = 0;
    catalog::CatalogAreas a{};
    catalog::find_cataloging_template(list, index, a);
    return a;
  }();
  std::vector<std::vector<Pass>> all(sizes.size());
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    if (!prepare(root, sizes[s], areas, all[s])) return 1;
    all[s][0].ours.clear();
    all[s][0].theirs.clear();
  }
  std::printf("%d rounds, each: every size, every pass, KAVUXXX1 then boxtool apply\n", rounds);
  for (int r = 0; r < rounds; ++r)
    for (auto& passes : all)
      for (Pass& p : passes)
        if (!round_of(p)) return 1;
  for (std::size_t s = 0; s < sizes.size(); ++s)
    for (const Pass& p : all[s]) report(p, sizes[s]);
  if (!keep) fs::remove_all(root);
  return 0;
}
