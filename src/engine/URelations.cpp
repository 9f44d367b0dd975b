// Relations between tables: the session key, the foreign keys on offer, and the streaming merge
// that embeds child rows and parent rows into the item's documents.
#include "engine/URelations.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UConvertItemPlan.h"
#include "engine/UDataReader.h"
#include "engine/UDataWriter.h"
#include "engine/UOptionLists.h"
#include "sourcedb/USqliteConnection.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace corvessa {

namespace {

// Orphans told one by one per relation; the rest are counted.
constexpr int64_t OrphansTold = 5;

// The alias, a dot, and the column quoted by QuoteIdentifier, for use in the merge queries.
std::string Qualified(const std::string& alias, const std::string& column) {
    return alias + "." + QuoteIdentifier(column);
}

// Used only for integer or real values. Without HasNumber the text is parsed with from_chars, and
// it stays 0 when the text does not begin with a number.
double NumberOf(const TDataValue& value) {
    if (value.HasNumber) return value.StorageClass == TStorageClass::Integer ? static_cast<double>(value.Integer) : value.Real;
    double number = 0;
    std::from_chars(value.Text.data(), value.Text.data() + value.Text.size(), number);
    return number;
}

// Integers and reals share a rank, so they compare as numbers against each other, 2 before 2.5.
int ClassRank(const TDataValue& value) {
    switch (value.StorageClass) {
    case TStorageClass::Null: return 0;
    case TStorageClass::Integer:
    case TStorageClass::Real: return 1;
    case TStorageClass::Text: return 2;
    case TStorageClass::Blob: return 3;
    }
    return 0;
}

// Orders two values as SQLite's ORDER BY does (BINARY collation): NULL, numbers, texts, BLOBs.
int CompareValues(const TDataValue& a, const TDataValue& b) {
    const int rankA = ClassRank(a);
    const int rankB = ClassRank(b);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    switch (rankA) {
    case 1: {
        // Two integers compare exactly. Any other pair of numbers compares as doubles, so 3 and
        // 3.0 are equal.
        if (a.StorageClass == TStorageClass::Integer && b.StorageClass == TStorageClass::Integer && a.HasNumber &&
            b.HasNumber)
            return a.Integer < b.Integer ? -1 : (a.Integer > b.Integer ? 1 : 0);
        const double x = NumberOf(a);
        const double y = NumberOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        // Texts compare bytewise, as BINARY collation does.
        const int order = a.Text.compare(b.Text);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case 3: {
        const size_t common = std::min(a.Bytes.size(), b.Bytes.size());
        // memcmp is skipped when either value is empty. On a common prefix the shorter value sorts
        // first, so bytes 01 02 come before 01 02 00.
        const int order = common == 0 ? 0 : std::memcmp(a.Bytes.data(), b.Bytes.data(), common);
        if (order != 0) return order < 0 ? -1 : 1;
        return a.Bytes.size() < b.Bytes.size() ? -1 : (a.Bytes.size() > b.Bytes.size() ? 1 : 0);
    }
    default: return 0;
    }
}

// A key with any NULL matches nothing, as a SQL equality with NULL is never true.
bool HasNull(std::span<const TDataValue> key) {
    return std::any_of(key.begin(), key.end(), [](const TDataValue& value) { return value.IsNull(); });
}

// A table with no columns is taken to be missing.
std::vector<std::string> ColumnNamesOf(TSqliteConnection& connection, const std::string& table) {
    std::vector<std::string> names;
    for (const TSqliteColumnInfo& column : connection.GetColumns(table)) names.push_back(column.Name);
    if (names.empty()) throw Exception("Relation: table \"" + EscapeControlCharacters(table) + "\" not found.");
    return names;
}

// The primary-key columns in key order, or "rowid" for a table without one.
std::vector<std::string> RowOrderOf(TSqliteConnection& connection, const std::string& table) {
    // Key columns are sorted by their place in the key, so PRIMARY KEY (b, a) gives b, then a.
    std::vector<std::pair<int, std::string>> key;
    for (const TSqliteColumnInfo& column : connection.GetColumns(table))
        if (column.PrimaryKey > 0) key.emplace_back(column.PrimaryKey, column.Name);
    std::sort(key.begin(), key.end());
    std::vector<std::string> names;
    for (auto& [position, name] : key) names.push_back(std::move(name));
    // Without a primary key the rows are ordered by rowid.
    if (names.empty()) names.emplace_back("rowid");
    return names;
}

// The first name equal without regard to case; -1 when there is none.
int IndexOfName(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<int>(i);
    return -1;
}

int RequiredIndex(const std::vector<std::string>& names, const std::string& name, const std::string& table) {
    const int index = IndexOfName(names, name);
    if (index < 0)
        throw Exception("Relation: table \"" + EscapeControlCharacters(table) + "\" has no column \"" +
                        EscapeControlCharacters(name) + "\".");
    return index;
}

std::string DescribeRelation(const TRelation& relation) {
    return "\"" + relation.Child + "\" (" + JoinStrings(relation.ChildColumns, ", ") + ") -> \"" + relation.Parent +
           "\" (" + JoinStrings(relation.ParentColumns, ", ") + ")";
}

// The fields of a table's documents: source column and field name, without the left-out columns.
std::vector<std::pair<std::string, std::string>> FieldsOf(const TRelationTable& table,
                                                          const std::vector<std::string>& columns,
                                                          const std::vector<std::string>& leftOut) {
    // A table without a field map uses every column under its own name. The left-out columns are
    // then removed, such as the child's key columns, which would only repeat the parent's key in
    // every embedded row.
    std::vector<std::pair<std::string, std::string>> fields = table.FieldMap;
    if (fields.empty())
        for (const std::string& column : columns) fields.emplace_back(column, column);
    std::erase_if(fields, [&leftOut](const auto& field) { return IndexOfName(leftOut, field.first) >= 0; });
    return fields;
}

std::string ValuesText(std::span<const TDataValue> values) {
    std::vector<std::string> texts;
    // NULL is shown as the word NULL, and every other value through ValueExcerpt.
    for (const TDataValue& value : values) texts.push_back(value.IsNull() ? "NULL" : ValueExcerpt(value));
    return JoinStrings(texts, ", ");
}

} // namespace

// Any other value gives "Reference", as an empty rule word does in ReadRelations.
std::string RelationRuleText(TRelationRule rule) {
    switch (rule) {
    case TRelationRule::Reference: return "Reference";
    case TRelationRule::ArrayInParent: return "ArrayInParent";
    case TRelationRule::EmbedInChild: return "EmbedInChild";
    }
    return "Reference";
}

// Every rule but Document gives "BadFile".
std::string OrphanRuleText(TOrphanRule rule) {
    return rule == TOrphanRule::Document ? "Document" : "BadFile";
}

// Entries are separated by "|" and their parts by ";". The Rule, Field and Orphans parts are
// optional; for example "items;order_id;orders;id;ArrayInParent" gives a Reference-free array
// relation with an empty Field and the BadFile orphan rule.
std::vector<TRelation> ReadRelations(const std::string& text) {
    std::vector<TRelation> relations;
    for (const std::string& entry : ReadBarList(text)) {
        // Blank entries are skipped, so a stray "|" adds nothing.
        if (Trim(entry).empty()) continue;
        const std::vector<std::string> parts = SplitString(entry, ';');
        // fail always throws, so nothing after a call to it runs for that entry.
        const auto fail = [&entry](const std::string& why) {
            throw EConvertError("Relations: entry \"" + EscapeControlCharacters(entry) + "\" " + why +
                                " (Child;ChildColumns;Parent;ParentColumns;Rule;Field;Orphans).");
        };
        // Only the rule and orphan words are trimmed. Table names and Field are taken as written.
        if (parts.size() < 4 || parts.size() > 7) fail("does not have four to seven parts");
        TRelation relation;
        relation.Child = parts[0];
        relation.ChildColumns = ReadDelimitedList(parts[1]);
        relation.Parent = parts[2];
        relation.ParentColumns = ReadDelimitedList(parts[3]);
        const std::string rule = parts.size() > 4 ? Trim(parts[4]) : std::string();
        // An empty or missing rule word means Reference.
        if (rule.empty() || SameText(rule, "Reference")) relation.Rule = TRelationRule::Reference;
        else if (SameText(rule, "ArrayInParent")) relation.Rule = TRelationRule::ArrayInParent;
        else if (SameText(rule, "EmbedInChild")) relation.Rule = TRelationRule::EmbedInChild;
        else fail("has an unknown rule \"" + EscapeControlCharacters(rule) + "\"");
        relation.Field = parts.size() > 5 ? parts[5] : std::string();
        const std::string orphans = parts.size() > 6 ? Trim(parts[6]) : std::string();
        // An empty or missing orphan word means BadFile.
        if (orphans.empty() || SameText(orphans, "BadFile")) relation.Orphans = TOrphanRule::BadFile;
        else if (SameText(orphans, "Document")) relation.Orphans = TOrphanRule::Document;
        else fail("has an unknown orphan rule \"" + EscapeControlCharacters(orphans) + "\"");
        if (relation.Child.empty() || relation.Parent.empty()) fail("names no child or no parent table");
        // Columns pair up by place, so "a,b" against "x" fails, and so does an empty child column
        // list.
        if (relation.ChildColumns.empty() || relation.ChildColumns.size() != relation.ParentColumns.size())
            fail("does not pair every child column with a parent column");
        relations.push_back(std::move(relation));
    }
    return relations;
}

// Writes the form ReadRelations reads. The rule is always written, and the Orphans part only for
// Document, since BadFile is what a missing part reads as.
std::string RelationsText(const std::vector<TRelation>& relations) {
    std::vector<std::string> entries;
    for (const TRelation& relation : relations)
        entries.push_back(relation.Child + ";" + DelimitedListText(relation.ChildColumns) + ";" + relation.Parent + ";" +
                          DelimitedListText(relation.ParentColumns) + ";" + RelationRuleText(relation.Rule) + ";" +
                          relation.Field +
                          (relation.Orphans == TOrphanRule::Document ? ";" + OrphanRuleText(relation.Orphans) : ""));
    return BarListText(entries);
}

namespace {

// Membership without regard to case.
bool HasTable(const std::vector<std::string>& tables, const std::string& table) {
    return std::any_of(tables.begin(), tables.end(), [&table](const std::string& name) { return SameText(name, table); });
}

// Follows the ArrayInParent relations up from relay's last table (its own table at first): each
// converted table reached holds the rows in its documents, and its parents may hold it in turn.
void AddArrayRelays(const std::vector<TRelation>& relations, const std::vector<std::string>& tables,
                    TCaptureRelay& relay, std::vector<TCaptureRelay>& relays) {
    // A copy: the steps grow below.
    const std::string from = relay.Steps.empty() ? relay.Table : relay.Steps.back().ToTable;
    // Only ArrayInParent relations from the table the relay has reached lead further up.
    for (const TRelation& relation : relations) {
        if (relation.Rule != TRelationRule::ArrayInParent || !SameText(relation.Child, from)) continue;
        // A parent already on the relay, or the relay's own table, would close a cycle.
        const bool visited = SameText(relation.Parent, relay.Table) ||
                             std::any_of(relay.Steps.begin(), relay.Steps.end(), [&relation](const TCaptureRelay::TStep& step) {
                                 return SameText(step.ToTable, relation.Parent);
                             });
        if (visited) continue; // the embedder refuses such a cycle
        relay.Steps.push_back({relation.ChildColumns, relation.Parent, relation.ParentColumns});
        // A relay is recorded only where the step lands on a converted table, but the walk goes on
        // through tables that are not converted, since their parents may be. For example, with
        // items in orders, orders in customers and only customers converted, the one relay
        // recorded is items, then orders, then customers.
        if (HasTable(tables, relation.Parent)) relays.push_back(relay);
        AddArrayRelays(relations, tables, relay, relays);
        // The step is taken off again, so the next relation starts from the same relay.
        relay.Steps.pop_back();
    }
}

} // namespace

// Collects the embedded tables, each once: the children of ArrayInParent relations and the parents
// of EmbedInChild relations. For each of them, it gives the relays leading to a converted table
// whose documents hold its rows.
std::vector<TCaptureRelay> CaptureRelays(const std::vector<TRelation>& relations, const std::vector<std::string>& tables) {
    std::vector<std::string> embedded;
    for (const TRelation& relation : relations) {
        if (relation.Rule == TRelationRule::ArrayInParent && !HasTable(embedded, relation.Child))
            embedded.push_back(relation.Child);
        if (relation.Rule == TRelationRule::EmbedInChild && !HasTable(embedded, relation.Parent))
            embedded.push_back(relation.Parent);
    }
    std::vector<TCaptureRelay> relays;
    for (const std::string& table : embedded) {
        // A relay starts at the embedded table with no steps.
        TCaptureRelay relay{table, {}};
        AddArrayRelays(relations, tables, relay, relays);
        // A parent's document is embedded flat into its children's.
        for (const TRelation& relation : relations)
            if (relation.Rule == TRelationRule::EmbedInChild && SameText(relation.Parent, table) &&
                HasTable(tables, relation.Child))
                relays.push_back({table, {{relation.ParentColumns, relation.Child, relation.ChildColumns}}});
    }
    return relays;
}

// From the foreign keys of each given table, only those whose parent is also given and whose
// column lists have equal length are kept, as Reference relations with no field.
std::vector<TRelation> ForeignKeyRelations(TSqliteConnection& connection, const std::vector<std::string>& tables) {
    std::vector<TRelation> relations;
    for (const std::string& table : tables)
        for (TSqliteForeignKey& key : connection.GetForeignKeys(table)) {
            const int parent = IndexOfName(tables, key.ParentTable);
            if (parent < 0 || key.Columns.size() != key.ParentColumns.size()) continue;
            // The parent's name is taken from the tables list, so its spelling follows that list
            // rather than the foreign key's.
            relations.push_back({table, std::move(key.Columns), tables[static_cast<size_t>(parent)],
                                 std::move(key.ParentColumns), TRelationRule::Reference, {}});
        }
    return relations;
}

// ---- the merge ------------------------------------------------------------------------------

// The rows of a child table that go into an array of their parent's documents (or of a parent's
// element, one level deeper). Its query gives the child's columns, then the row's position: the
// position of its parent (for the first level, the child's key columns) and its own row order.
struct TRelationEmbedder::TArrayNode {
    TRelation Relation;
    std::string Field;
    std::string Path; // "orders.items", for the counts
    int Slot = 0;     // the owner's embedded field
    // "t" plus the depth: t1 at the first level and t2 below it. An owner's alias is reused in the
    // joins of the level beneath.
    std::string Alias;
    std::string Joins; // from this table to the first-level child, for the deeper levels
    // The position of a row. At the first level it is the child's key columns, then its own row
    // order. Deeper, it is the owner's whole position, then its own row order; for items under
    // orders under customers: t1's key, t1's row order, then t2's row order.
    std::vector<std::string> PositionExpressions;
    size_t MatchCount = 0; // leading position columns that are the parent's position
    // The child's own columns. The query selects alias.* first, so these are its first columns.
    std::vector<std::string> Columns;
    // The element fields: the columns without the relation's child columns.
    std::vector<std::pair<std::string, std::string>> Fields;
    std::vector<std::unique_ptr<TArrayNode>> Nested;

