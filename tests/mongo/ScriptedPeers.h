// Scripts that make the scripted server a whole MongoDB peer on every connection it accepts: a
// modern server that commits a fault on purpose and takes logons as it is told, a member of a
// replica set, and a server of wire version 2 (OP_QUERY replies, server cursors, MONGODB-CR).
#pragma once

#include "mongo/ScriptedServer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

// What a faulty server does when the request it is set to fail arrives: nothing more on that
// connection (Silent); a header announcing 100 bytes, 10 bytes of body, and the connection closed
// (Truncated); a header announcing 2,000,000,000 bytes (Oversized); an OP_MSG whose body document
// claims more bytes than the message holds (Malformed); a reply to another request, a wrong
// responseTo (OtherRequest); the connection closed without an answer (Close).
enum class TServerFault { None, Silent, Truncated, Oversized, Malformed, OtherRequest, Close };

// How a faulty server takes logons of its one user "writer" with password "secret": it has no
// users (NoUsers), a correct SCRAM-SHA-256 logon (Sha256), the same without naming the user's
// mechanisms in hello, so that a client that negotiates falls back to SCRAM-SHA-1 and fails
// (Sha256Unlisted), every saslStart fails with "Authentication failed." (Refuse), it offers only
// GSSAPI and refuses the SCRAM mechanism asked for (Mechanism), or it runs SCRAM-SHA-256 but sends a
// wrong server signature at the end (BadSignature).
enum class TLogonBehaviour { NoUsers, Sha256, Sha256Unlisted, Refuse, Mechanism, BadSignature };

// An empty server of wire version 17 (the handshake over OP_QUERY, commands over OP_MSG) that
// commits the fault when the command named `at` arrives, and answers nothing more on that
// connection after it.
TScriptedServer::TConnectionScript FaultyServer(TServerFault fault, const std::string& at,
                                                TLogonBehaviour logon = TLogonBehaviour::NoUsers);

// The commands among the requests, one line each: the command's name, an insert's followed by its
// number of documents ("insert 40").
std::vector<std::string> CommandLines(const std::vector<TRequest>& requests);

enum class TMemberRole { Primary, Secondary };

// A member of the replica set setName, wire version 17. The writable primary answers hello, ping,
// buildInfo, listCollections without a cursor (as servers before 3.0 reply) and eval the way
// MongoDB before 4.2 does ({retval: {echo: text}}, or a JavaScript failure for the text
// "throw 1"). A secondary names `primary` (host:port, "" for none) as the primary and answers
// hello and ping. Both refuse the rest with "not primary".
TScriptedServer::TConnectionScript ReplicaSetMember(TMemberRole role, const std::string& setName,
                                                    const std::string& primary = "");

// How the scripted deployment's writable server fails at the insert it is set to fail at: it
// applies the insert and closes the connection without answering, and another member is elected
// (a replica set) or it stays down (routers) (AfterApplying); or it refuses the insert with "not
// primary" and another member is elected (Refusing, replica sets only).
enum class TStepDown { AfterApplying, Refusing };

// Three servers on the loopback of wire version 17, with a write batch of at most 10 documents and
// sessions (logicalSessionTimeoutMinutes) unless told otherwise: the members of the replica set
// "rs", member 0 the primary at first, or three routers (hello says msg "isdbgrid"). Each answers
// hello (a member with setName, hosts, primary, isWritablePrimary and secondary) and ping; the
// primary, or any router that is up, takes insert, drop, listCollections and the rest; a
// secondary refuses them with "not primary"; a router that is down closes every connection at
// once. The documents inserted are one list for the deployment, as replication makes it; an insert
// with an lsid and txnNumber applied before is answered as then and not applied again.
class TScriptedDeployment {
public:
    enum class TKind { ReplicaSet, Routers };
    explicit TScriptedDeployment(TKind kind, bool sessions = true);
    ~TScriptedDeployment();
    TScriptedDeployment(const TScriptedDeployment&) = delete;
    TScriptedDeployment& operator=(const TScriptedDeployment&) = delete;

    // The writable member fails at its insertNumber-th insert (counted from 1 over the deployment)
    // as `how` says, and member `next` takes the writes from then on.
    void FailAt(int insertNumber, size_t next, TStepDown how);
    // A router that is down from the start.
    void SetDown(size_t member);
    std::string Address(size_t member) const;
    // "host:port,host:port,host:port"
    std::string Hosts() const;
    // The documents applied, in order.
    std::vector<IBSONDocument> Documents() const;
    // The inserts received, one line each: "member 0: insert 10 txnNumber 1" ("no session" in place
    // of the transaction number when the insert had no lsid).
    std::vector<std::string> Inserts() const;

private:
    struct TState;
    std::shared_ptr<TState> State_;
    std::vector<std::unique_ptr<TScriptedServer>> Members_;
};

// A server of wire version 2 (MongoDB 2.6): it knows isMaster but not hello, answers commands
// over OP_QUERY with OP_REPLY, serves the 25 documents {_id: i, name: "item i"} of the collection
// "items" through server cursors (OP_QUERY, OP_GET_MORE, OP_KILL_CURSORS), inserts with the
// insert command (duplicate _id values are refused; ordered or not) and logs on with MONGODB-CR
// (user "user", password "pencil"), not with SCRAM. Its connections share one state. Commands for
// the tests: echoRequest (the request's ID and database), killedCursors (the cursor IDs killed so
// far), logoutCount (the logouts received so far), failQuery (a query failure with "$err"),
// failSilently ({ok: 0} without errmsg) and okDouble ({ok: 1.0}).
TScriptedServer::TConnectionScript LegacyServer();

} // namespace corvessa::test
