#!/usr/bin/env python3
"""Data and session files for bench/run.sh (standard library only).

  bench_data.py session OUT.uld TABLE COLLECTION [LOADTYPE]
      a one-table session of the loader benchmark's 10 columns
  bench_data.py keyed OUT.uld TABLE COLLECTION [LOADTYPE]
      a session (Append unless LOADTYPE is given) of the same columns with "id" as "_id" and no
      error limit, so that a second Append run finds every row already there
  bench_data.py query OUT.ulq SQL COLLECTION
      a query session of SQL into COLLECTION (Replace), its fields named after the query's columns
  bench_data.py repeat SOURCE.db OUT.db TIMES
      OUT.db holds the "bench" table of SOURCE.db TIMES over (ids renumbered), for the memory check
  bench_data.py many SOURCE.db OUT.db TABLES ROWS OUT.ula OUT.uld
      OUT.db holds TABLES tables t000.. of ROWS rows each and one table "bench" of TABLES * ROWS
      rows, all taken from the start of SOURCE.db's "bench"; OUT.ula converts the small tables
      into as many collections, OUT.uld converts "bench" into one collection
  bench_data.py tables SOURCE.db OUT.db TABLES ROWS OUT.ula
      OUT.db holds TABLES tables t000.. each of the first ROWS rows of SOURCE.db's "bench";
      OUT.ula converts them into as many collections (Replace)
  bench_data.py ula OUT.ula TABLE[,TABLE...]
      a many-table session of the tables (Replace), each into a collection of its name
  bench_data.py relations OUT.db PARENTS CHILDREN OUT_EMBEDDED.ula OUT_FLAT.ula
      OUT.db holds "parents" of PARENTS rows and "children" of CHILDREN rows per parent (indexed on
      parent_id); OUT_EMBEDDED.ula converts the parents each with an array of its children,
      OUT_FLAT.ula converts the two tables flat into two collections. The kit counts the documents
      to expect in a table "bench": OUT.db's view "bench" has a row per parent, and a copy
      OUT-flat.db (the same tables) one per parent and child
"""
import os
import shutil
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


def keyed_session(path, table, collection, load_type="Append"):
    tail = [kv if kv[0] != "ErrorsToAllow" else ("ErrorsToAllow", "0") for kv in TAIL]
    write_session(path, [
        ("ConvertType", "TableToMongoCollection"), ("SourceType", "Table"), ("DestType", "MongoCollection"),
        ("SourceStoreType", ""), ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"),
        ("SourceSchema", ""), ("ShowViews", "0"), ("SourceTable", table), ("Collection", collection),
        ("LoadType", load_type), ("DestFields", "|".join(["_id"] + COLUMNS[1:]))] + tail)


def query_session(path, sql, collection):
    write_session(path, [
        ("ConvertType", "QueryToMongoCollection"), ("SourceType", "Query"), ("DestType", "MongoCollection"),
        ("SourceStoreType", ""), ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"),
        ("Sql", sql), ("Collection", collection), ("LoadType", "Replace"), ("DestFields", "")] + TAIL)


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


def tables(out, count, rows, ula):
    db = fresh(out + ".tmp")
    names = ["t%03d" % i for i in range(count)]
    for name in names:
        db.execute("CREATE TABLE %s %s" % (name, SCHEMA))
        db.execute("INSERT INTO %s SELECT * FROM src.bench WHERE id <= ?" % name, (rows,))
    db.commit()
    db.close()
    os.replace(out + ".tmp", out)
    tables_session(ula, names)


def relations(out, parents, children, embedded, flat):
    if os.path.exists(out + ".tmp"):
        os.remove(out + ".tmp")
    db = sqlite3.connect(out + ".tmp")
    db.executescript("""
        CREATE TABLE parents(id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT, joined TEXT, score REAL);
        CREATE TABLE children(id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parents(id),
            product TEXT NOT NULL, quantity INTEGER NOT NULL, price REAL NOT NULL, note TEXT);
    """)
    db.executemany("INSERT INTO parents VALUES(?, ?, ?, ?, ?)",
                   ((i, "parent %d" % i, "city %d" % (i % 97), "2024-01-%02d" % (i % 28 + 1), i * 0.25)
                    for i in range(1, parents + 1)))
    # Children inserted round-robin, so that a parent's rows are spread over the table.
    db.executemany("INSERT INTO children VALUES(?, ?, ?, ?, ?, ?)",
                   ((k * parents + i, i, "product %d" % ((i + k) % 1000), k + 1, (i % 100) + k * 0.5,
                     None if k % 3 else "gift")
                    for k in range(children) for i in range(1, parents + 1)))
    db.execute("CREATE INDEX children_parent ON children(parent_id)")
    db.execute("CREATE VIEW bench AS SELECT id FROM parents")
    db.commit()
    db.close()
    flat_db = out[:-3] + "-flat.db"
    shutil.copyfile(out + ".tmp", flat_db)
    db = sqlite3.connect(flat_db)
    db.execute("DROP VIEW bench")
    db.execute("CREATE VIEW bench AS SELECT id FROM parents UNION ALL SELECT id FROM children")
    db.commit()
    db.close()
    os.replace(out + ".tmp", out)
    keys = [("ConvertType", "TableSetToMongoCollectionSet"), ("SourceType", "TableSet"),
            ("DestType", "MongoCollectionSet"), ("SourceStoreType", ""), ("SourceSchema", ""),
            ("ShowViews", "0"), ("IncludeAllSourceItems", "1"), ("LoadType", "Replace")]
    write_session(embedded, keys + [
        ("SelectedItems", "parents"), ("CollectionMaps", "-1;parents;parents"), ("FieldsMaps", ""),
        ("Relations", "children;parent_id;parents;id;ArrayInParent;")] + TAIL)
    write_session(flat, keys + [
        ("SelectedItems", "parents,children"), ("CollectionMaps", "-1;parents;parents|-1;children;children"),
        ("FieldsMaps", "")] + TAIL)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 4 and args[0] == "session":
        table_session(*args[1:])
    elif len(args) == 4 and args[0] == "query":
        query_session(*args[1:])
    elif len(args) in (4, 5) and args[0] == "keyed":
        keyed_session(*args[1:])
    elif len(args) == 4 and args[0] == "repeat":
        SOURCE = os.path.abspath(args[1])
        repeat(args[2], int(args[3]))
    elif len(args) == 7 and args[0] == "many":
        SOURCE = os.path.abspath(args[1])
        many(args[2], int(args[3]), int(args[4]), args[5], args[6])
    elif len(args) == 6 and args[0] == "tables":
        SOURCE = os.path.abspath(args[1])
        tables(args[2], int(args[3]), int(args[4]), args[5])
    elif len(args) == 3 and args[0] == "ula":
        tables_session(args[1], args[2].split(","))
    elif len(args) == 6 and args[0] == "relations":
        relations(args[1], int(args[2]), int(args[3]), args[4], args[5])
    else:
        sys.exit(__doc__)
