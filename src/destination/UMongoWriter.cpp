// The MongoDB writer: value typing into the reused row document, the per-field memos, the
// collection drop of "Replace", the insert (or update) batches with per-row failures, the "_id"
// of every inserted document and the verification of what was written.
#include "destination/UMongoWriter.h"

#include "base/UExceptions.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoIndexMaker.h"
#include "mongo/bsonElements.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "parsing/UDateFormatParser.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace corvessa {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An integer written exactly as the 64-bit integer prints: no "+", no leading zeros, no "-0".
bool ReadCanonicalInt64(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    // The digit part excludes one leading '-', so "007" and "-01" fail here while "0" alone
    // passes; "-0" is refused on its own since the integer prints it as "0".
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || text == "-0") return false;
    // from_chars takes a leading '-' but not '+', so "+5" fails; an out-of-range text such as
    // "9223372036854775808" reports an error, and trailing characters fail the end check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The shortest text that reads back to the double, with ".0" added when it looks integral.
std::string_view DoubleText(double value, char (&buffer)[40]) {
    // to_chars with no format gives the shortest form that reads back to the same double; stopping
    // at 36 leaves room in the 40-byte buffer for the two characters added below.
    const auto written = std::to_chars(buffer, buffer + 36, value);
    std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
    // Only digits and a sign means the printout has no '.', 'e', "inf" or "nan", so it looks
    // integral: 7.0 prints "7" and becomes "7.0", while 1e20 prints "1e+20" and is kept as it is.
    if (text.find_first_not_of("-0123456789") == std::string_view::npos) {
        buffer[text.size()] = '.';
        buffer[text.size() + 1] = '0';
        text = std::string_view(buffer, text.size() + 2);
    }
    return text;
}

// A finite number written as the double prints: shortest round-trip form, with or without ".0"
// after an integral value ("1.5", "7", "7.0", "1e+20"; not "1.50", "1e3" or "+5").
bool ReadCanonicalDouble(std::string_view text, double& value) {
    if (text.empty()) return false;
    // from_chars also reads forms the double never prints, such as "1e3" or "1.50"; the comparison
    // with the printed form below refuses them.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    char buffer[40];
    const std::string_view printed = DoubleText(value, buffer);
    if (printed == text) return true;
    // The text may also be the printed form without its ".0": "7" matches "7.0". For "1.50" the
    // value 1.5 prints "1.5", which is neither equal to it nor two characters longer, so it fails.
    return StartsWith(printed, text) && printed.size() == text.size() + 2 && printed.ends_with(".0");
}

bool ReadCanonicalBool(std::string_view text, bool& value) {
    // Only the two lowercase words match, so "True" or "1" are refused; on failure value is left
    // untouched.
    if (text == "true") value = true;
    else if (text == "false") value = false;
    else return false;
    return true;
}

// The argument of a call text "Name(argument)"; false when the text is not exactly such a call.
bool CallArgument(std::string_view text, std::string_view name, std::string_view& argument) {
    if (!StartsWith(text, name)) return false;
    const std::string_view rest = text.substr(name.size());
    // The name must be followed directly by '(' and the text must end in ')': "NumberInt(5)" gives
    // "5", while "NumberInt (5)" fails; "NumberInt()" passes with an empty argument.
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
    argument = rest.substr(1, rest.size() - 2);
    return true;
}

// The argument without surrounding blanks and one pair of enclosing quotes.
std::string_view Unquoted(std::string_view argument) {
    while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
    while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
    // Quotes come off only when both ends carry the same quote character. Only spaces are trimmed,
    // not tabs, and only outside the quotes.
    if (argument.size() >= 2 && (argument.front() == '"' || argument.front() == '\'') &&
        argument.back() == argument.front())
        argument = argument.substr(1, argument.size() - 2);
    return argument;
}

// A value quoted in an error message: at most its first characters, with its size when cut.
std::string QuotedValue(std::string_view text) { return "'" + TextExcerpt(text) + "'"; }

int64_t ReadWrappedInteger(std::string_view argument, int64_t low, int64_t high) {
    const std::string_view text = Unquoted(argument);
    // One leading '+' and leading zeros are accepted here, unlike the canonical readers:
    // NumberInt("+0042") gives 42, while NumberInt(3000000000) is above the int32 high bound and
    // raises with the unquoted text.
    const std::string_view digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < low || value > high)
        throw EConvertError(QuotedValue(text) + " is not a valid integer value");
    return value;
}

// True when the text is one JSON array: its first "[" is closed by its last character.
bool IsOneArray(std::string_view text) {
    // Depth counts brackets and braces together without matching their kinds; inside a string, a
    // backslash skips the next character, so an escaped quote does not end the string.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') {
            // The outermost close must be the last character: "[1][2]" closes at index 2 and
            // fails, "[1]" passes. A close before any open takes depth below zero, and a text that
            // never gets back to zero, such as "[1", falls through to false.
            if (--depth == 0) return i == text.size() - 1;
            if (depth < 0) return false;
        }
    }
    return false;
}

void AppendJsonString(std::string& out, std::string_view text) {
    // Escapes only the quote, the backslash and control bytes below 0x20; all other bytes,
    // non-ASCII UTF-8 among them, are copied as they are.
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A date format names a date-time field when it has a year, a day, "-" and "T".
bool IsDateTimeFormat(std::string_view format) {
    // Plain substring tests on the format text; all four must appear, so a format without a 'T' is
    // no date-time here, whatever else it holds.
    return format.find("yy") != std::string_view::npos && format.find("dd") != std::string_view::npos &&
           format.find('-') != std::string_view::npos && format.find('T') != std::string_view::npos;
}

// The value of a text in its own natural type: integer, double, Boolean or string.
void SetNaturalText(Variant& slot, std::string_view text) {
    int64_t integer;
    double number;
    bool flag;
    // The readers run in order: "7" becomes an int64, "7.0" and "1e+20" doubles, "true" a Boolean,
    // while "007", "+5" and "True" stay strings.
    if (ReadCanonicalInt64(text, integer)) slot.SetInt64(integer);
    else if (ReadCanonicalDouble(text, number)) slot.SetDouble(number);
    else if (ReadCanonicalBool(text, flag)) slot.SetBool(flag);
    else slot.SetString(text);
}

// Milliseconds since 1970 of a wall-clock time in the local time zone.
int64_t LocalWallClockToUnixMs(const TDateTimeValue& value) {
    std::tm local{};
    local.tm_year = value.Year - 1900;
    local.tm_mon = value.Month - 1;
    local.tm_mday = value.Day;
    local.tm_hour = value.Hour;
    local.tm_min = value.Minute;
    local.tm_sec = value.Second;
    // A tm_isdst of -1 lets mktime decide whether daylight saving is in force at that wall-clock
    // time; the milliseconds are added after the whole seconds, since std::tm has no field for
    // them.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000 + value.Millisecond;
}

// A text without the blanks around it.
std::string_view WithoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Unlike Unquoted, this trims tabs as well as spaces.
    return text;
}

