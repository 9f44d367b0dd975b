// Preparation of one conversion item: source, reader, row range, destination, writer, bad file.
#include "engine/UConvertItem.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UConvertOptions.h"
#include "engine/UDBReader.h"
#include "engine/UDataReader.h"
#include "engine/UDataWriter.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDestOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/URelations.h"
#include "engine/USourceOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvessa {

namespace {

void Debug(const std::string& line) {
    TLog::Global().Debug(line);
}

} // namespace

TConvertItem::TConvertItem() = default;
TConvertItem::~TConvertItem() = default;

bool TConvertItem::CanConvert() const {
    return DestOptions->CanConvert();
}

// Without MiscOptions the class default applies.
int TConvertItem::ErrorsToAllow() const {
    return MiscOptions != nullptr ? MiscOptions->ErrorsToAllow : TConvertMiscOptions::DefaultErrorsToAllow;
}

// A new run has no started destinations, forgets the shared field map and drops the open verify
// file; clearing VerificationStarted_ makes the next StartVerification delete the old verify file
// again.
void TConvertItem::StartRun() {
    StartedDestinations_.clear();
    SharedFieldMapKnown_ = false;
    VerifyFile_.reset();
    VerificationStarted_ = false;
}

// Column names and fields are paired by position, as many as the shorter list holds: 3 selected
// columns and 2 fields give 2 pairs. With firstTableColumnsKnown false FirstItemColumns_ stays
// empty, which later keeps ApplyFirstItemFieldMap from adding columns.
void TConvertItem::RememberSharedFieldMap(bool firstTableColumnsKnown) {
    FirstItemFieldMap_.clear();
    const size_t count = std::min(Plan_.SelectedColumnNames.size(), Plan_.Fields.size());
    for (size_t i = 0; i < count; ++i)
        FirstItemFieldMap_.emplace_back(Plan_.SelectedColumnNames[i], Plan_.Fields[i]);
    FirstItemColumns_.clear();
    if (firstTableColumnsKnown) FirstItemColumns_ = Plan_.OriginColumnNames;
    SharedFieldMapKnown_ = true;
}

bool TConvertItem::IsDestinationStarted() const {
    // Destinations are matched by TargetName; MarkDestinationStarted adds each name once.
    return std::find(StartedDestinations_.begin(), StartedDestinations_.end(), DestOptions->TargetName()) !=
           StartedDestinations_.end();
}

void TConvertItem::MarkDestinationStarted() {
    if (!IsDestinationStarted()) StartedDestinations_.push_back(DestOptions->TargetName());
}

