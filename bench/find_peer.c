/* The peer of boxtool find in the find benchmark: the same query in SQLite,
 * on the database boxtool's own sqlite export made, through its full-text
 * table, by a prepared statement of the C API. It prints the cards found as
 * find does (number, colour, line 0), one a line, in card-number order.
 *
 *   find_peer DATABASE WORD
 */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: find_peer DATABASE WORD\n");
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
    fprintf(stderr, "find_peer: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  sqlite3_stmt* query = NULL;
  const char* sql =
      "SELECT c.number, c.colour, c.line0 FROM card_search JOIN cards c ON c.number = card_search.rowid"
      " WHERE card_search MATCH ?1 ORDER BY c.number";
  if (sqlite3_prepare_v2(db, sql, -1, &query, NULL) != SQLITE_OK) {
    fprintf(stderr, "find_peer: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  sqlite3_bind_text(query, 1, argv[2], -1, SQLITE_STATIC);
  int found = 0;
  int rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    printf("%lld %s %s\n", (long long)sqlite3_column_int64(query, 0), (const char*)sqlite3_column_text(query, 1),
           (const char*)sqlite3_column_text(query, 2));
    ++found;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) return 2;
  return found > 0 ? 0 : 1;
}
