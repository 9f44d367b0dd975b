// Documents shaped by the relations between tables. A relation joins a child table's columns to a
// parent table's columns (a foreign key, or one the user declares) and has a rule: Reference leaves
// both tables flat; ArrayInParent puts the child's rows into the parent's document as an array of
// element documents (nesting: an element gets its own children's arrays); EmbedInChild puts the
// parent's document into each child document.
//
// No query per row: the item's rows are read in the order of their relation key, each child table
// by one query in the same order, and the two streams are merged, so memory holds one parent with
// its embedded rows. A child row whose parent does not exist (an orphan) goes to a bad file of its
// own ("<session>_<child>_orphans_bad.csv") with the reason in its last column, or, by the
// relation's orphan rule, is kept as its own document in the child table's collection.
#pragma once

#include "base/UDataValue.h"
#include "sourcedb/USqliteChangeCapture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {

class TDataReader;
class TDataWriter;
class TSqliteConnection;

enum class TRelationRule : std::uint8_t { Reference, ArrayInParent, EmbedInChild };

// "Reference", "ArrayInParent", "EmbedInChild".
std::string RelationRuleText(TRelationRule rule);

// What becomes of an orphan of an ArrayInParent relation: a line of its bad file, or a document
// of its own (by the child's field map, the columns that point at the parent included).
enum class TOrphanRule : std::uint8_t { BadFile, Document };

// "BadFile", "Document".
std::string OrphanRuleText(TOrphanRule rule);

struct TRelation {
    std::string Child;
    std::vector<std::string> ChildColumns;
    std::string Parent;
    std::vector<std::string> ParentColumns;
    TRelationRule Rule = TRelationRule::Reference;
    std::string Field; // empty: the default name (the embedded table's collection name)
    TOrphanRule Orphans = TOrphanRule::BadFile;
    bool operator==(const TRelation&) const = default;
};

// The session key "Relations": a "|"-delimited list of "Child;ChildColumns;Parent;ParentColumns;
// Rule;Field;Orphans" entries, columns comma-delimited. An empty rule is Reference, an empty or
// missing orphan rule BadFile (written only when it is Document); an entry that cannot be read
// raises EConvertError naming it.
std::vector<TRelation> ReadRelations(const std::string& text);
std::string RelationsText(const std::vector<TRelation>& relations);

// The relations on offer between the tables: every foreign key of each table whose parent is one
// of the tables too, with the rule Reference.
std::vector<TRelation> ForeignKeyRelations(TSqliteConnection& connection, const std::vector<std::string>& tables);

// The relays that record a change of an embedded row as an update of each document of the tables
// (the converted ones) that holds it: a child's row in its ArrayInParent parents' documents, through
// every level of nesting, and a parent's row in its EmbedInChild children's documents.
std::vector<TCaptureRelay> CaptureRelays(const std::vector<TRelation>& relations, const std::vector<std::string>& tables);

// What a relation needs to know of a table from the session: the collection it is converted into
// (the default field name) and its field map, source column and field name per mapped column
// (empty: every column under its own name), and whether the table is converted by an item of its
// own (then its orphans are in its collection already).
struct TRelationTable {
    std::string Collection;
    std::vector<std::pair<std::string, std::string>> FieldMap;
    bool Converted = false;
};
using TRelationTableLookup = std::function<TRelationTable(const std::string& table)>;

// The relations of one item (its table as parent or child), merged into its documents as a stream.
class TRelationEmbedder {
public:
    // Plans the queries of the table's relations; raises when a table or column is missing or the
    // relations need the table's rows in two different orders.
    TRelationEmbedder(TSqliteConnection& connection, std::string table, const std::vector<TRelation>& relations,
                      const TRelationTableLookup& lookup);
    ~TRelationEmbedder();
    TRelationEmbedder(const TRelationEmbedder&) = delete;
    TRelationEmbedder& operator=(const TRelationEmbedder&) = delete;

    // True when no relation shapes the table's documents.
    bool Empty() const;
    // The "order by" list the item's rows must be read in (quoted column names).
    std::string OrderBy() const;
    // The fields the documents get, in order: the arrays of children, then the parents' documents.
    std::vector<std::string> FieldNames() const;
    // Opens the child and parent queries and makes the element writers; the reader's columns
    // must include the key columns. Orphans go to the bad file named badFileBase (the session's
    // name) + "_<child>_orphans", or as documents through a writer the item's writer gives for
    // the child's collection (made at the first orphan; raises when the writer gives none).
    void Start(const std::vector<std::string>& readerColumns, TDataWriter& writer, const std::string& badFileBase);
    // Sets the embedded fields of the record the reader stands on.
    void FillRecord(TDataReader& reader, TDataWriter& writer);
    // The child rows left after the last record are orphans; closes the orphan files.
    void Finish();
    // Closes the queries (also after a failure).
    void Close();
    // "customers (id) = (5)": the record's key, for a message about its document.
    std::string KeyText(TDataReader& reader) const;
    // ", 2,240 rows embedded as tracks" per relation, and the orphans: appended to the item's line.
    std::string CountsText() const;
    // Told of each orphan row (the first few of each relation).
    std::function<void(const std::string& message)> OnOrphan;
    // False for a preview: orphans are passed over and no bad file is written or removed.
    bool WritesOrphanFiles = true;
    // The embedded documents' values are typed by their columns' declared types, as the item's own.
    bool TypesFromSchema = false;
    // An orphan kept as a document takes its table's primary key as "_id", as the table's own item.
    bool IdFromPrimaryKey = false;
    // A condition on the table's own columns that selects the records read (a sync pass reads only
    // the changed ones): the children of the records left out are not read, rather than taken for
    // orphans. Empty: every record.
    std::string RowFilter;

private:
    struct TArrayNode;
    struct TDocumentNode;
    std::unique_ptr<TArrayNode> PlanArray(const TRelation& relation, int depth, const TArrayNode* owner,
                                          std::vector<std::string>& path);
    void StartArray(TArrayNode& node, TDataWriter& owner, const std::string& badFileBase);
    // Types the element writer's fields by the declared types of the table's columns they come
    // from, and gives it the fields that make the "_id" (none for elements).
    void TypeElements(TDataWriter& elements, const std::string& table,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<int>& keyColumns = {});
    void FillArray(TArrayNode& node, std::span<const TDataValue> ownerKey, TDataWriter& owner);
    void EmbedRow(TArrayNode& node);
    std::string OrphanReason(TArrayNode& node);
    void Orphan(TArrayNode& node, const std::string& reason);
    // Writes the orphan the node's query stands on as a document; false when the destination
    // refused it (then it goes to the bad file, its reason followed by the destination's message).
    bool KeepOrphanDocument(TArrayNode& node, const std::string& reason);
    void WriteOrphanLine(TArrayNode& node, const std::string& reason);
    void FinishArray(TArrayNode& node);
    void FillDocument(TDocumentNode& node, std::span<const TDataValue> key, TDataWriter& writer);

    TSqliteConnection& Connection_;
    std::string Table_;
    TRelationTableLookup Lookup_;
    std::vector<TRelation> Relations_;
    std::vector<std::string> OrderColumns_;
    std::vector<std::unique_ptr<TArrayNode>> Arrays_;
    std::vector<std::unique_ptr<TDocumentNode>> Documents_;
    std::vector<int> ArrayKeyColumns_; // reader columns of the parent key of the arrays
    std::vector<TDataValue> RootKey_;
    TDataWriter* ItemWriter_ = nullptr; // gives the writers of orphan documents
};

} // namespace corvessa
