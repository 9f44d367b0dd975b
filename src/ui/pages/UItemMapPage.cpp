// The item-map page: its package, the three column controllers and the "Map Fields" dialog.
#include "ui/pages/UItemMapPage.h"

#include "base/UStrUtils.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "destination/UMongoCollectionItemMapDestColumnOptions.h"
#include "destination/UMongoCollectionsContainOptions.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceSetOptions.h"
#include "sourcedb/UDBDictionary.h"
#include "ui/UAppearance.h"
#include "ui/UDialogs.h"
#include "ui/UPanDBGrid.h"
#include "ui/pages/UMongoCollectionDestController.h"
#include "ui/pages/UPageGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvessa {

namespace {

// Bind widens the item grid to at least this many columns, so the hidden result and row-count
// columns exist even when the form defines fewer.
constexpr int ItemMapColumnCount = 6;

// An exact, case-sensitive match against the placeholder entry that stands for a destination not
// yet created.
bool IsToBeCreated(const std::string& dest) {
    return dest == ToBeCreatedDestName;
}

// The source name's file-name part without its extension, as a proposed destination name.
std::string DefaultDestName(const std::string& sourceName) {
    std::string name = sourceName;
    // Cuts at the last backslash, slash or colon, so "C:\data\orders.csv" keeps "orders.csv"; a
    // name without any separator is kept whole.
    const size_t separator = name.find_last_of("\\/:");
    if (separator != std::string::npos) name = name.substr(separator + 1);
    // The extension runs from the last dot, so "orders.csv" yields ".csv" and the result "orders";
    // a name without a dot comes back unchanged.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string extension = name.substr(dot);
        name.erase(name.find(extension), extension.size());
    }
    return name;
}

} // namespace

// Controls are looked up by object name, so the form must carry "grdTables", "btnSelectAll" and
// "btnSelectNone".
void TItemMapUIPackage::Bind(QWidget* form) {
    ItemGrid = FindControl<QTableWidget>(form, "grdTables");
    SelectAllButton = FindControl<QAbstractButton>(form, "btnSelectAll");
    SelectNoneButton = FindControl<QAbstractButton>(form, "btnSelectNone");
    if (ItemGrid->columnCount() < ItemMapColumnCount) ItemGrid->setColumnCount(ItemMapColumnCount);
    ItemGrid->setColumnHidden(imcResult, true);
    ItemGrid->setColumnHidden(imcRows, true);
}

// --- source column ----------------------------------------------------------------------------

TItemMapSourceColumnView::TItemMapSourceColumnView(TItemMapUIPackage& package) : Package_(package) {
    // Select All and Select None only toggle the include column; they do not touch the destination
    // or fields cells.
    SetEventHandler(Package_.SelectAllButton, "OnClick", [this](QObject*) { CheckAll(true); });
    SetEventHandler(Package_.SelectNoneButton, "OnClick", [this](QObject*) { CheckAll(false); });
}

// Signals are blocked while rebuilding, and the row count drops to zero first so every row is
// recreated rather than keeping old cell items. Each row starts included, with the source name and
// an icon-only fields cell.
void TItemMapSourceColumnView::FillRows(const std::vector<std::string>& names) {
    QTableWidget* grid = Package_.ItemGrid;
    const QSignalBlocker blocker(grid);
    grid->setRowCount(0);
    grid->setRowCount(static_cast<int>(names.size()));
    const QIcon fieldsIcon = ThemeIcon("corvessa-field-map");
    for (int row = 0; row < grid->rowCount(); ++row) {
        SetCellChecked(grid, row, imcInclude, true);
        SetCellText(grid, row, imcSource, Q(names[static_cast<size_t>(row)]), false);
        SetCellText(grid, row, imcFields, "", false);
        GridItem(grid, row, imcFields)->setIcon(fieldsIcon);
    }
}

