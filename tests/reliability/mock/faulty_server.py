#!/usr/bin/python3
"""A MongoDB server that misbehaves on purpose, on plain sockets with the bson module of
python3-pymongo. It answers the handshake (OP_QUERY) and commands (OP_MSG) like an empty modern
server until the command named by --at arrives, then commits the fault chosen by --fault:

  silent      never answers (the connection stays open)
  truncated   sends a header announcing 100 bytes, 10 bytes of body, and closes
  oversized   sends a header announcing 2,000,000,000 bytes
  malformed   sends an OP_MSG whose body document claims more bytes than the message holds
  other       answers with a reply to another request (a wrong responseTo)
  close       closes the connection without answering

--auth adds a user "writer" with password "secret" (SCRAM-SHA-256) and sets how logons go:

  sha256         a correct SCRAM-SHA-256 logon
  refuse         every saslStart fails with "Authentication failed."
  mechanism      offers only GSSAPI and refuses the SCRAM mechanism asked for
  bad-signature  runs SCRAM-SHA-256 but sends a wrong server signature at the end

--record FILE gets one line per request received: the command name (for an insert, the name and
its number of documents). Prints the port it listens on, then serves until its standard input
closes."""

import argparse
import base64
import hashlib
import hmac
import os
import socket
import struct
import sys
import threading

import bson

OP_REPLY, OP_QUERY, OP_MSG = 1, 2004, 2013
USER, PASSWORD, SALT, ITERATIONS = "writer", "secret", b"faulty-salt-1234", 4096

parser = argparse.ArgumentParser()
parser.add_argument("--fault", default="none")
parser.add_argument("--at", default="insert")
parser.add_argument("--auth", default="")
parser.add_argument("--record", default="")
options = parser.parse_args()

record_lock = threading.Lock()
next_request_id = [5000]


def record(line):
    if not options.record:
        return
    with record_lock, open(options.record, "a") as out:
        out.write(line + "\n")


def message(response_to, op_code, body):
    next_request_id[0] += 1
    return struct.pack("<iiii", 16 + len(body), next_request_id[0], response_to, op_code) + body


def op_reply(response_to, document):
    return message(response_to, OP_REPLY, struct.pack("<iqii", 0, 0, 0, 1) + bson.encode(document))


def op_msg(response_to, document):
    return message(response_to, OP_MSG, struct.pack("<i", 0) + b"\0" + bson.encode(document))


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def cstring_end(data, start):
    return data.index(b"\0", start)


def parse_request(op_code, body):
    """The command document of a request, with an OP_MSG's document sequences folded in."""
    if op_code == OP_QUERY:
        end = cstring_end(body, 4)
        return bson.decode(body[end + 9:])
    pos, command, sequences = 4, None, {}
    while pos < len(body):
        kind = body[pos]
        pos += 1
        size = struct.unpack_from("<i", body, pos)[0]
        if kind == 0:
            command = bson.decode(body[pos:pos + size])
        else:
            end = cstring_end(body, pos + 4)
            name = body[pos + 4:end].decode()
            sequences[name] = bson.decode_all(body[end + 1:pos + size])
        pos += size
    command.update(sequences)
    return command


class Scram:
    """The server side of a SCRAM-SHA-256 conversation for the one user."""

    def __init__(self):
        salted = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), SALT, ITERATIONS)
        self.client_key = hmac.digest(salted, b"Client Key", "sha256")
        self.stored_key = hashlib.sha256(self.client_key).digest()
        self.server_key = hmac.digest(salted, b"Server Key", "sha256")
        self.auth_message = b""

    def first(self, payload):
        bare = payload.split(b",", 2)[2]
        client_nonce = dict(p.split(b"=", 1) for p in bare.split(b","))[b"r"]
        self.nonce = client_nonce + base64.b64encode(os.urandom(18))
        server_first = b"r=" + self.nonce + b",s=" + base64.b64encode(SALT) + b",i=" + str(ITERATIONS).encode()
        self.auth_message = bare + b"," + server_first
        return server_first

    def final(self, payload):
        without_proof, proof = payload.rsplit(b",p=", 1)
        self.auth_message += b"," + without_proof
        signature = hmac.digest(self.stored_key, self.auth_message, "sha256")
        key = bytes(a ^ b for a, b in zip(base64.b64decode(proof), signature))
        if hashlib.sha256(key).digest() != self.stored_key:
            return None
        server_signature = hmac.digest(self.server_key, self.auth_message, "sha256")
        if options.auth == "bad-signature":
            server_signature = bytes(b ^ 0x5A for b in server_signature)
        return b"v=" + base64.b64encode(server_signature)


