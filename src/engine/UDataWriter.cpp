// Defaults of the data-writer contract and the storage-class names of crossing values.
#include "engine/UDataWriter.h"

namespace corvessa {

void TDataWriter::SetValue(int, const TDataValue&) {}

void TDataWriter::FlushBatch(int) {}

void TDataWriter::InitBySourceTableStruct(const TTableStruct&) {}

void TDataWriter::ReadSourceSample(const std::vector<std::vector<std::string>>&) {}

std::string TDataWriter::BatchErrorText() const {
    std::string text;
    for (const TBatchRowFailure& failure : BatchFailures()) {
        if (!text.empty()) text += "\r\n";
        text += failure.Message;
    }
    return text;
}

std::string TDataWriter::ClassDesc() const {
    return "DataWriter class " + ClassName() + "\r\n Desc: " + Desc();
}

} // namespace corvessa
