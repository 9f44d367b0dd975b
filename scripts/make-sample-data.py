#!/usr/bin/env python3
"""Makes the sample data of the demonstration and the end-to-end tests: a small shop's SQLite
database and one session file of each kind converting it into MongoDB.

    make-sample-data.py FOLDER [--mongo-host HOST --mongo-port PORT --mongo-database NAME]

writes FOLDER/shop.db and the sessions FOLDER/shop-customers.uld (one table into one collection),
FOLDER/shop-orders.ulq (a query into one collection), FOLDER/shop-orders-by-year.uls (similar
tables into one collection), FOLDER/shop-all.ula (every table into its own collection) and
FOLDER/shop-customers-orders.ula (the customers, each holding its 2024 orders with their items). With
the MongoDB options the sessions also get the logon sections [SourceDB] and [TargetDB], so that
"corvessa session=FILE" runs them without further parameters.
"""
import argparse
import os
import sqlite3
import sys

CUSTOMERS = [
    # id, name, email, city, joined, balance, preferences (JSON), note
    (1, "Ada Lovelace", "ada@example.org", "London", "2021-03-14", 120.5,
     '{"newsletter": true, "language": "en"}', "prefers e-mail"),
    (2, "Zoë Müller", "zoe.mueller@example.de", "Zürich", "2022-11-02", 0.0,
     '{"newsletter": false, "language": "de"}', ""),
    (3, "José Peña", "jose@example.es", "Sevilla", "2020-07-30", 42.25, None, None),
    (4, "Łukasz Żółw", "lukasz@example.pl", "Łódź", "2023-01-09", 310.0,
     '{"newsletter": true, "tags": ["wholesale", "priority"]}', "pays by invoice"),
    (5, "李小龙", "xiaolong@example.cn", "香港", "2019-05-21", 7.99, '{"language": "zh"}', None),
    (6, "Ærin Ødegård", "aerin@example.no", "Tromsø", "2024-02-29", 15.0, "[]", ""),
]

PRODUCTS = [
    # id, name, price, tags (JSON), photo (BLOB), added (local date and time, no offset)
    (101, "Espresso beans 1 kg", 18.9, '["coffee", "beans"]', bytes([0x89, 0x50, 0x4E, 0x47, 0x00, 0xFF]),
     "2023-05-01 09:30:00"),
    (102, "Grinder \"Mühle\" Pro", 149.0, '["equipment"]', None, "2023-05-02 14:00:00"),
    (103, "Milk jug 0.5 l", 12.5, "[]", bytes(range(16)), "2023-06-15 08:05:30"),
    (104, "Gift card", 25.0, None, b"", "2024-01-01 00:00:00"),
]

ORDERS_2023 = [
    # id, customer_id, ordered_at (ISO date and time with offset), status, total
    (1001, 1, "2023-06-01T10:15:00+01:00", "shipped", 37.8),
    (1002, 2, "2023-08-19T16:40:12+02:00", "shipped", 149.0),
    (1003, 4, "2023-12-24T08:00:00-05:00", "returned", 12.5),
]
ORDERS_2024 = [
    (1004, 3, "2024-01-05T12:00:00+00:00", "paid", 50.0),
    (1005, 5, "2024-02-11T21:30:45+08:00", "open", 0.0),
    (1006, 1, "2024-03-03T09:00:00-03:00", "open", None),
]
ORDER_ITEMS = [
    # order_id, product_id, quantity, unit_price, gift_message
    (1001, 101, 2, 18.9, None),
    (1002, 102, 1, 149.0, "Alles Gute!"),
    (1003, 103, 1, 12.5, ""),
    (1004, 104, 2, 25.0, "Feliz cumpleaños"),
    (1006, 101, 1, 18.9, None),
]

ORDER_COLUMNS = ["id", "customer_id", "ordered_at", "status", "total"]


