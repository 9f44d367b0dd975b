#!/usr/bin/env python3
"""Data and session files for bench/run.sh (standard library only).

  bench_data.py session OUT.uld TABLE COLLECTION [LOADTYPE]
      a one-table session of the loader benchmark's 10 columns
  bench_data.py keyed OUT.uld TABLE COLLECTION
      an Append session of the same columns with "id" as "_id" and no error limit, so that a
      second run finds every row already there
  bench_data.py repeat SOURCE.db OUT.db TIMES
      OUT.db holds the "bench" table of SOURCE.db TIMES over (ids renumbered), for the memory check
  bench_data.py many SOURCE.db OUT.db TABLES ROWS OUT.ula OUT.uld
      OUT.db holds TABLES tables t000.. of ROWS rows each and one table "bench" of TABLES * ROWS
      rows, all taken from the start of SOURCE.db's "bench"; OUT.ula converts the small tables
      into as many collections, OUT.uld converts "bench" into one collection
"""
import os
import sqlite3
import sys

COLUMNS = ["id", "small_int", "big_int", "real_val", "short_txt", "long_txt", "ts", "json_txt",
           "maybe_txt", "blob16"]
SCHEMA = ("(id INTEGER PRIMARY KEY, small_int INTEGER NOT NULL, big_int INTEGER NOT NULL,"
          " real_val REAL NOT NULL, short_txt TEXT NOT NULL, long_txt TEXT NOT NULL, ts TEXT NOT NULL,"
          " json_txt TEXT NOT NULL, maybe_txt TEXT, blob16 BLOB NOT NULL)")
TAIL = [("LoadRowsType", "All"), ("LoadRows", "0"), ("SkipRows", "0"), ("ErrorsToAllow", "50"),
        ("LogFile", "")]


def write_session(path, keys):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(["[Convert]"] + ["%s=%s" % kv for kv in keys]) + "\n")


def table_session(path, table, collection, load_type="Append"):
    write_session(path, [
        ("ConvertType", "TableToMongoCollection"), ("SourceType", "Table"), ("DestType", "MongoCollection"),
        ("SourceStoreType", ""), ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"),
        ("SourceSchema", ""), ("ShowViews", "0"), ("SourceTable", table), ("Collection", collection),
        ("LoadType", load_type), ("DestFields", "|".join(COLUMNS))] + TAIL)


def keyed_session(path, table, collection):
    tail = [kv if kv[0] != "ErrorsToAllow" else ("ErrorsToAllow", "0") for kv in TAIL]
    write_session(path, [
        ("ConvertType", "TableToMongoCollection"), ("SourceType", "Table"), ("DestType", "MongoCollection"),
        ("SourceStoreType", ""), ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"),
        ("SourceSchema", ""), ("ShowViews", "0"), ("SourceTable", table), ("Collection", collection),
        ("LoadType", "Append"), ("DestFields", "|".join(["_id"] + COLUMNS[1:]))] + tail)


def tables_session(path, tables, load_type="Replace"):
    fields = "|".join("-1;%s;%s;;0" % (c, c) for c in COLUMNS)
    write_session(path, [
        ("ConvertType", "TableSetToMongoCollectionSet"), ("SourceType", "TableSet"),
        ("DestType", "MongoCollectionSet"), ("SourceStoreType", ""), ("SourceSchema", ""), ("ShowViews", "0"),
        ("SelectedItems", ",".join(tables)), ("IncludeAllSourceItems", "1"), ("LoadType", load_type),
        ("CollectionMaps", "|".join("-1;%s;%s" % (t, t) for t in tables)),
        ("FieldsMaps", ",".join("%s=%s" % (t, fields) for t in tables))] + TAIL)


def fresh(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("ATTACH DATABASE ? AS src", (SOURCE,))
    return db


def repeat(out, times):
    db = fresh(out + ".tmp")
    db.execute("CREATE TABLE bench " + SCHEMA)
    count = db.execute("SELECT max(id) FROM src.bench").fetchone()[0]
    for k in range(times):
        db.execute("INSERT INTO bench SELECT id + ?, %s FROM src.bench" % ", ".join(COLUMNS[1:]), (k * count,))
    db.commit()
    db.close()
    os.replace(out + ".tmp", out)


def many(out, tables, rows, ula, uld):
    db = fresh(out + ".tmp")
    names = ["t%03d" % i for i in range(tables)]
    for i, name in enumerate(names):
        db.execute("CREATE TABLE %s %s" % (name, SCHEMA))
        db.execute("INSERT INTO %s SELECT * FROM src.bench WHERE id > ? AND id <= ?" % name,
                   (i * rows, (i + 1) * rows))
    db.execute("CREATE TABLE bench " + SCHEMA)
    db.execute("INSERT INTO bench SELECT * FROM src.bench WHERE id <= ?", (tables * rows,))
    db.commit()
    db.close()
    os.replace(out + ".tmp", out)
    tables_session(ula, names)
    table_session(uld, "bench", "bench", "Replace")


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 4 and args[0] == "session":
        table_session(*args[1:])
    elif len(args) == 4 and args[0] == "keyed":
        keyed_session(*args[1:])
    elif len(args) == 4 and args[0] == "repeat":
        SOURCE = os.path.abspath(args[1])
        repeat(args[2], int(args[3]))
    elif len(args) == 7 and args[0] == "many":
        SOURCE = os.path.abspath(args[1])
        many(args[2], int(args[3]), int(args[4]), args[5], args[6])
    else:
        sys.exit(__doc__)
