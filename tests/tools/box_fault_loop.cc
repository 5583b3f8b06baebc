/*
 * Runs random adds, changes and deletes on a box in this process to learn the right output,
 * content and files, then has boxtool repeat them with a fault injected and judges the box it
 * leaves. run_box_loop first checks a run without faults against the operation list and builds the
 * faults from the calls that run traced. Each fault then gets a new folder with an empty box and
 * one verdict from judge. Boxes are opened by name in the current directory, which the whole
 * process shares, as it does abort_flag and failure_panels_wait; both are set before each open_box
 * here.
 */
#include "tests/tools/box_fault_loop.h"

#include <cstdio>
#include <map>
#include <random>
#include <sstream>

#include "box/box_check.h"
#include "box/card_file.h"
#include "box/engine.h"
#include "box/failure_panels.h"

namespace box_loop {

namespace {

// The current directory for the engine, which names boxes by drive and name.
class InFolder {
 public:
  // Relative paths anywhere in the process mean this folder while the object lives. Two of them
  // must nest, so that the inner one goes back first.
  explicit InFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(old_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};

// The high half of a byte comes first: 0x3A gives 3 and 10, so "3A".
std::string hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// Index entries in key order, then cards in block order, as text that is compared for equality.
// make_operation_list calls this between operations and run_box_loop compares the files byte for
// byte, so it must change nothing on disk.
std::string content_of(box::Box& b) {
  std::string out;
  box::look_up(b.index, "\x01");  // below the low sentinel
  while (box::has_current(b.index)) {
    const auto key = box::current_key(b.index);
    out += "L " + hex(key.data(), key.size()) + " " + std::to_string(box::current_data(b.index)) + "\n";
    box::next_entry(b.index);
  }
  // The walk stops at the end of the index and at a failure alike; this line tells the two apart
  // and makes the content differ from a good state.
  if (b.index.last_error != box::kIndexOk) out += "index failure " + std::to_string(b.index.last_error) + "\n";
  const long blocks = b.cards.size() / static_cast<long>(box::kBlockSize);
  // Numbers are gathered from all blocks before a card is read, so the walk over b.buffer is
  // finished whatever read_card does with it.
  std::vector<int> numbers;
  for (long block = 0; block < blocks; ++block) {
    if (box::read_card_block(b, static_cast<std::uint16_t>(block)) != box::kCardOk) {
      out += "card block " + std::to_string(block) + " unreadable\n";
      continue;
    }
    std::vector<box::RecordPlace> records;
    std::size_t marker = 0;
    box::walk_block(b.buffer, records, marker);
    for (const box::RecordPlace& r : records) numbers.push_back(r.number);
  }
  // Each card through the engine's own read, by number.
  for (const int n : numbers) {
    box::CardDataBuffer data{};
    std::size_t length = 0;
    if (box::read_card(b, static_cast<std::uint16_t>(n), data, length) != box::kReadCardOk) {
      out += "card " + std::to_string(n) + " unreadable\n";
      continue;
    }
    out += "card " + std::to_string(n) + " " + hex(data.data(), length) + "\n";
  }
  // The raw block reads above went through the box's own buffer; the next operation must not take
  // what is left there for a block it loaded itself.
  b.buffer_state = box::kNoBlock;
  return out;
}

constexpr const char* kWords[] = {"alpha", "beta",  "gamma", "delta", "letters", "invoice", "memo",   "report",
                                  "north", "south", "east",  "west",  "red",     "green",   "blue",   "spring",
                                  "notes", "plan",  "draft", "final", "summer",  "winter",  "budget", "travel"};

// A plain remainder on mt19937, whose sequence the standard fixes, where the results of the
// standard distributions may differ between libraries. n must not be 0.
struct Random {
  std::mt19937 engine;
  unsigned below(unsigned n) { return static_cast<unsigned>(engine() % n); }
};

// The serial keeps titles apart, and padding to 38 columns puts the date, given to two cards in
// three, at a fixed place. One card in four fills its lines with 40 to 50 characters; the others
// have at most seven body lines, some of them empty.
box::CardImage random_card(Random& r, int serial) {
  box::CardImage card;
  std::string title = "Card " + std::to_string(serial) + " " + kWords[r.below(24)];
  title.resize(38, ' ');
  if (r.below(3) != 0)
    title += std::to_string(1 + r.below(28)) + "/" + std::to_string(1 + r.below(12)) + "/" + std::to_string(1950 + r.below(60));
  card.set_line(0, title);
  std::string keywords;
  for (unsigned k = r.below(5); k > 0; --k) keywords += std::string(kWords[r.below(24)]) + " ";
  card.set_line(box::kKeywordLine, keywords);
  // From one line to every line full: big cards share a block with few others.
  const unsigned body = r.below(4) == 0 ? 23 : r.below(8);
  for (unsigned line = 1; line <= body; ++line) {
    if (line == static_cast<unsigned>(box::kKeywordLine)) continue;
    const std::size_t width = body == 23 ? 40 + r.below(11) : r.below(51);
    card.set_line(static_cast<int>(line), std::string(width, static_cast<char>('a' + (serial + line) % 26)));
  }
  card.colour = static_cast<std::uint16_t>(1 + r.below(8));
  return card;
}

// Trailing spaces go, but blank lines stay: each card takes exactly kCardLines lines, so its end
// in the operations file can be found by counting.
std::string card_text(const box::CardImage& card) {
  std::string text;
  for (int n = 0; n < box::kCardLines; ++n) {
    std::string line(card.line(n));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// The ten operations after a fault: adds, then a change and a delete of
// cards the box holds.
bool apply_ten(box::Box& b, std::string& why) {
  // The fixed seed gives each judged box the same ten operations. Serials from 1000 keep the
  // titles apart from those of a list with fewer than 1000 operations.
  Random r{std::mt19937(99)};
  for (int i = 0; i < 8; ++i) {
    b.work = random_card(r, 1000 + i);
    if (box::add_card(b) != box::kStored) {
      why = "add " + std::to_string(i + 1) + " of ten more failed";
      return false;
    }
  }
  const auto cards = cards_of(content_of(b));
  // Two cards are needed so that the change takes the first and the delete a different one.
  if (cards.size() < 2) {
    why = "fewer than two cards after eight adds";
    return false;
  }
  box::CardDataBuffer data{};
  std::size_t length = 0;
  const auto first = static_cast<std::uint16_t>(cards.front().first);
  if (box::read_card(b, first, data, length) != box::kReadCardOk) {
    why = "card " + std::to_string(first) + " unreadable";
    return false;
  }
  box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
  if (box::change_card(b, first, random_card(r, 2000), box::kKeepColour) != box::kStored) {
    why = "the change of ten more failed";
    return false;
  }
  if (box::delete_card(b, static_cast<std::uint16_t>(cards.back().first)) != 0) {
    why = "the delete of ten more failed";
    return false;
  }
  return true;
}

std::string empty_box_file(const std::string& extension) {
  // Made once per process and kept in memory, so all runs start from the same bytes and the final
  // files can be compared exactly.
  static const std::map<std::string, std::string> files = [] {
    harness::ScratchFolder folder;
    {
      // The inner block goes back to the old directory before the scratch folder object ends.
      InFolder in(folder.path());
      box::create_box("BOX");
    }
    return std::map<std::string, std::string>{
        {"crd", folder.read("BOX.crd")}, {"idx", folder.read("BOX.idx")}, {"tem", folder.read("BOX.tem")}};
  }();
  return files.at(extension);
}


// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

void put_empty_box(const harness::ScratchFolder& folder) {
  for (const char* e : {"crd", "idx", "tem"}) folder.write(std::string("BOX.") + e, empty_box_file(e));
}

std::string OperationList::text() const {
  std::string all;
  for (const Operation& op : operations) all += op.text;
  return all;
}

std::string OperationList::output() const {
  std::string all;
  for (const Operation& op : operations) all += op.output + "\n";
  return all;
}

// With all_states, states[k] is the content before operation k, counted from 0, and states[k + 1]
// the content after it; judge relies on this. Otherwise only the first and last states are kept.
// An engine failure ends the list early, and a box that does not open gives a list with no states
// at all.
OperationList make_operation_list(int count, unsigned seed, bool adds_only, bool all_states) {
  OperationList list;
  harness::ScratchFolder folder;
  put_empty_box(folder);
  InFolder in(folder.path());
  box::abort_flag = false;
  box::Box b;
  box::failure_panels_wait = false;
  if (box::open_box(b, "BOX") != 0) return list;
  Random r{std::mt19937(seed)};
  std::vector<std::uint16_t> live;
  list.states.push_back(content_of(b));
  for (int i = 0; i < count; ++i) {
    // With a card in the box, 0 to 66 adds, 67 to 87 changes and 88 to 99 deletes. An empty box or
    // adds_only turns any pick into an add.
    const unsigned pick = r.below(100);
    Operation op;
    if (live.empty() || pick < 67 || adds_only) {
      const box::CardImage card = random_card(r, i);
      b.work = card;
      std::uint16_t n = 0;
      if (box::add_card(b, &n) != box::kStored) break;
      live.push_back(n);
      // The last value is the existing card the operation touches; an add has none and gives 0.
      op = {"add " + std::to_string(card.colour) + "\n" + card_text(card), std::to_string(n), 0};
    } else if (pick < 88) {
      const std::size_t at = r.below(static_cast<unsigned>(live.size()));
      const std::uint16_t n = live[at];
      const box::CardImage card = random_card(r, i);
      const int colour = r.below(3) == 0 ? box::kKeepColour : card.colour;
      box::CardDataBuffer data{};
      std::size_t length = 0;
      if (box::read_card(b, n, data, length) != box::kReadCardOk) break;
      box::unpack_card(b, std::span<const std::uint8_t>(data.data(), length));
      std::uint16_t after = 0;
      if (box::change_card(b, n, card, colour, &after) != box::kStored) break;
      // A change can give the card another number, and later picks must use the new one.
      live[at] = after;
      op = {"change " + std::to_string(n) + " " + std::to_string(colour) + "\n" + card_text(card),
            std::to_string(after), n};
    } else {
      const std::size_t at = r.below(static_cast<unsigned>(live.size()));
      const std::uint16_t n = live[at];
      if (box::delete_card(b, n) != 0) break;
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      op = {"delete " + std::to_string(n) + "\n", "deleted " + std::to_string(n), n};
    }
    list.operations.push_back(op);
    if (all_states || i + 1 == count) list.states.push_back(content_of(b));
  }
  // Closed before the files are read, so that they include anything closing writes.
  box::close_box(b);
  list.crd = folder.read("BOX.crd");
  list.idx = folder.read("BOX.idx");
  list.tem = folder.read("BOX.tem");
  return list;
}

std::string box_content(const std::filesystem::path& folder, const std::string& box_name) {
  InFolder in(folder);
  box::abort_flag = false;
  box::Box b;
  box::failure_panels_wait = false;
  // This text equals no state content_of can produce, so a box that does not open fails the
  // comparisons in judge.
  if (box::open_box(b, box_name) != 0) return "cannot open\n";
  std::string content = content_of(b);
  box::close_box(b);
  return content;
}

std::vector<std::string> box_problems(const std::filesystem::path& folder, const std::string& box_name) {
  InFolder in(folder);
  return box::check_box(box_name);
}

bool ten_more_work(const std::filesystem::path& folder, std::string& why) {
  InFolder in(folder);
  box::abort_flag = false;
  box::Box b;
  box::failure_panels_wait = false;
  if (box::open_box(b, "BOX") != 0) {
    why = "the box does not open";
    return false;
  }
  // This alters the box, so its content must be compared with the expected states beforehand.
  const bool ok = apply_ten(b, why);
  box::close_box(b);
  box::abort_flag = false;
  if (!ok) return false;
  const std::vector<std::string> problems = box::check_box("BOX");
  if (!problems.empty()) {
    why = "after ten more: " + problems.front();
    return false;
  }
  return true;
}

// Without the index failure line at the end, "failed" is again the last line where judge looks for
// it.
std::vector<std::string> output_lines(const std::string& output) {
  std::vector<std::string> lines = lines_of(output);
  if (!lines.empty() && lines.back().rfind("index failure ", 0) == 0) lines.pop_back();
  return lines;
}

// "card 12 0AFF" becomes 12 and "0AFF". An unreadable card gets the word "unreadable" as its data,
// which never equals upper-case hex.
std::vector<std::pair<int, std::string>> cards_of(const std::string& content) {
  std::vector<std::pair<int, std::string>> cards;
  for (const std::string& line : lines_of(content)) {
    if (line.rfind("card ", 0) != 0) continue;
    const std::size_t space = line.find(' ', 5);
    if (space == std::string::npos) continue;
    cards.emplace_back(std::stoi(line.substr(5, space - 5)), line.substr(space + 1));
  }
  return cards;
}

harness::RunResult apply_list(const harness::ScratchFolder& folder, const OperationList& list,
                              const std::string& durability, const std::string& faults, const std::string& trace) {
  put_empty_box(folder);
  return apply_text(folder, list.text(), durability, faults, trace);
}

harness::RunResult apply_text(const harness::ScratchFolder& folder, const std::string& text,
                              const std::string& durability, const std::string& faults, const std::string& trace) {
  // Works on the box already in the folder; apply_list is the one that puts an empty box there
  // first.
  folder.write("ops.txt", text);
  harness::RunOptions options;
  options.program = "boxtool";
  options.arguments = {"apply", "BOX", "ops.txt"};
  options.folder = folder.path();
  options.timeout_seconds = 60;
  options.environment = {{"KARTOS_DURABILITY", durability}};
  if (!faults.empty()) options.environment.emplace_back("KARTOS_FAULTS", faults);
  if (!trace.empty()) options.environment.emplace_back("KARTOS_FAULTS_TRACE", trace);
  return harness::run(options);
}

namespace {

// Judges one faulted run.
bool judge(const OperationList& list, const LoopSettings& settings, const harness::Fault& fault, std::string& why) {
  harness::ScratchFolder folder;
  const harness::RunResult r = apply_list(folder, list, settings.durability, fault.rules());
  const bool crashed = r.status == 99;
  // A box that cannot be opened is told so and left alone.
  if (r.status == 2 && r.standard_output.empty() && r.standard_error.find("cannot open box") != std::string::npos) {
    // The fault rules went to boxtool's environment only, so this look at the box runs without
    // them.
    if (box_content(folder.path()) == list.states[0]) return true;
    why = "a box that did not open was changed";
    return false;
  }
  if (r.timed_out || (r.status != 0 && r.status != 1 && !crashed)) {
    why = "status " + std::to_string(r.status) + " " + r.standard_error;
    return false;
  }
  // Faults are made for calls on any file, so one may also hit the operations file.
  if (folder.read("ops.txt") != list.text()) {
    why = "the operations file changed";
    return false;
  }
  const std::vector<std::string> lines = output_lines(r.standard_output);
  const bool reported = crashed || (!lines.empty() && lines.back() == "failed");
  // The number of finished operations: "1", "2", "failed" gives 2, and so does a crash after "1",
  // "2". It is also the index of the interrupted operation.
  const std::size_t done = reported && !crashed ? lines.size() - 1 : lines.size();
  for (std::size_t k = 0; k < done && k < list.operations.size(); ++k) {
    if (lines[k] != list.operations[k].output) {
      why = "operation " + std::to_string(k + 1) + " printed " + lines[k];
      return false;
    }
  }
  // Without a reported failure the whole output must match, so a run that stops short in silence
  // is caught.
  if (!reported && r.standard_output != list.output()) {
    why = "a failure not reported: " + r.standard_output.substr(0, 60);
    return false;
  }
  const std::string content = box_content(folder.path());
  if (settings.durability == "off") {
    // With durability off, a crash or torn write is judged by its output alone, not by what the
    // box holds.
    if (fault.effect == "crash" || fault.effect.rfind("torn", 0) == 0) return true;
    // Every card of the state before the interrupted operation is there,
    // byte for byte; the one it touched in its old form or its new one.
    if (done >= list.operations.size()) return true;
    const auto now = cards_of(content);
    const auto has = [&now](int n, const std::string& data) {
      for (const auto& c : now)
        if (c.first == n && c.second == data) return true;
      return false;
    };
    const Operation& op = list.operations[done];
    const auto after = cards_of(list.states[done + 1]);
    for (const auto& [n, data] : cards_of(list.states[done])) {
      if (has(n, data)) continue;
      // Tested before the number is read below: a delete's output is "deleted 5", which std::stoi
      // would throw on.
      if (n == op.touched && op.text.rfind("delete", 0) == 0) continue;
      if (n == op.touched) {
        // A changed card may stand under its new number, but then with exactly the data of the
        // state after the operation.
        const int moved = std::stoi(op.output);
        bool found = false;
        for (const auto& c : after)
          if (c.first == moved && has(c.first, c.second)) found = true;
        if (found) continue;
      }
      why = "card " + std::to_string(n) + " lost";
      return false;
    }
    return true;
  }
  const std::vector<std::string> problems = box_problems(folder.path());
  if (!problems.empty()) {
    why = "check: " + problems.front();
    return false;
  }
  const bool before = content == list.states[done];
  // A crash can come after the operation is complete but before its line is printed, so the next
  // state counts too. A reported failure must leave the state before it.
  const bool after = crashed && done + 1 < list.states.size() && content == list.states[done + 1];
  if (!before && !after) {
    why = "the box holds neither the state before operation " + std::to_string(done + 1) + " nor after it";
    return false;
  }
  return ten_more_work(folder.path(), why);
}

}  // namespace

harness::LoopResult run_box_loop(const OperationList& list, const LoopSettings& settings) {
  harness::ScratchFolder probe;
  const std::string trace = (probe.path() / "trace.log").string();
  const harness::RunResult clean = apply_list(probe, list, settings.durability, "", trace);
  harness::LoopResult result;
  // The fault-free run: every operation works and the files are the ones the
  // engine makes in this process, byte for byte, whatever the durability.
  if (clean.status != 0 || clean.standard_output != list.output() || probe.read("BOX.crd") != list.crd ||
      probe.read("BOX.idx") != list.idx || probe.read("BOX.tem") != list.tem) {
    // Counted as one failed run, and no fault is tried, since each verdict would rest on
    // expectations boxtool does not meet even without one.
    result.runs = result.failed = 1;
    result.first_failures.push_back("the fault-free run differs: status " + std::to_string(clean.status) + " " +
                                    clean.standard_error);
    return result;
  }
  // The traced calls of the fault-free run are the places where faults can strike; the settings
  // thin them out and pick this shard's part.
  const auto counts = harness::count_calls(probe.read("trace.log"), "*");
  const auto faults = harness::all_faults(counts, "*", settings.effects, settings.ops, settings.stride);
  return harness::run_fault_loop(harness::shard_of(faults, settings.shard, settings.shards),
                                 [&](const harness::Fault& f, std::string& why) { return judge(list, settings, f, why); });
}

}  // namespace box_loop
