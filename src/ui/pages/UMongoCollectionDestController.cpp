// The one-collection and collection-set pages.
#include "ui/pages/UMongoCollectionDestController.h"

#include "base/UStrUtils.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "destination/UMongoGlobalStore.h"
#include "engine/USourceOptions.h"
#include "ui/UMongoQueryForm.h"
#include "ui/editor/UChoiceLists.h"
#include "ui/editor/UEditorControls.h"
#include "ui/pages/UPageGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

namespace corvessa {

// Returns null both when there is no factory and when the factory has no dictionary; both view
// constructors accept null and then list no collections.
IMongoDestDictionary* OpenMongoDictionary() {
    TMongoConvertObjectFactory* factory = GetMongoConvertObjectFactory();
    return factory != nullptr && factory->HasDictionary() ? &factory->Dictionary() : nullptr;
}

// Each comma-separated piece is trimmed and empty pieces are dropped, so " a, ,b ," gives {"a",
// "b"} and an empty text gives no names.
std::vector<std::string> KeyFieldsOfText(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& part : SplitString(text, ','))
        if (!Trim(part).empty()) names.push_back(Trim(part));
    return names;
}

// Joining with ", " is the reverse of KeyFieldsOfText: {"a", "b"} becomes "a, b", which splits
// back to the same two names. A name that itself holds a comma would come back as two names.
std::string KeyFieldsText(const std::vector<std::string>& names) {
    return JoinStrings(names, ", ");
}

namespace {

// Key fields matter to the load types that find a row's document: Upsert and Merge.
void EnableKeyFields(QLineEdit* edit, TLoadType loadType) {
    // Every other load type disables the entry, including None when nothing is chosen. Disabling
    // keeps the text, and SaveToModel still stores it.
    edit->setEnabled(loadType == TLoadType::Upsert || loadType == TLoadType::Merge);
}

} // namespace

// --- one collection ---------------------------------------------------------------------------

void TMongoCollectionDestUIPackage::Bind(QWidget* form) {
    // The view constructor dereferences all three controls, so Bind must run before CreateView.
    CollectionList = FindControl<QComboBox>(form, "cbbDestCollection");
    LoadTypeList = FindControl<QComboBox>(form, "cbbLoadType");
    KeyFieldsEdit = FindControl<QLineEdit>(form, "edtKeyFields");
}

TMongoCollectionDestView::TMongoCollectionDestView(TMongoCollectionDestUIPackage& package,
                                                   IMongoDestDictionary* dictionary)
    : Package_(package), Dictionary_(dictionary) {
    // The list is filled before any handler is attached, so filling reports no change.
    FillCollections();
    // One guarded handler serves all three controls, and Changed receives the sender to tell which
    // control changed.
    const auto changed = GuardedEvent([this](QObject* sender) { Changed(sender); });
    SetEventHandler(Package_.CollectionList, "OnChange", changed);
    RegisterEvent(Package_.CollectionList, "OnChange");
    SetEventHandler(Package_.LoadTypeList, "OnChange", changed);
    RegisterEvent(Package_.LoadTypeList, "OnChange");
    SetEventHandler(Package_.KeyFieldsEdit, "OnChange", changed);
    RegisterEvent(Package_.KeyFieldsEdit, "OnChange");
    // This direct connection keeps the key-field entry's enabled state in step with the load type
    // on every index change, including the one SelectLoadType makes during LoadFromModel.
    QObject::connect(Package_.LoadTypeList, &QComboBox::currentIndexChanged, Package_.KeyFieldsEdit,
                     [this] { EnableKeyFields(Package_.KeyFieldsEdit, LoadType()); });
    // Sets the starting state, because construction fires no index change.
    EnableKeyFields(Package_.KeyFieldsEdit, LoadType());
}

