// The engine benchmark's peer: the cards of bench_engine_instructions in
// SQLite through its C interface, every statement prepared once, as a C
// program that keeps cards in SQLite would do it.
//
//   bench_sqlite_peer fill DB N                     a new database of N cards
//   bench_sqlite_peer add DB M JOURNAL SYNCHRONOUS  M more adds
//   bench_sqlite_peer mix DB M JOURNAL SYNCHRONOUS  M mixed operations
//
// JOURNAL is OFF, DELETE or WAL, SYNCHRONOUS OFF or FULL; the database is
// opened with exclusive locking and every add, change and delete is a
// transaction of its own. The schema: a row a card (its number, colour and
// text) and a row a key (the colour, date, subject and keywords the engine
// makes index entries of), with an index on (key, number).
//
// The mix is bench_engine_instructions mix, operation for operation: of every
// ten, three look-ups of a card by its subject (found and read), three adds,
// a change to another lean card, a change to a longer card, two deletes,
// chosen by the same fixed random sequence.
//
// Prints the time per operation, then the cards the database holds, counted
// after the timed part: "12.34 us/op 11000 cards".
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char* const kWords[] = {"letter", "invoice", "report", "minutes", "memo", "draft", "budget", "plan"};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// A lean card of bench_engine_instructions: its subject, date, keywords, colour and text.
struct Card {
  std::string subject, date, body;
  std::vector<std::string> keywords;
  int colour = 0;
};

Card lean_card(int i) {
  Card c;
  c.subject = "Subject " + std::to_string(i) + " " + kWords[i % 8];
  c.date = std::to_string(1 + i % 28) + " MAR " + std::to_string(1980 + i % 20);
  c.keywords = {upper(kWords[(i / 8) % 8]), "K" + std::to_string(i % 97)};
  std::sort(c.keywords.begin(), c.keywords.end());
  c.colour = 1 + i % 8;
  std::string title = c.subject;
  title.resize(std::max<std::size_t>(title.size(), 38), ' ');
  c.body = title + c.date;
  return c;
}

// The longer card of a change: three full lines more.
Card long_card(int i) {
  Card c = lean_card(i);
  for (int line = 1; line <= 3; ++line) c.body += "\n" + std::string(45, static_cast<char>('a' + (i + line) % 26));
  return c;
}

std::vector<std::string> card_keys(const Card& c) {
  std::vector<std::string> keys = {"C" + std::to_string(c.colour), "D" + c.date, "S" + c.subject};
  for (const std::string& k : c.keywords) keys.push_back("K" + k);
  return keys;
}

// The choices of the mix, the sequence of bench_engine_instructions.
struct Choices {
  std::uint64_t state = 88172645463325252ull;
  std::size_t below(std::size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((state >> 33) % n);
  }
};

// One prepared statement, finalized with its database.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s); }
};

struct Peer {
  sqlite3* db = nullptr;
  Statement begin, commit, insert_card, insert_card_numbered, insert_key, find_key, read_card, update_card,
      delete_key, delete_card;
  ~Peer() {
    // The statements go before the database.
    for (Statement* st : {&begin, &commit, &insert_card, &insert_card_numbered, &insert_key, &find_key, &read_card,
                          &update_card, &delete_key, &delete_card}) {
      sqlite3_finalize(st->s);
      st->s = nullptr;
    }
    sqlite3_close(db);
  }
};

[[noreturn]] void fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "bench_sqlite_peer: %s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "no database");
  std::exit(1);
}

void exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql.c_str());
}

void prepare(sqlite3* db, Statement& st, const char* sql) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st.s, nullptr) != SQLITE_OK) fail(db, sql);
}

// Runs a statement to its end; returns the first column of its first row (0 for none).
std::int64_t run(sqlite3* db, Statement& st) {
  std::int64_t first = 0;
  bool row = false;
  for (;;) {
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
      if (!row) first = sqlite3_column_int64(st.s, 0);
      row = true;
      continue;
    }
    if (rc != SQLITE_DONE) fail(db, sqlite3_sql(st.s));
    break;
  }
  sqlite3_reset(st.s);
  sqlite3_clear_bindings(st.s);
  return first;
}

