// A worker's own connections, opened like the run's.
#include "app/UWorkerConnections.h"

#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"

#include <memory>

namespace corvessa {

namespace {

// Owns a worker's own source, MongoDB and conversion factories, one of each, and installs them for
// whichever thread asks; the connections it opens live as long as this object.
class TAppWorkerConnections : public TWorkerConnections {
public:
    // Copies the run's source connection settings field by field rather than sharing the run's
    // connection, so the worker gets its own handle to the same SQLite file. The source is
    // connected before SourceConvert_ is built on it, and the MongoDB connection before
    // MongoConvert_ is pointed at it. If any step throws, the members already made are released by
    // their unique_ptrs.
    TAppWorkerConnections(TDBObjectFactory& runSource, TMongoObjectFactory& runMongo,
                          const TMongoConvertObjectFactory& runMongoConvert)
        : Source_(std::make_unique<TDBObjectFactory>(runSource.GetDBType())),
          Mongo_(std::make_unique<TMongoObjectFactory>()) {
        // The same file, opened the way the run's logon opened it (its key included).
        const TSqliteConnection& runConnection = runSource.GetConnection();
        TSqliteConnection& connection = Source_->GetConnection();
        connection.Database = runConnection.Database;
        connection.Password = runConnection.Password;
        connection.ReadOnly = runConnection.ReadOnly;
        connection.BusyTimeoutMs = runConnection.BusyTimeoutMs;
        connection.SpecificOptions = runConnection.SpecificOptions;
        connection.Connect();
        runMongo.GetLogon().GetLogonOption().ApplyToConnection(Mongo_->GetConnection());
        Mongo_->GetConnection().Connect();
        // Built on this object's connection, not the run's, so conversions read through the
        // worker's handle.
        SourceConvert_ = std::make_unique<TDBConvertObjectFactory>(&connection);
        // Starts from a copy of the run's conversion factory, then rebinds it to this worker's
        // connection and dictionary so it uses none of the run's.
        MongoConvert_ = std::make_unique<TMongoConvertObjectFactory>(runMongoConvert);
        MongoConvert_->SetConnection(&Mongo_->GetConnection());
        MongoConvert_->SetDictionary(&Mongo_->GetDictionary());
    }

    void UseOnThisThread() override {
        // Installs all four of this worker's factories for the calling thread; LeaveThisThread
        // undoes all four.
        SetThreadDBObjectFactory(Source_.get());
        SetThreadMongoObjectFactory(Mongo_.get());
        SetThreadDBConvertObjectFactory(SourceConvert_.get());
        SetThreadMongoConvertObjectFactory(MongoConvert_.get());
    }

    void LeaveThisThread() override {
        // Sets the same four bindings to null, so the thread keeps no reference to this worker's
        // factories once it leaves.
        SetThreadDBObjectFactory(nullptr);
        SetThreadMongoObjectFactory(nullptr);
        SetThreadDBConvertObjectFactory(nullptr);
        SetThreadMongoConvertObjectFactory(nullptr);
    }

private:
    std::unique_ptr<TDBObjectFactory> Source_;
    std::unique_ptr<TMongoObjectFactory> Mongo_;
    std::unique_ptr<TDBConvertObjectFactory> SourceConvert_;
    std::unique_ptr<TMongoConvertObjectFactory> MongoConvert_;
};

} // namespace

TWorkerConnectionsMaker WorkerConnectionsMaker(TDBObjectFactory& runSource, TMongoObjectFactory& runMongo,
                                               TMongoConvertObjectFactory& runMongoConvert) {
    // The lambda captures the run's factories by reference, so they must outlive every call to the
    // maker; each call opens a fresh set of connections.
    return [&runSource, &runMongo, &runMongoConvert]() -> std::unique_ptr<TWorkerConnections> {
        return std::make_unique<TAppWorkerConnections>(runSource, runMongo, runMongoConvert);
    };
}

} // namespace corvessa
