// The field-map page and its MongoDB controller.
#include "ui/pages/UFieldMapController.h"

#include "base/UStrUtils.h"
#include "destination/UFieldTypes.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "engine/USourceOptions.h"
#include "sourcedb/UTableStruct.h"
#include "parsing/UDateFormatParser.h"
#include "ui/UDialogs.h"
#include "ui/pages/UPageGrid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

namespace corvessa {

namespace {

// The constructor grows a grid with fewer columns to this count, so every column index used below
// exists.
constexpr int FieldMapColumnCount = 6;
// New and auto-mapped rows get this text in their NULLIF cell.
constexpr const char* DefaultNullIf = "NULL";

// Writes the include and flag values in MapToText's form; TextToMap reads them back with
// ReadBooleanText.
const char* BoolText(bool value) {
    return value ? "-1" : "0";
}

} // namespace

void TFieldMapUIPackage::Bind(QWidget* form) {
    // Only the map-columns check box may be absent; every view method tests it for null and,
    // without it, behaves as if mapping were on.
    MapColumnsBox = FindOptionalControl<QCheckBox>(form, "cbMapColumns");
    FieldGrid = FindControl<QTableWidget>(form, "grdFields");
    SelectAllButton = FindControl<QAbstractButton>(form, "btnSelectAll");
    SelectNoneButton = FindControl<QAbstractButton>(form, "btnSelectNone");
}

// --- base view --------------------------------------------------------------------------------

TFieldMapView::TFieldMapView(TFieldMapUIPackage& package, bool supportsNullIf) : Package_(package) {
    QTableWidget* grid = Package_.FieldGrid;
    if (grid->columnCount() < FieldMapColumnCount) grid->setColumnCount(FieldMapColumnCount);
    if (grid->horizontalHeaderItem(fmcType) == nullptr) grid->setHorizontalHeaderItem(fmcType, new QTableWidgetItem("Type"));
    // The date-format column starts hidden; ShowDateFormats shows it once the destination has an
    // enabled date matcher with a parser.
    grid->setColumnHidden(fmcDateFormat, true);
    grid->setColumnHidden(fmcNullIf, !supportsNullIf);

    const auto changed = GuardedEvent([this](QObject* sender) { Changed(sender); });
    SetEventHandler(Package_.SelectAllButton, "OnClick", [this, changed](QObject* sender) {
        CheckAll(true);
        changed(sender);
    });
    SetEventHandler(Package_.SelectNoneButton, "OnClick", [this, changed](QObject* sender) {
        CheckAll(false);
        changed(sender);
    });
    // A ticked or unticked include cell is a change; other cell edits are read when saving.
    SetEventHandler(grid, "OnChange", changed, false);
    RegisterEvent(grid, "OnChange");
    // Only a change in the include column raises OnChange. Every setter below blocks the grid's
    // signals, so only the user's own ticks reach Changed.
    QObject::connect(grid, &QTableWidget::itemChanged, grid, [this, grid](QTableWidgetItem* item) {
        if (item->column() == fmcInclude) RaiseEvent(grid, "OnChange");
    });
    if (Package_.MapColumnsBox != nullptr) {
        SetEventHandler(Package_.MapColumnsBox, "OnClick", [this](QObject*) { UpdateMapColumnsVisibility(); });
        // Applies the check box's current state once, because its click handler runs only on later
        // clicks.
        UpdateMapColumnsVisibility();
    }
}

QTableWidget* TFieldMapView::Grid() const {
    return Package_.FieldGrid;
}

void TFieldMapView::UpdateMapColumnsVisibility() {
    const bool shown = MapColumns();
    Package_.FieldGrid->setVisible(shown);
    Package_.SelectAllButton->setVisible(shown);
    Package_.SelectNoneButton->setVisible(shown);
}

bool TFieldMapView::MapColumns() const {
    // Without the check box there is nothing to switch off, so mapping is always on.
    return Package_.MapColumnsBox == nullptr || Package_.MapColumnsBox->isChecked();
}

void TFieldMapView::SetMapColumns(bool mapColumns) {
    if (Package_.MapColumnsBox == nullptr) return;
    Package_.MapColumnsBox->setChecked(mapColumns);
    UpdateMapColumnsVisibility();
}

void TFieldMapView::CheckAll(bool checked) {
    CheckAllRows(Grid(), fmcInclude, checked);
}

void TFieldMapView::ShowDateFormats(bool shown) {
    Grid()->setColumnHidden(fmcDateFormat, !shown);
}

int TFieldMapView::RowCount() const {
    return Grid()->rowCount();
}

void TFieldMapView::SetRowCount(int rows) {
    // Blocking the grid's signals keeps new rows from raising itemChanged, and with it OnChange.
    // Signals from cell combo boxes are not blocked here.
    const QSignalBlocker blocker(Grid());
    Grid()->setRowCount(rows);
}

bool TFieldMapView::IsIncluded(int row) const {
    return IsCellChecked(Grid(), row, fmcInclude);
}

void TFieldMapView::SetIncluded(int row, bool included) {
    const QSignalBlocker blocker(Grid());
    SetCellChecked(Grid(), row, fmcInclude, included);
}

std::string TFieldMapView::SourceName(int row) const {
    return S(CellText(Grid(), row, fmcSource));
}

void TFieldMapView::SetSourceName(int row, const std::string& name) {
    const QSignalBlocker blocker(Grid());
    SetCellText(Grid(), row, fmcSource, Q(name), false);
}

std::string TFieldMapView::DateFormat(int row) const {
    return S(CellText(Grid(), row, fmcDateFormat));
}

void TFieldMapView::SetDateFormat(int row, const std::string& format) {
    const QSignalBlocker blocker(Grid());
    SetCellText(Grid(), row, fmcDateFormat, Q(format));
}

std::string TFieldMapView::NullIf(int row) const {
    return S(CellText(Grid(), row, fmcNullIf));
}

void TFieldMapView::SetNullIf(int row, const std::string& text) {
    const QSignalBlocker blocker(Grid());
    SetCellText(Grid(), row, fmcNullIf, Q(text));
}

void TFieldMapView::ClearRow(int row) {
    SetTarget(row, "");
    SetDateFormat(row, "");
    SetNullIf(row, "");
}

void TFieldMapView::MapRow(int row, const std::string& name) {
    SetTarget(row, name);
    // With a pick list, a name that is not in the list leaves the row without a target, but the
    // NULLIF text is still set.
    SetNullIf(row, DefaultNullIf);
}

bool TFieldMapView::Validate() {
    // With mapping off there is no grid to check. The checks run in order: at least one included
    // row, a target on each included row, then no two included rows sharing a target.
    if (!MapColumns()) return true;
    std::vector<int> included;
    for (int row = 0; row < RowCount(); ++row)
        if (IsIncluded(row)) included.push_back(row);
    if (included.empty()) {
        ShowPageMessage(Grid(), "please select table fields.");
        Grid()->setFocus();
        return false;
    }
    for (int row : included)
        if (GetTarget(row).empty()) {
            ShowPageMessage(Grid(), "please config field #" + std::to_string(row + 1));
            FocusGridRow(Grid(), row);
            return false;
        }
    // Every ordered pair is compared, so the first clash reported is the later row. For example,
    // rows 0 and 2 both mapped to "a" give "field #3 should not same as field #1", with the focus
    // on row 2.
    for (int i : included)
        for (int j : included)
            if (i != j && GetTarget(i) == GetTarget(j)) {
                ShowPageMessage(Grid(), "field #" + std::to_string(j + 1) + " should not same as field #" +
                                            std::to_string(i + 1) + " please change it.");
                FocusGridRow(Grid(), j);
                return false;
            }
    return true;
}

// --- MongoDB view -----------------------------------------------------------------------------

TMongoCollectionFieldMapView::TMongoCollectionFieldMapView(TFieldMapUIPackage& package, bool supportsNullIf)
    : TFieldMapView(package, supportsNullIf) {
    // Creates the combo cells for rows the grid already has; the target list is still empty at
    // this point, so target cells start with no choices.
    for (int row = 0; row < RowCount(); ++row) {
        CreateTargetCell(row);
        CreateTypeCell(row);
    }
}

QComboBox* TMongoCollectionFieldMapView::TypeCell(int row) const {
    // Can be null for a row that has no combo yet; the setters create it in that case.
    return ExistingCellList(Grid(), row, fmcType);
}

QComboBox* TMongoCollectionFieldMapView::CreateTypeCell(int row) {
    QComboBox* cell = CellList(Grid(), row, fmcType, false);
    const QSignalBlocker blocker(cell);
    cell->clear();
    for (const std::string& choice : FieldTypeChoices()) cell->addItem(Q(choice));
    // Index 0 is read by FieldType as no type, so a fresh cell proposes none.
    cell->setCurrentIndex(0);
    return cell;
}

std::string TMongoCollectionFieldMapView::FieldType(int row) const {
    const QComboBox* cell = TypeCell(row);
    // A missing cell, no selection (-1) or the first choice (0) all read as an empty type.
    if (cell == nullptr || cell->currentIndex() <= 0) return "";
    return S(cell->currentText());
}

void TMongoCollectionFieldMapView::SetFieldType(int row, const std::string& type) {
    QComboBox* cell = TypeCell(row);
    if (cell == nullptr) cell = CreateTypeCell(row);
    const QSignalBlocker blocker(cell);
    // An empty type selects choice 0 (none). A type not in the list gives -1 from findText, which
    // FieldType also reads as empty.
    const int index = type.empty() ? 0 : cell->findText(Q(type), Qt::MatchExactly | Qt::MatchCaseSensitive);
    cell->setCurrentIndex(index);
}

QComboBox* TMongoCollectionFieldMapView::TargetCell(int row) const {
    return ExistingCellList(Grid(), row, fmcTarget);
}

QComboBox* TMongoCollectionFieldMapView::CreateTargetCell(int row) {
    // The cell's mode follows TargetPickList: with a pick list SetTarget picks an item, otherwise
    // it writes the name as edit text.
    QComboBox* cell = CellList(Grid(), row, fmcTarget, !Package_.TargetPickList);
    const QSignalBlocker blocker(cell);
    cell->clear();
    cell->addItems(TargetList_);
    // Starts with nothing chosen, so GetTarget reads empty until a target is set.
    cell->setCurrentIndex(-1);
    // activated is raised only for the user's choices. The row is found at that moment by
    // searching for this cell, so the handler does not keep a row number that could go stale.
    QObject::connect(cell, &QComboBox::activated, cell, [this, cell](int) {
        for (int r = 0; r < RowCount(); ++r)
            if (TargetCell(r) == cell && OnTargetChosen) Guarded([this, r] { OnTargetChosen(r); })();
    });
    return cell;
}

void TMongoCollectionFieldMapView::SetRowCount(int rows) {
    const int before = RowCount();
    TFieldMapView::SetRowCount(rows);
    // Only rows added beyond the old count get new cells; existing rows keep theirs, and shrinking
    // creates nothing.
    for (int row = before; row < rows; ++row) {
        CreateTargetCell(row);
        CreateTypeCell(row);
    }
}

std::string TMongoCollectionFieldMapView::GetTarget(int row) const {
    const QComboBox* cell = TargetCell(row);
    if (cell == nullptr) return "";
    // A pick list with nothing chosen reads as empty. Without a pick list the edit text counts
    // even though no list item is selected.
    if (Package_.TargetPickList && cell->currentIndex() < 0) return "";
    return S(cell->currentText());
}

void TMongoCollectionFieldMapView::SetTarget(int row, const std::string& name) {
    QComboBox* cell = TargetCell(row);
    if (cell == nullptr) cell = CreateTargetCell(row);
    const QSignalBlocker blocker(cell);
    if (Package_.TargetPickList) {
        cell->setCurrentIndex(cell->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else {
        // The index is cleared first so the typed text is not tied to a list item. Slashes become
        // underscores: "a/b" is stored as "a_b".
        cell->setCurrentIndex(-1);
        cell->setEditText(Q(ReplaceAll(name, "/", "_")));
    }
}

void TMongoCollectionFieldMapView::SetTargetList(const std::vector<std::string>& names) {
    TargetList_.clear();
    bool idSkipped = false;
    for (const std::string& name : names) {
        // Only the first "_id" is dropped. For example, ["_id", "name", "_id"] lists "name" and
        // "_id".
        if (!idSkipped && name == "_id") {
            idSkipped = true;
            continue;
        }
        TargetList_ << Q(name);
    }
    for (int row = 0; row < RowCount(); ++row) {
        // Each row's target is read before its list is cleared and set again afterwards; with a
        // pick list, a name no longer listed becomes unselected.
        const std::string target = GetTarget(row);
        QComboBox* cell = TargetCell(row);
        if (cell == nullptr) cell = CreateTargetCell(row);
        {
            const QSignalBlocker blocker(cell);
            cell->clear();
            cell->addItems(TargetList_);
        }
        SetTarget(row, target);
    }
}

// --- MongoDB controller -----------------------------------------------------------------------

void TMongoCollectionFieldMapController::InitSessionPart(const TSessionPartArgs& args) {
    // Without a factory, SupportsNullIf_ keeps its current value. It must be set before
    // CreateView, because the view decides from it whether to show the NULLIF column.
    if (args.Factory != nullptr) SupportsNullIf_ = args.Factory->SupportsNullIf();
}

void TMongoCollectionFieldMapController::CreateView() {
    auto* package = PackageAs<TFieldMapUIPackage>();
    auto view = std::make_unique<TMongoCollectionFieldMapView>(*package, SupportsNullIf_);
    view->OnTargetChosen = [this](int row) { TargetChosen(row); };
    SetView(std::move(view));
    // Runs after SetView because OfferDateFormats does nothing until the view exists.
    OfferDateFormats();
}

void TMongoCollectionFieldMapController::SetDestOptions(TDestOptions* destOptions) {
    TFieldMapController::SetDestOptions(destOptions);
    MongoDest_ = CheckedCast<TMongoCollectionDestOptions>(destOptions, "TDestOptions");
    OfferDateFormats();
}

void TMongoCollectionFieldMapController::OfferDateFormats() {
    if (View() == nullptr) return;
    TDateFormatMatcher* matcher = DestOptions() == nullptr ? nullptr : DestOptions()->DateFormatMatcher.get();
    // The date column is shown only for a destination whose matcher exists, is enabled and has a
    // parser.
    TDateFormatParser* parser = matcher != nullptr && matcher->IsEnabled() ? matcher->GetParser() : nullptr;
    View()->ShowDateFormats(parser != nullptr);
}

// The target name is ignored: the format is matched from the sample values at the row's column
// index, treated as string data.
std::string TMongoCollectionFieldMapController::DetectDateFormat(const std::string&, int index) {
    TDateFormatMatcher* matcher = DestOptions() == nullptr ? nullptr : DestOptions()->DateFormatMatcher.get();
    if (matcher == nullptr || !matcher->IsEnabled() || SourceOptions() == nullptr) return "";
    return matcher->MatchFormat("ftString", index, SourceOptions()->SampleRows);
}

void TMongoCollectionFieldMapController::FillRows() {
    if (View() == nullptr || SourceOptions() == nullptr) return;
    const auto& names = SourceOptions()->OriginColumnNames;
    View()->SetRowCount(static_cast<int>(names.size()));
    // Every row is reset: included, source name from the column list, no target or date format,
    // the default NULLIF text and a type proposed from the samples.
    for (int row = 0; row < View()->RowCount(); ++row) {
        View()->SetIncluded(row, true);
        View()->SetSourceName(row, names[static_cast<size_t>(row)]);
        View()->SetTarget(row, "");
        View()->SetDateFormat(row, "");
        View()->SetNullIf(row, DefaultNullIf);
        View()->SetFieldType(row, ProposedType(row));
    }
}

std::string TMongoCollectionFieldMapController::ProposedType(int column) const {
    const TSourceOptions& source = *SourceOptions();
    // at() throws for a column past the source's column list.
    const std::string& name = source.OriginColumnNames.at(static_cast<size_t>(column));
    // A column declared of another type than text keeps the rules of its declared type.
    const TTableStruct& table = source.TableStruct();
    for (size_t f = 0; f < table.FieldNames.size() && f < table.DeclaredTypes.size(); ++f) {
        if (!SameText(table.FieldNames[f], name)) continue;
        const TColumnTyping typing = ColumnTypingOf(table.DeclaredTypes[f]);
        // Only the first field whose name matches, ignoring case, is checked. A column missing
        // from the table structure still gets a type proposed from its samples.
        if (typing != TColumnTyping::String && typing != TColumnTyping::TextRules) return "";
        break;
    }
    std::vector<std::string> samples;
    for (const std::vector<std::string>& sampleRow : source.SampleRows)
        if (static_cast<size_t>(column) < sampleRow.size()) samples.push_back(sampleRow[static_cast<size_t>(column)]);
    return ProposeFieldType(samples);
}

void TMongoCollectionFieldMapController::FillTargets() {
    if (View() != nullptr && MongoDest_ != nullptr) View()->SetTargetList(MongoDest_->ExistingFieldNames);
}

void TMongoCollectionFieldMapController::SourceSetChanged() {
    if (View() == nullptr) return;
    FillRows();
    // The target list is not refilled here: a source change keeps the destination's names, while
    // DestSetChanged also calls FillTargets.
    AutoMapIfComplete();
    ViewChanged(nullptr);
}

void TMongoCollectionFieldMapController::DestSetChanged() {
    if (View() == nullptr) return;
    FillRows();
    FillTargets();
    AutoMapIfComplete();
    ViewChanged(nullptr);
}

void TMongoCollectionFieldMapController::TargetChosen(int row) {
    View()->SetDateFormat(row, DetectDateFormat(View()->GetTarget(row), row));
    // Only a target the user picks triggers date detection; targets set in code do not reach this
    // path.
    ViewChanged(nullptr);
}

void TMongoCollectionFieldMapController::AutoMapIfComplete() {
    // Auto-mapping needs rows and at least as many source columns as rows; otherwise the rows keep
    // what FillRows gave them.
    if (View()->RowCount() > 0 && SourceOptions() != nullptr &&
        SourceOptions()->OriginColumnCount() >= View()->RowCount())
        AutoMap();
}

void TMongoCollectionFieldMapController::AutoMap() {
    // A copy of the existing field names, with the first "_id" removed so it is never offered as a
    // position match.
    std::vector<std::string> fields = MongoDest_ == nullptr ? std::vector<std::string>() : MongoDest_->ExistingFieldNames;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (*it == "_id") {
            fields.erase(it);
            break;
        }
    const int rows = View()->RowCount();
    const bool complete = static_cast<int>(fields.size()) == rows;
    for (int row = 0; row < rows; ++row) {
        View()->ClearRow(row);
        View()->MapRow(row, Trim(SourceOptions()->OriginColumnNames[static_cast<size_t>(row)]));
        // If the trimmed source name gives no target and the counts match, the field at the same
        // position is used. For example, the pick list [_id, title, year] and sources "Name" and
        // "Year" map to "title" and "year", because findText is case-sensitive.
        if (View()->GetTarget(row).empty() && complete) View()->SetTarget(row, fields[static_cast<size_t>(row)]);
        const std::string target = View()->GetTarget(row);
        if (!target.empty()) View()->SetDateFormat(row, DetectDateFormat(target, row));
    }
}

void TMongoCollectionFieldMapController::SaveToModel() {
    if (View() == nullptr || SourceOptions() == nullptr || DestOptions() == nullptr) return;
    TSourceOptions& source = *SourceOptions();
    source.MapColumns = View()->MapColumns();
    // With mapping off, only the flag is saved; the previous selection and mapped columns are left
    // as they were.
    if (!source.MapColumns) return;
    source.ClearSelection();
    DestOptions()->ClearColumns();
    for (int row = 0; row < View()->RowCount(); ++row) {
        if (!View()->IsIncluded(row)) continue;
        // Each included row adds a selected source column at its row index and one mapped
        // destination column, in row order.
        source.AddSelectedColumn(row, View()->SourceName(row));
        // A destination without NULLIF support keeps none: it could not store them in the session file.
        DestOptions()->AddMappedColumn({View()->GetTarget(row), View()->DateFormat(row),
                                        SupportsNullIf_ ? View()->NullIf(row) : std::string(), View()->GetFlag(row),
                                        View()->FieldType(row)});
    }
}

void TMongoCollectionFieldMapController::LoadFromModel() {
    if (View() == nullptr || SourceOptions() == nullptr || DestOptions() == nullptr) return;
    // Events stay disabled while the rows are rebuilt, so loading raises no change events.
    WithEventsDisabled(View(), [this] {
        TSourceOptions& source = *SourceOptions();
        TDestOptions& dest = *DestOptions();
        View()->SetMapColumns(source.MapColumns);
        if (!View()->MapColumns()) return;
        FillRows();
        FillTargets();
        // The saved names decide the column positions: the source may have changed its order.
        if (!source.SelectedColumnNames.empty()) {
            // Columns is rebuilt from the positions of the saved names in the current source.
            source.Columns.clear();
            for (const std::string& name : source.SelectedColumnNames)
                source.Columns.push_back(std::to_string(source.OriginIndexOf(name)));
        }
        const int rows = View()->RowCount();
        int k = 0;
        for (int row = 0; row < rows; ++row) {
            // An empty Columns means no saved selection, and every row is included.
            if (!source.Columns.empty() && !source.IsColumnSelected(row)) {
                View()->SetIncluded(row, false);
                View()->SetTarget(row, "");
                continue;
            }
            View()->SetIncluded(row, true);
            // With no destination columns, included rows keep the empty targets that FillRows set.
            if (dest.ColumnCount() == 0) continue;
            int p = k;
            // When the destination has at least as many columns as rows, the k-th included row
            // looks up the entry "k" in Columns. For example, with Columns ["2", "0", "1"] the
            // first included row finds "0" at position 1 and takes destination column 1.
            if (dest.ColumnCount() >= rows) {
                const auto found = std::find(source.Columns.begin(), source.Columns.end(), std::to_string(k));
                p = found == source.Columns.end() ? -1 : static_cast<int>(found - source.Columns.begin());
            }
            if (p < 0 || p >= dest.ColumnCount())
                throw Exception("List index out of bounds (" + std::to_string(p) + ")");
            View()->SetTarget(row, dest.ColumnName(p));
            View()->SetDateFormat(row, dest.DateFormatOf(p));
            View()->SetNullIf(row, dest.NullIfOf(p));
            View()->SetFlag(row, dest.IsFlagged(p));
            View()->SetFieldType(row, dest.FieldTypeOf(p));
            ++k;
        }
    });
}

std::string TMongoCollectionFieldMapController::MapToText() const {
    std::string text;
    for (int row = 0; row < View()->RowCount(); ++row) {
        if (row > 0) text += "|";
        // Rows are joined by "|" and fields by ";", in the order include, source, target, type,
        // flag. For example, an included row "id" mapped to "key" with no type and no flag gives
        // "-1;id;key;;0".
        text += std::string(BoolText(View()->IsIncluded(row))) + ";" + View()->SourceName(row) + ";" +
                View()->GetTarget(row) + ";" + View()->FieldType(row) + ";" + BoolText(View()->GetFlag(row));
    }
    return text;
}

void TMongoCollectionFieldMapController::TextToMap(const std::string& text) {
    FillRows();
    FillTargets();
    const std::vector<std::string> entries = SplitString(text, '|');
    // After FillRows, the row count comes from the text, so each entry becomes one row.
    View()->SetRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const std::vector<std::string> fields = SplitString(entries[static_cast<size_t>(row)], ';');
        // Fields missing from an entry read as empty; the flag is set only when a fifth field is
        // present.
        auto field = [&fields](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        View()->SetIncluded(row, ReadBooleanText(field(0)));
        View()->SetTarget(row, field(2));
        View()->SetSourceName(row, field(1));
        View()->SetFieldType(row, field(3));
        View()->SetFlag(row, fields.size() > 4 && ReadBooleanText(field(4)));
    }
}

} // namespace corvessa
