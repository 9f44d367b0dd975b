// The schema and table-name pages of table sources.
#include "ui/pages/USourceSchemaPages.h"

#include "sourcedb/UDBDictionary.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/pages/UPageGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace corvessa {

namespace {

// The what argument carries its own ": ", so ("Source DB Table: ", "orders") gives Source DB
// Table: "orders" not exists.
std::string NotExistsMessage(const std::string& what, const std::string& name) {
    return what + "\"" + name + "\" not exists.";
}

} // namespace

// --- schema page ------------------------------------------------------------------------------

void TSourceSchemaUIPackage::Bind(QWidget* form) {
    // All three controls are looked up by name, and the view's constructor uses each of them.
    SchemaLabel = FindControl<QLabel>(form, "lblSourceSchema");
    SchemaList = FindControl<QComboBox>(form, "cbbSourceSchema");
    ShowViewsBox = FindControl<QCheckBox>(form, "chkShowViews");
}

TSourceSchemaView::TSourceSchemaView(TSourceSchemaUIPackage& package, TDBDictionary* dictionary)
    : Package_(package), Dictionary_(dictionary) {
    // A null dictionary is treated like one without schemas: the label and the list are hidden.
    if (Dictionary_ == nullptr || !Dictionary_->SupportsSchema()) {
        // The label's x is read first so that the check box can take its place.
        const int labelX = Package_.SchemaLabel->x();
        Package_.SchemaLabel->hide();
        Package_.SchemaList->hide();
        // In a dialog without a layout the check box moves to where the label stood.
        QWidget* parent = Package_.ShowViewsBox->parentWidget();
        // A layout places the box itself, so the box is moved only when there is no layout.
        if (parent == nullptr || parent->layout() == nullptr)
            Package_.ShowViewsBox->move(labelX, Package_.ShowViewsBox->y());
    }
    {
        // The blocker keeps the clear and the refill from emitting the list's change signals.
        const QSignalBlocker blocker(Package_.SchemaList);
        Package_.SchemaList->clear();
        if (Dictionary_ != nullptr) Package_.SchemaList->addItems(ToQStringList(Dictionary_->GetSchemas()));
        // No schema is chosen until SelectSchema below picks one.
        Package_.SchemaList->setCurrentIndex(-1);
    }
    // The dictionary's own schema wins; when it is empty, the default schema is chosen.
    if (Dictionary_ != nullptr)
        SelectSchema(Dictionary_->Schema.empty() ? Dictionary_->GetDefaultSchema() : Dictionary_->Schema);
    // Not registered: programmatic updates notify too.
    const auto changed = GuardedEvent([this](QObject* sender) { Changed(sender); });
    // The list and the check box share one handler, so a change in either reaches the owner as
    // Changed with its sender.
    SetEventHandler(Package_.SchemaList, "OnChange", changed);
    SetEventHandler(Package_.ShowViewsBox, "OnChange", changed);
}

void TSourceSchemaView::SelectSchema(const std::string& name) {
    // An empty name leaves the current choice as it is.
    if (name.empty()) return;
    SelectText(Package_.SchemaList, Q(name));
    // A negative index after SelectText means that no entry matched.
    if (Package_.SchemaList->currentIndex() < 0)
        ShowPageMessage(Package_.SchemaList, NotExistsMessage("Source DB Schema: ", name));
}

bool TSourceSchemaView::Validate() {
    // An empty choice fails only when there are schemas to choose from; a database without
    // schemas, whose list is empty, passes.
    if (Package_.SchemaList->count() > 0 && Package_.SchemaList->currentText().isEmpty()) {
        ShowPageMessage(Package_.SchemaList, "choice or input schema name");
        Package_.SchemaList->setFocus();
        return false;
    }
    return true;
}

std::string TSourceSchemaView::SchemaText() const {
    return S(Package_.SchemaList->currentText());
}

bool TSourceSchemaView::ShowViews() const {
    return Package_.ShowViewsBox->isChecked();
}

void TSourceSchemaView::SetShowViews(bool showViews) {
    Package_.ShowViewsBox->setChecked(showViews);
}

void TSourceSchemaController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TSourceSchemaOptions>(model);
}

void TSourceSchemaController::CreateView() {
    // The view gets the source dictionary, which may be null; the view then lists no schemas.
    SetView(std::make_unique<TSourceSchemaView>(*PackageAs<TSourceSchemaUIPackage>(), OpenSourceDictionary()));
}

void TSourceSchemaController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    // Loading runs with the view's events disabled, so restoring the saved schema and check box
    // does not count as a user change.
    WithEventsDisabled(View(), [this] {
        View()->SelectSchema(Options_->SourceSchema);
        View()->SetShowViews(Options_->ShowViews);
    });
}

void TSourceSchemaController::SaveToModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    // The list's current text is saved, and it is empty when nothing is chosen.
    Options_->SourceSchema = View()->SchemaText();
    Options_->ShowViews = View()->ShowViews();
}

// --- table-name page --------------------------------------------------------------------------

