// The generic table creator: name cleaning and checks, the create-table and create-index
// statements, and their execution.
#include "sourcedb/UTableCreator.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBUtils.h"
#include "sourcedb/USqliteTableCreator.h"

#include <random>

namespace corvessa {

namespace {

int IndexOfText(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (SameText(list[i], text)) return static_cast<int>(i);
    return -1;
}

// The value of the occurrence-th entry named name (any case), else of the first; "" when none.
std::string NthNameValue(const TNameValueList& list, const std::string& name, size_t occurrence) {
    // first remembers the earliest match, so asking past the last occurrence still gives a value:
    // two "Price" entries and occurrence 5 give the first entry's value.
    const std::string* first = nullptr;
    size_t seen = 0;
    for (const auto& [entryName, value] : list) {
        if (!SameText(entryName, name)) continue;
        if (seen == occurrence) return value;
        if (!first) first = &value;
        ++seen;
    }
    return first ? *first : std::string();
}

// Flags in the table info are text. This trims them and converts them with false as the fallback,
// so an empty entry reads as false.
bool ReadsTrue(const std::string& text) { return StrToBoolDef(Trim(text), false); }

// Only the first occurrence of part is replaced. With keepBefore false, the text before it is
// dropped too, and text without part comes back unchanged.
std::string ReplaceFirstPart(const std::string& text, const std::string& part, const std::string& by,
                             bool keepBefore) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return text;
    return (keepBefore ? text.substr(0, at) + by : by) + text.substr(at + part.size());
}

// The dotted-name rule: "orders.order.id" becomes "order.id", "item-name.name" becomes "item.name".
std::string ApplyDottedNameRule(std::string name) {
    // The loop walks the parts of the input while name is shortened in place. Trace
    // "item-name.name": "item-name" has a dash and the next part starts with "name", so
    // "item-name" becomes "item" and the result is "item.name".
    if (name.find('.') == std::string::npos) return name;
    const std::vector<std::string> parts = SplitString(name, '.');
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string& next = parts[i + 1];
        // A plural part followed by its singular: everything up to and including the plural part
        // and its dot is cut from the name.
        if (part == next + "s") {
            const size_t at = name.find(part + ".");
            if (at != std::string::npos) name = name.substr(at + part.size() + 1);
            continue;
        }
        const size_t dash = part.find('-');
        if (dash != std::string::npos && next.rfind(part.substr(dash + 1), 0) == 0)
            name = ReplaceFirstPart(name, part, part.substr(0, dash), true);
    }
    return name;
}

} // namespace

TTableCreator::~TTableCreator() = default;

// Derived constructors call this because virtual calls made from the base constructor would not
// reach their overrides. The type lists come first since the field type modes read
// DefaultFieldType_, and Helper_ must exist before its clob type name is read.
void TTableCreator::Initialize() {
    FillDataTypes();
    FillNoKeyTypes();
    RemovedChars_ = {"\"", "[", "]"};
    RemovedSpecialChars_ = {"(", ")", "'", "#", "$"};
    Separators_ = {" ", "\t", "|", "/", ".", ",", ";", ":", "-", "+", "<br/>", "<br>"};
    WideSeparators_ = {"\xEF\xBC\x88", "\xEF\xBC\x89"}; // U+FF08, U+FF09
    Helper_ = CreateHelper();
    FieldTypeModes_ = {LowerCase(DefaultFieldType_), LowerCase(Helper_->GetClobTypeName())};
}

void TTableCreator::SetDefaultFieldType(const std::string& type) {
    if (!type.empty()) DefaultFieldType_ = type;
}

std::string TTableCreator::GetQualifiedTableName() const {
    return Helper_->QualifyName(TableInfo_->Schema, TableInfo_->TableName);
}

