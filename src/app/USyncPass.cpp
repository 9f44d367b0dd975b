// The sync pass: the position file, the change rows of a pass, the upserts through the session's
// own items, the deletes by "_id" and the per-table counts.
#include "app/USyncPass.h"

#include "app/UApp.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoWriter.h"
#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/URelations.h"
#include "engine/USourceOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "engine/URunCheckpoint.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "sourcedb/USqliteChangeCapture.h"
#include "sourcedb/USqliteConnection.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <utility>

namespace corvessa {

namespace {

// Deleted documents per delete statement.
constexpr size_t DeleteBatchIds = 1000;

// Every message of the sync pass goes to the "cmdline" logger.
TLogger& Log() {
    return TLog::GetLogger("cmdline");
}

// The column's value in the query's current row as an SQL literal; empty for NULL.
std::string SqlLiteral(TSqliteQuery& query, int column) {
    // Integers come out in decimal and reals with 17 significant digits so they read back exactly
    // (0.1 becomes 0.10000000000000001). Text is quoted and blobs become an X'…' hex literal. The
    // empty result for NULL is what callers take as "no watermark".
    switch (query.StorageClass(column)) {
    case TStorageClass::Null: return "";
    case TStorageClass::Integer: return std::to_string(query.AsInt64(column));
    case TStorageClass::Real: {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", query.AsDouble(column));
        return text;
    }
    case TStorageClass::Text: return QuoteLiteral(std::string(query.AsText(column)));
    case TStorageClass::Blob: {
        const std::span<const std::byte> bytes = query.AsBytes(column);
        return "X'" + HexText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) + "'";
    }
    }
    // Reached only for a storage class outside the cases above.
    return "";
}

// What makes a position belong to its source: the database file's full path.
std::string SourcePathDigest(const std::string& database) {
    std::string path = database;
    char resolved[PATH_MAX];
    // realpath resolves relative names and links, so one file reached by two names gives one
    // digest. When it fails or the name is empty, the given text is digested as it stands.
    if (!path.empty() && ::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    return CheckpointDigest(path);
}

} // namespace

// Verify is forced off while digesting, so the digest is the same whether verification is on or
// not. The flag is restored on both the normal and the exception path.
std::string PassSessionDigest(TConvertSession& session) {
    TConvertMiscOptions& misc = session.MiscOptions();
    const bool verify = misc.Verify;
    misc.Verify = false;
    std::string digest;
    try {
        digest = SessionDigest(session);
    } catch (...) {
        misc.Verify = verify;
        throw;
    }
    misc.Verify = verify;
    return digest;
}

namespace {

std::string CountsText(const TSyncTableCounts& counts) {
    return std::to_string(counts.Inserted) + " inserted, " + std::to_string(counts.Updated) + " updated, " +
           std::to_string(counts.Deleted) + " deleted";
}

} // namespace

std::vector<std::string> SessionTableNames(TConvertSession& session) {
    // A session that reads a query gives no tables and is refused.
    std::vector<std::string> tables = ChangeCaptureTables(session);
    if (tables.empty()) throw ESyncRefused("The session reads a query, not tables: its changes cannot be captured.");
    return tables;
}

// --- position ---------------------------------------------------------------------------------

bool TSyncPosition::Load(const std::string& fileName) {
    // A missing file gives false, and Run then loads every row. The header line must match
    // exactly. Watermarks are cleared only after that check. Unknown keywords are skipped, and a
    // keyword missing from the file leaves its member unchanged.
    if (!FileExists(fileName)) return false;
    std::istringstream lines(ReadFileText(fileName));
    std::string line;
    if (!std::getline(lines, line) || line != "corvessa sync position")
        throw ESyncRefused("The file " + fileName + " is no sync position: remove it to load every row again.");
    Watermarks.clear();
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "source") words >> SourceDigest;
        else if (name == "session") words >> SessionDigest;
        else if (name == "sequence") words >> Sequence;
        else if (name == "watermark") {
            std::string table;
            std::string value;
            words >> table >> value;
            // Table names and literals are stored as hex, so blanks inside them survive the
            // splitting into words.
            const std::optional<std::string> tableName = BytesOfHexText(table);
            const std::optional<std::string> literal = BytesOfHexText(value);
            if (!tableName || !literal)
                throw ESyncRefused("The sync position " + fileName + " is damaged: remove it to load every row again.");
            Watermarks[*tableName] = *literal;
        }
    }
    return true;
}