void bind_text(Statement& st, int at, const std::string& text) {
  sqlite3_bind_text(st.s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void open_peer(Peer& p, const char* path, const std::string& journal, const std::string& synchronous) {
  if (sqlite3_open(path, &p.db) != SQLITE_OK) fail(p.db, path);
  exec(p.db, "PRAGMA locking_mode=EXCLUSIVE");
  exec(p.db, "PRAGMA journal_mode=" + journal);
  exec(p.db, "PRAGMA synchronous=" + synchronous);
  exec(p.db, "CREATE TABLE IF NOT EXISTS cards(number INTEGER PRIMARY KEY, colour INTEGER, body TEXT)");
  exec(p.db, "CREATE TABLE IF NOT EXISTS keys(key TEXT, number INTEGER)");
  exec(p.db, "CREATE INDEX IF NOT EXISTS keys_by_key ON keys(key, number)");
  // The exclusive lock is taken at the first read; take it here, outside the timed part.
  exec(p.db, "SELECT count(*) FROM cards");
  prepare(p.db, p.begin, "BEGIN");
  prepare(p.db, p.commit, "COMMIT");
  prepare(p.db, p.insert_card, "INSERT INTO cards(colour, body) VALUES(?, ?)");
  prepare(p.db, p.insert_card_numbered, "INSERT INTO cards(number, colour, body) VALUES(?, ?, ?)");
  prepare(p.db, p.insert_key, "INSERT INTO keys(key, number) VALUES(?, ?)");
  prepare(p.db, p.find_key, "SELECT number FROM keys WHERE key = ? LIMIT 1");
  prepare(p.db, p.read_card, "SELECT colour, body FROM cards WHERE number = ?");
  prepare(p.db, p.update_card, "UPDATE cards SET colour = ?, body = ? WHERE number = ?");
  prepare(p.db, p.delete_key, "DELETE FROM keys WHERE key = ? AND number = ?");
  prepare(p.db, p.delete_card, "DELETE FROM cards WHERE number = ?");
}

void keys_of(Peer& p, Statement& st, const Card& c, std::int64_t number) {
  for (const std::string& key : card_keys(c)) {
    bind_text(st, 1, key);
    sqlite3_bind_int64(st.s, 2, number);
    run(p.db, st);
  }
}

// Adds the card as row `number` (0: the next free row); returns its row.
std::int64_t add(Peer& p, const Card& c, std::int64_t number, bool transaction = true) {
  if (transaction) run(p.db, p.begin);
  Statement& st = number != 0 ? p.insert_card_numbered : p.insert_card;
  int at = 1;
  if (number != 0) sqlite3_bind_int64(st.s, at++, number);
  sqlite3_bind_int(st.s, at++, c.colour);
  bind_text(st, at, c.body);
  run(p.db, st);
  const std::int64_t row = sqlite3_last_insert_rowid(p.db);
  keys_of(p, p.insert_key, c, row);
  if (transaction) run(p.db, p.commit);
  return row;
}

bool look_up_and_read(Peer& p, const Card& c) {
  bind_text(p.find_key, 1, "S" + c.subject);
  const std::int64_t number = run(p.db, p.find_key);
  if (number == 0) return false;
  sqlite3_bind_int64(p.read_card.s, 1, number);
  return run(p.db, p.read_card) != 0;
}

void read_row(Peer& p, std::int64_t number) {
  sqlite3_bind_int64(p.read_card.s, 1, number);
  run(p.db, p.read_card);
}

std::int64_t card_count(Peer& p) {
  Statement st;
  prepare(p.db, st, "SELECT count(*) FROM cards");
  const std::int64_t n = run(p.db, st);
  sqlite3_finalize(st.s);
  st.s = nullptr;
  return n;
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const bool fill = argc == 4 && std::strcmp(argv[1], "fill") == 0;
  if (!fill && argc != 6) {
    std::fprintf(stderr, "usage: bench_sqlite_peer fill DB N | add|mix DB M OFF|DELETE|WAL OFF|FULL\n");
    return 2;
  }
  const std::string what = argv[1];
  const char* path = argv[2];
  const int count = std::atoi(argv[3]);
  Peer p;
  if (fill) {
    std::remove(path);
    open_peer(p, path, "OFF", "OFF");
    exec(p.db, "BEGIN");
    for (int i = 0; i < count; ++i) add(p, lean_card(i), i + 1, false);
    exec(p.db, "COMMIT");
    std::printf("%lld cards\n", static_cast<long long>(card_count(p)));
    return 0;
  }
  open_peer(p, path, argv[4], argv[5]);
  const std::int64_t before = card_count(p);
  const auto start = Clock::now();
  if (what == "add") {
    for (int i = 0; i < count; ++i) add(p, lean_card(1000000 + i), 1000000 + i + 1);
  } else if (what == "mix") {
    // The rows as the fill left them: row n holds card n - 1.
    std::vector<int> live(static_cast<std::size_t>(before));
    std::unordered_map<int, std::int64_t> number;
    for (int i = 0; i < before; ++i) {
      live[static_cast<std::size_t>(i)] = i;
      number[i] = i + 1;
    }
    if (live.empty()) return 1;
    Choices choices;
    int serial = 2000000;
    for (int k = 0; k < count; ++k) {
      const int kind = k % 10;
      if (kind < 3) {
        if (!look_up_and_read(p, lean_card(live[choices.below(live.size())]))) {
          std::fprintf(stderr, "bench_sqlite_peer: look-up %d found nothing\n", k);
          return 1;
        }
      } else if (kind < 6) {
        number[serial] = add(p, lean_card(serial), 0);
        live.push_back(serial++);
      } else if (kind < 8) {
        const std::size_t at = choices.below(live.size());
        const std::int64_t n = number[live[at]];
        number.erase(live[at]);
        const Card to = kind == 6 ? lean_card(serial) : long_card(serial);
        run(p.db, p.begin);
        read_row(p, n);
        sqlite3_bind_int(p.update_card.s, 1, to.colour);
        bind_text(p.update_card, 2, to.body);
        sqlite3_bind_int64(p.update_card.s, 3, n);
        run(p.db, p.update_card);
        // The old card's keys, as the engine finds them from its lines, go by the index.
        keys_of(p, p.delete_key, lean_card(live[at]), n);
        keys_of(p, p.insert_key, to, n);
        run(p.db, p.commit);
        live[at] = serial;
        number[serial++] = n;
      } else {
        const std::size_t at = choices.below(live.size());
        const std::int64_t n = number[live[at]];
        number.erase(live[at]);
        run(p.db, p.begin);
        read_row(p, n);
        sqlite3_bind_int64(p.delete_card.s, 1, n);
        run(p.db, p.delete_card);
        keys_of(p, p.delete_key, lean_card(live[at]), n);
        run(p.db, p.commit);
        live[at] = live.back();
        live.pop_back();
      }
    }
  } else {
    std::fprintf(stderr, "bench_sqlite_peer: no such run: %s\n", what.c_str());
    return 2;
  }
  const double us = std::chrono::duration<double>(Clock::now() - start).count() * 1e6;
  std::printf("%.2f us/op %lld cards\n", us / count, static_cast<long long>(card_count(p)));
  return 0;
}