void TConvertItem::Prepare() {
    // A plan chosen beforehand is used once and dropped; otherwise a new one is made.
    Plan_ = SelectedPlan_ ? std::move(*SelectedPlan_) : PlanItem(*SourceOptions, *DestOptions, false, false);
    SelectedPlan_.reset();
    const bool laterSharedItem = DestOptions->IsSharedDest && !DestOptions->IsFirstItem;
    // A later table reads with the first table's map, in its own plan: the session's column choice
    // and field list (those of the first table) stay for the next run and a save.
    if (laterSharedItem) {
        // The first item failed before its map was known: the session's choice, the first
        // table's columns unknown.
        if (!SharedFieldMapKnown_) RememberSharedFieldMap(false);
        // With an empty map the item reads with its own plan.
        if (!FirstItemFieldMap_.empty()) ApplyFirstItemFieldMap();
    } else {
        // Not a later shared item: the flag is cleared, and the first item of a shared destination
        // sets it again below.
        SharedFieldMapKnown_ = false;
    }

    Debug("SourceOptions.PrepareConvert");
    TLog::GetLogger("cmdline").Debug("SourceOptions.PrepareConvert");
    try {
        SourceOptions->PrepareConvert(Plan_);
    } catch (const std::exception&) {
        // A first table that cannot be converted (a saved column missing) still gives the later
        // tables the session's field map.
        if (DestOptions->IsSharedDest && !laterSharedItem) RememberSharedFieldMap(true);
        throw;
    }
    if (DestOptions->IsSharedDest && !laterSharedItem) RememberSharedFieldMap(true);
    Debug("SourceOptions.DataReader");
    DataReader = SourceOptions->DataReader(Plan_);

    // Every item configures the writer (destination name and load type), also when the first item
    // of a shared destination failed before it could.
    Debug("DestOptions.PrepareConvert");
    DestOptions->PrepareConvert(Plan_);
    // Only a first or unshared item gets its writer without further checks; a later item depends
    // on whether its destination can take a new field list.
    if (!laterSharedItem) {
        Debug("DestOptions.DataWriter");
        DataWriter = DestOptions->DataWriter();
    } else if (DestOptions->NeedRefreshAfterNTo1First()) {
        std::vector<std::string> fields = MappedDestNames_;
        if (FirstItemFieldMap_.empty()) {
            // No column choice: every column, into fields named like it.
            Debug("SourceOptions.SelectAllColumns");
            TSourceOptions::SelectAllColumns(Plan_);
            SourceOptions->ConfigureDataReader(Plan_);
            DataReader = SourceOptions->DataReader(Plan_);
            fields = Plan_.OriginColumnNames;
        }
        Debug("DestOptions.RefreshAfterNTo1First");
        DestOptions->RefreshAfterNTo1First(fields);
        // Plan_.Fields follows the list the destination was refreshed with.
        Plan_.Fields = std::move(fields);
        Debug("DestOptions.DataWriter");
        DataWriter = DestOptions->DataWriter();
    } else {
        // A destination that cannot change its fields needs every map column present: with 5 map
        // entries and one column missing, 4 names against 5 fails.
        if (MappedDestNames_.size() != FirstItemFieldMap_.size())
            throw Exception(
                "Table \"" + EscapeControlCharacters(SourceOptions->SourceItemName()) +
                "\" lacks columns of the first table's field map, and its destination cannot take a "
                "shorter field list.");
        DataWriter = DestOptions->DataWriter();
    }

    // RowFilter is appended as raw SQL to a table reader's statement; PrepareRelations runs after
    // it, so its "order by" comes after the "where".
    if (!RowFilter.empty()) {
        TDBReader& reader = SourceOptions->DBReader();
        if (reader.SourceType != "Table") throw Exception("Only the rows of a table can be filtered.");
        reader.Sql += " where " + RowFilter;
    }
    PrepareRelations();
    Debug("ConfigDataReaderWithConvertRowsSelectOptions");
    ConfigDataReaderWithConvertRowsSelectOptions();

    if (DataWriter->NeedInitBySourceTableStruct()) {
        Debug("FDataWriter.InitBySourceTableStruct");
        DataWriter->InitBySourceTableStruct(SourceOptions->TableStruct());
    }
    // The source sample is read only for multi-item runs.
    if (IsMultiItem && DataWriter->NeedReadSourceSample()) {
        Debug("FDataWriter.ReadSourceSample");
        DataWriter->ReadSourceSample(Plan_.SampleRows);
    }
    LogDescriptions();
}

// The embedder is rebuilt on each Prepare, so none from an earlier item survives; no relations or
// a source that is not a table leaves it empty.
void TConvertItem::PrepareRelations() {
    Embedder_.reset();
    if (ItemMap == nullptr || ItemMap->Relations().empty()) return;
    TDBReader& reader = SourceOptions->DBReader();
    if (reader.SourceType != "Table") return;
    TDBConvertObjectFactory* factory = GetDBConvertObjectFactory();
    if (factory == nullptr || factory->Connection == nullptr) throw Exception("No source database is open.");
    // The callback holds ItemMap's pointer, not a copy of the map.
    const TItemMapOptions* itemMap = ItemMap;
    auto embedder = std::make_unique<TRelationEmbedder>(
        *factory->Connection, reader.TableName, itemMap->Relations(),
        [itemMap](const std::string& table) { return itemMap->RelationTable(table); });
    // An embedder with nothing to embed is dropped and leaves the SQL unchanged.
    if (embedder->Empty()) return;
    reader.Sql += " order by " + embedder->OrderBy();
    Debug("Relations: " + reader.Sql);
    Embedder_ = std::move(embedder);
}