void TMongoCollectionDestView::FillCollections() {
    // Signals are blocked so that clear and addItems fire no change events. The typed text is
    // kept, and after the refill it is restored as edit text with no entry chosen (index -1), so a
    // name not yet in the database survives a refill.
    const QSignalBlocker blocker(Package_.CollectionList);
    const QString text = Package_.CollectionList->currentText();
    Package_.CollectionList->clear();
    if (Dictionary_ != nullptr) Package_.CollectionList->addItems(ToQStringList(Dictionary_->GetCollectionNames()));
    Package_.CollectionList->setCurrentIndex(-1);
    Package_.CollectionList->setEditText(text);
}

void TMongoCollectionDestView::ProposeCollection(const std::string& name) {
    // SetCollectionText blocks signals, so the change is reported here, and only for a non-empty
    // result. An empty proposal clears the text silently.
    SetCollectionText(name);
    if (!CollectionText().empty()) Changed(Package_.CollectionList);
}

bool TMongoCollectionDestView::Validate() {
    // Text of only spaces counts as empty. The check shows a warning, focuses the list and returns
    // false.
    if (Trim(CollectionText()).empty()) {
        ShowPageMessage(Package_.CollectionList, "Input collection name");
        Package_.CollectionList->setFocus();
        return false;
    }
    return true;
}

std::string TMongoCollectionDestView::CollectionText() const {
    return S(Package_.CollectionList->currentText());
}

void TMongoCollectionDestView::SetCollectionText(const std::string& name) {
    // Setting the text from code fires no change. Callers that need a change must report it
    // themselves, as ProposeCollection does.
    const QSignalBlocker blocker(Package_.CollectionList);
    Package_.CollectionList->setEditText(Q(name));
}

TLoadType TMongoCollectionDestView::LoadType() const {
    return ChoiceAt(LoadTypeChoices(), Package_.LoadTypeList->currentIndex());
}

void TMongoCollectionDestView::SelectLoadType(TLoadType loadType) {
    // This call is not blocked, so its index change also updates the key-field entry's enabled
    // state.
    Package_.LoadTypeList->setCurrentIndex(ChoiceIndex(LoadTypeChoices(), loadType));
}

std::vector<std::string> TMongoCollectionDestView::KeyFields() const {
    return KeyFieldsOfText(S(Package_.KeyFieldsEdit->text()));
}

void TMongoCollectionDestView::SetKeyFields(const std::vector<std::string>& names) {
    Package_.KeyFieldsEdit->setText(Q(KeyFieldsText(names)));
}

void TMongoCollectionDestController::SetModel(TDataConvertModel* model) {
    TDestController::SetModel(model);
    // LoadFromModel and SaveToModel do nothing while Options_ or the view is null.
    Options_ = ModelAs<TMongoCollectionDestOptions>(model);
}

void TMongoCollectionDestController::CreateView() {
    // The dictionary is looked up each time a view is created. Null yields an empty collection
    // list.
    SetView(std::make_unique<TMongoCollectionDestView>(*PackageAs<TMongoCollectionDestUIPackage>(),
                                                       OpenMongoDictionary()));
}

void TMongoCollectionDestController::LoadFromModel() {
    if (DestView() == nullptr || Options_ == nullptr) return;
    // Events are disabled so loading does not count as a user change. The load type is set before
    // the key fields, so the entry is enabled or disabled before its text arrives.
    WithEventsDisabled(DestView(), [this] {
        DestView()->SetCollectionText(Options_->Collection);
        DestView()->SelectLoadType(Options_->LoadType);
        DestView()->SetKeyFields(Options_->KeyFields);
    });
}

void TMongoCollectionDestController::SaveToModel() {
    if (DestView() == nullptr || Options_ == nullptr) return;
    // The collection is stored untrimmed, exactly as shown. Validate only rejects a text that is
    // empty after trimming.
    Options_->Collection = DestView()->CollectionText();
    Options_->LoadType = DestView()->LoadType();
    Options_->KeyFields = DestView()->KeyFields();
}