std::string TTableCreator::CleanName(const std::string& text, int maxLength, bool dotted) const {
    // Order matters here. The dotted rule runs before "." becomes "_". The line-break tags are
    // replaced before "/", which would otherwise turn "<br/>" into "<br_>".
    std::string name = Trim(text);
    for (const std::string& removed : RemovedChars_) name = ReplaceAll(name, removed, "");
    for (const std::string& removed : RemovedSpecialChars_) name = ReplaceAll(name, removed, "");
    if (dotted) name = ApplyDottedNameRule(name);
    name = ReplaceAll(name, "<br/>", "_");
    name = ReplaceAll(name, "<br>", "_");
    for (const std::string& separator : Separators_) name = ReplaceAll(name, separator, "_");
    for (const std::string& separator : WideSeparators_) name = ReplaceAll(name, separator, "_");
    // Length is counted in UTF-16 units, and the cut happens before FinalizeName, which a dialect
    // may override.
    if (Utf16Length(name) > static_cast<size_t>(maxLength)) name = Utf16Head(name, maxLength);
    return FinalizeName(name);
}

std::string TTableCreator::CleanTableName(const std::string& text) const {
    return CleanName(text, MaxTableNameLength(), false);
}

std::string TTableCreator::CleanFieldName(const std::string& text) const {
    return CleanName(text, MaxFieldNameLength(), true);
}

// A name that is too long gets only the length message. Otherwise every special or separator
// character found is listed, so "a b.c" gives a message naming the space and the dot.
std::string TTableCreator::CheckName(const std::string& name, const std::string& what, int maxLength) const {
    if (Utf16Length(name) > static_cast<size_t>(maxLength))
        return what + " length can not > " + std::to_string(maxLength) + ".";
    std::string found;
    for (const auto* list : {&RemovedSpecialChars_, &Separators_})
        for (const std::string& character : *list)
            if (name.find(character) != std::string::npos) found += character + " ";
    if (found.empty()) return "";
    return what + " can not contain char \" " + found + " \".";
}

std::string TTableCreator::CheckTableName(const std::string& name) const {
    return CheckName(name, "Table Name", MaxTableNameLength());
}

std::string TTableCreator::CheckFieldName(const std::string& name) const {
    return CheckName(name, "Field Name", MaxFieldNameLength());
}

std::string TTableCreator::CheckIndexName(const std::string& name) const {
    return CheckName(name, "Index Name", MaxFieldNameLength());
}

// Reads the occurrence-th entry of this name from each table-info list, so duplicate column names
// keep their own type and flags. A missing type falls back to DefaultFieldType_.
void TTableCreator::LoadCurrentColumn(const std::string& tableName, size_t occurrence) {
    TTableInfo& info = *TableInfo_;
    CurrentColumn_.Type = NthNameValue(info.Types, tableName, occurrence);
    CurrentColumn_.NotNull = ReadsTrue(NthNameValue(info.NotNull, tableName, occurrence));
    CurrentColumn_.PrimaryKey = ReadsTrue(NthNameValue(info.PrimaryKey, tableName, occurrence));
    CurrentColumn_.AutoIncrement = ReadsTrue(NthNameValue(info.AutoIncrement, tableName, occurrence));
    CurrentColumn_.Default = Trim(NthNameValue(info.Defaults, tableName, occurrence));
    if (CurrentColumn_.Type.empty()) CurrentColumn_.Type = DefaultFieldType_;
}

