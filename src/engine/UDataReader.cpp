/*
 * Gives the base reader its default texts and a buffered DataValue, and the wrapping readers their
 * column remap and row window. The column reader parses its map once, when it is built; the
 * adapter keeps one such reader alive, and the row reader shifts indexes by FirstRow.
 */
#include "engine/UDataReader.h"

#include "base/UStrUtils.h"

#include <algorithm>

namespace corvessa {

std::string TDataReader::PositionDesc() const {
    return " Row " + std::to_string(CurrentIndex());
}

std::string TDataReader::ClassDesc() const {
    return "DataReader class " + ClassName() + "\r\n Desc: " + Desc();
}

void TDataReader::OpenFirst(int) {
    Open();
}

TDataValue TDataReader::DataValue(int i) {
    // The text is copied into the reader's buffer, so the returned view stays valid until the next
    // call.
    ValueBuffer_ = Value(i);
    return TDataValue::OfText(ValueBuffer_);
}

std::string TFilterDataReader::ClassDesc() const {
    return "FilterDataReader class " + ClassName() + "\r\n " + Inner->ClassDesc();
}

TPartColumnDataReader::TPartColumnDataReader(TDataReader* inner, const std::vector<std::string>* columnMap)
    : TFilterDataReader(inner) {
    // A null map gives no columns at all: FieldCount 0.
    if (!columnMap) return;
    for (const std::string& entry : *columnMap) {
        const std::optional<int64_t> index = TryStrToInt64(Trim(entry));
        // Each entry is trimmed and must be an integer from -1 to INT32_MAX; " 3 " gives 3, and
        // "x" or "-2" throws.
        if (!index || *index < -1 || *index > INT32_MAX)
            throw EConvertError("'" + entry + "' is not a valid column index");
        Map_.push_back(static_cast<int>(*index));
    }
}

int TPartColumnDataReader::InnerIndex(int i) const {
    // at() throws for a column outside the map.
    return Map_.at(static_cast<size_t>(i));
}

std::string TPartColumnDataReader::FieldName(int i) const {
    const int j = InnerIndex(i);
    return j == -1 ? std::string() : Inner->FieldName(j);
}

std::string TPartColumnDataReader::Value(int i) {
    const int j = InnerIndex(i);
    return j == -1 ? std::string() : Inner->Value(j);
}

std::string TPartColumnDataReader::FilteredValue(int i) {
    const int j = InnerIndex(i);
    return j == -1 ? std::string() : Inner->FilteredValue(j);
}

TDataValue TPartColumnDataReader::DataValue(int i) {
    const int j = InnerIndex(i);
    return j == -1 ? TDataValue::Null() : Inner->DataValue(j);
}

TPartColumnDataReader* TPartColumnDataReaderAdapter::Wrap(TDataReader* inner,
                                                          const std::vector<std::string>* columnMap) {
    // The old reader is destroyed before the new one is built, so a pointer from an earlier Wrap
    // no longer points to a live reader.
    Reader_.reset();
    Reader_ = std::make_unique<TPartColumnDataReader>(inner, columnMap);
    return Reader_.get();
}

int TPartRowDataReader::RecordCount() const {
    // An inner reader of 100 rows with FirstRow 91 and RowCount 20 gives 100 + 1 - 91 = 10, within
    // 0..20. A negative RowCount caps the result at 0.
    return std::clamp(Inner->RecordCount() + 1 - FirstRow, 0, std::max(RowCount, 0));
}

} // namespace corvessa