// An empty grid is filled from the names, which leaves all of them checked. Otherwise the existing
// rows are kept and only their include marks change: a row is checked exactly when its source text
// is among the names, and names without a row are ignored.
void TItemMapSourceColumnView::CheckRows(const std::vector<std::string>& names) {
    QTableWidget* grid = Package_.ItemGrid;
    if (grid->rowCount() == 0) {
        FillRows(names);
        return;
    }
    const QStringList wanted = ToQStringList(names);
    const QSignalBlocker blocker(grid);
    for (int row = 0; row < grid->rowCount(); ++row)
        SetCellChecked(grid, row, imcInclude, IndexOfText(wanted, CellText(grid, row, imcSource)) >= 0);
}

void TItemMapSourceColumnView::CheckAll(bool checked) {
    CheckAllRows(Package_.ItemGrid, imcInclude, checked);
}

// Source texts of checked rows, in grid order.
std::vector<std::string> TItemMapSourceColumnView::IncludedNames() const {
    return CheckedRowTexts(Package_.ItemGrid, imcInclude, imcSource);
}

// An empty grid counts as all included.
bool TItemMapSourceColumnView::AllIncluded() const {
    for (int row = 0; row < Package_.ItemGrid->rowCount(); ++row)
        if (!IsCellChecked(Package_.ItemGrid, row, imcInclude)) return false;
    return true;
}

// Fails, with a page message and focus on the grid, when no row is checked.
bool TItemMapSourceColumnView::Validate() {
    if (IncludedNames().empty()) {
        ShowPageMessage(Package_.ItemGrid, "please select items");
        Package_.ItemGrid->setFocus();
        return false;
    }
    return true;
}

// The table variant hides the include column and both selection buttons. A click on a source cell
// opens that item's data instead.
TTableItemMapSourceColumnView::TTableItemMapSourceColumnView(TItemMapUIPackage& package)
    : TItemMapSourceColumnView(package) {
    Package_.ItemGrid->setColumnHidden(imcInclude, true);
    Package_.SelectAllButton->hide();
    Package_.SelectNoneButton->hide();
    QObject::connect(Package_.ItemGrid, &QTableWidget::cellClicked, Package_.ItemGrid, [this](int row, int column) {
        if (column == imcSource) Guarded([this, row] { ShowItemData(row); })();
    });
}

// Does nothing when no source dictionary can be opened. Access, DBF and SQLite providers get an
// empty schema name in the select statement, while other providers get the source set's display
// name.
void TTableItemMapSourceColumnView::ShowItemData(int row) {
    TDBDictionary* dictionary = OpenSourceDictionary();
    if (dictionary == nullptr) return;
    const std::string provider = LowerCase(dictionary->GetProviderName());
    const bool schemaLess = provider == "access" || provider == "dbf" || provider == "sqlite";
    const std::string sql =
        dictionary->GetSelectSql(schemaLess ? "" : SourceSetName, S(CellText(Package_.ItemGrid, row, imcSource)));
    TViewDataForm form(Package_.ItemGrid->window());
    form.Bind(dictionary->Connection(), dictionary->CanCountRecords(sql));
    form.ShowQuery(Q(sql));
}

// ModelAs may leave Options_ null, which is why every later method checks it before use.
void TTableItemMapSourceColumnController::SetModel(TDataConvertModel* model) {
    TItemMapSourceColumnController::SetModel(model);
    Options_ = ModelAs<TNToNItemMapOptions>(model);
}

void TTableItemMapSourceColumnController::CreateView() {
    SetView(std::make_unique<TTableItemMapSourceColumnView>(*PackageAs<TItemMapUIPackage>()));
}

// Needs a view, options and a source set; it then rebuilds the rows from the set's item names,
// which resets every include mark.
void TTableItemMapSourceColumnController::Refill() {
    if (View() == nullptr || Options_ == nullptr || Options_->SourceSet == nullptr) return;
    auto* sourceSet = CheckedCast<TNItemSourceSetOptions>(Options_->SourceSet, "TSourceSetOptions");
    View()->SourceSetName = sourceSet->DisplayName();
    View()->FillRows(sourceSet->ItemNames());
}

