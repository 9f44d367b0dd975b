// Writers and database lookups of the MongoDB conversion side.
#include "destination/UMongoConvertObjectFactory.h"

#include "mongo/mongoWire.h"

namespace corvessa {

IMongoDestDictionary& TMongoConvertObjectFactory::Dictionary() const {
    // An absent dictionary raises EMongoNotConnected instead of being dereferenced.
    if (Dictionary_ == nullptr) throw EMongoNotConnected("MongoDB is not connected");
    return *Dictionary_;
}

std::unique_ptr<TMongoWriter> TMongoConvertObjectFactory::CreateDataWriter() {
    auto writer = std::make_unique<TMongoWriter>();
    // The writer takes the factory's settings as they are at this call; setters called later
    // affect only writers made afterwards.
    writer->SetConnection(Connection_);
    writer->SetBatchSize(InsertBatchSize_);
    writer->SetUpdateBatchSize(UpdateBatchSize_);
    writer->SetLocalTime(LocalTime_);
    return writer;
}

} // namespace corvessa