void TSyncPosition::Save(const std::string& fileName) const {
    std::string text = "corvessa sync position\nsource " + SourceDigest + "\nsession " + SessionDigest +
                       "\nsequence " + std::to_string(Sequence) + "\n";
    // Lower-case hex, read back by BytesOfHexText in Load; the file is written with mode 0600.
    for (const auto& [table, literal] : Watermarks) text += "watermark " + LowerCase(HexText(table)) + " " + LowerCase(HexText(literal)) + "\n";
    WriteFileDurably(fileName, text, 0600);
}

// --- pass -------------------------------------------------------------------------------------

// A table's part of a pass.
struct TSyncPass::TTablePlan {
    // The columns whose key expression is compared with the change rows' row_key.
    std::vector<std::string> KeyColumns;
    std::string Filter;              // the rows to upsert
    std::string DeletedKeysSql;      // the keys of the change rows whose row is gone (triggers)
    std::string Collection;
    std::vector<Variant> DeletedIds; // the "_id"s of the documents to delete
    // Points into Counts_ by index, so Counts_ must not grow while plans are alive.
    TSyncTableCounts* Counts = nullptr;
};

TSyncPass::TSyncPass(TConvertSession& session, std::string sessionFile, TSqliteConnection& source,
                     IMongoWireProvider& destination, TRunItems runItems)
    : Session_(session), SessionFile_(std::move(sessionFile)), Source_(source), Destination_(destination),
      RunItems_(std::move(runItems)) {}

// Empty means rowid is the watermark.
std::string TSyncPass::WatermarkColumn() const {
    return Trim(Session_.MiscOptions().SyncWatermark);
}

void TSyncPass::CheckKeys() {
    // A pass applies the changes of every row: a part of them would grow into all of them.
    if (Session_.RowsSelectOptions().IsPartRows())
        throw ESyncRefused("The session converts a part of the rows (LoadRowsType=Part): a sync pass keeps every "
                           "row in step, set LoadRowsType=All.");
    if (!Session_.MiscOptions().IdFromPrimaryKey)
        throw ESyncRefused("A sync pass finds the documents of changed rows by their \"_id\" made of the primary "
                           "key: set IdFromPrimaryKey=1 in the session (or give id_from_primary_key=1).");
    // Reference relations pass. Any other relation is refused in watermark mode and when it keeps
    // orphans as documents.
    for (const TRelation& relation : Session_.ItemMapOptions().Relations()) {
        if (relation.Rule == TRelationRule::Reference) continue;
        // A watermark sees a row change, not a change of the rows embedded in its document.
        if (Session_.MiscOptions().SyncCapture == TSyncCapture::Watermark)
            throw ESyncRefused("The session embeds rows by relations: a watermark cannot see their changes, "
                               "capture them by triggers (SyncCapture=Triggers).");
        // The pass rewrites the documents that hold the changed rows, not the orphans' own documents.
        if (relation.Orphans == TOrphanRule::Document)
            throw ESyncRefused("The relation " + EscapeControlCharacters(relation.Child) + " -> " +
                               EscapeControlCharacters(relation.Parent) +
                               " keeps orphan rows as documents: a sync pass cannot keep those in step.");
    }
    // ChangeKeyColumns falling back to rowid alone marks a table with no primary key.
    for (const std::string& table : Tables_)
        if (ChangeKeyColumns(Source_, table) == std::vector<std::string>{"rowid"})
            throw ESyncRefused("The table \"" + EscapeControlCharacters(table) +
                               "\" has no primary key: a sync pass cannot find the documents of its rows.");
}

void TSyncPass::CheckCapture() {
    const std::vector<std::string> triggers = Source_.GetObjectNames("trigger");
    const std::vector<std::string> tables = Source_.GetObjectNames("table");
    const auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // In watermark mode an empty column means rowid and needs no check. Otherwise every table must
    // have the column, matched case-insensitively.
    if (Session_.MiscOptions().SyncCapture == TSyncCapture::Watermark) {
        const std::string column = WatermarkColumn();
        if (column.empty()) return;
        for (const std::string& table : Tables_) {
            bool found = false;
            for (const TSqliteColumnInfo& info : Source_.GetColumns(table)) found = found || SameText(info.Name, column);
            if (!found)
                throw ESyncRefused("The table \"" + EscapeControlCharacters(table) + "\" has no watermark column \"" +
                                   EscapeControlCharacters(column) + "\" (SyncWatermark).");
        }
        return;
    }
    for (const std::string& table : Tables_) {
        // Capture needs the change table and every capture trigger of each table; one missing
        // trigger turns captured false.
        bool captured = has(tables, ChangeTableName);
        for (const std::string& trigger : CaptureTriggerNames(table)) captured = captured && has(triggers, trigger);
        if (!captured)
            throw ESyncRefused("The changes of table \"" + EscapeControlCharacters(table) +
                               "\" are not captured: run sync_setup=1 first.");
    }
    if (!RelaysInstalled(Source_, ChangeCaptureRelays(Session_)))
        throw ESyncRefused("The changes of the rows the documents embed are not captured: run sync_setup=1 first.");
}

