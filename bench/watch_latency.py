#!/usr/bin/env python3
"""The writer and the reader of bench/run.sh's watch step (Debian's python3-pymongo).

  watch_latency.py prepare DB ROWS
      a WAL database with the table "items" (id INTEGER PRIMARY KEY, qty INTEGER, stamp REAL) of
      ROWS rows
  watch_latency.py measure DB PORT DATABASE SECONDS RATE OUT.tsv
      a writer process makes RATE changes a second for SECONDS into DB: every 10 ms a transaction
      of RATE / 100 changes (60% updates of a random row, 20% inserts, 20% deletes of a random row,
      so that the table keeps about its size), each updated or inserted row stamped in
      "stamp" with the time taken just before the transaction's statements (its commit follows
      within the transaction's own time, about a millisecond). Meanwhile the reader asks FerretDB
      every 50 ms for the documents whose stamp is in the last few seconds and records, for each
      (id, stamp) it has not seen before, the delay from the stamp to the answer that showed it.
      A change overwritten by a later one before the watch applied it is never seen: the delays
      are those of the changes whose document showed them. After the writer stops the reader waits
      up to 60 s for the last changes. Writes one delay (ms) a line to OUT.tsv and prints
      "written seen median_ms p99_ms" (changes written, changes seen).
"""
import multiprocessing
import random
import sqlite3
import sys
import time


def prepare(db, rows):
    con = sqlite3.connect(db)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, qty INTEGER NOT NULL, stamp REAL NOT NULL)")
    con.executemany("INSERT INTO items VALUES (?, 0, 0)", ((i,) for i in range(1, rows + 1)))
    con.commit()
    con.close()


def writer(db, seconds, rate, written):
    con = sqlite3.connect(db, isolation_level=None, timeout=30)
    live = [row[0] for row in con.execute("SELECT id FROM items")]
    next_id = max(live) + 1
    per_transaction = max(1, rate // 100)
    rnd = random.Random(7)
    start = time.time()
    count = 0
    tick = start
    while time.time() - start < seconds:
        stamp = time.time()
        con.execute("BEGIN IMMEDIATE")
        for _ in range(per_transaction):
            pick = rnd.random()
            if pick < 0.6 or len(live) < 2:
                con.execute("UPDATE items SET qty = qty + 1, stamp = ? WHERE id = ?", (stamp, rnd.choice(live)))
            elif pick < 0.8:
                con.execute("INSERT INTO items VALUES (?, 0, ?)", (next_id, stamp))
                live.append(next_id)
                next_id += 1
            else:
                index = rnd.randrange(len(live))
                live[index], live[-1] = live[-1], live[index]
                con.execute("DELETE FROM items WHERE id = ?", (live.pop(),))
        con.execute("COMMIT")
        count += per_transaction
        tick += 0.01
        pause = tick - time.time()
        if pause > 0:
            time.sleep(pause)
    written.value = count
    con.close()


def measure(db, port, database, seconds, rate, out):
    import pymongo

    client = pymongo.MongoClient("127.0.0.1", port, directConnection=True)
    collection = client[database]["items"]
    written = multiprocessing.Value("q", 0)
    process = multiprocessing.Process(target=writer, args=(db, seconds, rate, written))
    started = time.time()
    process.start()
    seen = set()
    delays = []
    newest = started
    quiet_until = None
    while True:
        for doc in collection.find({"stamp": {"$gt": newest - 5}}, {"stamp": 1}):
            key = (doc["_id"], doc["stamp"])
            if key not in seen:
                seen.add(key)
                delays.append((time.time() - doc["stamp"]) * 1000)
                newest = max(newest, doc["stamp"])
        if not process.is_alive():
            if quiet_until is None:
                quiet_until = time.time() + 60
            # Caught up: the newest stamp written has been seen.
            last = sqlite3.connect(db, timeout=30).execute("SELECT max(stamp) FROM items").fetchone()[0]
            if newest >= last or time.time() > quiet_until:
                break
        time.sleep(0.05)
    process.join()
    delays.sort()
    with open(out, "w") as f:
        f.write("".join("%.1f\n" % d for d in delays))
    if not delays:
        print("%d 0 ? ?" % written.value)
        return
    median = delays[len(delays) // 2]
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    print("%d %d %.0f %.0f" % (written.value, len(delays), median, p99))


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["prepare"]:
        prepare(args[1], int(args[2]))
    elif args[:1] == ["measure"]:
        measure(args[1], int(args[2]), args[3], float(args[4]), int(args[5]), args[6])
    else:
        sys.exit(__doc__)
