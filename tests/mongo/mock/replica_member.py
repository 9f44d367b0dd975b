#!/usr/bin/python3
"""One member of a simulated replica set (wire version 17, OP_MSG) for the tests of choosing the
primary, with mockupdb.

    replica_member.py secondary SETNAME PRIMARY   a secondary of set SETNAME that names PRIMARY
                                                  (host:port, or "-" for none) as the primary;
                                                  it answers hello and ping and refuses the rest
    replica_member.py primary SETNAME             the writable primary of set SETNAME; it answers
                                                  hello, ping, buildInfo, listCollections without a
                                                  cursor (as servers before 3.0 reply) and eval the
                                                  way MongoDB before 4.2 does: {retval: {echo: text}},
                                                  or a JavaScript failure for the text "throw 1"

Prints the port it listens on, then serves until its standard input closes."""

import sys

from mockupdb import MockupDB


def main():
    role, set_name = sys.argv[1], sys.argv[2]
    primary = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] != "-" else None
    server = MockupDB(request_timeout=int(1e6))
    hello = dict(maxWireVersion=17, minWireVersion=0, maxBsonObjectSize=16777216,
                 maxMessageSizeBytes=48000000, maxWriteBatchSize=100000, setName=set_name)
    if role == "primary":
        hello.update(isWritablePrimary=True, ismaster=True, secondary=False)
    else:
        hello.update(isWritablePrimary=False, ismaster=False, secondary=True)
        if primary:
            hello["primary"] = primary

    def handle(request):
        name = request.command_name.lower() if request.command_name else ""
        if name in ("hello", "ismaster"):
            return request.ok(**hello)
        if name == "ping":
            return request.ok()
        if role == "primary":
            if name == "buildinfo":
                return request.ok(version="7.0.0-mock")
            if name == "listcollections":
                return request.ok()
            if name == "eval":
                if request.doc["eval"] == "throw 1":
                    return request.command_err(139, "exception: uncaught exception: 1")
                return request.ok(retval={"echo": request.doc["eval"]})
        return request.command_err(10107, "not primary")

    server.autoresponds(handle)
    port = server.run()
    print(port, flush=True)
    sys.stdin.read()
    server.stop()


if __name__ == "__main__":
    main()