// max() of an empty change table is NULL, which gives 0.
int64_t TSyncPass::LastSequence() {
    TSqliteQuery query(Source_);
    query.Open(std::string("SELECT max(sequence) FROM ") + ChangeTableName);
    return query.Eof() || query.IsNull(0) ? 0 : query.AsInt64(0);
}

std::string TSyncPass::WatermarkNow(const std::string& table) {
    const std::string column = WatermarkColumn();
    TSqliteQuery query(Source_);
    query.Open("SELECT max(" + (column.empty() ? std::string("rowid") : QuoteIdentifier(column)) + ") FROM " +
               QuoteIdentifier(table));
    // An empty table gives NULL, hence an empty watermark.
    return query.Eof() ? "" : SqlLiteral(query, 0);
}

int TSyncPass::Run() {
    // Counts_ is rebuilt in Tables_ order, and plans later index it the same way. A preset
    // SessionDigest member is used instead of computing one.
    Counts_.clear();
    LoadedAll_ = false;
    Tables_ = SessionTableNames(Session_);
    const bool watermark = Session_.MiscOptions().SyncCapture == TSyncCapture::Watermark;
    if (watermark)
        Log().Info("Watermark capture: rows deleted from the source are not seen, their documents stay.");
    CheckKeys();
    CheckCapture();
    for (const std::string& table : Tables_) Counts_.push_back({table, 0, 0, 0});

    const std::string fileName = TSyncPosition::FileNameFor(SessionFile_);
    TSyncPosition position;
    const std::string source = SourcePathDigest(Source_.Database);
    const std::string session = SessionDigest.empty() ? PassSessionDigest(Session_) : SessionDigest;
    // With a position, the digests of the source and session must match before changes or
    // watermarks are applied.
    if (position.Load(fileName)) {
        if (position.SourceDigest != source)
            throw ESyncRefused("The sync position " + fileName +
                               " belongs to another source database: remove it to load every row again.");
        if (position.SessionDigest != session)
            throw ESyncRefused("The session changed since the sync position " + fileName +
                               " was written: remove it to load every row again.");
        const int status = watermark ? ApplyWatermarks(position) : ApplyChanges(position);
        if (status == ExitSuccess) LogCounts();
        return status;
    }
    position.SourceDigest = source;
    position.SessionDigest = session;
    Log().Info("No sync position yet (" + fileName + "): this pass loads every row.");
    const int loaded = LoadAll(position);
    // In trigger mode a successful load goes straight on to ApplyChanges from the sequence taken
    // before the load. Watermark mode stops after the load.
    if (loaded != ExitSuccess || watermark) {
        if (loaded == ExitSuccess) LogCounts();
        return loaded;
    }
    const int status = ApplyChanges(position);
    if (status == ExitSuccess) LogCounts();
    return status;
}

int TSyncPass::LoadAll(TSyncPosition& position) {
    // The position is taken before the load reads a row: what changes during the load is applied
    // after it, some of it once more.
    if (Session_.MiscOptions().SyncCapture == TSyncCapture::Watermark) {
        for (const std::string& table : Tables_) position.Watermarks[table] = WatermarkNow(table);
    } else {
        position.Sequence = LastSequence();
    }
    // The setup is empty, so every item converts with the session's own load types and filters.
    // The position is saved only after success, so a failed load leaves no file and the next pass
    // loads everything again.
    const int status = RunItems_([](TConvertSessionExecutor&) {});
    if (status != ExitSuccess) return status;
    LoadedAll_ = true;
    position.Save(TSyncPosition::FileNameFor(SessionFile_));
    return status;
}