void TConvertItem::StartRelations() {
    if (!Embedder_) {
        // Clearing the writer's embedded fields keeps an earlier item's from staying.
        DataWriter->SetEmbeddedFields({});
        return;
    }
    DataWriter->SetEmbeddedFields(Embedder_->FieldNames());
    Embedder_->TypesFromSchema = MiscOptions != nullptr && MiscOptions->TypesFromSchema;
    Embedder_->IdFromPrimaryKey = MiscOptions != nullptr && MiscOptions->IdFromPrimaryKey;
    std::vector<std::string> columns;
    for (int i = 0; i < DataReader->FieldCount(); ++i) columns.push_back(DataReader->FieldName(i));
    try {
        // Start receives the reader's column names, the writer and the session file name without
        // its path and extension.
        Embedder_->Start(columns, *DataWriter, ChangeFileExt(ExtractFileName(SessionFileName), ""));
    } catch (const std::exception&) {
        // No statement stays open on the source after a failed item.
        Embedder_->Close();
        throw;
    }
}

// Rebuilds the plan's column selection from the first table's map, by position among this table's
// columns. Example: map (a,A),(b,B) over columns [b,c] selects index 0 as "b" with field B and
// notes that a is missing.
void TConvertItem::ApplyFirstItemFieldMap() {
    TConvertItemPlan& plan = Plan_;
    if (!plan.SourceRead) SourceOptions->ReadSourceInfo(plan);
    const std::vector<std::string>& origin = plan.OriginColumnNames;
    const std::string table = SourceOptions->SourceItemName();
    plan.Columns.clear();
    plan.SelectedColumnNames.clear();
    const auto select = [&plan](size_t index, const std::string& column) {
        plan.Columns.push_back(std::to_string(index));
        plan.SelectedColumnNames.push_back(column);
    };
    MappedDestNames_.clear();
    for (const auto& [column, field] : FirstItemFieldMap_) {
        const auto at = std::find(origin.begin(), origin.end(), column);
        if (at == origin.end()) {
            TLog::RunNotice(EscapeControlCharacters("Column \"" + column + "\" of the first table's field map is not in table \"" +
                                                    table + "\": field \"" + field + "\" gets no value from it."));
            continue;
        }
        select(static_cast<size_t>(at - origin.begin()), column);
        MappedDestNames_.push_back(field);
    }
    // The columns the map does not know: converted under their own names where the destination
    // takes a new field list and the first table's columns tell them from those its map leaves
    // out; otherwise left out. Either way named in the run log.
    const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Adding needs both a destination that takes a new field list and the first table's columns;
    // without them every unmapped column is left out.
    const bool canAdd = DestOptions->NeedRefreshAfterNTo1First() && !FirstItemColumns_.empty();
    std::string added;
    std::string leftOut;
    for (size_t i = 0; i < origin.size(); ++i) {
        const std::string& column = origin[i];
        const bool mapped = std::any_of(FirstItemFieldMap_.begin(), FirstItemFieldMap_.end(),
                                        [&column](const auto& entry) { return entry.first == column; });
        // Columns that the first table had but its map left out are skipped without a notice.
        if (mapped || contains(FirstItemColumns_, column)) continue;
        // A column whose name is already a mapped field name is left out rather than added under
        // it. Example: columns [b,c], first table [a,b] and mapped names [B]: c is added as "c".
        const bool add = canAdd && !contains(MappedDestNames_, column);
        std::string& names = add ? added : leftOut;
        // Builds the notice's list as "c", "d".
        names += (names.empty() ? "\"" : ", \"") + column + "\"";
        if (!add) continue;
        select(i, column);
        MappedDestNames_.push_back(column);
    }
    if (!added.empty())
        TLog::RunNotice(EscapeControlCharacters("Columns of table \"" + table +
                                                "\" that the first table does not have are converted under their own names: " +
                                                added + "."));
    if (!leftOut.empty())
        TLog::RunNotice(EscapeControlCharacters("Columns of table \"" + table +
                                                "\" that the first table's field map does not know are left out: " +
                                                leftOut + "."));
}

