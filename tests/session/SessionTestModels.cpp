// Session tests' destination stand-ins, test factory and source database.
#include "session/SessionTestModels.h"

#include "base/UStrUtils.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/USourceSetOptions.h"
#include "platform/UMyIniFile.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"

#include <sqlite3.h>
#include <stdexcept>

namespace corvessa::test {

namespace {
std::vector<std::string> SplitBars(const std::string& text) {
    const std::string trimmed = Trim(text);
    return trimmed.empty() ? std::vector<std::string>{} : SplitString(trimmed, '|');
}
} // namespace

void TTestCollectionDestOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "Collection", Collection);
    ini.WriteString(section, "LoadType", LoadType);
    ini.WriteString(section, "DestFields", JoinStrings(Columns, "|"));
}

void TTestCollectionDestOptions::Load(const TIniFile& ini, const std::string& section) {
    Collection = ini.ReadString(section, "Collection", "");
    LoadType = ini.ReadString(section, "LoadType", "");
    ClearColumns();
    for (const std::string& name : SplitBars(ini.ReadString(section, "DestFields", "")))
        AddColumn({name, "", "", false});
}

bool TTestCollectionDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestCollectionDestOptions*>(&other);
    return that != nullptr && TDestOptions::Equals(other) && Collection == that->Collection &&
           LoadType == that->LoadType;
}

std::unique_ptr<TDataWriter> TTestCollectionDestOptions::CreateDataWriter() {
    return std::make_unique<TTestDataWriter>();
}

void TTestCollectionDestOptions::ConfigureDataWriter() {
    Writer().SetColumns(Columns);
    Writer().SetDesc("To Collection: " + Collection);
}

void TTestCollectionDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    Writer().SetColumns(columnNames);
}

TTestDataWriter& TTestCollectionDestOptions::Writer() {
    return dynamic_cast<TTestDataWriter&>(*DataWriter());
}

void TTestCollectionsContainOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "LoadType", LoadType);
}

void TTestCollectionsContainOptions::Load(const TIniFile& ini, const std::string& section) {
    LoadType = ini.ReadString(section, "LoadType", "");
}

bool TTestCollectionsContainOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestCollectionsContainOptions*>(&other);
    return that != nullptr && LoadType == that->LoadType;
}

void TTestCollectionsContainOptions::ConfigureDestOptions(TDestOptions& destOptions,
                                                          const TReferableItems& item) {
    auto& dest = dynamic_cast<TTestCollectionDestOptions&>(destOptions);
    dest.Collection = DestNameFromSource(item.Name);
    dest.LoadType = LoadType;
    dest.ClearColumns();
}

void TTestItemMapDestColumnOptions::Save(TIniFile& ini, const std::string& section) const {
    std::vector<std::string> pairs;
    for (const auto& item : *Items)
        pairs.push_back(item->SourceName + "=" + item->DestName);
    ini.WriteString(section, "CollectionMaps", JoinStrings(pairs, "|"));
}

void TTestItemMapDestColumnOptions::Load(const TIniFile& ini, const std::string& section) {
    const std::vector<std::string> pairs =
        SplitBars(ini.ReadString(section, "CollectionMaps", ""));
    if (pairs.empty()) return;
    Items->clear();
    for (const std::string& pair : pairs) {
        auto item = std::make_unique<TItemMapItem>();
        const size_t equals = pair.find('=');
        item->Selected = true;
        item->SourceName = pair.substr(0, equals);
        item->DestName = equals == std::string::npos ? "" : pair.substr(equals + 1);
        Items->push_back(std::move(item));
    }
}

bool TTestItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestItemMapDestColumnOptions*>(&other);
    if (that == nullptr || that->Items->size() != Items->size()) return false;
    for (size_t i = 0; i < Items->size(); ++i)
        if (!(*(*Items)[i] == *(*that->Items)[i])) return false;
    return true;
}

void TTestItemMapDestColumnOptions::SelectSourceItem(const std::string&) {
    TDestOptions& dest = DestSet->DestOptions();
    for (const std::string& name : SourceSet->SourceOptions().OriginColumnNames)
        dest.AddColumn({name, "", "", false});
}

std::string TTestItemMapDestColumnOptions::DestItemName(int index) const {
    const std::string& name = (*Items)[static_cast<size_t>(index)]->DestName;
    return name.empty() ? ToBeCreatedDestName : name;
}

TTestSessionObjectFactory::TTestSessionObjectFactory() {
    TRttiUtil::RegisterClass<TTestCollectionDestOptions>("UTestCollectionDestOptions");
    TRttiUtil::RegisterClass<TTestCollectionsContainOptions>("UTestCollectionsContainOptions");
    RegisterDestClassName("MongoCollection", "DestOptions", "TestCollectionDestOptions");
    RegisterDestClassName("MongoCollection", "DestSetContainOptions", "TestCollectionsContainOptions");
}

std::unique_ptr<TItemMapDestColumnOptions>
TTestSessionObjectFactory::NewItemMapDestColumnOptions(const std::string&) {
    return std::make_unique<TTestItemMapDestColumnOptions>();
}

TSourceDatabase::TSourceDatabase(int busyTimeoutMs) : FileName_(Dir.File("source.db")) {
    Exec("create table probe(x); drop table probe;");
    RegisterSourceDBClasses();
    DBFactory_ = std::make_unique<TDBObjectFactory>("Sqlite");
    DBFactory_->GetConnection().Database = FileName_;
    DBFactory_->GetConnection().BusyTimeoutMs = busyTimeoutMs;
    DBFactory_->GetConnection().Connect();
    ConvertFactory_ = std::make_unique<TDBConvertObjectFactory>(&DBFactory_->GetConnection());
    SetDBObjectFactory(DBFactory_.get());
    SetDBConvertObjectFactory(ConvertFactory_.get());
}

TSourceDatabase::~TSourceDatabase() {
    SetDBConvertObjectFactory(nullptr);
    SetDBObjectFactory(nullptr);
}

void TSourceDatabase::Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(FileName_.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + FileName_);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message + " in " + sql);
}

void TSourceDatabase::CreateNumbersTable(const std::string& name, int count) {
    std::string sql = "create table [" + name + "](id INTEGER, name TEXT, score REAL);";
    for (int i = 1; i <= count; ++i)
        sql += "insert into [" + name + "] values(" + std::to_string(i) + ", 'row " + std::to_string(i) +
               "', " + std::to_string(i) + ".5);";
    Exec(sql);
}

} // namespace corvessa::test