// An integer of a value: an INTEGER, a REAL without a fraction, or a text of decimal digits with
// an optional sign.
bool ReadIntegerValue(const TDataValue& value, int64_t& integer) {
    // A value whose HasNumber is unset falls through to its text below, whatever its storage
    // class.
    if (value.StorageClass == TStorageClass::Integer && value.HasNumber) {
        integer = value.Integer;
        return true;
    }
    if (value.StorageClass == TStorageClass::Real && value.HasNumber) {
        // 2^63 is the first double past the int64 range.
        const double real = value.Real;
        // NaN, infinities and fractions are refused: 3.0 gives 3 and 3.5 fails. The low bound
        // -2^63 is itself an int64 and is allowed.
        if (!std::isfinite(real) || std::trunc(real) != real || real < -9223372036854775808.0 ||
            real >= 9223372036854775808.0)
            return false;
        integer = static_cast<int64_t>(real);
        return true;
    }
    if (value.StorageClass == TStorageClass::Blob) return false;
    // The text may have blanks and one '+': " +42 " gives 42, while "4.0" fails because from_chars
    // stops at the '.'.
    std::string_view text = WithoutBlanks(value.Text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A finite number of a value: an INTEGER, a REAL, or a number text.
bool ReadNumberValue(const TDataValue& value, double& number) {
    if (value.StorageClass == TStorageClass::Integer && value.HasNumber) {
        // The cast rounds integers beyond 2^53 to the nearest double.
        number = static_cast<double>(value.Integer);
        return true;
    }
    if (value.StorageClass == TStorageClass::Real && value.HasNumber) {
        number = value.Real;
        return std::isfinite(number);
    }
    if (value.StorageClass == TStorageClass::Blob) return false;
    std::string_view text = WithoutBlanks(value.Text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars also reads "inf" and "nan", which the isfinite test then refuses; unlike
    // ReadCanonicalDouble, "1e3" and "1.50" are accepted.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

// Milliseconds since 1970 of 0001-01-01T00:00:00Z and of 9999-12-31T23:59:59.999Z.
constexpr int64_t FirstCalendarMs = -62135596800000;
// ReadNumberDate writes only dates in this inclusive range; a number outside it is no date of the
// field.
constexpr int64_t LastCalendarMs = 253402300799999;

} // namespace

bool IsNamespaceNotFound(int32_t code, std::string_view message) {
    // Either the numeric code or one of the two message wordings is enough.
    return code == 26 || message.find("ns not found") != std::string_view::npos ||
           message.find("namespace not found") != std::string_view::npos;
}

// One parser serves the writer's whole life, for format detection in SetByMemo and for parsing
// dates of formats and memos.
TMongoWriter::TMongoWriter() : DateParser_(std::make_unique<TDateFormatParser>()) {}

TMongoWriter::~TMongoWriter() = default;

// Sizes below 1, zero and negatives included, become 1, so a batch holds at least one row.
void TMongoWriter::SetBatchSize(int size) { BatchSize_ = size < 1 ? 1 : size; }

void TMongoWriter::SetUpdateBatchSize(int size) { UpdateBatchSize_ = size < 1 ? 1 : size; }

void TMongoWriter::SetColumns(const std::vector<std::string>& names) {
    // Every name is checked before any state changes, so a bad name leaves the previous columns in
    // place.
    for (size_t i = 0; i < names.size(); ++i)
        if (!IsValidUtf8(names[i]))
            throw EMongoException("The field name of column " + std::to_string(i) +
                                  " is not valid UTF-8: " + HexText(names[i]) + " (hex)");
    Columns_.clear();
    InvalidUtf8Warnings_.assign(names.size(), std::string());
    KeptAsStored_.assign(names.size(), 0);
    FieldTypes_.assign(names.size(), TDestFieldType());
    MemoOfColumn_.clear();
    for (const std::string& name : names) {
        // '/' becomes '_' in the field name: column "a/b" is written as field "a_b".
        std::string field = ReplaceAll(name, "/", "_");
        // Memos are keyed by the lowercased field name and survive later SetColumns calls: "Price"
        // and "price" share one memo, and a later column list that reuses a name finds the memo
        // already there.
        const auto [at, added] = MemoIndexByName_.try_emplace(LowerCase(field), Memos_.size());
        if (added) Memos_.emplace_back();
        MemoOfColumn_.push_back(at->second);
        Columns_.push_back(std::move(field));
    }
    // The field plan must exist before NewDocument builds both row documents from it.
    PlanDocumentFields();
    NewDocument();
}

void TMongoWriter::SetFieldTypes(const std::vector<std::string>& typeNames) {
    // Every column's type goes back to its default first; type names past the last column are
    // ignored, and columns beyond the names keep the default.
    FieldTypes_.assign(Columns_.size(), TDestFieldType());
    for (size_t i = 0; i < typeNames.size() && i < Columns_.size(); ++i)
        FieldTypes_[i] = FieldTypeOfName(Columns_[i], typeNames[i]);
}

void TMongoWriter::SetSchemaRules(const std::vector<TColumnTyping>& typings,
                                  const std::vector<int>& keyColumns) {
    Typings_ = typings;
    KeyColumns_ = keyColumns;
    // New key columns can move a column to "_id" or into the "_id" document, so the plan and both
    // row documents are rebuilt.
    PlanDocumentFields();
    NewDocument();
}

void TMongoWriter::PlanDocumentFields() {
    // The fields start as the column names; a key column out of range, or a column already named
    // "_id", leaves them so, with no key parts marked.
    DocumentFields_ = Columns_;
    KeyParts_.assign(Columns_.size(), false);
    const bool keyFits = std::all_of(KeyColumns_.begin(), KeyColumns_.end(), [this](int column) {
        return column >= 0 && static_cast<size_t>(column) < Columns_.size();
    });
    // A field list that maps a column to "_id" itself wins over the key.
    const bool idMapped = std::find(Columns_.begin(), Columns_.end(), "_id") != Columns_.end();
    if (KeyColumns_.empty() || !keyFits || idMapped) return;
    // A single key column is renamed: columns {id, name} with key {0} give fields {_id, name}.
    if (KeyColumns_.size() == 1) {
        DocumentFields_[static_cast<size_t>(KeyColumns_.front())] = "_id";
        return;
    }
    // Several key columns keep their names but are marked as parts of an "_id" document that
    // PrepareDocument builds: key {0, 2} marks columns 0 and 2.
    for (const int column : KeyColumns_)
        KeyParts_[static_cast<size_t>(column)] = true;
}

bool TMongoWriter::IsKeyedById() const {
    if (KeyColumns_.empty()) return false;
    // Key parts mean a multi-column "_id"; otherwise the key counts only when its single column is
    // the one named "_id", whether renamed by the plan or named so by the column list.
    if (std::find(KeyParts_.begin(), KeyParts_.end(), true) != KeyParts_.end()) return true;
    const auto column = static_cast<size_t>(KeyColumns_.front());
    return KeyColumns_.size() == 1 && column < DocumentFields_.size() && DocumentFields_[column] == "_id";
}

Variant TMongoWriter::IdOfKey(std::span<const TDataValue> keyValues) {
    if (!IsKeyedById() || keyValues.size() != KeyColumns_.size())
        throw EConvertError("The documents of \"" + EscapeControlCharacters(CollectionName) +
                            "\" do not have the primary key as their \"_id\"");
    // The key values go through the normal row typing: BeginRecord empties row 0, each value is
    // set at its key column, and the "_id" slot then holds the typed result. Row 0's earlier
    // values are lost, so this cannot run between filling a row and writing it.
    BeginRecord();
    for (size_t i = 0; i < keyValues.size(); ++i) SetValue(KeyColumns_[i], keyValues[i]);
    const Variant& id = *Rows_[0].Id;
    // A scalar "_id" is returned as it is; only a document needs the copy below.
    if (!id.IsDocument()) return id;
    // The row document's "_id" document is filled again by the next row: the key keeps a copy.
    IBSONDocument copy = NewBSON();
    copy->Load(id.AsDocument()->ToBytes());
    return Variant(copy);
}

void TMongoWriter::PrepareDocument(TRowDocument& row) {
    // A fresh document replaces the previous one, so slot pointers from earlier calls no longer
    // point into this row.
    row.Document = NewBSON();
    // A key of several columns: the "_id" document of theirs, in key order, comes first.
    IBSONDocument key;
    if (std::find(KeyParts_.begin(), KeyParts_.end(), true) != KeyParts_.end()) {
        key = NewBSON();
        for (const int column : KeyColumns_)
            key->Slot(Columns_[static_cast<size_t>(column)]).SetNull();
        row.Document->Slot("_id").SetDocument(key);
    }
    // The "_id" comes from columns when the key built a document or some field is named "_id".
    row.IdFromColumns = key || std::find(DocumentFields_.begin(), DocumentFields_.end(), "_id") != DocumentFields_.end();
    // Made for each row, first as the drivers place it; an embedded element has none of its own,
    // and an update statement none but its columns' (a new one would alter a found document's).
    const bool makesId = !ElementMode_ && !WritesUpdates();
    if (!row.IdFromColumns && makesId) row.Document->Slot("_id").SetNull();
    // Fields go in column order; key parts are skipped because they live inside the "_id"
    // document.
    for (size_t i = 0; i < Columns_.size(); ++i)
        if (!KeyParts_[i]) row.Document->Slot(DocumentFields_[i]).SetNull();
    for (const std::string& name : EmbeddedFields_) row.Document->Slot(name).SetNull();
    // References are taken once every key is in: adding keys may move the values.
    row.Slots.clear();
    for (size_t i = 0; i < Columns_.size(); ++i)
        row.Slots.push_back(KeyParts_[i] ? &key->Slot(Columns_[i]) : &row.Document->Slot(DocumentFields_[i]));
    for (const std::string& name : EmbeddedFields_) row.Slots.push_back(&row.Document->Slot(name));
    // Id stays null only for an element or update row whose fields include no "_id".
    row.Id = row.IdFromColumns || makesId ? &row.Document->Slot("_id") : nullptr;
}

bool TMongoWriter::ReuseElementDocument(TRowDocument& row) {
    // Writers with key parts never reuse, since their documents nest the key columns inside "_id".
    if (std::find(KeyParts_.begin(), KeyParts_.end(), true) != KeyParts_.end()) return false;
    const auto hasOurFields = [this](const TBSONDocument& document) {
        const std::vector<TBSONDocument::TElement>& elements = document.Elements();
        // A spare qualifies only when its elements are exactly the document fields and then the
        // embedded fields, in that order, each present.
        if (elements.size() != DocumentFields_.size() + EmbeddedFields_.size()) return false;
        for (size_t i = 0; i < elements.size(); ++i) {
            const std::string& name =
                i < DocumentFields_.size() ? DocumentFields_[i] : EmbeddedFields_[i - DocumentFields_.size()];
            if (elements[i].Key != name || !document.IsPresent(elements[i])) return false;
        }
        return true;
    };
    while (!SpareElements_.empty()) {
        IBSONDocument document = std::move(SpareElements_.back());
        SpareElements_.pop_back();
        // A spare that does not match is dropped, and the search moves on to the next.
        if (!hasOurFields(*document)) continue;
        row.Document = std::move(document);
        // BeginRecord empties every slot before the element's values come in.
        row.Slots.clear();
        for (const std::string& name : DocumentFields_) row.Slots.push_back(&row.Document->Slot(name));
        for (const std::string& name : EmbeddedFields_) row.Slots.push_back(&row.Document->Slot(name));
        row.IdFromColumns = std::find(DocumentFields_.begin(), DocumentFields_.end(), "_id") != DocumentFields_.end();
        // An element row makes no "_id" of its own, so Id is set only when a field carries that
        // name, as PrepareDocument does in element mode.
        row.Id = row.IdFromColumns ? &row.Document->Slot("_id") : nullptr;
        return true;
    }
    return false;
}

std::unique_ptr<TDataWriter> TMongoWriter::NewElementWriter(const std::vector<std::string>& fields,
                                                            const std::vector<std::string>& embeddedFields) const {
    // The element writer has no connection or collection: Write puts its rows into Elements_, and
    // the parent takes them with SetEmbedded. It shares the parent's local-time rule and value
    // limit; SetColumns comes last so that ElementMode_ and the embedded fields are in place when
    // it builds documents.
    auto writer = std::make_unique<TMongoWriter>();
    writer->ElementMode_ = true;
    writer->LocalTime_ = LocalTime_;
    writer->MaxValueSize_ = MaxValueSize_;
    writer->EmbeddedFields_ = embeddedFields;
    writer->SetColumns(fields);
    return writer;
}

std::unique_ptr<TDataWriter> TMongoWriter::NewCollectionWriter(const std::string& collection,
                                                               const std::vector<std::string>& fields) const {
    // A writer for another collection on the same connection, sending each row in its own command;
    // it takes the load type, so its BeforeWork follows the same Replace rule.
    auto writer = std::make_unique<TMongoWriter>();
    writer->SetConnection(Connection_);
    writer->SetBatchSize(1);
    writer->SetUpdateBatchSize(1);
    writer->LocalTime_ = LocalTime_;
    writer->CollectionName = collection;
    writer->LoadType = LoadType;
    writer->SetColumns(fields);
    return writer;
}

void TMongoWriter::SetEmbeddedFields(const std::vector<std::string>& names) {
    // Every name is checked before the list is replaced; the rebuilt row documents get a slot for
    // each name after the column slots.
    for (const std::string& name : names)
        if (!IsValidUtf8(name)) throw EMongoException("An embedded field name is not valid UTF-8: " + HexText(name) + " (hex)");
    EmbeddedFields_ = names;
    NewDocument();
}

void TMongoWriter::SetEmbedded(int index, TDataWriter& elements, bool asArray) {
    // The index counts embedded fields, so its slot lies after the column slots: with 3 columns,
    // embedded index 1 is slot 4.
    const size_t slot = Columns_.size() + static_cast<size_t>(index);
    if (index < 0 || slot >= Rows_[0].Slots.size())
        throw Exception("TMongoWriter.SetEmbedded: no embedded field " + std::to_string(index));
    // elements must be a TMongoWriter, as NewElementWriter makes.
    auto& source = static_cast<TMongoWriter&>(elements);
    Variant& value = *Rows_[0].Slots[slot];
    if (!asArray) {
        // As a single document, the field takes the last element written, or null when none was.
        if (source.Elements_.empty()) value.SetNull();
        else value.SetDocument(source.Elements_.back());
        return;
    }
    TVarArray& array = value.ArrayRef(varVariant);
    // The last parent's elements, held by this slot alone, are refilled for the next parents.
    for (const Variant& item : array.Items)
        if (const auto* held = std::get_if<TVarObject>(&item.Payload());
            held != nullptr && held->Document != nullptr && held->Document.use_count() == 1)
            source.SpareElements_.push_back(held->Document);
    // Elements move into the array in write order with bounds 0 to count-1; no elements give
    // bounds {0, -1} and no items. Clearing Elements_ readies the element writer for the next
    // parent row.
    const size_t count = source.Elements_.size();
    array.Bounds.assign(1, TVarArrayBound{0, static_cast<int32_t>(count) - 1});
    array.Items.resize(count);
    for (size_t i = 0; i < count; ++i) array.Items[i].SetDocument(std::move(source.Elements_[i]));
    source.Elements_.clear();
}

void TMongoWriter::NewDocument() {
    // Row 1 is the standby that Write swaps in when the batch overflows, so it must follow the
    // current plan as well.
    PrepareDocument(Rows_[0]);
    PrepareDocument(Rows_[1]);
}

TMongoWire& TMongoWriter::Wire() {
    // The wire is asked of the connection on every call.
    TMongoWire* wire = Connection_ != nullptr ? Connection_->CurrentWire() : nullptr;
    if (wire == nullptr) throw EMongoNotConnected("MongoWire: not connected");
    return *wire;
}

void TMongoWriter::DropCollectionIfNeed() {
    // Only a Replace load into a collection not flagged new drops it.
    if (LoadType != TLoadType::Replace || CollectionIsNew) return;
    TMongoWire& wire = Wire();
    const IBSONDocument command = BuildBSON({"drop", CollectionName});
    // The wire's write concern, when set, goes with the drop.
    if (wire.WriteConcern) command->Set_Item("writeConcern", Variant(wire.WriteConcern));
    IBSONDocument reply;
    try {
        reply = wire.Command(command);
    } catch (const EMongoCommandError& e) {
        // A namespace-not-found failure means there was nothing to drop and is only logged; any
        // other failure, including one that is not a command error, stops the run.
        if (!IsNamespaceNotFound(e.Code, e.what()))
            throw EMongoException("Cannot drop collection \"" + EscapeControlCharacters(CollectionName) +
                                  "\": " + e.what());
        TLog::Global().Debug("TMongoWriter.DropCollectionIfNeed: " + BSONToJson(command) + " " + e.what());
        return;
    } catch (const std::exception& e) {
        throw EMongoException("Cannot drop collection \"" + EscapeControlCharacters(CollectionName) +
                              "\": " + e.what());
    }
    // A reply can succeed yet carry a writeConcernError document; its errmsg then fails the drop.
    if (const Variant* concern = reply->Find("writeConcernError"); concern && concern->IsDocument())
        throw EMongoException("Cannot drop collection \"" + CollectionName +
                              "\": write concern error: " + VarToStr(concern->AsDocument()->Item("errmsg")));
}

void TMongoWriter::BeforeWork() {
    // (none)
    Wire(); // without a wire the run fails here, "not connected", before anything is dropped
    // Memos start empty on each run, so kinds learned in a previous run do not carry over; each
    // learns again from the next text it sees.
    for (TFieldMemo& memo : Memos_) memo = TFieldMemo();
    // The drop comes before StartBatch and StartVerification, so both begin on the emptied
    // collection.
    DropCollectionIfNeed();
    StartBatch();
    StartVerification();
}

void TMongoWriter::ContinueWork() {
    // A resumed run keeps its memos and drops nothing; only the batch and verification start over.
    StartBatch();
    StartVerification();
}

void TMongoWriter::StartBatch() {
    TMongoWire& wire = Wire();
    NewDocument();
    // The limit comes from the server's maximum document size, so CheckValueSize refuses any
    // single value larger than a whole document.
    MaxValueSize_ = static_cast<size_t>(wire.MaxBsonObjectSize());
    // Statements are planned before the batch is made, so a key field the documents lack raises
    // before anything is sent.
    if (WritesUpdates()) PlanStatements();
    Batch_ = std::make_unique<TMongoInsertBatch>(
        wire, CollectionName, WritesUpdates() ? TMongoWriteCommand::Update : TMongoWriteCommand::Insert);
    // Every count, failure and queued row number of the previous batch starts again from zero.
    Upserted_ = 0;
    Matched_ = 0;
    Modified_ = 0;
    Pending_ = 0;
    Overflow_ = false;
    Processed_ = 0;
    Failures_.clear();
    QueuedRowNumbers_.clear();
    StoredAlready_ = 0;
    KeptAsStored_.assign(Columns_.size(), 0);
}

void TMongoWriter::PlanStatements() {
    StatementKeys_.clear();
    for (const std::string& name : KeyFields) StatementKeys_.push_back(ReplaceAll(name, "/", "_"));
    // Key fields get the same '/' renaming as columns; with none, the statements match on "_id".
    if (StatementKeys_.empty()) StatementKeys_.emplace_back("_id");
    const bool idFromKeyParts = std::find(KeyParts_.begin(), KeyParts_.end(), true) != KeyParts_.end();
    for (const std::string& key : StatementKeys_) {
        // A key counts as present when "_id" is built from key parts, or when a plain field
        // carries its name; key parts themselves are not matched under their own names.
        bool present = key == "_id" && idFromKeyParts;
        for (size_t i = 0; i < DocumentFields_.size() && !present; ++i)
            present = !KeyParts_[i] && DocumentFields_[i] == key;
        if (!present)
            throw EConvertError("Key field \"" + EscapeControlCharacters(key) + "\" of load type " +
                                LoadTypeText(LoadType) + " is not a field of the documents written to \"" +
                                EscapeControlCharacters(CollectionName) + "\"");
    }
    // Query_, SetOperator_ and Statement_ are built once here and refilled for each row by
    // AddToBatch; Merge wraps the row in "$set", the other loads send it as "u" itself, and every
    // statement upserts.
    Query_ = NewBSON();
    Statement_ = NewBSON();
    Statement_->Slot("q").SetDocument(Query_);
    if (LoadType == TLoadType::Merge) {
        SetOperator_ = NewBSON();
        SetOperator_->Slot("$set").SetNull();
        Statement_->Slot("u").SetDocument(SetOperator_);
    } else {
        Statement_->Slot("u").SetNull();
    }
    Statement_->Slot("upsert").SetBool(true);
}

bool TMongoWriter::AddToBatch(const TRowDocument& row) {
    // Add returns false when the batch has no room for this document; Write answers that by
    // swapping rows.
    if (!WritesUpdates()) return Batch_->Add(*row.Document);
    const auto missing = [](const std::string& key) {
        return EConvertError("The row has no value for key field \"" + EscapeControlCharacters(key) + "\"");
    };
    // Each key's value is taken from the row into the query; a missing, null or empty value raises
    // EConvertError, failing the row.
    for (const std::string& key : StatementKeys_) {
        const Variant* value = row.Document->Find(key);
        if (value == nullptr || value->IsNull() || value->IsEmpty()) throw missing(key);
        // An "_id" of several key columns needs every one of them.
        if (key == "_id" && value->IsDocument())
            for (size_t i = 0; i < Columns_.size(); ++i)
                if (KeyParts_[i] && value->AsDocument()->Item(Columns_[i]).IsNull()) throw missing("_id." + Columns_[i]);
        Query_->Slot(key) = *value;
    }
    // Only the query and the update part change between rows; the same Statement_ is added each
    // time.
    if (LoadType == TLoadType::Merge) SetOperator_->Slot("$set").SetDocument(row.Document);
    else Statement_->Slot("u").SetDocument(row.Document);
    return Batch_->Add(*Statement_);
}

void TMongoWriter::AfterWork() {
    // The batch is bound to the wire of this item's start; a later logon may free that wire.
    Batch_.reset();
    // The reports come before the indexes are made: values kept as stored, update counts for
    // update loads, and rows an interrupted run had already stored.
    ReportKeptAsStored();
    if (WritesUpdates()) ReportUpdateCounts();
    if (StoredAlready_ > 0)
        TLog::RunNotice("Collection \"" + EscapeControlCharacters(CollectionName) + "\": " + std::to_string(StoredAlready_) +
                        (StoredAlready_ == 1 ? " row" : " rows") +
                        " of the interrupted run had been stored already and were not stored again");
    MakeIndexes();
}

void TMongoWriter::MakeIndexes() {
    if (Indexes_.empty()) return;
    // Index specs name document fields, so a key part is named by its path inside "_id": key part
    // "b" becomes "_id.b".
    std::vector<std::string> fields = DocumentFields_;
    for (size_t i = 0; i < fields.size() && i < KeyParts_.size(); ++i)
        if (KeyParts_[i]) fields[i] = "_id." + Columns_[i];
    // Without a wire, each index is reported as a warning instead of failing the run.
    TMongoWire* wire = Connection_ != nullptr ? Connection_->CurrentWire() : nullptr;
    for (const TMongoIndexSpec& index : MongoIndexSpecs(Indexes_, fields, KeyParts_)) {
        if (wire == nullptr)
            TLog::RunWarning("Index \"" + EscapeControlCharacters(index.Name) +
                             "\" is not made on collection \"" + EscapeControlCharacters(CollectionName) +
                             "\": not connected");
        else
            MakeMongoIndex(*wire, CollectionName, index);
    }
}

void TMongoWriter::ReportUpdateCounts() const {
    // Matched documents that were not modified count as unchanged: 10 matched and 7 modified give
    // 3.
    const int64_t unchanged = Matched_ - Modified_;
    TLog::RunNotice("Collection \"" + EscapeControlCharacters(CollectionName) + "\": " + std::to_string(Upserted_) +
                    " inserted, " + std::to_string(Modified_) +
                    (LoadType == TLoadType::Merge ? " updated, " : " replaced, ") + std::to_string(unchanged) +
                    " unchanged");
}

void TMongoWriter::ReportKeptAsStored() const {
    // One notice for each column with a non-zero count, named by the column rather than the
    // document field.
    for (size_t i = 0; i < KeptAsStored_.size() && i < Columns_.size(); ++i) {
        const int64_t count = KeptAsStored_[i];
        if (count == 0) continue;
        TLog::RunNotice("Field " + EscapeControlCharacters(Columns_[i]) + ": " + std::to_string(count) +
                        (count == 1 ? " value kept as stored" : " values kept as stored"));
    }
}

void TMongoWriter::BeginRecord() {
    TRowDocument& row = Rows_[0];
    // Every column and embedded slot is emptied, so a value the row leaves unset is written as
    // null.
    for (Variant* slot : row.Slots) slot->SetNull();
    // A made "_id" is cleared so Write makes a new one; an "_id" from columns is cleared through
    // its own slots instead.
    if (row.Id != nullptr && !row.IdFromColumns) row.Id->SetNull();
}

void TMongoWriter::SetValue(int index, const TDataValue& value) {
    if (index < 0 || static_cast<size_t>(index) >= Rows_[0].Slots.size())
        throw Exception("TMongoWriter.SetValue: no destination field for column " + std::to_string(index));
    Variant& slot = *Rows_[0].Slots[static_cast<size_t>(index)];
    // An explicit field type wins over the schema typing, which wins over the storage class; a
    // null value skips both and goes to SetByStorageClass.
    if (const TDestFieldType& type = FieldTypes_[static_cast<size_t>(index)];
        type.Kind != TDestTypeKind::Auto && !value.IsNull()) {
        SetByFieldType(index, type, slot, value);
        return;
    }
    if (static_cast<size_t>(index) < Typings_.size() && !value.IsNull()) {
        const TColumnTyping typing = Typings_[static_cast<size_t>(index)];
        if (typing != TColumnTyping::TextRules) {
            SetBySchema(index, typing, slot, value);
            return;
        }
    }
    SetByStorageClass(index, slot, value);
}

void TMongoWriter::SetByStorageClass(int index, Variant& slot, const TDataValue& value) {
    const std::string_view text = value.Text;
    switch (value.StorageClass) {
    case TStorageClass::Null: slot.SetNull(); return;
    case TStorageClass::Integer: {
        // A value may carry its number unparsed, with HasNumber unset; its whole text must then
        // parse: "12" gives 12, "12a" raises.
        if (value.HasNumber) {
            slot.SetInt64(value.Integer);
            return;
        }
        int64_t integer = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
        if (error != std::errc() || end != text.data() + text.size())
            throw EConvertError(QuotedValue(text) + " is not a valid integer value");
        slot.SetInt64(integer);
        return;
    }
    case TStorageClass::Real: {
        if (value.HasNumber) {
            slot.SetDouble(value.Real);
            return;
        }
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size())
            throw EConvertError(QuotedValue(text) + " is not a valid floating point value");
        slot.SetDouble(number);
        return;
    }
    case TStorageClass::Blob:
        // Blobs keep their bytes as binary once the size is checked.
        CheckValueSize(value.Bytes.size());
        slot.SetBytes(value.Bytes.data(), value.Bytes.size());
        return;
    case TStorageClass::Text:
        CheckValueSize(text.size());
        if (!IsValidUtf8(text)) {
            // A BSON string must be UTF-8: the text keeps its exact bytes as binary instead.
            slot.SetBytes(text.data(), text.size());
            WarnInvalidUtf8(index);
            return;
        }
        // Valid UTF-8 text goes to SetText, which may turn it into a document, an array, a wrapped
        // number, an ISODate, or a memo-typed number, Boolean or date.
        SetText(index, slot, text);
        return;
    }
}

void TMongoWriter::SetNatural(int index, Variant& slot, const TDataValue& value) {
    // Like SetByStorageClass, except that text is always written as a string and never
    // reinterpreted; it is what a typing rule falls back to.
    switch (value.StorageClass) {
    case TStorageClass::Null:
        slot.SetNull();
        return;
    case TStorageClass::Integer:
    case TStorageClass::Real:
    case TStorageClass::Blob:
        SetByStorageClass(index, slot, value);
        return;
    case TStorageClass::Text:
        CheckValueSize(value.Text.size());
        if (!IsValidUtf8(value.Text)) {
            slot.SetBytes(value.Text.data(), value.Text.size());
            WarnInvalidUtf8(index);
            return;
        }
        slot.SetString(value.Text);
        return;
    }
}

bool TMongoWriter::ReadSchemaDate(std::string_view text, int64_t& unixMs) const {
    TDateTimeValue date;
    if (!TryParseIsoDateTime(text, date)) return false;
    // Only ISO date-times are read. A text with an offset always uses it; one without uses the
    // local wall clock when LocalTime_ is set.
    unixMs = LocalTime_ && !date.HasOffset ? LocalWallClockToUnixMs(date) : date.ToUnixMilliseconds();
    return true;
}

bool TMongoWriter::SetDocumentText(Variant& slot, std::string_view text) {
    // The document keeps the text's own key order and its nulls; the field's document of the
    // previous row is refilled in place.
    try {
        if (TBSONDocument* held = slot.ReclaimDocument())
            JsonRefillBSON(text, *held, TJsonNull::Sent);
        else
            slot.SetDocument(JsonToBSON(text, TJsonNull::Sent));
    } catch (const Exception&) {
        // Any parse failure returns false, so the caller chooses between a string and a typing
        // failure.
        return false;
    }
    return true;
}

bool TMongoWriter::SetJson(int index, Variant& slot, const TDataValue& value) {
    // Numbers pass through as JSON numbers.
    if (value.StorageClass == TStorageClass::Integer || value.StorageClass == TStorageClass::Real) {
        SetByStorageClass(index, slot, value); // a JSON number
        return true;
    }
    // Only non-empty, valid UTF-8 text can go on; an invalid object or array text returns false,
    // so the caller keeps the value as stored.
    if (value.StorageClass != TStorageClass::Text || value.Text.empty() || !IsValidUtf8(value.Text)) return false;
    // The size check comes after the cheap checks, and a value that is too large raises instead of
    // returning false.
    CheckValueSize(value.Text.size());
    const std::string_view text = value.Text;
    if (text.front() == '{' && text.back() == '}') return SetDocumentText(slot, text);
    // SetArray writes into the row document itself, not through slot.
    if (text.front() == '[' && text.back() == ']') return SetArray(index, text);
    return false;
}

void TMongoWriter::SetBySchema(int index, TColumnTyping typing, Variant& slot, const TDataValue& value) {
    const TStorageClass storage = value.StorageClass;
    const bool isInteger = storage == TStorageClass::Integer;
    const bool isNumber = isInteger || storage == TStorageClass::Real;
    const bool isText = storage == TStorageClass::Text;
    // Each typing accepts only its matching storage classes; anything else breaks out of the
    // switch to SetNatural and is counted for the end-of-item notice. An Integer column holding
    // the text "12" keeps the string "12" and counts one.
    switch (typing) {
    case TColumnTyping::TextRules:
        break;
    case TColumnTyping::Integer:
        if (isInteger) {
            SetByStorageClass(index, slot, value);
            return;
        }
        break;
    case TColumnTyping::Real:
    case TColumnTyping::Numeric:
        if (isNumber) {
            // Integers too, so the field has one type.
            SetByStorageClass(index, slot, value);
            // An integer in a Real column is written as a double: 3 becomes 3.0.
            if (isInteger) slot.SetDouble(static_cast<double>(slot.AsInt64()));
            return;
        }
        break;
    case TColumnTyping::String:
        if (isText) {
            SetNatural(index, slot, value);
            return;
        }
        break;
    case TColumnTyping::Boolean:
        // Only 0 and 1 convert; 2 is kept as an integer and counted.
        if (isInteger && value.HasNumber && (value.Integer == 0 || value.Integer == 1)) {
            slot.SetBool(value.Integer == 1);
            return;
        }
        if (isText && (SameText(value.Text, "true") || SameText(value.Text, "false"))) {
            // The length tells which word matched: four letters is true, five is false.
            slot.SetBool(value.Text.size() == 4);
            return;
        }
        break;
    case TColumnTyping::Date:
        if (int64_t unixMs = 0; isText && ReadSchemaDate(value.Text, unixMs)) {
            slot.SetDate(UnixMsToDateTime(unixMs));
            return;
        }
        break;
    case TColumnTyping::Json:
        if (SetJson(index, slot, value)) return;
        break;
    }
    SetNatural(index, slot, value);
    ++KeptAsStored_[static_cast<size_t>(index)];
}

bool TMongoWriter::ReadNumberDate(const TDataValue& value, TDestTypeKind unit, int64_t& unixMs) {
    double number = 0;
    if (!ReadNumberValue(value, number)) return false;
    // UnixEpoch counts seconds, JulianDay counts days, and UnixMs is taken as milliseconds: 86400
    // seconds gives 86400000 ms, and Julian day 2440588.5 gives (2440588.5 - 2440587.5) × 86400000
    // = 86400000 ms.
    double ms = number;
    if (unit == TDestTypeKind::UnixEpoch) ms = number * 1000.0;
    else if (unit == TDestTypeKind::JulianDay) ms = (number - 2440587.5) * 86400000.0;
    ms = std::round(ms);
    // The negated in-range test also fails an overflowed, infinite product; anything outside years
    // 1 to 9999 is no date.
    if (!(ms >= static_cast<double>(FirstCalendarMs) && ms <= static_cast<double>(LastCalendarMs))) return false;
    unixMs = static_cast<int64_t>(ms);
    return true;
}

void TMongoWriter::SetByFieldType(int index, const TDestFieldType& type, Variant& slot, const TDataValue& value) {
    const TStorageClass storage = value.StorageClass;
    const bool isText = storage == TStorageClass::Text;
    const bool isNumber = storage == TStorageClass::Integer || storage == TStorageClass::Real;
    int64_t integer = 0;
    double number = 0;
    // Each case writes the slot and returns, or breaks when the value does not fit the type; every
    // break ends in the EConvertError at the bottom, failing the row. Nothing is kept as stored
    // here.
    switch (type.Kind) {
    case TDestTypeKind::Auto:
        SetByStorageClass(index, slot, value);
        return;
    case TDestTypeKind::String: {
        // A blob's bytes are read as text; any other value gives its text through TextOf.
        const std::string_view text =
            storage == TStorageClass::Blob
                ? std::string_view(reinterpret_cast<const char*>(value.Bytes.data()), value.Bytes.size())
                : TextOf(value, ValueText_);
        // Text that is not UTF-8 fails the row instead of being written as binary.
        if (!IsValidUtf8(text)) break;
        CheckValueSize(text.size());
        slot.SetString(text);
        return;
    }
    case TDestTypeKind::Int32:
        // 3000000000 reads as an integer but lies outside int32, so it fails; a REAL 7.0 gives 7.
        if (ReadIntegerValue(value, integer) && integer >= std::numeric_limits<int32_t>::min() &&
            integer <= std::numeric_limits<int32_t>::max()) {
            slot.SetInt32(static_cast<int32_t>(integer));
            return;
        }
        break;
    case TDestTypeKind::Int64:
        if (ReadIntegerValue(value, integer)) {
            slot.SetInt64(integer);
            return;
        }
        break;
    case TDestTypeKind::Double:
        if (ReadNumberValue(value, number)) {
            slot.SetDouble(number);
            return;
        }
        break;
    case TDestTypeKind::Decimal: {
        if (!isText && !isNumber) break;
        uint8_t bytes[16];
        // The text, trimmed of blanks, must read as a decimal; its 16 bytes become the slot's raw
        // payload under the type code set below.
        if (!TryDecimal128FromString(WithoutBlanks(TextOf(value, ValueText_)), bytes)) break;
        TBSONRaw& raw = slot.RawRef();
        raw.Type = 0x13;
        raw.Payload.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
        return;
    }
    case TDestTypeKind::Bool:
        // A REAL is refused even when it equals 1.0; integers and integer texts pass when 0 or 1,
        // so " 1 " gives true, and other text is tried as the two words.
        if (ReadIntegerValue(value, integer) && (integer == 0 || integer == 1) && storage != TStorageClass::Real) {
            slot.SetBool(integer == 1);
            return;
        }
        if (isText) {
            const std::string_view text = WithoutBlanks(value.Text);
            if (SameText(text, "true") || SameText(text, "false")) {
                slot.SetBool(text.size() == 4);
                return;
            }
        }
        break;
    case TDestTypeKind::Date:
        // Blanks around the text are trimmed first, unlike the schema Date typing.
        if (int64_t unixMs = 0; isText && ReadSchemaDate(WithoutBlanks(value.Text), unixMs)) {
            slot.SetDate(UnixMsToDateTime(unixMs));
            return;
        }
        break;
    case TDestTypeKind::DateFormat: {
        // Numbers are parsed as well, through their text, against the field's format.
        if (!isText && !isNumber) break;
        TDateTimeValue date;
        try {
            date = DateParser_->ParseDateTime(TextOf(value, ValueText_), type.DateFormat);
        } catch (const EConvertError&) {
            // A text that does not follow the format fails as a type mismatch below instead of
            // raising the parser's error.
            break;
        }
        slot.SetDate(UnixMsToDateTime(LocalTime_ && !date.HasOffset ? LocalWallClockToUnixMs(date)
                                                                    : date.ToUnixMilliseconds()));
        return;
    }
    case TDestTypeKind::UnixEpoch:
    case TDestTypeKind::UnixMs:
    case TDestTypeKind::JulianDay:
        if (int64_t unixMs = 0; ReadNumberDate(value, type.Kind, unixMs)) {
            slot.SetDate(UnixMsToDateTime(unixMs));
            return;
        }
        break;
    case TDestTypeKind::Json:
        if (SetJson(index, slot, value)) return;
        break;
    case TDestTypeKind::Binary:
        // A blob stays binary; text becomes binary with its exact bytes, UTF-8 or not; numbers
        // fail.
        if (storage == TStorageClass::Blob) {
            SetByStorageClass(index, slot, value);
            return;
        }
        if (isText) {
            CheckValueSize(value.Text.size());
            slot.SetBytes(value.Text.data(), value.Text.size());
            return;
        }
        break;
    case TDestTypeKind::ObjectId: {
        // The value model's ObjectId: its text form, which the encoder writes as an ObjectId.
        static constexpr char hexDigits[] = "0123456789abcdef";
        const std::string_view hex = WithoutBlanks(value.Text);
        // Either 24 hex digits in any case or a 12-byte blob fits; the slot's string then holds
        // the lowercase hex between ObjectIDPrefix and ObjectIDSuffix.
        const bool fits = isText ? hex.size() == 24 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos
                                 : storage == TStorageClass::Blob && value.Bytes.size() == 12;
        if (!fits) break;
        std::string& text = slot.StringRef();
        text.assign(ObjectIDPrefix);
        if (isText) {
            for (const char c : hex) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            for (const std::byte b : value.Bytes) {
                // Each byte gives two lowercase hex digits: byte 0xAB writes "ab".
                text += hexDigits[std::to_integer<unsigned>(b) >> 4];
                text += hexDigits[std::to_integer<unsigned>(b) & 15];
            }
        }
        text.append(ObjectIDSuffix);
        return;
    }
    }
    throw EConvertError("Field \"" + EscapeControlCharacters(Columns_[static_cast<size_t>(index)]) + "\": " +
                        "'" + ValueExcerpt(value) + "' is not a valid " + FieldTypeName(type) + " value");
}

void TMongoWriter::CheckValueSize(size_t size) const {
    // Copied into the document, such a value would only make it too large for the server.
    if (size > MaxValueSize_)
        throw EConvertError("A value of " + std::to_string(size) +
                            " bytes exceeds the server's document limit of " + std::to_string(MaxValueSize_) +
                            " bytes");
}

void TMongoWriter::WarnInvalidUtf8(int index) {
    // Without a callback nothing is built; otherwise the message is made once per column and
    // reused for every such value.
    if (!OnWarning) return;
    std::string& warning = InvalidUtf8Warnings_[static_cast<size_t>(index)];
    if (warning.empty())
        warning = "Warning: field \"" + EscapeControlCharacters(Columns_[static_cast<size_t>(index)]) +
                  "\" holds text that is not valid UTF-8: stored as binary (subtype 0) with its exact bytes";
    OnWarning(warning);
}

void TMongoWriter::SetText(int index, Variant& slot, std::string_view text) {
    // The checks go from shape to content: empty stays an empty string, braces try a document,
    // brackets an array, a closing ')' the wrapped forms, and everything else goes to the field's
    // memo.
    if (text.empty()) {
        slot.SetString(text);
        return;
    }
    if (text.front() == '{' && text.back() == '}') {
        // A text that is no JSON stays a string.
        if (!SetDocumentText(slot, text)) slot.SetString(text);
        return;
    }
    if (text.front() == '[' && text.back() == ']') {
        // A text that only looks like an array ("[Untitled]") stays a string.
        if (!SetArray(index, text)) slot.SetString(text);
        return;
    }
    if (text.back() != ')') {
        SetByMemo(index, slot, text);
        return;
    }
    std::string_view argument;
    // A wrapped number with bad digits or out of range raises, failing the row rather than
    // becoming a string.
    if (CallArgument(text, "NumberInt", argument)) {
        slot.SetInt32(static_cast<int32_t>(ReadWrappedInteger(argument, std::numeric_limits<int32_t>::min(),
                                                               std::numeric_limits<int32_t>::max())));
        return;
    }
    if (CallArgument(text, "NumberLong", argument)) {
        slot.SetInt64(ReadWrappedInteger(argument, std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max()));
        return;
    }
    if (CallArgument(text, "ISODate", argument)) {
        TDateTimeValue date;
        const std::string_view inner = Unquoted(argument);
        // Unless Unquoted removed quotes or spaces, the argument is refused, so
        // ISODate(2020-01-01T00:00:00Z) raises.
        if (inner.size() == argument.size() || !TryParseIsoDateTime(inner, date))
            throw EConvertError(QuotedValue(text) + " is not a valid ISODate");
        // An ISODate's offset or its absence is read by ToUnixMilliseconds alone; LocalTime_ does
        // not apply, unlike the schema and field-type dates.
        slot.SetDate(UnixMsToDateTime(date.ToUnixMilliseconds()));
        return;
    }
    // Other texts ending in ')', such as "(a)" or "Call(x)", go to the memo like any text.
    SetByMemo(index, slot, text);
}

bool TMongoWriter::SetArray(int index, std::string_view text) {
    // A part of the "_id" document is no field of the row document.
    if (!IsOneArray(text) || KeyParts_[static_cast<size_t>(index)]) return false;
    // The array is read as the only member of an object under this field's name, so it can set
    // nothing but this field.
    const std::string& name = DocumentFields_[static_cast<size_t>(index)];
    // For field "tags" and text [1,2] the object {"tags":[1,2]} is parsed into the row document,
    // where "tags" is already an element.
    ArrayJson_.assign("{");
    AppendJsonString(ArrayJson_, name);
    ArrayJson_ += ':';
    ArrayJson_ += text;
    ArrayJson_ += '}';
    TBSONDocument& document = *Rows_[0].Document;
    const size_t keys = document.Elements().size();
    try {
        JsonIntoBSON(ArrayJson_, document, TJsonNull::Sent);
    } catch (const Exception&) {
        return false;
    }
    // A changed element count means the parse added a key rather than setting this field; that
    // raises instead of returning false, so the row fails.
    if (document.Elements().size() != keys) throw EJsonDecodeException("The value is not one JSON array");
    return true;
}

void TMongoWriter::SetByMemo(int index, Variant& slot, std::string_view text) {
    // The first text a field's memo sees fixes its verdicts: whether it is a date-time format, and
    // whether it reads as int64, double or Boolean. Later texts follow them.
    TFieldMemo& memo = Memos_[MemoOfColumn_[static_cast<size_t>(index)]];
    if (memo.DateKind == TDateKind::Unknown) {
        const std::string& format = DateParser_->DetectFormat(text);
        if (IsDateTimeFormat(format)) {
            memo.DateKind = TDateKind::Date;
            memo.DateFormat = format;
            // A format ending in "TZR" or 'Z' carries an offset.
            memo.DateHasOffset = format.ends_with("TZR") || format.ends_with('Z');
        } else {
            memo.DateKind = TDateKind::NotDate;
        }
    }
    int64_t integer;
    double number;
    bool flag;
    // The number kind is learned even for a date field, so a memo always has both verdicts after
    // its first text.
    if (memo.NumberKind == TNumberKind::Unknown) {
        if (ReadCanonicalInt64(text, integer)) memo.NumberKind = TNumberKind::Int64;
        else if (ReadCanonicalDouble(text, number)) memo.NumberKind = TNumberKind::Float;
        else if (ReadCanonicalBool(text, flag)) memo.NumberKind = TNumberKind::Bool;
        else memo.NumberKind = TNumberKind::NotNumber;
    }
    if (memo.DateKind == TDateKind::Date) {
        // Z, +hh:mm and -hh:mm all name an instant: a field of an offset format takes each of them.
        TDateTimeValue date;
        // Any ISO text with its own offset is taken as that instant; one without an offset falls
        // through to the field's format.
        if (memo.DateHasOffset && TryParseIsoDateTime(text, date) && date.HasOffset) {
            slot.SetDate(UnixMsToDateTime(date.ToUnixMilliseconds()));
            return;
        }
        // A text that does not follow the field's format raises: the row fails.
        slot.SetDate(UnixMsToDateTime(DateParser_->ParseDateTime(text, memo.DateFormat).ToUnixMilliseconds()));
        return;
    }
    // A text that does not fit the memo's kind is still typed naturally: in an Int64 field "2.5"
    // becomes a double and "n/a" a string.
    switch (memo.NumberKind) {
    case TNumberKind::Int64:
        if (ReadCanonicalInt64(text, integer)) slot.SetInt64(integer);
        else
            SetNaturalText(slot, text);
        return;
    case TNumberKind::Float:
        if (ReadCanonicalDouble(text, number)) slot.SetDouble(number);
        else
            SetNaturalText(slot, text);
        return;
    case TNumberKind::Bool:
        if (ReadCanonicalBool(text, flag)) slot.SetBool(flag);
        else
            SetNaturalText(slot, text);
        return;
    case TNumberKind::NotNumber:
    // A NotNumber field keeps every later text as a string, even "42".
    case TNumberKind::Unknown: slot.SetString(text); return;
    }
}

std::string TMongoWriter::Desc() const { return "To Collection: " + EscapeControlCharacters(CollectionName); }

void TMongoWriter::Write() {
    if (ElementMode_) {
        // In element mode the filled document goes to Elements_ and row 0 takes a spare or a fresh
        // document; no batch or connection is needed.
        Elements_.push_back(std::move(Rows_[0].Document));
        if (!ReuseElementDocument(Rows_[0])) PrepareDocument(Rows_[0]);
        return;
    }
    if (!Batch_) throw EMongoNotConnected("MongoWire: not connected");
    // Overflow_ means row 1 already holds a row waiting for FlushBatch; another row would have no
    // place.
    if (Overflow_) throw Exception("TMongoWriter.Write: the batch is full and was not flushed");
    TRowDocument& row = Rows_[0];
    // Only inserts fill an empty "_id": a resumable run derives it from the row number, so writing
    // the same row again makes the same ObjectId; otherwise SetNewObjectId fills it.
    if (row.Id != nullptr && row.Id->IsNull() && !WritesUpdates()) {
        if (Resumable_) SetRowObjectId(*row.Id);
        else SetNewObjectId(*row.Id);
    }
    // The record is kept before the add, under Pending_, so its position matches the row's place
    // in the batch.
    if (Verify_) KeepSentRecord(*row.Document);
    // A document too large for the server raises here and fails its row alone.
    if (!AddToBatch(Rows_[0])) {
        // The batch is full by the server's limits: this row goes into the next command.
        std::swap(Rows_[0], Rows_[1]);
        Overflow_ = true;
    }
    if (Resumable_) {
        if (row.IdFromColumns) KeepResentDocument(*row.Document);
        // Row numbers are queued in send order, so a write error's position maps back to its row.
        QueuedRowNumbers_.push_back(RowNumber_);
    }
    // Pending_ counts an overflowed row too; FlushBatch subtracts it.
    ++Pending_;
}

void TMongoWriter::SetRowObjectId(Variant& id) {
    // The 12 bytes are the run seconds (4, big-endian), 5 bytes of a SHA-256 over the run key,
    // item index and row block, then the row number's low 24 bits. Rows share the middle in blocks
    // of 2^24, so the digest is made once per block: row 16777216 starts block 1.
    const int64_t block = RowNumber_ >> 24;
    if (block != IdMiddleBlock_) {
        unsigned char input[8 + 4 + 8];
        std::memcpy(input, Resumable_->RunKey.data(), 8);
        // The item index goes in as 4 big-endian bytes and the block as 8, after 8 bytes of the
        // run key.
        for (int i = 0; i < 4; ++i) input[8 + i] = static_cast<unsigned char>(Resumable_->ItemIndex >> (24 - 8 * i));
        for (int i = 0; i < 8; ++i) input[12 + i] = static_cast<unsigned char>(block >> (56 - 8 * i));
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(input, sizeof input, digest);
        std::memcpy(IdMiddle_.data(), digest, IdMiddle_.size());
        IdMiddleBlock_ = block;
    }
    const uint32_t seconds = Resumable_->RunSeconds;
    const uint8_t bytes[12] = {static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
                               static_cast<uint8_t>(seconds >> 8),  static_cast<uint8_t>(seconds),
                               IdMiddle_[0], IdMiddle_[1], IdMiddle_[2], IdMiddle_[3], IdMiddle_[4],
                               static_cast<uint8_t>(RowNumber_ >> 16), static_cast<uint8_t>(RowNumber_ >> 8),
                               static_cast<uint8_t>(RowNumber_)};
    SetObjectIdText(id.StringRef(), bytes);
}

bool TMongoWriter::IsStoredAlready(int position, const TMongoWriteError& error) const {
    // A duplicate key on "_id": MongoDB names the index before the key ("index: _id_ dup key: ...",
    // before 3.0 "index: db.c.$_id_  dup key: ..."), FerretDB names none. One that names another
    // index is the row's own.
    const std::string& message = error.Message;
    // The index name is the word after the last "index: " before " dup key:"; for "index: _id_ dup
    // key: {...}" that is "_id_".
    const size_t named = message.rfind("index: ", message.find(" dup key:"));
    const std::string index = named == std::string::npos
                                  ? std::string()
                                  : message.substr(named + 7, message.find(' ', named + 7) - named - 7);
    const bool otherIndex = named != std::string::npos && index != "_id_" && !index.ends_with(".$_id_");
    // Only a resumable insert refused with code 11000 on "_id" can be one the interrupted run
    // stored.
    if (!Resumable_ || WritesUpdates() || error.Code != 11000 || otherIndex) return false;
    if (position < 0 || static_cast<size_t>(position) >= QueuedRowNumbers_.size()) return false;
    // The row must also lie in the range the interrupted run may have stored.
    return MayBeStored(QueuedRowNumbers_[static_cast<size_t>(position)]);
}

bool TMongoWriter::MayBeStored(int64_t row) const {
    // Both ends are inclusive.
    return row >= Resumable_->MaybeStoredFrom && row <= Resumable_->MaybeStoredTo;
}

void TMongoWriter::KeepResentDocument(const TBSONDocument& document) {
    // Only rows in the may-be-stored range are encoded; each is paired with Pending_, its position
    // in the batch.
    if (!MayBeStored(RowNumber_)) return;
    document.SaveAt(Encoded_, 0);
    ResentDocuments_.emplace_back(Pending_, Encoded_);
}

const std::string* TMongoWriter::ResentDocument(int position) const {
    // Kept in the order of their positions.
    const auto at = std::lower_bound(ResentDocuments_.begin(), ResentDocuments_.end(), position,
                                     [](const auto& document, int wanted) { return document.first < wanted; });
    // A binary search by position; null when the row kept no document.
    return at != ResentDocuments_.end() && at->first == position ? &at->second : nullptr;
}

void TMongoWriter::SettleResentDuplicates() {
    // The moved-from list is cleared so duplicates found later start a fresh one.
    std::vector<TBatchRowFailure> duplicates = std::move(ResentDuplicates_);
    ResentDuplicates_.clear();
    if (duplicates.empty()) {
        ResentDocuments_.clear();
        return;
    }
    // The documents of those keys the collection holds, by their "_id" element.
    std::map<std::string, std::string, std::less<>> stored;
    const auto keptDocument = [this](int position) { return std::string_view(*ResentDocument(position)); };
    constexpr size_t KeysPerQuery = 1000;
    try {
        // Ids are asked for in groups of at most 1000 with an "_id" $in filter; each kept document
        // is decoded to take its "_id".
        for (size_t first = 0; first < duplicates.size(); first += KeysPerQuery) {
            const size_t count = std::min(KeysPerQuery, duplicates.size() - first);
            TVarArray ids = TVarArray::Create(varVariant, count);
            for (size_t i = 0; i < count; ++i) {
                const IBSONDocument document = NewBSON();
                document->LoadWhole(std::string(keptDocument(duplicates[first + i].Position)));
                ids.Items[i] = document->Item("_id");
            }
            const IBSONDocument in = NewBSON();
            in->Slot("$in") = Variant(std::move(ids));
            const IBSONDocument filter = NewBSON();
            filter->Slot("_id").SetDocument(in);
            TMongoWireQuery query(Wire());
            query.Query(CollectionName, filter);
            std::string_view bytes;
            TBSONRawElement id;
            // Stored documents are keyed by the raw bytes of their "_id" element, so a sent
            // document's element can be looked up without decoding it.
            while (query.NextBytes(bytes))
                if (FindBSONElement(bytes, "_id", id)) stored.emplace(std::string(id.Bytes), std::string(bytes));
        }
    } catch (const std::exception& error) {
        // Not known to be stored: each stays the failure it was reported as.
        TLog::RunNotice("Collection \"" + EscapeControlCharacters(CollectionName) +
                        "\": the documents refused as duplicates could not be read back (" + error.what() + ")");
    }
    TBSONRawElement id;
    for (TBatchRowFailure& duplicate : duplicates) {
        const std::string_view sent = keptDocument(duplicate.Position);
        const auto found = FindBSONElement(sent, "_id", id) ? stored.find(id.Bytes) : stored.end();
        if (found != stored.end() && found->second == sent) ++StoredAlready_;
        else Failures_.push_back(std::move(duplicate));
    }
    ResentDocuments_.clear();
    // Settled failures were appended after the others, so sorting restores position order.
    std::sort(Failures_.begin(), Failures_.end(),
              [](const TBatchRowFailure& a, const TBatchRowFailure& b) { return a.Position < b.Position; });
}

// Full when a row overflowed or when the pending rows reach the active batch size.
bool TMongoWriter::IsBatchFull() const { return Overflow_ || Pending_ >= ActiveBatchSize(); }

void TMongoWriter::FlushBatch(int failureBudget) {
    Failures_.clear();
    FirstUnconfirmed_ = -1;
    Processed_ = 0;
    // A budget of 0 or less means no limit. With a batch of 100 and an overflowed 101st row,
    // Pending_ is 101, inBatch 100, and the overflowed row takes position 100.
    const int inBatch = Pending_ - (Overflow_ ? 1 : 0);
    SendQueued(failureBudget);
    const bool budgetLeft = failureBudget <= 0 || static_cast<int>(Failures_.size()) < failureBudget;
    // The overflowed row is sent in a second command only when every queued row was processed and
    // the budget is not used up.
    if (Overflow_ && Processed_ == inBatch && budgetLeft) {
        const int base = inBatch;
        try {
            AddToBatch(Rows_[1]);
            SendQueued(failureBudget);
        } catch (const std::exception& e) {
            // AddToBatch can raise for the overflowed row, for example on a missing key; that row
            // alone fails, at position base.
            FailRows(base, base + 1, e.what(), failureBudget);
        }
    }
    // Duplicates are settled before verification saves, since whether a row failed decides which
    // records count as confirmed.
    SettleResentDuplicates();
    if (Verify_) SaveConfirmedRecords();
    QueuedRowNumbers_.clear();
    Pending_ = 0;
    Overflow_ = false;
}

void TMongoWriter::SendQueued(int failureBudget) {
    // base is where this command's positions start: 0 for the queued rows, inBatch for the
    // overflowed row.
    const int base = Processed_;
    const int count = static_cast<int>(Batch_->Count());
    if (count == 0) return;
    // What is left of the budget, 0 meaning no limit: a budget of 5 with 2 failures leaves 3.
    const size_t remaining =
        failureBudget > 0 ? static_cast<size_t>(failureBudget) - std::min(Failures_.size(), size_t(failureBudget)) : 0;
    TMongoInsertResult result;
    try {
        result = Batch_->Send(remaining);
    } catch (const std::exception& e) {
        // The parts the server confirmed before the failure keep their outcome; each row after
        // them fails as its own insert would have.
        ReportResending(Batch_->LastResult());
        // RecordResult returns true when the budget ran out; otherwise the rows from Processed_ to
        // the end of the batch fail with the exception's text, and the first of them is marked
        // unconfirmed.
        if (RecordResult(base, Batch_->LastResult(), failureBudget)) return;
        if (FirstUnconfirmed_ < 0) FirstUnconfirmed_ = Processed_;
        FailRows(Processed_, base + count, e.what(), failureBudget);
        return;
    }
    ReportResending(result);
    RecordResult(base, result, failureBudget);
}

void TMongoWriter::ReportResending(const TMongoInsertResult& result) const {
    const bool updates = WritesUpdates();
    if (!result.Retried.empty())
        TLog::RunNotice((updates ? "Writing rows to \"" : "Inserting rows into \"") + CollectionName + "\" failed (" +
                        result.Retried + "): the rows were sent once more, to " + result.RetriedOn + ".");
    if (result.ConnectionLost.empty()) return;
    TLog::RunNotice(std::string("The server closed the connection while rows were ") +
                    (updates ? "written to \"" : "inserted into \"") + CollectionName +
               "\" (" + result.ConnectionLost + "): the rows it had not confirmed were sent again one at a time.");
}

std::string TMongoWriter::RowFailureText(const std::string& message) const {
    // An insert refused with message m reads: Command "insert" failed: m.
    return std::string("Command \"") + (WritesUpdates() ? "update" : "insert") + "\" failed: " + message;
}

bool TMongoWriter::RecordResult(int base, const TMongoInsertResult& result, int failureBudget) {
    // The reply's counts are added whatever the budget.
    Upserted_ += result.Inserted;
    Matched_ += result.Matched;
    Modified_ += result.Modified;
    const int processed = static_cast<int>(result.Processed);
    const std::string concern = result.WriteConcernError.empty() ? std::string() : RowFailureText(result.WriteConcernError);
    // A row sent alone after a lost connection that got no reply either may be stored all the same.
    if (result.FirstUnanswered >= 0 && FirstUnconfirmed_ < 0)
        FirstUnconfirmed_ = base + static_cast<int>(result.FirstUnanswered);
    size_t next = 0;
    // Processed rows are walked in order and paired with the next write error by index, so pairing
    // relies on the errors coming in index order. A row with no error fails only when the reply
    // carried a write concern error.
    for (int p = 0; p < processed; ++p) {
        if (next < result.WriteErrors.size() && result.WriteErrors[next].Index == p) {
            const TMongoWriteError& error = result.WriteErrors[next++];
            if (IsStoredAlready(base + p, error)) {
                // A document of the row's own "_id" is settled once the collection is read.
                if (ResentDocument(base + p) != nullptr) ResentDuplicates_.push_back({base + p, RowFailureText(error.Message)});
                else ++StoredAlready_;
                continue;
            }
            Failures_.push_back({base + p, RowFailureText(error.Message)});
        } else if (!concern.empty()) {
            if (FirstUnconfirmed_ < 0) FirstUnconfirmed_ = base + p;
            Failures_.push_back({base + p, concern});
        } else {
            continue;
        }
        // At the budget, Processed_ is the row after the last failure, so the rows after it count
        // as unprocessed.
        if (failureBudget > 0 && static_cast<int>(Failures_.size()) >= failureBudget) {
            Processed_ = base + p + 1;
            return true;
        }
    }
    Processed_ = base + processed;
    return false;
}

void TMongoWriter::FailRows(int from, int to, const std::string& message, int failureBudget) {
    // Each row from from up to to fails with the same message until the budget is reached.
    for (int p = from; p < to; ++p) {
        Failures_.push_back({p, message});
        if (failureBudget > 0 && static_cast<int>(Failures_.size()) >= failureBudget) {
            Processed_ = p + 1;
            return;
        }
    }
    Processed_ = to;
}

// --- verification ----------------------------------------------------------------------------

void TMongoWriter::StartVerification() {
    // With verification off, any earlier verifier is dropped.
    if (!Verify_) {
        Verification_.reset();
        return;
    }
    if (!Verification_) Verification_ = std::make_unique<TMongoVerification>();
    // Upsert compares by AllButMadeId and Merge by SentFields; every other load compares whole
    // documents.
    TVerifyComparison comparison = TVerifyComparison::WholeDocument;
    if (LoadType == TLoadType::Upsert) comparison = TVerifyComparison::AllButMadeId;
    else if (LoadType == TLoadType::Merge) comparison = TVerifyComparison::SentFields;
    // Documents are looked up by the statement keys for update loads and by "_id" otherwise;
    // StartBatch has set StatementKeys_ before this runs.
    Verification_->Start(Wire(), CollectionName, WritesUpdates() ? StatementKeys_ : std::vector<std::string>{"_id"},
                         comparison);
}

void TMongoWriter::KeepSentRecord(const TBSONDocument& document) {
    if (!Verification_) return;
    document.SaveAt(Encoded_, 0);
    // The record waits under its batch position until FlushBatch knows which rows failed.
    Verification_->KeepQueued(static_cast<size_t>(Pending_), Encoded_);
}

void TMongoWriter::SaveConfirmedRecords() {
    // Processed_ and Failures_ tell the verifier which queued records the server confirmed.
    if (Verification_) Verification_->SaveConfirmed(Processed_, Failures_);
}

TVerifyCounts TMongoWriter::VerifyWritten(const TVerifyFinding& onFinding) {
    // Empty counts come back when verification was never started.
    if (!Verification_ || !Verification_->IsStarted()) return {};
    // Upsert and Merge statements that found their document added none.
    const int64_t inserted = WritesUpdates() ? Upserted_ : Verification_->ConfirmedCount();
    return Verification_->Compare(Wire(), inserted, onFinding);
}

} // namespace corvessa
