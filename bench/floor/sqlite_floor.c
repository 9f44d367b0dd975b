/* The floor of reading a table: every value of every row through SQLite's C interface alone, each
 * read as its storage class gives it (no typing, no copies). run.sh's "floor" step times it beside
 * Corvessa.
 *
 *   sqlite_floor DATABASE [SQL]      SQL defaults to "select * from bench"
 */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: sqlite_floor DATABASE [SQL]\n");
        return 2;
    }
    sqlite3* db = NULL;
    sqlite3_stmt* statement = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, argc > 2 ? argv[2] : "select * from bench", -1, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columns = sqlite3_column_count(statement);
    long long rows = 0;
    long long checksum = 0; /* keeps the reads from being optimised away */
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: checksum += sqlite3_column_int64(statement, i) & 1; break;
            case SQLITE_FLOAT: checksum += sqlite3_column_double(statement, i) > 0; break;
            case SQLITE_BLOB:
                checksum += sqlite3_column_blob(statement, i) != NULL;
                checksum += sqlite3_column_bytes(statement, i);
                break;
            case SQLITE_TEXT:
                checksum += sqlite3_column_text(statement, i) != NULL;
                checksum += sqlite3_column_bytes(statement, i);
                break;
            default: break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    printf("%lld rows (%lld)\n", rows, checksum);
    return 0;
}