// Rows are checked from the stored items. IncludeAllSourceItems then overrides this and checks
// every row, so items added to the source later are included too.
void TTableItemMapSourceColumnController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    WithEventsDisabled(View(), [this] {
        std::vector<std::string> names;
        for (const auto& item : Options_->Items) names.push_back(item->SourceName);
        View()->CheckRows(names);
        if (Options_->SourceColumnOptions().IncludeAllSourceItems) View()->CheckAll(true);
    });
}

// AllIncluded is saved alongside the names so that LoadFromModel can check every row again.
void TTableItemMapSourceColumnController::SaveToModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    Options_->SourceColumnOptions().SetItemsFromNames(View()->IncludedNames());
    Options_->SourceColumnOptions().IncludeAllSourceItems = View()->AllIncluded();
}

// --- destination column -----------------------------------------------------------------------

TItemMapDestColumnView::TItemMapDestColumnView(TItemMapUIPackage& package) : Package_(package) {}

// Each destination cell is created lazily on first use. It is filled from the shared DestList_
// with nothing selected, so a new row shows an empty destination.
QComboBox* TItemMapDestColumnView::DestCell(int row) {
    QComboBox* cell = ExistingCellList(Package_.ItemGrid, row, imcDest);
    if (cell == nullptr) {
        cell = CellList(Package_.ItemGrid, row, imcDest, false);
        const QSignalBlocker blocker(cell);
        cell->addItems(DestList_);
        cell->setCurrentIndex(-1);
    }
    return cell;
}

// IndexOfText returns -1 for an unknown name, which clears the cell's selection rather than
// keeping the old one.
void TItemMapDestColumnView::SelectDest(int row, const QString& name) {
    QComboBox* cell = DestCell(row);
    const QSignalBlocker blocker(cell);
    cell->setCurrentIndex(IndexOfText(DestList_, name));
}

// The placeholder entry is always appended last. Each row's current choice is read before its list
// is replaced and then reselected, so a choice that is no longer offered ends up with no
// selection.
void TItemMapDestColumnView::FillDestList(const std::vector<std::string>& names) {
    DestList_ = ToQStringList(names);
    DestList_ << ToBeCreatedDestName;
    for (int row = 0; row < Package_.ItemGrid->rowCount(); ++row) {
        const QString dest = Q(GetDest(row));
        QComboBox* cell = DestCell(row);
        {
            const QSignalBlocker blocker(cell);
            cell->clear();
            cell->addItems(DestList_);
        }
        SelectDest(row, dest);
    }
}

// Does nothing without rows or without a destination list. Otherwise every row is checked and gets
// a proposed destination, which overwrites earlier choices. For example, source "orders.csv"
// selects "orders" when that collection is listed, and the placeholder entry when it is not.
void TItemMapDestColumnView::DefaultDests() {
    QTableWidget* grid = Package_.ItemGrid;
    if (grid->rowCount() == 0 || DestList_.isEmpty()) return;
    const QSignalBlocker blocker(grid);
    for (int row = 0; row < grid->rowCount(); ++row) {
        SetCellChecked(grid, row, imcInclude, true);
        const QString name = Q(DefaultDestName(S(CellText(grid, row, imcSource))));
        SelectDest(row, IndexOfText(DestList_, name) >= 0 ? name : QString(ToBeCreatedDestName));
    }
}

// A name not yet offered is added both to the shared list and to each row's cell (once per cell),
// so every row can choose it afterwards.
void TItemMapDestColumnView::SetDest(int row, const std::string& name) {
    if (IndexOfText(DestList_, Q(name)) < 0) {
        DestList_ << Q(name);
        for (int r = 0; r < Package_.ItemGrid->rowCount(); ++r) {
            QComboBox* cell = DestCell(r);
            const QSignalBlocker blocker(cell);
            if (IndexOfText(cell, Q(name)) < 0) cell->addItem(Q(name));
        }
    }
    SelectDest(row, Q(name));
}

