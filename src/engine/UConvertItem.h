// The item being converted: the session's option objects for the current item index, the reader
// and writer prepared from them, the row-range wrapper of a "Part" row selection, and the bad
// file of the run.
#pragma once

#include "engine/UBadFileCreator.h"
#include "engine/UConvertItemPlan.h"

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {

class TConvertTypeOptions;
class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TDataReader;
class TDataWriter;
class TDestOptions;
class TItemMapOptions;
class TPartRowDataReader;
class TRelationEmbedder;
class TRunCheckpoint;
class TSourceOptions;

class TConvertItem {
public:
    TConvertItem();
    ~TConvertItem();

    // Filled by the session for every item index (all borrowed).
    TConvertTypeOptions* ConvertType = nullptr;
    TSourceOptions* SourceOptions = nullptr;
    TDestOptions* DestOptions = nullptr;
    TConvertRowsSelectOptions* RowsSelectOptions = nullptr;
    TConvertMiscOptions* MiscOptions = nullptr;
    bool IsMultiItem = false;
    // The session's item map: the relations that shape the item's documents (borrowed; none
    // without it).
    const TItemMapOptions* ItemMap = nullptr;
    // The session's file; a query item's bad file is named after it.
    std::string SessionFileName;
    // The run's checkpoint (borrowed; none for a session without a file) and the item's index in
    // the session, which names it there.
    TRunCheckpoint* Checkpoint = nullptr;
    int ItemIndex = 0;
    // A condition the rows of a table item must meet (SQL over the table's columns), as a sync pass
    // reads only the changed rows; empty: every row.
    std::string RowFilter;
    // Called once the item has started its destination (emptied it, with Replace), before its first
    // row is written; not called when an earlier item of the run started it.
    std::function<void()> OnDestinationStarted;
    // The plan the selection of the current item produced; Prepare takes it. Without one, Prepare
    // plans the item the options point at, reading its source and destination.
    void SetSelectedPlan(TConvertItemPlan plan) { SelectedPlan_ = std::move(plan); }

    // Set by Prepare: the reader (possibly the row-range wrapper) and the destination's writer.
    TDataReader* DataReader = nullptr;
    TDataWriter* DataWriter = nullptr;
    TBadFileCreator& BadFileCreator() { return BadFileCreator_; }
    // The merge of the item's relations into its documents, when any relation shapes them (set by
    // Prepare, started once the reader is open).
    TRelationEmbedder* RelationEmbedder() const { return Embedder_.get(); }

    // Starts a run of the session's items: no destination is started yet and no item of a shared
    // destination has given its field map.
    void StartRun();
    // Whether an earlier item of this run started the current destination (then it is written on
    // into, neither started nor emptied again).
    bool IsDestinationStarted() const;
    void MarkDestinationStarted();
    // The file of the keys the verification found differing or missing: "<session>_verify.csv"
    // beside the bad files (a session never saved: the table's or "query" name).
    std::string VerifyFileName() const;
    // Called before each verification: the first of a run removes the verify file of an earlier run.
    void StartVerification();
    // Adds a key and its finding to the verify file of the run.
    void AddVerifyFinding(const std::string& key, const std::string& finding);

    // Prepares the source, the reader, the destination and the writer for the run, from the item's
    // plan: the session's option models stay as they are.
    void Prepare();
    // Binds the bad file to the open reader, checks the row range and the column counts.
    void DoAfterDataReaderOpen();
    bool CanConvert() const;
    int ErrorsToAllow() const;
    void ConfigDataReaderWithConvertRowsSelectOptions();

    // The last row of a "Part" row range (LoadRows), or -1 when every row is read.
    int RowRangeEnd() const { return RowRangeEnd_; }
    // The reader cannot tell how many rows it will deliver (its row count failed).
    bool IsTotalUnknown() const;
    // The bad file of the current source: named after the session and the table
    // ("<session>_<table>_bad.csv"), a query's after the session; a session never saved names it
    // after the table alone.
    std::string BadFileName() const;

private:
    void CheckColumnCount();
    // Decides, once for the item, how each reader column is typed, which make the key and which
    // of a table's indexes are copied (the session's TypesFromSchema, IdFromPrimaryKey and
    // CopyIndexes), and tells the writer.
    void PlanSchema();
    void LogDescriptions();
    // Plans the relations of the item's table and has its rows read in their key order.
    void PrepareRelations();
    // Opens the relations' queries and gives the writer its embedded fields.
    void StartRelations();
    // Many similar tables into one destination: a later table takes the first table's field map
    // by column name. Its columns that the first table does not have are converted under their
    // own names (logged in one line); those the first table has and its map leaves out stay out.
    void ApplyFirstItemFieldMap();
    // Keeps the item's column choice and field list as the map of the later items of a shared
    // destination, with the first table's columns when they were read.
    void RememberSharedFieldMap(bool firstTableColumnsKnown);

    std::optional<TConvertItemPlan> SelectedPlan_;
    // The plan of the prepared item: its column choice and field list as the run uses them.
    TConvertItemPlan Plan_;
    TBadFileCreator BadFileCreator_;
    std::unique_ptr<TPartRowDataReader> RowRangeReader_;
    std::unique_ptr<TRelationEmbedder> Embedder_;
    int RowRangeEnd_ = -1;
    // The first item's field map of a shared destination: source column name, destination field;
    // and every column of the first table, mapped or not.
    std::vector<std::pair<std::string, std::string>> FirstItemFieldMap_;
    std::vector<std::string> FirstItemColumns_;
    bool SharedFieldMapKnown_ = false;
    std::vector<std::string> MappedDestNames_;
    // The destinations started in this run.
    std::vector<std::string> StartedDestinations_;
    // The verify file of this run, open from its first finding on.
    std::unique_ptr<std::ofstream> VerifyFile_;
    bool VerificationStarted_ = false;
};

} // namespace corvessa
