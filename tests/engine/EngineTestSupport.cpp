// Engine tests' source database, sink destination and item runner.
#include "engine/EngineTestSupport.h"

#include "base/UStrUtils.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/USourceOptions.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"

#include <sqlite3.h>
#include <stdexcept>

namespace corvessa::test {

TEngineDatabase::TEngineDatabase() : FileName_(Dir.File("source.db")) {
    Exec("create table if not exists probe(x); drop table probe;");
    RegisterSourceDBClasses();
    DBFactory_ = std::make_unique<TDBObjectFactory>("Sqlite");
    DBFactory_->GetConnection().Database = FileName_;
    DBFactory_->GetConnection().Connect();
    ConvertFactory_ = std::make_unique<TDBConvertObjectFactory>(&DBFactory_->GetConnection());
    SetDBObjectFactory(DBFactory_.get());
    SetDBConvertObjectFactory(ConvertFactory_.get());
}

TEngineDatabase::~TEngineDatabase() {
    SetDBConvertObjectFactory(nullptr);
    SetDBObjectFactory(nullptr);
}

void TEngineDatabase::Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(FileName_.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + FileName_);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message + " in " + sql);
}

void TEngineDatabase::CreateNumbersTable(const std::string& name, int count) {
    std::string sql = "create table [" + name + "](id INTEGER, name TEXT, score REAL); begin;";
    for (int i = 1; i <= count; ++i)
        sql += "insert into [" + name + "] values(" + std::to_string(i) + ", 'row " + std::to_string(i) +
               "', " + std::to_string(i) + ".5);";
    Exec(sql + "commit;");
}

void TSinkDestOptions::ConfigureDataWriter() {
    if (Columns.empty() && SourceColumns != nullptr) Columns = *SourceColumns;
    Writer().SetColumns(Columns);
    Writer().SetDesc("To Collection: " + Collection);
}

void TSinkDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    Writer().SetColumns(columnNames);
}

void TSinkContainOptions::ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) {
    auto& sink = dynamic_cast<TSinkDestOptions&>(destOptions);
    sink.Collection = DestNameFromSource(item.Name);
    sink.ClearColumns();
    Selected.push_back(item);
}

std::vector<std::string> WrittenTexts(const TTestDataWriter& writer) {
    std::vector<std::string> rows;
    for (const auto& row : writer.Written) {
        std::vector<std::string> texts;
        for (const auto& cell : row)
            texts.push_back(cell.Text);
        rows.push_back(JoinStrings(texts, ","));
    }
    return rows;
}

TItemRun::TItemRun(TSourceOptions& source) {
    Dest.SourceColumns = &source.SelectedColumnNames;
    Rows.LoadRowsType = TLoadRowsType::All;
    Item.SourceOptions = &source;
    Item.DestOptions = &Dest;
    Item.RowsSelectOptions = &Rows;
    Item.MiscOptions = &Misc;
    Converter.Item = &Item;
}

} // namespace corvessa::test