std::string TItemMapDestColumnView::GetDest(int row) const {
    return ChosenText(ExistingCellList(Package_.ItemGrid, row, imcDest));
}

// Rows are matched to stored items by source name through SameText; rows with no stored item are
// unchecked. A stored placeholder destination switches to the source's own name when a destination
// of that name is now listed, for example after an earlier run created it.
void TItemMapDestColumnView::LoadItems(const TItemMapItems& items) {
    QTableWidget* grid = Package_.ItemGrid;
    const QSignalBlocker blocker(grid);
    for (int row = 0; row < grid->rowCount(); ++row) {
        const std::string source = S(CellText(grid, row, imcSource));
        const TItemMapItem* found = nullptr;
        for (const auto& item : items)
            if (SameText(item->SourceName, source)) {
                found = item.get();
                break;
            }
        if (found == nullptr) {
            SetCellChecked(grid, row, imcInclude, false);
            continue;
        }
        SetCellChecked(grid, row, imcInclude, found->Selected);
        std::string dest = found->DestName;
        if (IsToBeCreated(dest) && IndexOfText(DestList_, Q(source)) >= 0) dest = source;
        SelectDest(row, Q(dest));
    }
}

// The items are rebuilt in grid row order and include unchecked rows, with Selected set to false,
// so the row order and every destination survive a save.
void TItemMapDestColumnView::SaveItems(TItemMapItems& items) const {
    items.clear();
    QTableWidget* grid = Package_.ItemGrid;
    for (int row = 0; row < grid->rowCount(); ++row) {
        auto item = std::make_unique<TItemMapItem>();
        item->Selected = IsCellChecked(grid, row, imcInclude);
        item->SourceName = S(CellText(grid, row, imcSource));
        item->DestName = GetDest(row);
        items.push_back(std::move(item));
    }
}

// Stops at the first checked row without a destination and reports it numbered from 1. Only after
// that is checked does it require at least one checked row.
bool TItemMapDestColumnView::Validate() {
    QTableWidget* grid = Package_.ItemGrid;
    bool anyIncluded = false;
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (!IsCellChecked(grid, row, imcInclude)) continue;
        anyIncluded = true;
        if (GetDest(row).empty()) {
            ShowPageMessage(grid, "please config dest collection #" + std::to_string(row + 1));
            FocusGridRow(grid, row);
            return false;
        }
    }
    if (!anyIncluded) {
        ShowPageMessage(grid, "please select collections");
        grid->setFocus();
        return false;
    }
    return true;
}

// When no Mongo dictionary opens, the list holds only the placeholder entry, so DefaultDests
// selects it for every row.
TMongoCollectionItemMapDestColumnView::TMongoCollectionItemMapDestColumnView(TItemMapUIPackage& package)
    : TItemMapDestColumnView(package) {
    IMongoDestDictionary* dictionary = OpenMongoDictionary();
    FillDestList(dictionary == nullptr ? std::vector<std::string>() : dictionary->GetCollectionNames());
    DefaultDests();
}

void TMongoCollectionItemMapDestColumnController::SetModel(TDataConvertModel* model) {
    TItemMapDestColumnController::SetModel(model);
    Options_ = ModelAs<TNToNItemMapOptions>(model);
}

void TMongoCollectionItemMapDestColumnController::CreateView() {
    SetView(std::make_unique<TMongoCollectionItemMapDestColumnView>(*PackageAs<TItemMapUIPackage>()));
}

void TMongoCollectionItemMapDestColumnController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    WithEventsDisabled(View(), [this] { View()->LoadItems(Options_->Items); });
}

void TMongoCollectionItemMapDestColumnController::SaveToModel() {
    if (View() != nullptr && Options_ != nullptr) View()->SaveItems(Options_->Items);
}