int TSyncPass::ApplyChanges(TSyncPosition& position) {
    {
        TSqliteQuery query(Source_);
        // sqlite_sequence holds the highest AUTOINCREMENT value ever handed out for the change
        // table. A value below the saved sequence means the table was dropped and made again.
        query.Prepare("SELECT seq FROM sqlite_sequence WHERE name = ?1");
        query.BindText(1, ChangeTableName);
        query.Open();
        const int64_t given = query.Eof() ? 0 : query.AsInt64(0);
        if (given < position.Sequence)
            throw ESyncRefused("The change table was made anew since the last pass (changes may be lost): remove "
                               "the sync position " + TSyncPosition::FileNameFor(SessionFile_) +
                               " to load every row again.");
    }
    const int64_t first = position.Sequence;
    // The window is (first, last]; last is read once, so change rows added during the pass wait
    // for the next one. For example, first 120 and last 150 apply sequences 121 to 150.
    const int64_t last = LastSequence();
    if (last <= first) {
        Log().Info("No changes since the last pass.");
        // Change rows an earlier pass applied but could not remove.
        if (AppliedChangesLeft(first)) RemoveAppliedChanges(first);
        return ExitSuccess;
    }
    std::map<std::string, TTablePlan> plans;
    for (size_t i = 0; i < Tables_.size(); ++i) {
        const std::string& table = Tables_[i];
        TTablePlan& plan = plans[table];
        plan.Counts = &Counts_[i];
        plan.KeyColumns = ChangeKeyColumns(Source_, table);
        const std::string changedKeys = std::string("SELECT row_key FROM ") + ChangeTableName +
                                        " WHERE table_name = " + QuoteLiteral(table) + " AND sequence > " +
                                        std::to_string(first) + " AND sequence <= " + std::to_string(last);
        // If the window names keys 5 and 7 and only row 5 still exists, row 5 is upserted through
        // Filter. DeletedKeysSql yields 7, whose document is deleted.
        plan.Filter = ChangeKeyExpression(plan.KeyColumns) + " IN (" + changedKeys + ")";
        plan.DeletedKeysSql = changedKeys + " EXCEPT SELECT " + ChangeKeyExpression(plan.KeyColumns) + " FROM " +
                              QuoteIdentifier(table);
    }
    // Upserts come first, because OnItemConverted builds the deleted "_id"s with each table's
    // writer.
    const int status = UpsertRows(plans);
    if (status != ExitSuccess) return status;
    try {
        for (auto& [table, plan] : plans) DeleteDocuments(plan);
    } catch (const std::exception& error) {
        // The position stays: the next pass applies these changes again.
        Log().Error(error.what());
        return ExitItemFailed;
    }
    // The position is saved before the change rows are removed. If the removal fails,
    // AppliedChangesLeft finds the leftovers on a later pass.
    position.Sequence = last;
    position.Save(TSyncPosition::FileNameFor(SessionFile_));
    RemoveAppliedChanges(last);
    return ExitSuccess;
}

bool TSyncPass::AppliedChangesLeft(int64_t sequence) {
    // Looks only at this session's tables, so other sessions' change rows do not count.
    TSqliteQuery query(Source_);
    query.Open(std::string("SELECT 1 FROM ") + ChangeTableName + " WHERE sequence <= " + std::to_string(sequence) +
               " AND table_name IN (" + TableList() + ") LIMIT 1");
    return !query.Eof();
}

std::string TSyncPass::TableList() const {
    // Never empty, since SessionTableNames refuses a session without tables.
    std::string tables;
    for (const std::string& table : Tables_) tables += (tables.empty() ? "" : ", ") + QuoteLiteral(table);
    return tables;
}

int TSyncPass::ApplyWatermarks(TSyncPosition& position) {
    const std::string column = WatermarkColumn();
    const std::string quoted = column.empty() ? std::string("rowid") : QuoteIdentifier(column);
    std::map<std::string, TTablePlan> plans;
    std::map<std::string, std::string> reached;
    for (size_t i = 0; i < Tables_.size(); ++i) {
        const std::string& table = Tables_[i];
        TTablePlan& plan = plans[table];
        plan.Counts = &Counts_[i];
        const std::string now = WatermarkNow(table);
        reached[table] = now;
        // operator[] yields an empty value for a table missing from the position, which gives no
        // lower bound.
        const std::string& before = position.Watermarks[table];
        if (now.empty()) {
            // An empty table selects no rows and keeps its old watermark.
            plan.Filter = "0";
            continue;
        }
        // A column's value met again (a time written twice in one second) is read again; the
        // rowid never is.
        plan.Filter = quoted + " <= " + now;
        // For example, rowid with before 100 and now 130 gives rowid <= 130 AND rowid > 100. A
        // column uses >=, so the rows holding the old value are upserted again. Watermark mode
        // never deletes documents.
        if (!before.empty()) plan.Filter += " AND " + quoted + (column.empty() ? " > " : " >= ") + before;
    }
    const int status = UpsertRows(plans);
    if (status != ExitSuccess) return status;
    // Watermarks advance only after the upserts succeeded.
    for (auto& [table, value] : reached)
        if (!value.empty()) position.Watermarks[table] = value;
    position.Save(TSyncPosition::FileNameFor(SessionFile_));
    return ExitSuccess;
}

