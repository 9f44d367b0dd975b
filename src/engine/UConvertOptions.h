// The two small option models every session carries and the converter reads: which rows to
// convert (TConvertRowsSelectOptions) and the error limit and log file (TConvertMiscOptions).
#pragma once

#include "engine/UDataConvertModel.h"
#include "engine/ULoadTypes.h"

#include <string>

namespace corvessa {

// Keys "LoadRowsType" ("All" or "Part"), "LoadRows", "SkipRows".
class TConvertRowsSelectOptions : public TDataConvertModel {
    CORVESSA_CLASS(TConvertRowsSelectOptions)

public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

    // True when LoadRowsType is Part: only then do LoadRows and SkipRows apply.
    bool IsPartRows() const;

    TLoadRowsType LoadRowsType = TLoadRowsType::None;
    int LoadRows = 0;
    int SkipRows = 0;
};

// How a sync pass finds what changed in the source: the triggers' change table, or a column that
// only grows (which cannot see deletes).
enum class TSyncCapture { Triggers, Watermark };

// Keys "ErrorsToAllow" (default 50; 0 or less means no limit), "LogFile", and the schema keys
// "TypesFromSchema", "IdFromPrimaryKey" and "CopyIndexes", and "Verify" ("1" or "0"; absent is "0"),
// and the sync keys "SyncCapture" ("Triggers", the default, or "Watermark") and "SyncWatermark".
class TConvertMiscOptions : public TDataConvertModel {
    CORVESSA_CLASS(TConvertMiscOptions)

public:
    static constexpr int DefaultErrorsToAllow = 50;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

    int ErrorsToAllow = DefaultErrorsToAllow;
    std::string LogFile;
    // Values typed by their column's declared type rather than by the text rules.
    bool TypesFromSchema = false;
    // A table's primary key becomes the documents' "_id".
    bool IdFromPrimaryKey = false;
    // The source table's indexes are made on the collection.
    bool CopyIndexes = false;
    // After each item the documents written are read back and compared with those sent.
    bool Verify = false;
    TSyncCapture SyncCapture = TSyncCapture::Triggers;
    // The growing column of Watermark capture; empty: the rowid.
    std::string SyncWatermark;
};

// The log file the misc page proposes: "yyyymmdd.log" in the per-user data folder "Corvessa".
std::string DefaultRunLogFileName();

} // namespace corvessa