def make_database(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript("""
        create table customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, city TEXT,
            joined DATE, balance REAL, preferences JSON, note TEXT);
        create table products(id INTEGER PRIMARY KEY, name TEXT, price REAL, tags JSON, photo BLOB,
            added DATETIME);
        create table orders_2023(id INTEGER PRIMARY KEY, customer_id INTEGER, ordered_at DATETIME,
            status TEXT, total REAL);
        create table orders_2024(id INTEGER PRIMARY KEY, customer_id INTEGER, ordered_at DATETIME,
            status TEXT, total REAL);
        create table [order items](order_id INTEGER, product_id INTEGER, quantity INTEGER,
            unit_price REAL, gift_message TEXT);
    """)
    db.executemany("insert into customers values(?,?,?,?,?,?,?,?)", CUSTOMERS)
    db.executemany("insert into products values(?,?,?,?,?,?)", PRODUCTS)
    db.executemany("insert into orders_2023 values(?,?,?,?,?)", ORDERS_2023)
    db.executemany("insert into orders_2024 values(?,?,?,?,?)", ORDERS_2024)
    db.executemany("insert into [order items] values(?,?,?,?,?)", ORDER_ITEMS)
    db.commit()
    db.close()


def fields_map(columns, renames=None):
    """One field-map text: included;source;destination;field type;flag per column."""
    renames = renames or {}
    return "|".join("-1;%s;%s;;0" % (c, renames.get(c, c)) for c in columns)


def delimited(names):
    """A comma-delimited list; entries with blanks, commas or quotes in double quotes."""
    out = []
    for name in names:
        if any(ch in name for ch in ' ,"') or any(ord(ch) < 32 for ch in name):
            name = '"' + name.replace('"', '""') + '"'
        out.append(name)
    return ",".join(out)


def kind_keys(convert_type, source_type, dest_type):
    return [("ConvertType", convert_type), ("SourceType", source_type), ("DestType", dest_type),
            ("SourceStoreType", "")]


COMMON_TAIL = [("LoadRowsType", "All"), ("LoadRows", "0"), ("SkipRows", "0"), ("ErrorsToAllow", "50"),
               ("LogFile", ""), ("TypesFromSchema", "1"), ("IdFromPrimaryKey", "1"), ("CopyIndexes", "1")]

TABLE_COLUMNS = {
    "customers": ["id", "name", "email", "city", "joined", "balance", "preferences", "note"],
    "products": ["id", "name", "price", "tags", "photo", "added"],
    "orders_2023": ORDER_COLUMNS,
    "orders_2024": ORDER_COLUMNS,
    "order items": ["order_id", "product_id", "quantity", "unit_price", "gift_message"],
}


def sessions(db_path):
    customers = [c if c != "id" else "_id" for c in TABLE_COLUMNS["customers"]]
    uld = kind_keys("TableToMongoCollection", "Table", "MongoCollection") + [
        ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"),
        ("SourceSchema", ""), ("ShowViews", "0"), ("SourceTable", "customers"),
        ("Collection", "customers"), ("LoadType", "Replace"), ("DestFields", "|".join(customers)),
    ] + COMMON_TAIL
    query = ("select o.id as _id, c.name as customer, c.city, o.ordered_at, o.status, o.total,"
             " (select count(*) from [order items] i where i.order_id = o.id) as item_count"
             " from (select * from orders_2023 union all select * from orders_2024) o"
             " join customers c on c.id = o.customer_id order by o.id")
    ulq = kind_keys("QueryToMongoCollection", "Query", "MongoCollection") + [
        ("Columns", ""), ("SelectedColumnNames", ""), ("MapColumns", "0"), ("Sql", query),
        ("Collection", "order_summaries"), ("LoadType", "Replace"),
        ("DestFields", "_id|customer|city|ordered_at|status|total|item_count"),
    ] + COMMON_TAIL
    uls = kind_keys("TableSetToMongoCollection", "TableSet", "MongoCollection") + [
        ("SourceSchema", ""), ("ShowViews", "0"), ("SelectedItems", delimited(["orders_2023", "orders_2024"])),
        ("IncludeAllSourceItems", "1"),
        ("Collection", "orders"), ("LoadType", "Replace"), ("DestFields", "_id|customer_id|ordered_at|status|total"),
    ] + COMMON_TAIL
    tables = ["customers", "products", "orders_2023", "orders_2024", "order items"]
    ula = kind_keys("TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet") + [
        ("SourceSchema", ""), ("ShowViews", "0"), ("SelectedItems", delimited(tables)),
        ("IncludeAllSourceItems", "1"), ("LoadType", "Replace"),
        ("CollectionMaps", "|".join("-1;%s;%s" % (t, t) for t in tables)),
        ("FieldsMaps", delimited(["%s=%s" % (t, fields_map(TABLE_COLUMNS[t], {"id": "_id"})) for t in tables])),
    ] + COMMON_TAIL
    # The customers into "customers_with_orders", each with an array of its 2024 orders, each order
    # with an array of its items; the order tables themselves are not converted. The items of the
    # 2023 orders have no parent among these orders: they go to the orphans' bad file.
    related = kind_keys("TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet") + [
        ("SourceSchema", ""), ("ShowViews", "0"), ("SelectedItems", delimited(["customers"])),
        ("IncludeAllSourceItems", "1"), ("LoadType", "Replace"),
        ("CollectionMaps", "-1;customers;customers_with_orders"),
        ("FieldsMaps", delimited(["customers=%s" % fields_map(TABLE_COLUMNS["customers"], {"id": "_id"})])),
        ("Relations", "orders_2024;customer_id;customers;id;ArrayInParent;orders|"
                      "order items;order_id;orders_2024;id;ArrayInParent;items"),
    ] + COMMON_TAIL
    return {"shop-customers.uld": uld, "shop-orders.ulq": ulq, "shop-orders-by-year.uls": uls,
            "shop-all.ula": ula, "shop-customers-orders.ula": related}


def write_session(path, keys, logon):
    lines = ["[Convert]"] + ["%s=%s" % kv for kv in keys]
    if logon:
        lines += [""] + logon
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--mongo-host")
    parser.add_argument("--mongo-port", type=int)
    parser.add_argument("--mongo-database", default="shop")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    folder = os.path.abspath(args.folder)
    db_path = os.path.join(folder, "shop.db")
    make_database(db_path)
    logon = []
    if args.mongo_host:
        logon = ["[SourceDB]", "DBType=Sqlite", "Database=" + db_path, "",
                 "[TargetDB]", "DBType=Mongo", "Host=" + args.mongo_host, "Port=%d" % (args.mongo_port or 27017),
                 "Database=" + args.mongo_database]
    for name, keys in sessions(db_path).items():
        write_session(os.path.join(folder, name), keys, logon)
    print(db_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
