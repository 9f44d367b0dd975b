// The item being converted: the session's option objects for the current item index, the reader
// and writer prepared from them, the row-range wrapper of a "Part" row selection, and the bad
// file of the run.
#pragma once

#include "engine/UBadFileCreator.h"

#include <memory>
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
class TPartRowDataReader;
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
    // The session's file; a query item's bad file is named after it.
    std::string SessionFileName;

    // Set by Prepare: the reader (possibly the row-range wrapper) and the destination's writer.
    TDataReader* DataReader = nullptr;
    TDataWriter* DataWriter = nullptr;
    TBadFileCreator& BadFileCreator() { return BadFileCreator_; }

    // Prepares the source, the reader, the destination and the writer for the run.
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
    // The bad file of the current source.
    std::string BadFileName() const;

private:
    void CheckColumnCount();
    void LogDescriptions();
    // Many similar tables into one destination: a later table takes the first table's field map
    // by column name; its columns the map does not know are left out and logged.
    void ApplyFirstItemFieldMap();

    TBadFileCreator BadFileCreator_;
    std::unique_ptr<TPartRowDataReader> RowRangeReader_;
    int RowRangeEnd_ = -1;
    // The first item's field map of a shared destination: source column name, destination field.
    std::vector<std::pair<std::string, std::string>> FirstItemFieldMap_;
    std::vector<std::string> MappedDestNames_;
};

} // namespace corvessa