int TSyncPass::UpsertRows(std::map<std::string, TTablePlan>& plans) {
    struct TSavedDest {
        TMongoCollectionDestOptions* Dest;
        TLoadType LoadType;
        std::vector<std::string> KeyFields;
    };
    std::vector<TSavedDest> saved;
    const auto setup = [&](TConvertSessionExecutor& executor) {
        // Checkpoints are off, so the executor runs every selected item in full.
        executor.UseCheckpoint = false;
        executor.OnItemSelected = [&](TConvertItem& item) {
            const auto plan = plans.find(item.SourceOptions->SourceItemName());
            // Items whose source has no plan get the filter "0" and convert no rows.
            item.RowFilter = plan != plans.end() ? plan->second.Filter : "0";
            if (auto* dest = dynamic_cast<TMongoCollectionDestOptions*>(item.DestOptions)) {
                saved.push_back({dest, dest->LoadType, dest->KeyFields});
                // The original load type and key fields are saved before the destination is
                // switched to upsert with no key fields.
                dest->LoadType = TLoadType::Upsert;
                dest->KeyFields.clear();
            }
        };
        executor.OnItemConverted = [&](TConvertItem& item) {
            const auto found = plans.find(item.SourceOptions->SourceItemName());
            auto* writer = dynamic_cast<TMongoWriter*>(item.DataWriter);
            if (found == plans.end() || writer == nullptr) return;
            TTablePlan& plan = found->second;
            plan.Counts->Inserted += writer->UpsertedCount();
            plan.Counts->Updated += writer->ModifiedCount();
            plan.Collection = writer->CollectionName;
            if (plan.DeletedKeysSql.empty()) return;
            // The "_id"s are made now, by the writer that typed this table's rows.
            TSqliteQuery keys(Source_);
            keys.Open(plan.DeletedKeysSql);
            TSqliteQuery parts(Source_);
            // row_key is a JSON array read in key order. A blob part is an object whose "blob"
            // member holds hex, extracted as column 2.
            parts.Prepare("SELECT type, value, json_extract(CASE type WHEN 'object' THEN value END, '$.blob') "
                          "FROM json_each(?1) ORDER BY key");
            std::vector<std::string> texts;
            std::vector<TDataValue> values;
            for (; !keys.Eof(); keys.Next()) {
                parts.Close();
                parts.BindText(1, keys.AsText(0));
                parts.Open();
                texts.clear();
                values.clear();
                for (; !parts.Eof(); parts.Next()) {
                    const std::string type(parts.AsText(0));
                    if (type == "integer") values.push_back(TDataValue::OfInteger(parts.AsInt64(1)));
                    else if (type == "real") values.push_back(TDataValue::OfReal(parts.AsDouble(1)));
                    else if (type == "null") values.push_back(TDataValue::Null());
                    else {
                        if (type == "object") {
                            std::optional<std::string> bytes = BytesOfHexText(parts.AsText(2));
                            if (!bytes) throw Exception("A change row's key is damaged: " + std::string(keys.AsText(0)));
                            texts.push_back(std::move(*bytes));
                        } else {
                            texts.emplace_back(parts.AsText(1));
                        }
                        // Only the storage class is set here: views into texts taken while it
                        // still grows could be moved by a reallocation.
                        values.push_back(TDataValue::Null());
                        values.back().StorageClass = type == "object" ? TStorageClass::Blob : TStorageClass::Text;
                    }
                }
                // The texts are complete: the values view them.
                for (size_t v = 0, t = 0; v < values.size(); ++v) {
                    if (values[v].StorageClass == TStorageClass::Text) values[v].Text = texts[t++];
                    else if (values[v].StorageClass == TStorageClass::Blob) {
                        const std::string& bytes = texts[t++];
                        values[v].Bytes = {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()};
                    }
                }
                // The writer that typed this table's documents also makes the "_id", so it matches
                // the stored one.
                plan.DeletedIds.push_back(writer->IdOfKey(values));
            }
        };
    };
    int status = ExitInternalError;
    try {
        status = RunItems_(setup);
    } catch (...) {
        Session_.ConvertItem().RowFilter.clear();
        // Restoring in reverse order means a destination saved twice ends with its first, original
        // settings.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            it->Dest->LoadType = it->LoadType;
            it->Dest->KeyFields = it->KeyFields;
        }
        throw;
    }
    Session_.ConvertItem().RowFilter.clear();
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        it->Dest->LoadType = it->LoadType;
        it->Dest->KeyFields = it->KeyFields;
    }
    return status;
}