void TTableCreator::Build() {
    if (!TableInfo_) throw Exception("TTableCreator.Build: no table info");
    TTableInfo& info = *TableInfo_;

    // Not null: the user's marks stay; key columns and single-column unique-index columns are added.
    for (const auto& [column, position] : info.PrimaryKey)
        if (ReadsTrue(position)) SetNameValue(info.NotNull, column, "-1");
    // Only single-column unique indexes force not null; a column list with a comma is left alone.
    for (const auto& [index, columns] : info.IndexColumns)
        if (NameValue(info.IndexKinds, index) == "UNIQUE" && columns.find(',') == std::string::npos)
            SetNameValue(info.NotNull, Trim(columns), "-1");

    // Column names made unique; each keeps the table info's name and its occurrence, so a renamed
    // column keeps the type and flags entered for it.
    UsedColumnNames_.clear();
    std::vector<std::pair<std::string, size_t>> sources;
    const size_t maxField = static_cast<size_t>(MaxFieldNameLength());
    for (const std::string& column : info.Columns) {
        // Counts earlier case-insensitive matches of the same source name, so columns "Price" and
        // "price" get occurrences 0 and 1.
        size_t occurrence = 0;
        for (const auto& [earlier, ignored] : sources)
            if (SameText(earlier, column)) ++occurrence;
        sources.emplace_back(column, occurrence);
        std::string name = Utf16Length(column) > maxField ? Utf16Head(column, maxField) : column;
        // A clash gets the smallest free suffix from _2 up, compared case-insensitively, so "id"
        // then "ID" yields "id" and "ID_2". A name already at the maximum is first cut by two
        // characters to make room for "_" and one digit.
        if (IndexOfText(UsedColumnNames_, name) >= 0) {
            if (Utf16Length(name) == maxField) name = Utf16Head(name, maxField - 2);
            int n = 2;
            while (IndexOfText(UsedColumnNames_, name + "_" + std::to_string(n)) >= 0) ++n;
            name += "_" + std::to_string(n);
        }
        UsedColumnNames_.push_back(name);
    }

    std::string statement = "create table " + GetQualifiedTableName() + " (" + "\r\n";
    std::string keys;
    bool keyInColumn = false;
    for (size_t i = 0; i < UsedColumnNames_.size(); ++i) {
        const std::string& name = UsedColumnNames_[i];
        // sources runs parallel to UsedColumnNames_, so the flags come from the entered name while
        // the rendered name may be the renamed one.
        LoadCurrentColumn(sources[i].first, sources[i].second);
        CurrentColumn_.Name = name;
        std::string line = Helper_->QuoteName(name) + " " + MapFieldType(CurrentColumn_.Type);
        if (!CurrentColumn_.Default.empty()) line += GetDefaultClause();
        if (CurrentColumn_.NotNull) line += " not null ";
        if (CurrentColumn_.AutoIncrement) {
            const std::string clause = GetAutoIncrementClause();
            line += clause;
            // A dialect whose auto-increment clause declares the key inline, as SQLite's does,
            // gets no table-level constraint, which would declare the key a second time.
            if (UpperCase(clause).find("PRIMARY KEY") != std::string::npos) keyInColumn = true;
        }
        if (CurrentColumn_.PrimaryKey) keys += Helper_->QuoteName(name) + ",";
        statement += line + "," + "\r\n";
    }
    // Each column line ends with a comma, which the constraint follows. Without a constraint, Trim
    // removes the final CR LF so the trailing comma can be dropped.
    if (!keys.empty() && !keyInColumn) {
        keys.pop_back();
        // Table "my table-1" gives constraint "pk_mytable_1", cut to the field-name maximum.
        std::string constraint = ReplaceAll(ReplaceAll("pk_" + info.TableName, " ", ""), "-", "_");
        if (Utf16Length(constraint) > maxField) constraint = Utf16Head(constraint, maxField);
        statement += "CONSTRAINT " + Helper_->QuoteName(constraint) + " PRIMARY KEY(" + keys + ")";
    } else {
        statement = Trim(statement);
        if (!statement.empty() && statement.back() == ',') statement.pop_back();
    }
    CreateStatement_ = statement + "\r\n" + ")" + GetTableSuffix();

    IndexStatements_.clear();
    std::vector<std::string> usedIndexNames;
    // Seeded once per process and shared by all creators; used only to vary clashing index names.
    static std::minstd_rand random(std::random_device{}());
    for (const auto& [indexName, columnText] : info.IndexColumns) {
        const std::vector<std::string> columns = SplitString(columnText, ',');
        bool onKey = false;
        for (const std::string& column : columns)
            if (ReadsTrue(NameValue(info.PrimaryKey, column))) onKey = true;
        // An index with any primary-key column among its columns is skipped entirely.
        if (onKey) continue;
        std::string name = indexName;
        // When index names are not kept per table (false for SQLite), the table name is appended
        // unless the name already ends with it, so "ix_date" on "orders" becomes "ix_date_orders".
        if (!IndexNamesPerTable() && !EndsText(info.TableName, name)) name += "_" + info.TableName;
        name = ReplaceAll(name, " ", "");
        if (Utf16Length(name) > maxField) name = Utf16Head(name, maxField);
        name = ReplaceAll(name, ".", "_");
        // On a clash, the last three characters are replaced by "_" and a random number from 0 to
        // 99, retried until free. Names of three characters or fewer are left unchanged.
        if (name.size() > 3)
            while (IndexOfText(usedIndexNames, name) >= 0)
                name = name.substr(0, name.size() - 3) + "_" + std::to_string(random() % 100);
        usedIndexNames.push_back(name);
        std::vector<std::string> quoted;
        for (const std::string& column : columns) quoted.push_back(Helper_->QuoteName(column));
        const bool unique = NameValue(info.IndexKinds, indexName) == "UNIQUE";
        IndexStatements_.push_back(std::string("create ") + (unique ? "unique " : "") + "index " +
                                   Helper_->QuoteName(name) + " on " + GetQualifiedTableName() + " (" +
                                   JoinStrings(quoted, ",") + ")");
    }
}