def answer(command, scram):
    name = next(iter(command))
    if name in ("hello", "isMaster", "ismaster"):
        reply = {"ok": 1.0, "isWritablePrimary": True, "ismaster": True, "maxWireVersion": 17, "minWireVersion": 0,
                 "maxBsonObjectSize": 16777216, "maxMessageSizeBytes": 48000000, "maxWriteBatchSize": 100000}
        if "saslSupportedMechs" in command and options.auth:
            reply["saslSupportedMechs"] = ["GSSAPI"] if options.auth == "mechanism" else ["SCRAM-SHA-256"]
        return reply
    if name == "saslStart":
        if options.auth != "mechanism" and options.auth != "refuse" and command.get("mechanism") == "SCRAM-SHA-256":
            return {"ok": 1.0, "conversationId": 1, "done": False, "payload": bson.Binary(scram.first(bytes(command["payload"])))}
        if options.auth == "mechanism":
            return {"ok": 0.0, "code": 334, "codeName": "MechanismUnavailable",
                    "errmsg": "Received authentication for mechanism %s which is not enabled" % command.get("mechanism")}
        return {"ok": 0.0, "code": 18, "codeName": "AuthenticationFailed", "errmsg": "Authentication failed."}
    if name == "saslContinue":
        final = scram.final(bytes(command["payload"]))
        if final is None:
            return {"ok": 0.0, "code": 18, "codeName": "AuthenticationFailed", "errmsg": "Authentication failed."}
        return {"ok": 1.0, "conversationId": 1, "done": True, "payload": bson.Binary(final)}
    if name == "insert":
        return {"ok": 1.0, "n": len(command.get("documents", []))}
    if name in ("find", "aggregate", "listCollections", "listIndexes"):
        return {"ok": 1.0, "cursor": {"id": 0, "ns": "db." + str(command[name]), "firstBatch": []}}
    if name == "listDatabases":
        return {"ok": 1.0, "databases": [], "totalSize": 0}
    if name in ("count", "delete", "update"):
        return {"ok": 1.0, "n": 0}
    if name in ("buildInfo", "buildinfo"):
        return {"ok": 1.0, "version": "7.0.0", "versionArray": [7, 0, 0, 0]}
    if name == "drop":
        return {"ok": 0.0, "code": 26, "codeName": "NamespaceNotFound", "errmsg": "ns not found"}
    return {"ok": 1.0}


def serve(conn):
    scram = Scram()
    try:
        while True:
            header = read_exactly(conn, 16)
            if header is None:
                return
            length, request_id, _, op_code = struct.unpack("<iiii", header)
            body = read_exactly(conn, length - 16)
            if body is None:
                return
            command = parse_request(op_code, body)
            name = next(iter(command))
            record(name + (" %d" % len(command.get("documents", []))) if name == "insert" else name)
            if name == options.at and options.fault != "none":
                if options.fault == "silent":
                    while conn.recv(65536):
                        pass
                    return
                if options.fault == "truncated":
                    conn.sendall(struct.pack("<iiii", 100, 1, request_id, OP_MSG) + b"\0" * 10)
                elif options.fault == "oversized":
                    conn.sendall(struct.pack("<iiii", 2000000000, 1, request_id, OP_MSG))
                    while conn.recv(65536):
                        pass
                elif options.fault == "malformed":
                    conn.sendall(message(request_id, OP_MSG, struct.pack("<i", 0) + b"\0" +
                                         struct.pack("<i", 200) + b"\x10ok\0\1\0\0\0\0"))
                    while conn.recv(65536):
                        pass
                elif options.fault == "other":
                    conn.sendall(op_msg(request_id + 7, {"ok": 1.0, "n": 1}))
                    while conn.recv(65536):
                        pass
                return
            reply = answer(command, scram)
            conn.sendall(op_reply(request_id, reply) if op_code == OP_QUERY else op_msg(request_id, reply))
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    sys.stdin.read()
    listener.close()


main()