// A changed source set re-proposes destinations for all rows, overwriting the user's choices.
void TMongoCollectionItemMapDestColumnController::SourceSetChanged() {
    if (View() != nullptr) View()->DefaultDests();
}

// The destination list is replaced by the destination set's collection names, and every row is
// then re-defaulted.
void TMongoCollectionItemMapDestColumnController::DestSetChanged() {
    if (View() == nullptr || Options_ == nullptr || Options_->DestSet == nullptr) return;
    auto* destSet = CheckedCast<TNItemDestSetOptions>(Options_->DestSet, "TDestSetOptions");
    auto* contain = CheckedCast<TMongoCollectionsContainOptions>(&destSet->ContainOptions(), "TDestSetContainOptions");
    View()->FillDestList(contain->CollectionNames);
    View()->DefaultDests();
}

// After a run, each checked row still on the placeholder takes the name the destination options
// give for that row index. The size check keeps the index within the stored items.
void TMongoCollectionItemMapDestColumnController::AfterRun() {
    if (View() == nullptr || Options_ == nullptr) return;
    QTableWidget* grid = PackageAs<TItemMapUIPackage>()->ItemGrid;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (IsCellChecked(grid, row, imcInclude) && IsToBeCreated(View()->GetDest(row)) &&
            row < static_cast<int>(Options_->Items.size()))
            View()->SetDest(row, Options_->DestColumnOptions().DestItemName(row));
}

// --- "Map Fields" -----------------------------------------------------------------------------