void TConvertItem::ConfigDataReaderWithConvertRowsSelectOptions() {
    // -1 marks no row range.
    RowRangeEnd_ = -1;
    if (RowsSelectOptions == nullptr || !RowsSelectOptions->IsPartRows()) {
        RowRangeReader_.reset();
        return;
    }
    // The reader is wrapped to start at row SkipRows + 1 and give LoadRows rows; DataReader then
    // points at the wrapper that RowRangeReader_ owns, so the wrapper must stay alive while
    // DataReader is used.
    RowRangeReader_ = std::make_unique<TPartRowDataReader>(DataReader, RowsSelectOptions->SkipRows + 1,
                                                           RowsSelectOptions->LoadRows);
    DataReader = RowRangeReader_.get();
    // A negative LoadRows gives an end of 0.
    RowRangeEnd_ = std::max(0, RowsSelectOptions->LoadRows);
}

// Example: session file "/x/run.ses" and table "Orders" give BadFileNameFor("run_orders"); a query
// source takes the session name alone, and no session the table name alone.
std::string TConvertItem::BadFileName() const {
    const std::string session = ChangeFileExt(ExtractFileName(SessionFileName), "");
    if (SourceOptions->DBReader().SourceType == "Query") return BadFileNameFor(session);
    const std::string table = LowerCase(SourceOptions->SourceItemName());
    return BadFileNameFor(session.empty() ? table : session + "_" + table);
}

std::string TConvertItem::VerifyFileName() const {
    std::string name = ChangeFileExt(ExtractFileName(SessionFileName), "");
    if (name.empty()) name = LowerCase(SourceOptions->SourceItemName());
    const std::string bad = BadFileNameFor(name);
    // The 8-character "_bad.csv" ending is swapped for "_verify.csv": "run" gives
    // ".../run_verify.csv". The name does not depend on the table when there is a session, so the
    // items of one session share the file.
    return bad.substr(0, bad.size() - std::string_view("_bad.csv").size()) + "_verify.csv";
}