bool TTableCreator::Execute() {
    if (!Executor_) throw Exception("TTableCreator.Execute: no SQL executor");
    BeforeExecute();
    // The results of the index statements are ignored, and only the create statement's result is
    // returned. AfterExecute runs after a failed create too, but not when the executor throws.
    const bool result = Executor_->Execute(CreateStatement_);
    if (result)
        for (const std::string& statement : IndexStatements_) Executor_->Execute(statement);
    AfterExecute();
    return result;
}

bool TTableCreator::CreateTable() {
    Build();
    return Execute();
}

std::string TTableCreator::GetSql() const {
    std::string sql = CreateStatement_ + "\r\n";
    for (const std::string& statement : IndexStatements_) sql += statement + "\r\n";
    return sql;
}

std::string NumberedName(const std::string& name, int limit, int width) {
    // Keeps limit - width characters, leaving room for "_" plus width - 1 digits. Trace
    // "customer_name" with limit 10 and width 4: head is "custom", rest "er_name" does not start
    // with "_" and digits, so the result is "custom_001".
    const size_t headLength = limit > width ? static_cast<size_t>(limit - width) : 0;
    const std::string head = Utf16Length(name) > headLength ? Utf16Head(name, headLength) : name;
    int64_t counter = 1;
    // Only a name longer than the head can carry an old suffix. "custom_005" with the same limits
    // reads 5 from "_005" and becomes "custom_006".
    if (head.size() < name.size()) {
        const std::string rest = name.substr(head.size());
        size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (rest[0] == '_' && digits > 1)
            if (auto n = TryStrToInt64(rest.substr(1, digits - 1))) counter = *n + 1;
    }
    std::string number = std::to_string(counter);
    const size_t digits = width > 1 ? static_cast<size_t>(width - 1) : 1;
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    return head + "_" + number;
}

std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& typeName) {
    // The function-local static registers the SQLite creator exactly once, on the first call,
    // before any lookup by name.
    static const bool registered = [] {
        TRttiUtil::RegisterClass<TSqliteTableCreator>("USqliteTableCreator");
        return true;
    }();
    (void)registered;
    return TRttiUtil::CreateObjectAs<TTableCreator>(ComposeClassName(typeName, "TableCreator"), "TObject");
}

} // namespace corvessa