void TMongoCollectionDestController::SourceSetChanged() {
    // Each source-set change overwrites whatever collection was typed before.
    if (DestView() != nullptr && SourceOptions() != nullptr) DestView()->ProposeCollection(SourceOptions()->ItemTitle);
}

void TMongoCollectionDestController::View() {
    TMongoObjectFactory* factory = GetMongoObjectFactory();
    if (factory == nullptr || Options_ == nullptr) return;
    // The collection name goes into the query as it stands: "orders" gives "db.orders.find()".
    TMongoQueryForm::ShowQuery(*factory, Q("db." + Options_->Collection + ".find()"), nullptr);
}

// --- collection set ---------------------------------------------------------------------------

void TMongoCollectionsContainUIPackage::Bind(QWidget* form) {
    CollectionGrid = FindControl<QTableWidget>(form, "grdCollectionList");
    ConvertTypeGroup = FindControl<TRadioGroup>(form, "rgConvertType");
    KeyFieldsEdit = FindControl<QLineEdit>(form, "edtKeyFields");
}

TMongoCollectionsContainView::TMongoCollectionsContainView(TMongoCollectionsContainUIPackage& package,
                                                           IMongoDestDictionary* dictionary)
    : Package_(package) {
    QTableWidget* grid = Package_.CollectionGrid;
    const std::vector<std::string> names =
        dictionary == nullptr ? std::vector<std::string>() : dictionary->GetCollectionNames();
    // Guarantees that column 0 exists and leaves any other columns alone. The name cells are made
    // read-only.
    if (grid->columnCount() < 1) grid->setColumnCount(1);
    grid->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < grid->rowCount(); ++row)
        SetCellText(grid, row, 0, Q(names[static_cast<size_t>(row)]), false);
    // Enables the key-field entry the same way as the one-collection view, but driven by the radio
    // group's Changed signal.
    QObject::connect(Package_.ConvertTypeGroup, &TRadioGroup::Changed, Package_.KeyFieldsEdit,
                     [this] { EnableKeyFields(Package_.KeyFieldsEdit, LoadType()); });
    EnableKeyFields(Package_.KeyFieldsEdit, LoadType());
}

TLoadType TMongoCollectionsContainView::LoadType() const {
    return ChoiceAt(LoadTypeChoices(), Package_.ConvertTypeGroup->ItemIndex());
}

void TMongoCollectionsContainView::SelectLoadType(TLoadType loadType) {
    Package_.ConvertTypeGroup->SetItemIndex(ChoiceIndex(LoadTypeChoices(), loadType));
}

std::vector<std::string> TMongoCollectionsContainView::KeyFields() const {
    return KeyFieldsOfText(S(Package_.KeyFieldsEdit->text()));
}

void TMongoCollectionsContainView::SetKeyFields(const std::vector<std::string>& names) {
    Package_.KeyFieldsEdit->setText(Q(KeyFieldsText(names)));
}

void TMongoCollectionsContainController::SetModel(TDataConvertModel* model) {
    TDestSetContainController::SetModel(model);
    Options_ = ModelAs<TMongoCollectionsContainOptions>(model);
}

void TMongoCollectionsContainController::CreateView() {
    SetView(std::make_unique<TMongoCollectionsContainView>(*PackageAs<TMongoCollectionsContainUIPackage>(),
                                                           OpenMongoDictionary()));
}

void TMongoCollectionsContainController::LoadFromModel() {
    if (ContainView() == nullptr || Options_ == nullptr) return;
    // Only the load type and key fields are loaded; the collection grid is filled from the
    // dictionary, not from the options.
    WithEventsDisabled(ContainView(), [this] {
        ContainView()->SelectLoadType(Options_->LoadType);
        ContainView()->SetKeyFields(Options_->KeyFields);
    });
}

void TMongoCollectionsContainController::SaveToModel() {
    if (ContainView() == nullptr || Options_ == nullptr) return;
    Options_->LoadType = ContainView()->LoadType();
    Options_->KeyFields = ContainView()->KeyFields();
}

} // namespace corvessa