namespace {

// A CSV field: always quoted, quotes doubled.
std::string CsvField(std::string_view text) {
    // Example: a"b becomes "a""b".
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

} // namespace

void TConvertItem::StartVerification() {
    // Only the first call in a run deletes the old file; StartRun clears the flag.
    if (VerificationStarted_) return;
    VerificationStarted_ = true;
    DeleteFile(VerifyFileName());
}

void TConvertItem::AddVerifyFinding(const std::string& key, const std::string& finding) {
    // The file is created on the first finding, truncated, and given a header line.
    if (!VerifyFile_) {
        const std::string fileName = VerifyFileName();
        ForceDirectories(ExtractFilePath(fileName));
        VerifyFile_ = std::make_unique<std::ofstream>(fileName, std::ios::binary | std::ios::trunc);
        if (!*VerifyFile_) throw Exception("Can not write the verify file " + fileName + ": " + std::strerror(errno));
        *VerifyFile_ << "collection,_id,finding\r\n";
    }
    *VerifyFile_ << CsvField(DestOptions->TargetName()) << ',' << CsvField(key) << ',' << finding << "\r\n";
    // The finding is written as given, without quoting, so the caller supplies a CSV-ready field;
    // flushing after each line lets the stream check catch a failed write at once.
    VerifyFile_->flush();
    if (!*VerifyFile_) throw Exception("Can not write the verify file " + VerifyFileName() + ": " + std::strerror(errno));
}

bool TConvertItem::IsTotalUnknown() const {
    // A negative record count from the source reader, or the reader's own flag, makes the total
    // unknown.
    return SourceOptions->DBReader().RecordCount() < 0 ||
           (DataReader != nullptr && DataReader->IsTotalUnknown());
}

void TConvertItem::DoAfterDataReaderOpen() {
    // The bad file creator binds to DataReader as it is now, which is the row-range wrapper when
    // there is one.
    BadFileCreator_.AttachReader(DataReader, BadFileName());
    if (RowRangeReader_) {
        // The row count is known once the reader is open.
        const int total = RowRangeReader_->Inner->RecordCount();
        const int skipRows = RowsSelectOptions->SkipRows;
        // Example: 10 rows with SkipRows 10 throws (10 < 11), while SkipRows 9 passes; a total of
        // 0 or an unknown negative count is not checked.
        if (total > 0 && total < skipRows + 1)
            throw Exception("Error: Skip rows (" + std::to_string(skipRows) + ") >= Total rows (" +
                            std::to_string(total) + ")");
    }
    // Order matters: CheckColumnCount may replace DataWriter, and PlanSchema and StartRelations
    // configure the writer that results.
    CheckColumnCount();
    PlanSchema();
    StartRelations();
}

void TConvertItem::PlanSchema() {
    const bool typesFromSchema = MiscOptions != nullptr && MiscOptions->TypesFromSchema;
    const bool idFromPrimaryKey = MiscOptions != nullptr && MiscOptions->IdFromPrimaryKey;
    const bool copyIndexes =
        MiscOptions != nullptr && MiscOptions->CopyIndexes && SourceOptions->DBReader().SourceType == "Table";
    std::vector<std::string> readerColumns;
    // Reader columns are collected only when an option needs them; otherwise an empty list is
    // passed.
    if (typesFromSchema || idFromPrimaryKey || copyIndexes)
        for (int i = 0; i < DataReader->FieldCount(); ++i)
            readerColumns.push_back(DataReader->FieldName(i));
    PlanSchemaRules(Plan_, readerColumns, SourceOptions->TableStruct(), typesFromSchema, idFromPrimaryKey);
    DataWriter->SetSchemaRules(Plan_.Typings, Plan_.KeyColumns);
    // Indexes are cleared for each item, so an earlier item's do not stay on the plan.
    Plan_.Indexes.clear();
    if (copyIndexes)
        for (const std::string& warning : PlanIndexes(Plan_, readerColumns, SourceOptions->TableStruct()))
            TLog::RunWarning(warning);
    DataWriter->SetIndexes(Plan_.Indexes);
    DataWriter->SetVerification(MiscOptions != nullptr && MiscOptions->Verify);
}

namespace {

// The reader's column names as field names of their own: a name met again gets "_2", "_3", ...
// (one not taken yet); renamed lists "old as new" for each.
std::vector<std::string> UniqueFieldNames(const TDataReader& reader, std::vector<std::string>& renamed) {
    std::vector<std::string> names;
    for (int i = 0; i < reader.FieldCount(); ++i) {
        const std::string name = reader.FieldName(i);
        std::string unique = name.empty() ? "field" : name;
        // Example: [id, name, id, "", ""] gives id, name, id_2, field, field_2, and each change is
        // listed in renamed.
        for (int suffix = 2; std::find(names.begin(), names.end(), unique) != names.end(); ++suffix)
            unique = (name.empty() ? "field" : name) + "_" + std::to_string(suffix);
        if (unique != name) renamed.push_back("\"" + name + "\" as \"" + unique + "\"");
        names.push_back(unique);
    }
    return names;
}

} // namespace

void TConvertItem::CheckColumnCount() {
    const int readCount = DataReader->FieldCount();
    // A writer with no columns gets the reader's column names as its field list, and DataWriter is
    // fetched again from DestOptions.
    if (DataWriter->WriteColumnCount() == 0 && readCount > 0) {
        // No field list: every column under its own name.
        std::vector<std::string> renamed;
        Plan_.Fields = UniqueFieldNames(*DataReader, renamed);
        DestOptions->TakeFieldList(Plan_.Fields);
        DataWriter = DestOptions->DataWriter();
        if (!renamed.empty())
            TLog::GetLogger("cmdline").Info("Columns whose name an earlier column has are written under a numbered name: " +
                                            EscapeControlCharacters(JoinStrings(renamed, ", ")) + ".");
    }
    const int writeCount = DataWriter->WriteColumnCount();
    // The writer must take at least as many columns as are read; the message goes through a
    // 256-byte buffer, which snprintf truncates.
    if (writeCount < readCount) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
                      "SourceOptions.OriginColumnCount: %d. ",
                      readCount, writeCount, static_cast<int>(Plan_.Columns.size()),
                      static_cast<int>(Plan_.OriginColumnNames.size()));
        throw Exception(text);
    }
}

void TConvertItem::LogDescriptions() {
    Debug(SourceOptions->Describe());
    Debug(DestOptions->Describe());
    Debug(DataReader->ClassDesc());
    Debug(DataWriter->ClassDesc());
}

} // namespace corvessa
