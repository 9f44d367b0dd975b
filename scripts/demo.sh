#!/bin/sh
# The demonstration: installs what is missing, builds, starts the embedded FerretDB server,
# converts the sample shop database with a ".ula" session (every table into its own collection)
# and a ".ulq" session (a query into one collection), prints the run log and a few documents of
# each collection, and stops the server.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install.sh
# Only the program is needed here (scripts/build.sh also builds the tests and benchmarks).
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target corvessa --parallel "$(nproc)"

work=${CORVESSA_DEMO_DIR:-$root/build/demo}
rm -rf "$work"
mkdir -p "$work"
server="$work/server"
trap 'scripts/test-server.sh stop "$server" || true' EXIT INT TERM
port=$(scripts/test-server.sh start "$server" --owner $$)
echo "FerretDB listens on 127.0.0.1:$port"

# The sample shop and its four sessions, logging on from their [SourceDB] and [TargetDB] sections.
/usr/bin/python3 scripts/make-sample-data.py "$work" --mongo-host 127.0.0.1 --mongo-port "$port" \
  --mongo-database shop >/dev/null

status=0
for session in shop-all.ula shop-orders.ulq shop-customers-orders.ula; do
  echo
  echo "== build/corvessa session=$work/$session logfile=$work/demo.log"
  build/corvessa "session=$work/$session" "logfile=$work/demo.log" >/dev/null || status=$?
done

echo
echo "== The run log ($work/demo.log)"
cat "$work/demo.log"

echo
echo "== A few documents of each collection in database \"shop\""
/usr/bin/python3 - "$port" <<'PY'
import sys
from pymongo import MongoClient
from bson import json_util

db = MongoClient("127.0.0.1", int(sys.argv[1]))["shop"]
for name in sorted(db.list_collection_names()):
    collection = db[name]
    print("-- %s (%d documents)" % (name, collection.count_documents({})))
    for document in collection.find().limit(3):
        print("   " + json_util.dumps(document, ensure_ascii=False))

print()
print("== A customer holding its orders, each with its items (customers_with_orders)")
customer = next((c for c in db["customers_with_orders"].find()
                 if any(order.get("items") for order in c.get("orders", []))), None)
print(json_util.dumps(customer, ensure_ascii=False, indent=2))
PY
exit $status