// With no ids there is nothing to send, and no connection is needed.
void TSyncPass::DeleteDocuments(TTablePlan& plan) {
    if (plan.DeletedIds.empty()) return;
    TMongoWire* wire = Destination_.CurrentWire();
    if (wire == nullptr) throw Exception("Not connected to MongoDB: the deleted rows' documents cannot be deleted.");
    // Ids go in batches of DeleteBatchIds: 2500 ids make three commands, of 1000, 1000 and 500.
    for (size_t from = 0; from < plan.DeletedIds.size(); from += DeleteBatchIds) {
        const size_t count = std::min(DeleteBatchIds, plan.DeletedIds.size() - from);
        Variant ids;
        TVarArray& items = ids.ArrayRef(varVariant);
        items = TVarArray::Create(varVariant, count);
        for (size_t i = 0; i < count; ++i) items.Items[i] = plan.DeletedIds[from + i];
        IBSONDocument query = BuildBSON({"_id", "[", "$in", ids, "]"});
        TVarArray statements = TVarArray::Create(varVariant, 1);
        // limit 0 deletes every document matching the $in query.
        statements.Items[0] = Variant(BuildBSON({"q", query, "limit", 0}));
        IBSONDocument command = BuildBSON({"delete", plan.Collection, "deletes", Variant(statements), "ordered", true});
        // The connection's write concern, when set, is copied onto each command.
        if (wire->WriteConcern) command->Slot("writeConcern").SetDocument(wire->WriteConcern);
        const IBSONDocument reply = wire->Command(command);
        // Any write error or write-concern error raises, so ApplyChanges keeps the old position.
        // Batches already sent stay deleted, and the next pass repeats the rest.
        if (const Variant* errors = reply->Find("writeErrors"); errors != nullptr && !errors->IsNull())
            throw EMongoException("The documents of rows deleted from \"" + EscapeControlCharacters(plan.Counts->Table) +
                                  "\" could not be deleted: " + BSONToJson(*reply));
        if (const Variant* concern = reply->Find("writeConcernError"); concern != nullptr && !concern->IsNull())
            throw EMongoException("The deletes in \"" + EscapeControlCharacters(plan.Collection) +
                                  "\" were not confirmed: " + BSONToJson(*reply));
        // n is the count the server reports, 0 when absent.
        plan.Counts->Deleted += ReplyInteger(*reply, "n", 0);
    }
}

void TSyncPass::RemoveAppliedChanges(int64_t sequence) {
    try {
        // The delete runs in a write transaction. A failure is only logged, because the position
        // is already saved and the rows are removed later.
        InWriteTransaction(Source_, [&] {
            Source_.ExecSql(std::string("DELETE FROM ") + ChangeTableName + " WHERE sequence <= " +
                            std::to_string(sequence) + " AND table_name IN (" + TableList() + ")");
        });
    } catch (const std::exception& error) {
        Log().Log(LogLevelWarn, std::string("The applied change rows stay in ") + ChangeTableName + " (" +
                                    error.what() + "): a later pass removes them.");
    }
}

void TSyncPass::LogCounts() {
    // Each table's counts are logged, then their sum.
    TSyncTableCounts total{"Total", 0, 0, 0};
    for (const TSyncTableCounts& counts : Counts_) {
        Log().Info(EscapeControlCharacters(counts.Table) + ": " + CountsText(counts));
        total.Inserted += counts.Inserted;
        total.Updated += counts.Updated;
        total.Deleted += counts.Deleted;
    }
    Log().Info("Sync total: " + CountsText(total));
}

} // namespace corvessa