void TSourceTableUIPackage::Bind(QWidget* form) {
    TableLabel = FindControl<QLabel>(form, "lblSourceTable");
    TableList = FindControl<QComboBox>(form, "cbbSourceTable");
    // The show-data button is optional; the view checks it for null before wiring it.
    ShowDataButton = FindOptionalControl<QAbstractButton>(form, "btnShowSourceTableData");
}

TSourceTableView::TSourceTableView(TSourceTableUIPackage& package, TDBDictionary* dictionary)
    : Package_(package), Dictionary_(dictionary) {
    // The list is filled before the change handler is set.
    FillTables();
    SetEventHandler(Package_.TableList, "OnChange", GuardedEvent([this](QObject* sender) { Changed(sender); }));
    RegisterEvent(Package_.TableList, "OnChange");
    if (Package_.ShowDataButton != nullptr)
        SetEventHandler(Package_.ShowDataButton, "OnClick", GuardedEvent([this](QObject*) { ShowTableData(); }));
}

void TSourceTableView::FillTables() {
    QComboBox* list = Package_.TableList;
    // The current text is kept across the clear so that it can be chosen again after the refill.
    const QString remembered = list->currentText();
    const QSignalBlocker blocker(list);
    list->clear();
    if (Dictionary_ != nullptr) {
        std::string schema = Schema_;
        // An empty Schema_ falls back to the dictionary's schema, then to its default: when both
        // are empty, GetDefaultSchema decides.
        if (schema.empty()) schema = Dictionary_->Schema.empty() ? Dictionary_->GetDefaultSchema() : Dictionary_->Schema;
        list->addItems(ToQStringList(Dictionary_->GetTables(schema)));
        // Views follow the tables in the list, and only while ShowViews_ is set.
        if (ShowViews_) list->addItems(ToQStringList(Dictionary_->GetViews(schema)));
    }
    SelectText(list, remembered);
}

void TSourceTableView::SetSchema(const std::string& schema) {
    // An unchanged schema skips the refill, so repeated SchemaChanged calls cost no dictionary
    // queries.
    if (schema == Schema_) return;
    Schema_ = schema;
    FillTables();
}

void TSourceTableView::SetShowViews(bool showViews) {
    if (showViews == ShowViews_) return;
    ShowViews_ = showViews;
    FillTables();
}

void TSourceTableView::SelectTable(const std::string& name) {
    {
        // The selection is made with signals blocked, so choosing a table this way sends no
        // change.
        const QSignalBlocker blocker(Package_.TableList);
        SelectText(Package_.TableList, Q(name));
    }
    if (Package_.TableList->currentIndex() < 0)
        ShowPageMessage(Package_.TableList, NotExistsMessage("Source DB Table: ", name));
}

bool TSourceTableView::Validate() {
    // Unlike on the schema page, an empty table name always fails, even when the list is empty.
    if (Package_.TableList->currentText().isEmpty()) {
        ShowPageMessage(Package_.TableList, "choice or input table name");
        Package_.TableList->setFocus();
        return false;
    }
    return true;
}

void TSourceTableView::ShowTableData() {
    const std::string table = TableText();
    // With no chosen table or no dictionary, nothing opens.
    if (table.empty() || Dictionary_ == nullptr) return;
    OpenSqlWindow(Dictionary_->GetSelectSql(Schema_, table));
}

std::string TSourceTableView::TableText() const {
    return S(Package_.TableList->currentText());
}

void TSourceTableController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TSourceTableOptions>(model);
}

void TSourceTableController::CreateView() {
    SetView(std::make_unique<TSourceTableView>(*PackageAs<TSourceTableUIPackage>(), OpenSourceDictionary()));
}

void TSourceTableController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    WithEventsDisabled(View(), [this] {
        // Schema and show-views go first, so the list already holds the saved table when
        // SelectTable looks for it.
        View()->SetSchema(Options_->Schema);
        View()->SetShowViews(Options_->ShowViews);
        View()->SelectTable(Options_->SourceTable);
    });
}

void TSourceTableController::SaveToModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    // The schema is not saved here; it belongs to the schema page's options.
    Options_->SourceTable = View()->TableText();
    Options_->ShowViews = View()->ShowViews();
}

void TSourceTableController::SchemaChanged(const TSourceSchemaOptions& schemaOptions) {
    if (View() == nullptr) return;
    // Each setter refills only on its own change, so changing both refills the list twice.
    View()->SetSchema(schemaOptions.SourceSchema);
    View()->SetShowViews(schemaOptions.ShowViews);
}

void TSourceTableController::SelectTable(const std::string& name) {
    if (View() != nullptr) View()->SelectTable(name);
}

void OpenSqlWindow(const std::string& sql) {
    // The first top-level main window gets the SQL window; if there is none, nothing happens.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TMainForm*>(widget)) {
            // The SQL window's title names the source provider.
            main->SqlForms().OpenAndRun("Source " + main->ProviderName() + ":", Q(sql));
            return;
        }
}

} // namespace corvessa
