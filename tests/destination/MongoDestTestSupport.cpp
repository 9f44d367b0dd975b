// The MongoDB destination tests' database, dictionary and value rendering.
#include "destination/MongoDestTestSupport.h"

#include "destination/UMongoConvertGlobalStore.h"
#include "mongo/bsonUtils.h"
#include "support/MongoTestServer.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace corvessa::test {

TTestMongoDatabase::TTestMongoDatabase(const std::string& prefix, int port)
    : Factory(this, this), Wire_(std::make_unique<TMongoWire>(UniqueDatabaseName(prefix))) {
    if (port > 0) Wire_->Connect("127.0.0.1", port);
    else Wire_->Connect(MongoTestServer().Host, MongoTestServer().Port);
    SetMongoConvertObjectFactory(&Factory);
}

TTestMongoDatabase::~TTestMongoDatabase() {
    if (GetMongoConvertObjectFactory() == &Factory) SetMongoConvertObjectFactory(nullptr);
    try {
        Wire_->Command(BuildBSON({"dropDatabase", 1}));
    } catch (const std::exception&) {
    }
}

int OrderedFerretDBPort() {
    static const std::unique_ptr<TOwnFerretDB> server = [] {
        ::setenv("FERRETDB_TEST_BATCH_SIZE", "100000", 1);
        auto started = std::make_unique<TOwnFerretDB>();
        ::unsetenv("FERRETDB_TEST_BATCH_SIZE");
        return started;
    }();
    return server->Port();
}

std::vector<std::string> TTestMongoDatabase::GetCollectionNames() {
    std::vector<std::string> names;
    const IBSONDocument reply = Wire_->Command(BuildBSON({"listCollections", 1}));
    for (const Variant& item : reply->Item("cursor").AsDocument()->Item("firstBatch").AsArray().Items)
        names.push_back(VarToStr(item.AsDocument()->Item("name")));
    return names;
}

std::vector<std::string> TTestMongoDatabase::GetFieldNames(const std::string& collection) {
    TMongoWireQuery cursor(*Wire_);
    cursor.NumberToReturn = 1;
    cursor.Query(collection, NewBSON());
    const IBSONDocument document = NewBSON();
    if (!cursor.Next(document)) return {};
    return KeysOf(*document);
}

std::vector<IBSONDocument> TTestMongoDatabase::ReadAll(const std::string& collection) {
    std::vector<IBSONDocument> documents;
    TMongoWireQuery cursor(*Wire_);
    cursor.Query(collection, NewBSON());
    for (;;) {
        IBSONDocument document = NewBSON();
        if (!cursor.Next(document)) break;
        documents.push_back(document);
    }
    return documents;
}

namespace {

std::string IsoText(int64_t milliseconds) {
    const TDateTimeParts parts = DecodeDateTime(UnixMsToDateTime(milliseconds));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.Year, parts.Month, parts.Day,
                  parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
    return text;
}

} // namespace

std::string TypedValue(const TBSONDocument& document, const std::string& key) {
    const Variant* value = document.Find(key);
    if (value == nullptr) return "absent";
    switch (value->VarType()) {
    case varNull: return "null";
    case varInteger: return "int32:" + std::to_string(value->AsInt64());
    case varInt64: return "int64:" + std::to_string(value->AsInt64());
    case varDouble: {
        char text[40];
        const auto written = std::to_chars(text, text + sizeof text, value->AsDouble());
        return "double:" + std::string(text, written.ptr);
    }
    case varBoolean: return value->AsBool() ? "bool:true" : "bool:false";
    case varOleStr: return "string:" + value->AsString();
    case varDate: return "date:" + IsoText(DateTimeToUnixMs(value->AsDouble()));
    case varUnknown: return "doc:" + BSONToJson(value->AsDocument());
    case varArray | varByte: {
        std::string hex;
        for (const uint8_t byte : value->AsBytes()) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", byte);
            hex += pair;
        }
        return "binary0:" + hex;
    }
    case varBSONRaw: {
        const TBSONRaw& raw = value->AsRaw();
        const auto* bytes = reinterpret_cast<const uint8_t*>(raw.Payload.data());
        if (raw.Type == 0x13 && raw.Payload.size() == 16) return "decimal:" + Decimal128ToString(bytes);
        break;
    }
    default: break;
    }
    if (value->IsArray()) {
        const IBSONDocument holder = NewBSON();
        holder->Set_Item("a", *value);
        const std::string json = BSONToJson(holder);
        return "array:" + json.substr(5, json.size() - 6);
    }
    return "type" + std::to_string(value->VarType()) + ":" + VarToStr(*value);
}

std::vector<std::string> KeysOf(const TBSONDocument& document) {
    std::vector<std::string> keys;
    for (const auto& element : document.Elements())
        if (document.IsPresent(element)) keys.push_back(element.Key);
    return keys;
}

TOneItemConversion::TOneItemConversion(TSourceOptions& source) {
    Rows.LoadRowsType = TLoadRowsType::All;
    Item.SourceOptions = &source;
    Item.DestOptions = &Dest;
    Item.RowsSelectOptions = &Rows;
    Item.MiscOptions = &Misc;
    Converter.Item = &Item;
}

void TOneItemConversion::MapFields(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) Dest.AddColumn({field, {}, {}, false});
}

} // namespace corvessa::test
