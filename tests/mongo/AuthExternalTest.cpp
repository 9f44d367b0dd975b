#include "mongo/mongoAuthExternal.h"
#include "mongo/mongoWire.h"
#include "mongo/bsonUtils.h"
#include "support/MongoTestServer.h"
#include <gtest/gtest.h>
#include <iostream>
namespace corvessa {
namespace {
TEST(Probe, FerretPlain) {
    for (const auto* server : {&test::MongoTestServer(), &test::MongoTestServerWithAuth()}) {
        TMongoWire wire("probe");
        wire.Compressors = {"zstd", "zlib", "snappy"};
        wire.AppName = "probe";
        wire.Connect(server->Host, server->Port);
        std::cout << "compressor=" << wire.Compressor() << "\n";
        IBSONDocument start = BuildBSON({"saslStart", 1, "mechanism", "PLAIN"});
        const std::string m = PlainMessage("someone", "pw");
        start->Set_Item("payload", Variant(TBytes(m.begin(), m.end())));
        std::cout << BSONToJson(wire.RunCommand("$external", start)) << "\n";
        std::cout << BSONToJson(wire.RunCommand("$external", BuildBSON({"authenticate", 1, "mechanism", "MONGODB-X509"}))) << "\n";
        std::cout << BSONToJson(wire.RunCommand("admin", BuildBSON({"ping", 1}))) << "\n";
    }
}
}
}
