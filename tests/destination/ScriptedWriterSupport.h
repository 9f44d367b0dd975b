// For tests of the writer's commands against the scripted server: a wire handed to the writer, the
// arrays and replies the scripts answer with, and what an OP_MSG command request carried.
#pragma once

#include "mongo/ScriptedServer.h"
#include "mongo/mongoWire.h"
#include "mongo/bsonDoc.h"

#include <string>
#include <vector>

namespace corvessa::test {

// Hands the writer the one wire given.
struct TWireOf : IMongoWireProvider {
    TMongoWire* Wire = nullptr;
    TMongoWire* CurrentWire() override { return Wire; }
};

// A BSON array of the documents.
Variant ArrayOf(const std::vector<IBSONDocument>& documents);

// Answers the next request with the reply document.
TScriptedServer::TResponder Reply(IBSONDocument reply);

// An OP_MSG command request: its body, and the identifier and documents (as JSON) of its document
// sequence, kept apart as they came.
struct TSentCommand {
    IBSONDocument Body = NewBSON();
    std::string Sequence;
    std::vector<std::string> Documents;
};
TSentCommand Sent(const TRequest& request);

} // namespace corvessa::test
