// Field-map texts of the many-to-many MongoDB destination.
#include "destination/UFieldsMapStringTranslator.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "destination/UFieldTypes.h"
#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"

namespace corvessa {

namespace {

// Either separator inside a name would change how the text splits when read back, so such a name
// is refused rather than escaped.
void CheckStorable(const std::string& name) {
    if (name.find_first_of(";|") != std::string::npos)
        throw EConvertError("The name \"" + name + "\" holds \";\" or \"|\" and cannot be kept in a field map");
}

} // namespace

// StrToBoolDef returns its fallback only for text it cannot read, so the two readings differ
// exactly then. For example, "yes" gives true and false and raises, while "-1" gives true both
// times.
bool ReadBooleanText(std::string_view text) {
    const bool asTrue = StrToBoolDef(text, true);
    if (asTrue != StrToBoolDef(text, false)) throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
    return asTrue;
}

// Every origin column gets an entry, excluded ones too, so an entry's place is its column index. A
// selected column with no destination column counts as excluded and writes an empty name, an empty
// type and "0". Source names are checked even for excluded columns.
std::string TFieldsMapStringTranslator::MapToText() const {
    std::string text;
    for (int i = 0; i < Source_.OriginColumnCount(); ++i) {
        const std::string& sourceName = Source_.OriginColumnNames[static_cast<size_t>(i)];
        CheckStorable(sourceName);
        const bool included = Source_.IsColumnSelected(i) && i < Dest_.ColumnCount();
        std::string destName, type;
        bool flag = false;
        if (included) {
            destName = Dest_.ColumnName(i);
            type = Dest_.FieldTypeOf(i);
            flag = Dest_.IsFlagged(i);
            CheckStorable(destName);
        }
        if (i > 0) text += '|';
        text += included ? "-1;" : "0;";
        text += sourceName + ";" + destName + ";" + type + ";" + (flag ? "-1" : "0");
    }
    return text;
}

// The selection and fields are cleared before reading, so a raised error leaves only the entries
// before the faulty one applied. A missing trailing field reads as "". The type is normalised, so
// " INT32 " is kept as "int32".
void TFieldsMapStringTranslator::TextToMap(std::string_view text) {
    Source_.ClearSelection();
    Dest_.ClearColumns();
    const std::vector<std::string> entries = SplitString(text, '|');
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::string> fields = SplitString(entries[i], ';');
        if (!ReadBooleanText(fields[0])) continue;
        auto field = [&](size_t k) { return k < fields.size() ? fields[k] : std::string(); };
        Source_.AddSelectedColumn(static_cast<int>(i), field(1));
        const std::string type = FieldTypeName(FieldTypeOfName(field(2), field(3)));
        Dest_.AddMappedColumn({field(2), {}, {}, StrToBoolDef(field(4), false), type});
    }
}

} // namespace corvessa
