// The SQLite table creator: its column types, default and auto-increment clauses.
#pragma once

#include "sourcedb/UTableCreator.h"

namespace corvessa {

class TSqliteTableCreator : public TTableCreator {
    CORVESSA_CLASS(TSqliteTableCreator)
public:
    TSqliteTableCreator() { Initialize(); }

    // " DEFAULT '<default>' " with every "'" of the default doubled.
    std::string GetDefaultClause() const override;
    std::string GetAutoIncrementClause() const override { return " PRIMARY KEY AUTOINCREMENT"; }
    bool IndexNamesPerTable() const override { return false; }
    bool SupportsAutoIncrement() const override { return true; }

protected:
    std::unique_ptr<TDBHelper> CreateHelper() const override;
    void FillDataTypes() override;
    void FillNoKeyTypes() override;
};

} // namespace corvessa