TMapFieldsDlg::TMapFieldsDlg(QWidget* parent) : QDialog(parent) {
    // FieldMap binds its package to this dialog, and the object names set here are the handles for
    // the grid and the selection buttons.
    setObjectName("MapFieldsDlg");
    setWindowTitle("Map Fields");
    auto* grid = new QTableWidget(0, 5, this);
    grid->setObjectName("grdFields");
    grid->setHorizontalHeaderLabels({"Include", "Source Field", "Destination Field", "Date Format", "NULLIF"});
    // The five columns follow fmcInclude to fmcNullIf, so this grid has no field-type column; the
    // NULLIF column exists but stays hidden.
    grid->setColumnHidden(fmcNullIf, true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    auto* selectAll = new QPushButton("Select All", this);
    selectAll->setObjectName("btnSelectAll");
    auto* selectNone = new QPushButton("Select None", this);
    selectNone->setObjectName("btnSelectNone");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(selectAll);
    buttons->addWidget(selectNone);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(buttons);
    resize(560, 360);

    // OK and Cancel end exec with Accepted and Rejected, which is the result Edit returns.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFieldsMapper::TFieldsMapper() = default;
TFieldsMapper::~TFieldsMapper() = default;

// A map already stored for this source is loaded into the controller once the options are set;
// otherwise ResetMap proposes a fresh map. Edit returns true only on OK and does not store
// anything itself; the caller reads MapText afterwards.
bool TFieldsMapper::Edit(const std::string& sourceName) {
    const std::string stored = FieldsMaps == nullptr ? std::string() : NameValue(*FieldsMaps, sourceName);
    if (!stored.empty()) {
        FieldMap().SetSourceOptions(SourceOptions);
        FieldMap().SetDestOptions(DestOptions);
        FieldMap().TextToMap(stored);
    } else {
        ResetMap();
    }
    return Dialog().exec() == QDialog::Accepted;
}

// Options must be set before DestSetChanged, since the controller rebuilds its rows and targets
// from them.
void TFieldsMapper::ResetMap() {
    FieldMap().SetSourceOptions(SourceOptions);
    FieldMap().SetDestOptions(DestOptions);
    FieldMap().DestSetChanged();
}

// Empty until the dialog and controller have been created by Edit, ResetMap or Dialog.
std::string TFieldsMapper::MapText() const {
    return FieldMap_ == nullptr ? std::string() : FieldMap_->MapToText();
}

// FieldMap is the method that creates Dialog_, so it has to be called before Dialog_ is
// dereferenced.
TMapFieldsDlg& TFieldsMapper::Dialog() {
    FieldMap();
    return *Dialog_;
}

// The dialog, the package binding and the controller are created together, once. TargetPickList is
// set before Bind and InitUI so that the view is created with pick lists, which offer only
// existing fields.
TMongoCollectionFieldMapController& TFieldsMapper::FieldMap() {
    if (FieldMap_ == nullptr) {
        Dialog_ = std::make_unique<TMapFieldsDlg>();
        Package_.TargetPickList = true;
        Package_.Bind(Dialog_.get());
        FieldMap_ = std::make_unique<TMongoCollectionFieldMapController>();
        FieldMap_->InitUI(&Package_);
    }
    return *FieldMap_;
}

// --- fields column ----------------------------------------------------------------------------

TItemMapFiledsConfigColumnView::TItemMapFiledsConfigColumnView(TItemMapUIPackage& package) : Package_(package) {
    // A click on a fields cell asks to configure that row; the guard wraps the handler.
    QObject::connect(Package_.ItemGrid, &QTableWidget::cellClicked, Package_.ItemGrid, [this](int row, int column) {
        if (column == imcFields) Guarded([this, row] { FieldsClicked(row); })();
    });
}

// Rows with no destination, or with the placeholder, cannot be configured, because a field map
// needs an existing collection's fields.
void TItemMapFiledsConfigColumnView::FieldsClicked(int row) {
    const std::string destName = ChosenText(ExistingCellList(Package_.ItemGrid, row, imcDest));
    if (destName.empty() || IsToBeCreated(destName)) {
        ShowPageMessage(Package_.ItemGrid, "You need choice a destination item before config fields.");
        return;
    }
    if (OnConfigRow) OnConfigRow(row);
}

// Points the mapper at the current source options, destination options and the per-source store of
// map texts. A missing set leaves the matching pointer null.
void TMongoCollectionItemMapFiledsConfigColumnController::SetModel(TDataConvertModel* model) {
    TItemMapFiledsConfigColumnController::SetModel(model);
    Options_ = ModelAs<TNToNItemMapOptions>(model);
    if (Options_ == nullptr) return;
    DestColumn_ = CheckedCast<TMongoCollectionItemMapDestColumnOptions>(&Options_->DestColumnOptions(),
                                                                       "TItemMapDestColumnOptions");
    Mapper_.SourceOptions = Options_->SourceSet == nullptr ? nullptr : &Options_->SourceSet->SourceOptions();
    Mapper_.DestOptions = Options_->DestSet == nullptr ? nullptr : &Options_->DestSet->DestOptions();
    Mapper_.FieldsMaps = &DestColumn_->FieldsMaps;
}

// Once the view exists, DefaultAll stores a proposed map for each row that has an existing
// destination.
void TMongoCollectionItemMapFiledsConfigColumnController::CreateView() {
    auto view = std::make_unique<TItemMapFiledsConfigColumnView>(*PackageAs<TItemMapUIPackage>());
    view->OnConfigRow = [this](int row) { ConfigRow(row); };
    SetView(std::move(view));
    DefaultAll();
}

QTableWidget* TMongoCollectionItemMapFiledsConfigColumnController::Grid() const {
    auto* package = PackageAs<TItemMapUIPackage>();
    return package == nullptr ? nullptr : package->ItemGrid;
}

std::string TMongoCollectionItemMapFiledsConfigColumnController::RowSource(int row) const {
    return S(CellText(Grid(), row, imcSource));
}

std::string TMongoCollectionItemMapFiledsConfigColumnController::RowDest(int row) const {
    return ChosenText(ExistingCellList(Grid(), row, imcDest));
}

// True only for a real collection: neither empty nor the placeholder.
bool TMongoCollectionItemMapFiledsConfigColumnController::RowHasExistingDest(int row) const {
    const std::string dest = RowDest(row);
    return !dest.empty() && !IsToBeCreated(dest);
}

// Makes the source and destination sets describe this row's pair before the mapper reads their
// options. It dereferences Options_ and both sets, so all three must be non-null.
void TMongoCollectionItemMapFiledsConfigColumnController::SelectRowItem(int row) {
    Options_->SourceSet->SelectItem(row);
    const std::string dest = RowDest(row);
    Options_->DestSet->SelectItem(TReferableItems{dest, dest});
}

// The map is stored only when the dialog is accepted; Cancel keeps the previous text.
void TMongoCollectionItemMapFiledsConfigColumnController::ConfigRow(int row) {
    SelectRowItem(row);
    if (Mapper_.Edit(RowSource(row))) StoreMap(row);
}

// Rows without an existing destination keep no map; for the others, a fresh proposal replaces
// whatever was stored.
void TMongoCollectionItemMapFiledsConfigColumnController::DefaultRow(int row) {
    if (!RowHasExistingDest(row)) return;
    SelectRowItem(row);
    Mapper_.ResetMap();
    StoreMap(row);
}

void TMongoCollectionItemMapFiledsConfigColumnController::DefaultAll() {
    if (Grid() == nullptr || Options_ == nullptr) return;
    for (int row = 0; row < Grid()->rowCount(); ++row) DefaultRow(row);
}

// Maps are keyed by source name, so two rows with the same source share one entry.
void TMongoCollectionItemMapFiledsConfigColumnController::StoreMap(int row) {
    if (RowHasExistingDest(row) && DestColumn_ != nullptr)
        SetNameValue(DestColumn_->FieldsMaps, RowSource(row), Mapper_.MapText());
}

// Only rows with no stored map are defaulted, so maps edited earlier survive a reload. DefaultRow
// itself skips rows with an empty destination.
void TMongoCollectionItemMapFiledsConfigColumnController::LoadFromModel() {
    if (Grid() == nullptr || DestColumn_ == nullptr) return;
    for (int row = 0; row < Grid()->rowCount(); ++row)
        if (!IsToBeCreated(RowDest(row)) && NameValue(DestColumn_->FieldsMaps, RowSource(row)).empty())
            DefaultRow(row);
}

// Each checked row not on the placeholder needs a stored map. A checked row with an empty
// destination fails here too, because no map is stored for it. Every entry
// ("include;source;target;…") that is included must name both a source and a target; for example
// "true;a;x;;|false;b;;;" passes, while "true;name;;;" fails as field #1 name.
bool TMongoCollectionItemMapFiledsConfigColumnController::Validate() {
    if (Grid() == nullptr || DestColumn_ == nullptr) return true;
    QTableWidget* grid = Grid();
    auto fail = [grid](int row, const std::string& message) {
        ShowPageMessage(grid, message);
        FocusGridRow(grid, row);
        return false;
    };
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (!IsCellChecked(grid, row, imcInclude) || IsToBeCreated(RowDest(row))) continue;
        const std::string source = RowSource(row);
        const std::string prefix = "please config collection #" + std::to_string(row + 1) + " " + source;
        const std::string map = NameValue(DestColumn_->FieldsMaps, source);
        if (map.empty()) return fail(row, prefix + " fields");
        const std::vector<std::string> entries = SplitString(map, '|');
        for (size_t k = 0; k < entries.size(); ++k) {
            const std::vector<std::string> fields = SplitString(entries[k], ';');
            // Missing parts read as empty, so a short entry fails the check instead of indexing
            // past the end.
            auto field = [&fields](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
            // An entry whose include flag cannot be read needs configuring like an incomplete one.
            bool readable = true;
            bool included = false;
            try {
                included = ReadBooleanText(field(0));
            } catch (const std::exception&) {
                readable = false;
            }
            if (!readable || (included && (field(1).empty() || field(2).empty())))
                return fail(row, prefix + " field #" + std::to_string(k + 1) + " " + field(1));
        }
    }
    return true;
}

} // namespace corvessa
