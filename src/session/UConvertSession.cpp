// The convert session and its session file.
#include "session/UConvertSession.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/URelations.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "platform/UMyIniFile.h"

#include <algorithm>

namespace corvessa {

TConvertSession::TConvertSession(const TConvertTypeOptions& convertTypeOptions,
                                 TConvertSessionObjectFactory& factory)
    : Factory_(factory), ConvertTypeOptions_(std::make_unique<TConvertTypeOptions>(convertTypeOptions)) {
    SourceSetOptions_ = Factory_.NewSourceSetOptions(*ConvertTypeOptions_);
    DestSetOptions_ = Factory_.NewDestSetOptions(*ConvertTypeOptions_);
    ItemMapOptions_ = Factory_.NewItemMapOptions(*ConvertTypeOptions_);
    RowsSelectOptions_ = std::make_unique<TConvertRowsSelectOptions>();
    MiscOptions_ = std::make_unique<TConvertMiscOptions>();
    // The item map reaches the source and destination sets through raw pointers to models the
    // session owns, so they stay valid for the session's lifetime.
    ItemMapOptions_->SetSourceSet(SourceSetOptions_.get());
    ItemMapOptions_->SetDestSet(DestSetOptions_.get());
    // This order is the order of saving, loading and comparing. Equals compares models by
    // position, so two sessions only match when both keep this same order.
    Models_ = {ConvertTypeOptions_.get(), SourceSetOptions_.get(),  DestSetOptions_.get(),
               ItemMapOptions_.get(),     RowsSelectOptions_.get(), MiscOptions_.get()};
    ConvertItem_ = std::make_unique<TConvertItem>();
}

TConvertSession::~TConvertSession() = default;

void TConvertSession::SaveOptions(const std::string& fileName) {
    EnsureSectionName();
    TMyIniFile ini(fileName);
    ini.BeginUpdate();
    // Every model writes its keys into the same section, SectionName.
    for (TDataConvertModel* model : Models_)
        model->Save(ini, SectionName);
    ini.EndUpdate();
}

void TConvertSession::Load(const TIniFile& ini, const std::string& fileName) {
    TTaskSession::Load(ini, fileName);
    // A copy of the kind as built, taken before loading, so that types the file leaves empty can
    // be restored afterwards.
    const TConvertTypeOptions builtKind = *ConvertTypeOptions_;
    for (TDataConvertModel* model : Models_) {
        model->Load(ini, SectionName);
        model->AfterLoad();
    }
    TConvertTypeOptions& kind = *ConvertTypeOptions_;
    // An empty ConvertType is filled first from the file extension as the factory maps it, and
    // only then from the kind the session was built with.
    if (kind.ConvertType.empty()) kind.ConvertType = Factory_.GetConvertTypeByExt(ExtractFileExt(fileName));
    // The models were built for the session's kind: types the file leaves empty stay that kind's,
    // so a second save does not write a kind without types.
    if (kind.ConvertType.empty()) kind.ConvertType = builtKind.ConvertType;
    if (kind.SourceType.empty()) kind.SourceType = builtKind.SourceType;
    if (kind.DestType.empty()) kind.DestType = builtKind.DestType;
}

bool TConvertSession::Equals(const TTaskSession& other) const {
    const auto* that = dynamic_cast<const TConvertSession*>(&other);
    // A session of another class, or one with a different number of models, is never equal.
    if (that == nullptr || that->Models_.size() != Models_.size()) return false;
    for (size_t i = 0; i < Models_.size(); ++i)
        if (!Models_[i]->Equals(*that->Models_[i])) return false;
    return true;
}

bool TConvertSession::IsBlank() const {
    if (!FileName.empty()) return false;
    // A session with a file name is never blank. An unsaved one is blank when it has no
    // destination description or no items.
    return DestSetOptions_->Desc().empty() || ItemCount() == 0;
}

std::unique_ptr<TTaskSession> TConvertSession::NewSameKind() const {
    // The new session gets the same kind through the same factory, but none of this session's
    // loaded option values.
    std::unique_ptr<TConvertSession> session = Factory_.NewSession(*ConvertTypeOptions_);
    return session;
}

std::string TConvertSession::Description() const {
    return "From : " + SourceSetOptions_->DisplayName() + "\r\nTo : " + DestSetOptions_->Desc();
}

int TConvertSession::ItemCount() const {
    return ItemMapOptions_->ItemCount();
}

void TConvertSession::ConfigOne(int index) {
    // The item is selected before the models are logged, so the logged descriptions are those
    // after this selection.
    TConvertItemPlan plan = ItemMapOptions_->SelectItem(index);
    for (TDataConvertModel* model : Models_)
        TLog::Global().Debug(model->Describe());
    TConvertItem& item = *ConvertItem_;
    // One convert item is reused for every index. Each call overwrites its plan and its pointers,
    // which point into the session's own models.
    item.SetSelectedPlan(std::move(plan));
    // This comes from the item count, not the index, so it is true for every item of a run with
    // two or more items.
    item.IsMultiItem = ItemCount() > 1;
    item.ItemMap = ItemMapOptions_.get();
    item.ConvertType = ConvertTypeOptions_.get();
    item.SourceOptions = &SourceSetOptions_->SourceOptions();
    item.DestOptions = &DestSetOptions_->DestOptions();
    item.RowsSelectOptions = RowsSelectOptions_.get();
    item.MiscOptions = MiscOptions_.get();
    item.SessionFileName = FileName;
}

void TConvertSession::AfterConvertOne(int index) {
    ItemMapOptions_->AfterConvertItem(index);
}

std::string TConvertSession::GetSourceItemName() const {
    return SourceSetOptions_->SourceOptions().SourceItemName();
}

std::string TConvertSession::GetDestItemName() const {
    return DestSetOptions_->DestOptions().TargetName();
}

std::vector<std::string> ChangeCaptureTables(TConvertSession& session) {
    TSourceSetOptions& sourceSet = session.SourceSetOptions();
    // A many-item source set follows all its item names. Otherwise a table source follows its
    // single table, and any other source gives no tables.
    if (auto* many = dynamic_cast<TNItemSourceSetOptions*>(&sourceSet)) return many->ItemNames();
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&sourceSet.SourceOptions())) return {table->TableName()};
    return {};
}

std::vector<TCaptureRelay> ChangeCaptureRelays(TConvertSession& session) {
    return CaptureRelays(session.ItemMapOptions().Relations(), ChangeCaptureTables(session));
}

std::vector<std::string> RelayTables(const std::vector<TCaptureRelay>& relays) {
    std::vector<std::string> tables;
    for (const TCaptureRelay& relay : relays)
        if (std::find(tables.begin(), tables.end(), relay.Table) == tables.end()) tables.push_back(relay.Table);
    return tables;
}

} // namespace corvessa
