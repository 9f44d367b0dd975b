#!/usr/bin/python3
"""A MongoDB server of wire version 2 (MongoDB 2.6) simulated with mockupdb, for the tests of the
legacy protocol: it knows isMaster but not hello, answers commands over OP_QUERY with OP_REPLY,
serves the documents of the collection "items" through server cursors (OP_QUERY, OP_GET_MORE,
OP_KILL_CURSORS), inserts with the insert command (duplicate _id values are refused; ordered or not) and
logs on with MONGODB-CR (user "user", password "pencil"), not with SCRAM.

Prints the port it listens on, then serves until its standard input closes.
Extra commands for the tests: echoRequest (the request's ID and database),
killedCursors (the cursor IDs killed so far), logoutCount (the logouts received so far),
failQuery (a query failure with "$err"), failSilently ({ok: 0} without errmsg) and okDouble
({ok: 1.0})."""

import hashlib
import sys
import threading

from mockupdb import Command, MockupDB, OpGetMore, OpKillCursors, OpQuery, OpReply

USERS = {"user": "pencil"}
NONCE = "2375531c32080ae8"
ITEM_COUNT = 25

lock = threading.Lock()
items = [{"_id": i, "name": "item %d" % i} for i in range(ITEM_COUNT)]
inserted = {}          # collection -> list of documents
inserted_ids = {}      # collection -> set of their _id values
cursors = {}           # cursor id -> (documents left, batch size)
killed = []
logouts = [0]
next_cursor_id = [1000]


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def batch_reply(documents, batch_size, single):
    """Replies with the first batch and keeps a cursor over the rest."""
    size = len(documents) if batch_size == 0 else abs(batch_size)
    first, rest = documents[:size], documents[size:]
    cursor_id = 0
    if rest and not single:
        next_cursor_id[0] += 1
        cursor_id = next_cursor_id[0]
        cursors[cursor_id] = (rest, batch_size)
    return OpReply(*first, cursor_id=cursor_id)


def handle_command(request):
    name = request.command_name
    doc = request.doc
    if name == "hello":
        return request.command_err(59, "no such cmd: hello")
    if name.lower() == "ismaster":
        return request.ok(ismaster=True, maxWireVersion=2, minWireVersion=0, maxBsonObjectSize=16777216,
                          maxMessageSizeBytes=48000000, maxWriteBatchSize=1000)
    if name == "ping":
        return request.ok()
    if name == "logout":
        logouts[0] += 1
        return request.ok()
    if name == "logoutCount":
        return request.ok(n=logouts[0])
    if name == "failSilently":
        return request.replies(OpReply({"ok": 0}))
    if name == "okDouble":
        return request.replies(OpReply({"ok": 1.0}))
    if name == "buildInfo" or name == "buildinfo":
        return request.ok(version="2.6.12", versionArray=[2, 6, 12, 0])
    if name == "getnonce":
        return request.ok(nonce=NONCE)
    if name == "authenticate":
        user = doc.get("user", "")
        password = USERS.get(user)
        if password is not None and doc.get("nonce") == NONCE:
            digest = md5_hex(user + ":mongo:" + password)
            if doc.get("key") == md5_hex(NONCE + user + digest):
                return request.ok()
        return request.command_err(18, "auth failed")
    if name in ("saslStart", "saslContinue"):
        return request.command_err(2, "no such mechanism")
    if name == "echoRequest":
        return request.ok(requestId=request.request_id, namespace=request.namespace)
    if name == "killedCursors":
        return request.ok(ids=list(killed))
    if name == "failQuery":
        return request.fail("query failed on purpose")
    if name == "insert":
        collection = inserted.setdefault(doc["insert"], [])
        ids = inserted_ids.setdefault(doc["insert"], set())
        count = 0
        errors = []
        for index, document in enumerate(doc.get("documents", [])):
            if document.get("_id") in ids:
                errors.append({"index": index, "code": 11000, "errmsg": "E11000 duplicate key error"})
                if doc.get("ordered", True):
                    break
                continue
            collection.append(document)
            ids.add(document.get("_id"))
            count += 1
        return request.ok(n=count, writeErrors=errors) if errors else request.ok(n=count)
    if name == "count":
        return request.ok(n=len(inserted.get(doc["count"], [])))
    return request.command_err(59, "no such cmd: " + name)


def handle(request):
    with lock:
        if isinstance(request, Command):
            return handle_command(request)
        if isinstance(request, OpQuery):
            collection = request.namespace.split(".", 1)[1]
            source = items if collection == "items" else inserted.get(collection, [])
            documents = source[request.num_to_skip or 0:]
            number = request.num_to_return or 0
            return request.replies(batch_reply(documents, number, number < 0 or number == 1))
        if isinstance(request, OpGetMore):
            entry = cursors.pop(request.cursor_id, None)
            if entry is None:
                return request.replies(OpReply(flags=1))
            documents, batch_size = entry
            size = len(documents) if batch_size == 0 else abs(batch_size)
            first, rest = documents[:size], documents[size:]
            cursor_id = 0
            if rest:
                cursor_id = request.cursor_id
                cursors[cursor_id] = (rest, batch_size)
            return request.replies(OpReply(*first, cursor_id=cursor_id))
        if isinstance(request, OpKillCursors):
            for cursor_id in request.cursor_ids:
                killed.append(cursor_id)
                cursors.pop(cursor_id, None)
            return True
    return False


def main():
    server = MockupDB(request_timeout=int(1e6))
    server.autoresponds(handle)
    port = server.run()
    print(port, flush=True)
    sys.stdin.read()
    server.stop()


if __name__ == "__main__":
    main()