    std::unique_ptr<TSqliteQuery> Query;
    // For each element field, the query column it comes from.
    std::vector<int> ElementColumns;
    std::unique_ptr<TDataWriter> Elements;
    std::vector<TDataValue> Position; // of the current row, for the nested levels
    // Rows written as elements during the run.
    int64_t Embedded = 0;
    // Every orphan row of the run, including those kept as documents.
    int64_t Orphans = 0;
    std::string OrphanFileName;
    std::unique_ptr<TTxtWriter> OrphanFile;
    // Orphans kept as documents: the child table's collection and fields, and their writer.
    TRelationTable ChildTable;
    std::vector<std::pair<std::string, std::string>> DocumentFields;
    std::vector<int> DocumentColumns;
    std::unique_ptr<TDataWriter> OrphanDocuments;
    int64_t OrphansKept = 0;

    // Position columns follow the child's own columns; with 5 own columns, position value 0 is
    // query column 5.
    int PositionColumn(size_t i) const { return static_cast<int>(Columns.size() + i); }
    // Overwrites this node's Position. The nested levels fill their own buffers, so the span given
    // to them stays valid while they run.
    std::span<const TDataValue> ReadPosition(size_t count) {
        Position.clear();
        for (size_t i = 0; i < count; ++i) Position.push_back(Query->Value(PositionColumn(i)));
        return Position;
    }
};

// A parent table whose document goes into each of the item's documents.
struct TRelationEmbedder::TDocumentNode {
    TRelation Relation;
    std::string Field;
    int Slot = 0;
    std::vector<std::string> Columns;
    std::vector<std::pair<std::string, std::string>> Fields;
    std::vector<int> KeyColumns; // reader columns of the child's key
    // For each key column, its index among the parent table's columns.
    std::vector<int> MatchColumns;
    std::vector<int> ElementColumns;
    std::unique_ptr<TSqliteQuery> Query;
    std::unique_ptr<TDataWriter> Elements;
    bool Built = false; // the document of the parent row the query stands on is made
    int64_t Embedded = 0;
    // Buffer for the current record's key, reused for each record.
    std::vector<TDataValue> Key;
};

// Plans each ArrayInParent relation whose parent is this table, with the levels under it, then
// each EmbedInChild relation whose child is this table. Slots number the arrays first and the
// documents after them, which is also the order of FieldNames. Each merge walks its query
// alongside the item's rows, so all relations must need those rows in one order.
TRelationEmbedder::TRelationEmbedder(TSqliteConnection& connection, std::string table,
                                     const std::vector<TRelation>& relations, const TRelationTableLookup& lookup)
    : Connection_(connection), Table_(std::move(table)), Lookup_(lookup), Relations_(relations) {
    // The first relation fixes the order columns. Any later one must name the same columns in the
    // same order, without regard to case; for example, an array keyed on (id) together with a
    // parent document keyed on (customer_id) throws.
    const auto setOrder = [this](const std::vector<std::string>& columns, const TRelation& relation) {
        if (OrderColumns_.empty()) {
            OrderColumns_ = columns;
            return;
        }
        const bool same = OrderColumns_.size() == columns.size() &&
                          std::equal(columns.begin(), columns.end(), OrderColumns_.begin(),
                                     [](const std::string& a, const std::string& b) { return SameText(a, b); });
        if (!same)
            throw Exception("Relations of table \"" + EscapeControlCharacters(Table_) +
                            "\" need its rows in two orders: (" + JoinStrings(OrderColumns_, ", ") + ") and (" +
                            JoinStrings(columns, ", ") + ") for " + DescribeRelation(relation) + ".");
    };
    // The tables above the level being planned. PlanArray adds each one and removes it again.
    std::vector<std::string> path;
    for (const TRelation& relation : Relations_) {
        if (relation.Rule == TRelationRule::ArrayInParent && SameText(relation.Parent, Table_)) {
            setOrder(relation.ParentColumns, relation);
            Arrays_.push_back(PlanArray(relation, 1, nullptr, path));
            // A first-level array's slot is its index in Arrays_.
            Arrays_.back()->Slot = static_cast<int>(Arrays_.size() - 1);
        }
    }
    for (const TRelation& relation : Relations_) {
        if (relation.Rule != TRelationRule::EmbedInChild || !SameText(relation.Child, Table_)) continue;
        setOrder(relation.ChildColumns, relation);
        auto node = std::make_unique<TDocumentNode>();
        node->Relation = relation;
        const TRelationTable parent = Lookup_(relation.Parent);
        // An empty Field means the parent's collection name.
        node->Field = relation.Field.empty() ? parent.Collection : relation.Field;
        node->Columns = ColumnNamesOf(Connection_, relation.Parent);
        // Nothing is left out, so the parent's whole document is embedded, its key included.
        node->Fields = FieldsOf(parent, node->Columns, {});
        for (const std::string& column : relation.ParentColumns)
            node->MatchColumns.push_back(RequiredIndex(node->Columns, column, relation.Parent));
        for (const auto& [column, field] : node->Fields)
            node->ElementColumns.push_back(RequiredIndex(node->Columns, column, relation.Parent));
        // Document slots come after every array slot.
        node->Slot = static_cast<int>(Arrays_.size() + Documents_.size());
        Documents_.push_back(std::move(node));
    }
}

TRelationEmbedder::~TRelationEmbedder() = default;

std::unique_ptr<TRelationEmbedder::TArrayNode> TRelationEmbedder::PlanArray(const TRelation& relation, int depth,
                                                                            const TArrayNode* owner,
                                                                            std::vector<std::string>& path) {
    // A table met again on its own path would nest without end.
    if (std::any_of(path.begin(), path.end(), [&relation](const std::string& table) { return SameText(table, relation.Child); }) ||
        SameText(relation.Child, Table_))
        throw Exception("Relations: " + DescribeRelation(relation) + " would embed table \"" +
                        EscapeControlCharacters(relation.Child) + "\" into itself.");
    // The cycle check above fires when the child is this table or an ancestor on the path.
    auto node = std::make_unique<TArrayNode>();
    node->Relation = relation;
    const TRelationTable child = Lookup_(relation.Child);
    node->Field = relation.Field.empty() ? child.Collection : relation.Field;
    node->Path = owner != nullptr ? owner->Path + "." + node->Field : node->Field;
    node->Alias = "t" + std::to_string(depth);
    node->Columns = ColumnNamesOf(Connection_, relation.Child);
    // Only checks that each key column exists; it throws otherwise.
    for (const std::string& column : relation.ChildColumns) RequiredIndex(node->Columns, column, relation.Child);
    node->Fields = FieldsOf(child, node->Columns, relation.ChildColumns);
    node->ChildTable = child;
    // The full fields, key included, for orphans kept as documents of the child's collection.
    node->DocumentFields = FieldsOf(child, node->Columns, {});
    // The child's key columns hold the parent's key values, so sorting by them lines the rows up
    // with the item's rows, which are sorted by the parent's columns.
    if (owner == nullptr) {
        for (const std::string& column : relation.ChildColumns)
            node->PositionExpressions.push_back(Qualified(node->Alias, column));
    } else {
        // The join needs the owner's columns; a missing one throws here, before any query is
        // prepared.
        for (const std::string& column : relation.ParentColumns) RequiredIndex(owner->Columns, column, relation.Parent);
        std::vector<std::string> on;
        for (size_t i = 0; i < relation.ChildColumns.size(); ++i)
            on.push_back(Qualified(node->Alias, relation.ChildColumns[i]) + " = " +
                         Qualified(owner->Alias, relation.ParentColumns[i]));
        // Left-joins the owner's table on the relation's columns, then follows the owner's joins
        // up to the first level. Example: " left join orders t1 on t2.order_id = t1.id". An item
        // row without an order gets NULLs from t1, which sort first.
        node->Joins = " left join " + QuoteIdentifier(relation.Parent) + " " + owner->Alias + " on " +
                      JoinStrings(on, " and ") + owner->Joins;
        node->PositionExpressions = owner->PositionExpressions;
    }
    // A nested level matches on its owner's whole position, so MatchCount is that position's
    // length.
    node->MatchCount = node->PositionExpressions.size();
    // Each level adds its own row order, so the rows under one owner come in a fixed order.
    for (const std::string& column : RowOrderOf(Connection_, relation.Child))
        node->PositionExpressions.push_back(Qualified(node->Alias, column));
    // Nested levels see this table on the path; it is removed again after them.
    path.push_back(relation.Child);
    for (const TRelation& nested : Relations_)
        if (nested.Rule == TRelationRule::ArrayInParent && SameText(nested.Parent, relation.Child)) {
            node->Nested.push_back(PlanArray(nested, depth + 1, node.get(), path));
            // A nested slot is its index among its owner's nested fields.
            node->Nested.back()->Slot = static_cast<int>(node->Nested.size() - 1);
        }
    path.pop_back();
    return node;
}

bool TRelationEmbedder::Empty() const {
    return Arrays_.empty() && Documents_.empty();
}

// The ORDER BY list the item's reader must use, so that its rows come in the order the merge
// expects; it is empty when no relation needs an order.
std::string TRelationEmbedder::OrderBy() const {
    std::vector<std::string> names;
    for (const std::string& column : OrderColumns_) names.push_back(QuoteIdentifier(column));
    return JoinStrings(names, ", ");
}

// Arrays come first and documents after them, the same order as the slots.
std::vector<std::string> TRelationEmbedder::FieldNames() const {
    std::vector<std::string> names;
    for (const auto& node : Arrays_) names.push_back(node->Field);
    for (const auto& node : Documents_) names.push_back(node->Field);
    return names;
}

// Must run before FillRecord. readerColumns are the item reader's columns; each key column must be
// among them.
void TRelationEmbedder::Start(const std::vector<std::string>& readerColumns, TDataWriter& writer,
                              const std::string& badFileBase) {
    ItemWriter_ = &writer;
    ArrayKeyColumns_.clear();
    // Every first-level array was checked in the constructor to share these parent columns, so one
    // key serves all of them.
    if (!Arrays_.empty())
        for (const std::string& column : Arrays_.front()->Relation.ParentColumns) {
            const int index = IndexOfName(readerColumns, column);
            if (index < 0)
                throw Exception("Relations: column \"" + EscapeControlCharacters(column) + "\" of table \"" +
                                EscapeControlCharacters(Table_) + "\" is the key of its embedded rows: map it to a field.");
            ArrayKeyColumns_.push_back(index);
        }
    for (auto& node : Arrays_) StartArray(*node, writer, badFileBase);
    for (auto& node : Documents_) {
        node->KeyColumns.clear();
        for (const std::string& column : node->Relation.ChildColumns) {
            const int index = IndexOfName(readerColumns, column);
            if (index < 0)
                throw Exception("Relations: column \"" + EscapeControlCharacters(column) + "\" of table \"" +
                                EscapeControlCharacters(Table_) + "\" is the key of its parent's document: map it to a field.");
            node->KeyColumns.push_back(index);
        }
        std::vector<std::string> fields;
        for (const auto& [column, field] : node->Fields) fields.push_back(field);
        // The parent's document has no nested fields.
        node->Elements = writer.NewElementWriter(fields, {});
        if (!node->Elements) throw Exception("The destination cannot hold embedded documents.");
        TypeElements(*node->Elements, node->Relation.Parent, node->Fields);
        std::vector<std::string> order;
        for (const std::string& column : node->Relation.ParentColumns) order.push_back(QuoteIdentifier(column));
        node->Query = std::make_unique<TSqliteQuery>(Connection_);
        // The whole parent table, sorted by its key columns. FillDocument only moves forward
        // through it.
        node->Query->Prepare("select * from " + QuoteIdentifier(node->Relation.Parent) + " order by " + JoinStrings(order, ", "));
        node->Query->Open();
        // Clears the state of any earlier run.
        node->Built = false;
        node->Embedded = 0;
    }
}

// The element writer comes from the owner: the item writer at the first level and the owner's
// element writer deeper. The query is opened here, and the nested levels after it, since they need
// this level's writer.
void TRelationEmbedder::StartArray(TArrayNode& node, TDataWriter& owner, const std::string& badFileBase) {
    std::vector<std::string> fields;
    for (const auto& [column, field] : node.Fields) fields.push_back(field);
    std::vector<std::string> nestedFields;
    for (const auto& nested : node.Nested) nestedFields.push_back(nested->Field);
    node.ElementColumns.clear();
    for (const auto& [column, field] : node.Fields)
        node.ElementColumns.push_back(RequiredIndex(node.Columns, column, node.Relation.Child));
    node.Elements = owner.NewElementWriter(fields, nestedFields);
    if (!node.Elements) throw Exception("The destination cannot hold embedded documents.");
    TypeElements(*node.Elements, node.Relation.Child, node.Fields);
    std::vector<std::string> selected;
    std::vector<std::string> order;
    for (size_t i = 0; i < node.PositionExpressions.size(); ++i) {
        selected.push_back(node.PositionExpressions[i]);
        // ORDER BY uses column numbers; with 4 own columns, the positions are columns 5, 6 and so
        // on.
        order.push_back(std::to_string(node.Columns.size() + i + 1));
    }
    std::string where;
    // With a filter on the item's rows, only child rows under a kept owner are read. Rows under
    // filtered-out owners are thus not turned into orphans.
    if (!RowFilter.empty()) {
        // The first positions are the record's key, the columns the records are read in order of.
        const std::vector<std::string> key(node.PositionExpressions.begin(),
                                           node.PositionExpressions.begin() + static_cast<std::ptrdiff_t>(OrderColumns_.size()));
        std::vector<std::string> ownKey;
        for (const std::string& column : OrderColumns_) ownKey.push_back(QuoteIdentifier(column));
        where = " where (" + JoinStrings(key, ", ") + ") in (select " + JoinStrings(ownKey, ", ") + " from " +
                QuoteIdentifier(Table_) + " where " + RowFilter + ")";
    }
    node.Query = std::make_unique<TSqliteQuery>(Connection_);
    // For example: select t1.*, t1."customer_id", t1."id" from "orders" t1 order by 4, 5, where
    // orders has three columns.
    node.Query->Prepare("select " + node.Alias + ".*, " + JoinStrings(selected, ", ") + " from " +
                        QuoteIdentifier(node.Relation.Child) + " " + node.Alias + node.Joins + where + " order by " +
                        JoinStrings(order, ", "));
    node.Query->Open();
    node.Embedded = 0;
    node.Orphans = 0;
    node.OrphanFile.reset();
    node.OrphanDocuments.reset();
    node.OrphansKept = 0;
    node.DocumentColumns.clear();
    for (const auto& [column, field] : node.DocumentFields)
        node.DocumentColumns.push_back(RequiredIndex(node.Columns, column, node.Relation.Child));
    // The child table in lower case plus "_orphans", prefixed with badFileBase and "_" when that
    // is given, then passed to BadFileNameFor.
    const std::string orphans = LowerCase(node.Relation.Child) + "_orphans";
    node.OrphanFileName = BadFileNameFor(badFileBase.empty() ? orphans : badFileBase + "_" + orphans);
    if (WritesOrphanFiles) std::remove(node.OrphanFileName.c_str()); // an earlier run's orphans are not this run's
    // Nested levels are started after this level's element writer exists.
    for (auto& nested : node.Nested) StartArray(*nested, *node.Elements, badFileBase);
}

void TRelationEmbedder::TypeElements(TDataWriter& elements, const std::string& table,
                                     const std::vector<std::pair<std::string, std::string>>& fields,
                                     const std::vector<int>& keyColumns) {
    // Without schema typing, only the key columns are set, and only when there are some.
    if (!TypesFromSchema) {
        if (!keyColumns.empty()) elements.SetSchemaRules({}, keyColumns);
        return;
    }
    const std::vector<TSqliteColumnInfo> columns = Connection_.GetColumns(table);
    std::vector<TColumnTyping> typings;
    for (const auto& field : fields) {
        const std::string& column = field.first;
        const auto info = std::find_if(columns.begin(), columns.end(),
                                       [&column](const TSqliteColumnInfo& candidate) { return SameText(candidate.Name, column); });
        // A field whose column is not found gets TextRules.
        typings.push_back(info != columns.end() ? ColumnTypingOf(info->DeclaredType) : TColumnTyping::TextRules);
    }
    elements.SetSchemaRules(typings, keyColumns);
}

// Must be called for the reader's rows in OrderBy order. Each query moves forward only, so rows
// that come out of that order leave their matches behind as orphans.
void TRelationEmbedder::FillRecord(TDataReader& reader, TDataWriter& writer) {
    if (!Arrays_.empty()) {
        RootKey_.clear();
        for (const int column : ArrayKeyColumns_) RootKey_.push_back(reader.DataValue(column));
        for (auto& node : Arrays_) FillArray(*node, RootKey_, writer);
    }
    for (auto& node : Documents_) {
        node->Key.clear();
        for (const int column : node->KeyColumns) node->Key.push_back(reader.DataValue(column));
        FillDocument(*node, node->Key, writer);
    }
}

// One merge step. Query rows that sort before the owner's key belong to no owner still to come, so
// they become orphans; rows equal to it are embedded. For example, with the owner key 7 and query
// rows keyed 5, 7, 7, 9: 5 is orphaned, both 7s are embedded, and the query stops at 9.
void TRelationEmbedder::FillArray(TArrayNode& node, std::span<const TDataValue> ownerKey, TDataWriter& owner) {
    TSqliteQuery& query = *node.Query;
    const auto compare = [&]() {
        for (size_t i = 0; i < node.MatchCount; ++i) {
            const int order = CompareValues(query.Value(node.PositionColumn(i)), ownerKey[i]);
            if (order != 0) return order;
        }
        return 0;
    };
    while (!query.Eof() && compare() < 0) Orphan(node, OrphanReason(node));
    // NULL compares equal to NULL, so without this check rows with a NULL key would join an owner
    // with a NULL key. They stay instead, and the next owner passes them as orphans.
    if (!HasNull(ownerKey))
        while (!query.Eof() && compare() == 0) EmbedRow(node);
    // Called for every owner record, whether or not any row matched it.
    owner.SetEmbedded(node.Slot, *node.Elements, true);
}

// The nested arrays are filled between BeginRecord and Write, so their elements go into this
// element. The query moves on only after that, because the row's position is read from it.
void TRelationEmbedder::EmbedRow(TArrayNode& node) {
    TSqliteQuery& query = *node.Query;
    TDataWriter& elements = *node.Elements;
    elements.BeginRecord();
    for (size_t j = 0; j < node.ElementColumns.size(); ++j)
        elements.SetValue(static_cast<int>(j), query.Value(node.ElementColumns[j]));
    if (!node.Nested.empty()) {
        // The row's full position is the match key of the level below, for example (customer_id,
        // order id).
        const std::span<const TDataValue> position = node.ReadPosition(node.PositionExpressions.size());
        for (auto& nested : node.Nested) FillArray(*nested, position, elements);
    }
    elements.Write();
    ++node.Embedded;
    query.Next();
}

// Two reasons are given: the owner row exists but was itself an orphan, or no parent row has the
// key.
std::string TRelationEmbedder::OrphanReason(TArrayNode& node) {
    TSqliteQuery& query = *node.Query;
    // Deeper down, the position ends in the parent row's own order, NULL when the row is missing.
    if (!node.Joins.empty() && !query.Value(node.PositionColumn(node.MatchCount - 1)).IsNull())
        return "its parent row in \"" + node.Relation.Parent + "\" is an orphan";
    // The key is the child's own key columns, read from the current row; for example: no row of
    // "orders" has (id) = (42).
    std::vector<TDataValue> key;
    for (const std::string& column : node.Relation.ChildColumns)
        key.push_back(query.Value(IndexOfName(node.Columns, column)));
    return "no row of \"" + node.Relation.Parent + "\" has (" + JoinStrings(node.Relation.ParentColumns, ", ") + ") = (" +
           ValuesText(key) + ")";
}

void TRelationEmbedder::WriteOrphanLine(TArrayNode& node, const std::string& reason) {
    TSqliteQuery& query = *node.Query;
    // The file is opened at the first orphan, with a header of the table's columns plus
    // orphan_reason.
    if (!node.OrphanFile) {
        node.OrphanFile = std::make_unique<TTxtWriter>();
        node.OrphanFile->WriteHeader = true;
        node.OrphanFile->ColumnNames = node.Columns;
        node.OrphanFile->ColumnNames.emplace_back("orphan_reason");
        node.OrphanFile->Open(node.OrphanFileName);
    }
    node.OrphanFile->BeginLine();
    // The child's own columns only; the position columns are not written.
    for (size_t i = 0; i < node.Columns.size(); ++i) node.OrphanFile->AddValue(query.Value(static_cast<int>(i)));
    node.OrphanFile->AddValue(reason);
    node.OrphanFile->EndLine();
}

// True when the row counts as kept. A converted child table returns at once without writing
// anything. Otherwise the row is written to the child's collection through a writer that the item
// writer makes on first use. On failure it goes to the orphan file instead, and false is returned.
bool TRelationEmbedder::KeepOrphanDocument(TArrayNode& node, const std::string& reason) {
    // A table converted by its own item has every row in its collection, its orphans included.
    if (node.ChildTable.Converted) return true;
    if (!node.OrphanDocuments) {
        std::vector<std::string> fields;
        for (const auto& [column, field] : node.DocumentFields) fields.push_back(field);
        if (ItemWriter_ != nullptr)
            node.OrphanDocuments = ItemWriter_->NewCollectionWriter(node.ChildTable.Collection, fields);
        if (!node.OrphanDocuments) throw Exception("The destination cannot keep orphan rows as documents.");
        // The primary key as "_id" when every key column is a field (a table without one has none).
        std::vector<int> keyColumns;
        // The key is used only when every primary-key column is among the document fields; one
        // missing column clears it. A table ordered by rowid has none unless it has a column by
        // that name.
        if (IdFromPrimaryKey)
            for (const std::string& column : RowOrderOf(Connection_, node.Relation.Child)) {
                const auto at = std::find_if(node.DocumentFields.begin(), node.DocumentFields.end(),
                                             [&column](const auto& field) { return SameText(field.first, column); });
                if (at == node.DocumentFields.end()) {
                    keyColumns.clear();
                    break;
                }
                keyColumns.push_back(static_cast<int>(at - node.DocumentFields.begin()));
            }
        TypeElements(*node.OrphanDocuments, node.Relation.Child, node.DocumentFields, keyColumns);
        node.OrphanDocuments->BeforeWork();
    }
    TSqliteQuery& query = *node.Query;
    TDataWriter& documents = *node.OrphanDocuments;
    std::string failure;
    try {
        documents.BeginRecord();
        for (size_t j = 0; j < node.DocumentColumns.size(); ++j)
            documents.SetValue(static_cast<int>(j), query.Value(node.DocumentColumns[j]));
        documents.Write();
        // Flushing after each row ties a batch failure to this row.
        documents.FlushBatch(0);
        if (!documents.BatchFailures().empty()) failure = documents.BatchFailures().front().Message;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) return true;
    WriteOrphanLine(node, reason + "; as a document: " + failure);
    // Orphans was already counted for this row and OrphansKept was not, so the first five rows not
    // kept are told.
    if (node.Orphans - node.OrphansKept <= OrphansTold && OnOrphan)
        OnOrphan("Orphan row of \"" + EscapeControlCharacters(node.Relation.Child) + "\" not kept as a document in " +
                 EscapeControlCharacters(node.ChildTable.Collection) + ": " + EscapeControlCharacters(failure) +
                 "; written to " + EscapeControlCharacters(node.OrphanFileName) + ".");
    return false;
}

// Counts the row, keeps it or writes it out by its rule, takes its nested rows along, then moves
// on. With WritesOrphanFiles off, the row is only counted and skipped; its nested rows then sort
// before any later owner's position and become orphans there or in FinishArray.
void TRelationEmbedder::Orphan(TArrayNode& node, const std::string& reason) {
    ++node.Orphans;
    TSqliteQuery& query = *node.Query;
    if (!WritesOrphanFiles) {
        query.Next();
        return;
    }
    if (node.Relation.Orphans == TOrphanRule::Document) {
        if (KeepOrphanDocument(node, reason)) ++node.OrphansKept;
    } else {
        WriteOrphanLine(node, reason);
        if (node.Orphans <= OrphansTold && OnOrphan)
            OnOrphan("Orphan row of \"" + EscapeControlCharacters(node.Relation.Child) + "\", not embedded as " +
                     EscapeControlCharacters(node.Path) + ": " + EscapeControlCharacters(reason) + "; written to " +
                     EscapeControlCharacters(node.OrphanFileName) + ".");
    }
    // Its own children have no parent in the documents either.
    if (!node.Nested.empty()) {
        // The position is read before the query moves on, since the nested rows are matched
        // against it.
        const std::span<const TDataValue> position = node.ReadPosition(node.PositionExpressions.size());
        for (auto& nested : node.Nested) {
            TSqliteQuery& inner = *nested->Query;
            const auto atOrphan = [&]() {
                for (size_t i = 0; i < nested->MatchCount; ++i)
                    if (CompareValues(inner.Value(nested->PositionColumn(i)), position[i]) > 0) return false;
                return true;
            };
            // Nested rows up to this orphan's position become orphans with it, and each takes its
            // own nested rows along by the same recursion.
            while (!inner.Eof() && atOrphan())
                Orphan(*nested, "its parent row in \"" + nested->Relation.Parent + "\" is an orphan");
        }
    }
    // Moves on only after the nested levels are done with this row's position.
    query.Next();
}

// Consecutive item rows with the same key share one built document. Item rows keyed 3, 3, 5 build
// the document for 3 once, reuse it, then build it for 5. Parent rows that no item row asks for
// are passed over without being counted.
void TRelationEmbedder::FillDocument(TDocumentNode& node, std::span<const TDataValue> key, TDataWriter& writer) {
    if (HasNull(key)) return;
    TSqliteQuery& query = *node.Query;
    const auto compare = [&]() {
        for (size_t i = 0; i < key.size(); ++i) {
            const int order = CompareValues(query.Value(node.MatchColumns[i]), key[i]);
            if (order != 0) return order;
        }
        return 0;
    };
    // Moving to another parent row means its document must be built again.
    while (!query.Eof() && compare() < 0) {
        query.Next();
        node.Built = false;
    }
    // When no parent row has the key, the slot is left unset for this record.
    if (query.Eof() || compare() != 0) return;
    if (!node.Built) {
        TDataWriter& elements = *node.Elements;
        // Cleared first, so the writer holds only the one document.
        elements.ClearElements();
        elements.BeginRecord();
        for (size_t j = 0; j < node.ElementColumns.size(); ++j)
            elements.SetValue(static_cast<int>(j), query.Value(node.ElementColumns[j]));
        elements.Write();
        node.Built = true;
    }
    writer.SetEmbedded(node.Slot, *node.Elements, false);
    ++node.Embedded;
}

// Rows left after the last item row have no owner, so all of them become orphans. Own rows go
// first, since Orphan moves the nested rows along too; then the nested levels, then the files and
// document writers are finished.
void TRelationEmbedder::FinishArray(TArrayNode& node) {
    while (node.Query && !node.Query->Eof())
        Orphan(node, OrphanReason(node));
    for (auto& nested : node.Nested) FinishArray(*nested);
    if (node.OrphanFile) node.OrphanFile->Close();
    node.OrphanFile.reset();
    if (node.OrphanDocuments) node.OrphanDocuments->AfterWork();
    node.OrphanDocuments.reset();
}

// To be called after the last FillRecord. Documents need no finishing, since their unmatched
// parent rows are not counted.
void TRelationEmbedder::Finish() {
    for (auto& node : Arrays_) FinishArray(*node);
}

// Releases the queries and writers without the finishing work of Finish, so leftover rows are not
// orphaned. The lambda passes itself in order to recurse.
void TRelationEmbedder::Close() {
    const auto closeArray = [](auto& self, TArrayNode& node) -> void {
        node.Query.reset();
        node.OrphanFile.reset();
        node.OrphanDocuments.reset();
        for (auto& nested : node.Nested) self(self, *nested);
    };
    for (auto& node : Arrays_) closeArray(closeArray, *node);
    for (auto& node : Documents_) node->Query.reset();
}

// The key of the first array, or, when there is no array, the key of the first parent document;
// for example "orders" (id) = (42).
std::string TRelationEmbedder::KeyText(TDataReader& reader) const {
    std::vector<TDataValue> key;
    for (const int column : ArrayKeyColumns_) key.push_back(reader.DataValue(column));
    std::vector<std::string> names = Arrays_.empty() ? std::vector<std::string>{} : Arrays_.front()->Relation.ParentColumns;
    if (key.empty() && !Documents_.empty()) {
        for (const int column : Documents_.front()->KeyColumns) key.push_back(reader.DataValue(column));
        names = Documents_.front()->Relation.ChildColumns;
    }
    return "\"" + Table_ + "\" (" + JoinStrings(names, ", ") + ") = (" + ValuesText(key) + ")";
}

// Each part begins with ", " so the text can follow another count. The arrays and their nested
// levels come first, depth first, then the documents; for example ", 12 rows embedded as
// orders.items".
std::string TRelationEmbedder::CountsText() const {
    std::string text;
    const auto arrayCounts = [&text](auto& self, const TArrayNode& node) -> void {
        text += ", " + GroupedNumber(node.Embedded) + " rows embedded as " + node.Path;
        // Orphans not kept as documents are counted as being in the bad file.
        const int64_t inBadFile = node.Orphans - node.OrphansKept;
        if (node.OrphansKept > 0)
            text += ", " + GroupedNumber(node.OrphansKept) + (node.OrphansKept == 1 ? " orphan row" : " orphan rows") +
                    " of " + node.Relation.Child + " kept as documents in " + node.ChildTable.Collection;
        if (inBadFile > 0)
            text += ", " + GroupedNumber(inBadFile) + (inBadFile == 1 ? " orphan row" : " orphan rows") + " of " +
                    node.Relation.Child + " in the bad file";
        for (const auto& nested : node.Nested) self(self, *nested);
    };
    for (const auto& node : Arrays_) arrayCounts(arrayCounts, *node);
    for (const auto& node : Documents_) text += ", " + GroupedNumber(node->Embedded) + " rows embedded as " + node->Field;
    return EscapeControlCharacters(text);
}

} // namespace corvessa
