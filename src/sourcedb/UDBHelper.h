// The SQL dialect of a database type: how names and literals are written, and the few
// statements the program builds. TDBHelper holds the generic forms.
#pragma once

#include "base/URttiUtil.h"

#include <string>
#include <vector>

namespace corvessa {

class TSqliteConnection;

class TDBHelper : public TObject {
    CORVESSA_CLASS(TDBHelper)
public:
    virtual std::string QuoteName(const std::string& name) const { return name; }
    // Every "'" doubled (the caller adds the enclosing quotes).
    virtual std::string QuoteString(const std::string& text) const;
    virtual bool UseTransactions() const { return true; }
    virtual int GetCommitCount() const { return 1000; }
    virtual std::string GetUpsertSql(const std::string& schema, const std::string& table,
                                     const std::vector<std::string>& values,
                                     const std::vector<std::string>& fields,
                                     const std::string& keyField) const;
    virtual std::string GetParamRef(const std::string& name) const { return ":" + name; }
    virtual std::string GetLobParamRef(const std::string& name) const { return ":" + name; }
    virtual std::string GetDateLiteralPrefix() const { return ""; }
    virtual bool NeedsStringToDateFunction() const;
    // "" ; raises "Class: <name> Should implement GetStringToDateFunction" when the type needs one.
    virtual std::string GetStringToDateFunction(const std::string& format) const;
    virtual std::string GetPingSql() const { return ""; }
    virtual std::string GetLimitSql(const std::string& sql, int rowCount) const;
    virtual std::string QuoteTableName(const std::string& name) const { return QuoteName(name); }
    virtual std::string QuoteFieldName(const std::string& name) const { return QuoteName(name); }
    virtual std::string GetBlobTypeName() const { return "BLOB"; }
    virtual std::string GetClobTypeName() const { return "CLOB"; }
    virtual bool CanCountRecords(TSqliteConnection& connection, const std::string& sql) const;

    // QuoteName(trimmed table), preceded by QuoteName(trimmed schema) + "." when there is a schema.
    std::string QualifyName(const std::string& schema, const std::string& table) const;
    // The quoted names joined by ",".
    std::string QuoteNameList(const std::vector<std::string>& names) const;
};

} // namespace corvessa
