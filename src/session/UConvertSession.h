// The convert session: a session kind and its six option models (kind, source set, destination
// set, item map, rows selection, miscellaneous), saved to and loaded from one section of an INI
// session file in that order, and driven item by item for the executor.
#pragma once

#include "session/UConvertTypeOptions.h"
#include "session/UTaskSession.h"
#include "sourcedb/USqliteChangeCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TConvertItem;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;

class TConvertSession : public TTaskSession {
    CORVESSA_CLASS(TConvertSession)

public:
    // Builds the models of the kind through the factory (which must outlive the session).
    TConvertSession(const TConvertTypeOptions& convertTypeOptions, TConvertSessionObjectFactory& factory);
    ~TConvertSession() override;

    using TTaskSession::Load;
    // Loads every model in order from the open file (each followed by its AfterLoad); an empty
    // "ConvertType" is taken from the file's extension.
    void Load(const TIniFile& ini, const std::string& fileName) override;
    bool Equals(const TTaskSession& other) const override;
    // Every model's keys in order, the file written once.
    void SaveOptions(const std::string& fileName) override;
    bool IsBlank() const override;
    std::unique_ptr<TTaskSession> NewSameKind() const override;
    // "From : " + source description + CR LF + "To : " + destination description.
    std::string Description() const override;

    int ItemCount() const;
    // Selects item index, logs every model's description, and fills the convert item.
    void ConfigOne(int index);
    void AfterConvertOne(int index);
    std::string GetSourceItemName() const;
    std::string GetDestItemName() const;

    TConvertTypeOptions& ConvertTypeOptions() { return *ConvertTypeOptions_; }
    const TConvertTypeOptions& ConvertTypeOptions() const { return *ConvertTypeOptions_; }
    TSourceSetOptions& SourceSetOptions() { return *SourceSetOptions_; }
    const TSourceSetOptions& SourceSetOptions() const { return *SourceSetOptions_; }
    TDestSetOptions& DestSetOptions() { return *DestSetOptions_; }
    const TDestSetOptions& DestSetOptions() const { return *DestSetOptions_; }
    TItemMapOptions& ItemMapOptions() { return *ItemMapOptions_; }
    TConvertRowsSelectOptions& RowsSelectOptions() { return *RowsSelectOptions_; }
    TConvertMiscOptions& MiscOptions() { return *MiscOptions_; }
    // The six models in saving order.
    const std::vector<TDataConvertModel*>& Models() const { return Models_; }
    TConvertItem& ConvertItem() { return *ConvertItem_; }
    TConvertSessionObjectFactory& Factory() const { return Factory_; }

private:
    TConvertSessionObjectFactory& Factory_;
    std::unique_ptr<TConvertTypeOptions> ConvertTypeOptions_;
    std::unique_ptr<TSourceSetOptions> SourceSetOptions_;
    std::unique_ptr<TDestSetOptions> DestSetOptions_;
    std::unique_ptr<TItemMapOptions> ItemMapOptions_;
    std::unique_ptr<TConvertRowsSelectOptions> RowsSelectOptions_;
    std::unique_ptr<TConvertMiscOptions> MiscOptions_;
    std::vector<TDataConvertModel*> Models_;
    std::unique_ptr<TConvertItem> ConvertItem_;
};

// The source tables whose changes a sync of the session follows: its table, or the tables chosen;
// none for a session that reads a query.
std::vector<std::string> ChangeCaptureTables(TConvertSession& session);

// The relays that record the changes of the rows the session's documents embed from other tables.
std::vector<TCaptureRelay> ChangeCaptureRelays(TConvertSession& session);

// The tables of the relays, each once, in order.
std::vector<std::string> RelayTables(const std::vector<TCaptureRelay>& relays);

} // namespace corvessa
