// The Relations page of the many-tables wizard and its "Add Relation" dialog.
#include "ui/pages/URelationsPage.h"

#include "base/UStrUtils.h"
#include "destination/UMongoWriter.h"
#include "engine/UDBReader.h"
#include "engine/UItemMapOptions.h"
#include "mongo/UMongoUtil.h"
#include "mongo/bsonUtils.h"
#include "sourcedb/USqliteConnection.h"
#include "ui/UDialogs.h"
#include "ui/editor/UWizardControls.h"
#include "ui/pages/UPageGrid.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace corvessa {

namespace {

// The Rule combo lists its items in this order, so a combo index maps back to a rule through this
// vector.
const std::vector<TRelationRule> Rules = {TRelationRule::Reference, TRelationRule::ArrayInParent,
                                          TRelationRule::EmbedInChild};
// The Orphans combo lists its items in this order; OrphanRuleIndex and the combo handler both rely
// on it.
const std::vector<TOrphanRule> OrphanRules = {TOrphanRule::BadFile, TOrphanRule::Document};

int OrphanRuleIndex(TOrphanRule rule) {
    // Gives the rule's position in OrphanRules, e.g. Document gives 1.
    return static_cast<int>(std::find(OrphanRules.begin(), OrphanRules.end(), rule) - OrphanRules.begin());
}

bool SameColumns(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // The lists are compared pairwise in order, so {"a", "b"} and {"b", "a"} do not match even
    // though they hold the same names.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const std::string& x, const std::string& y) {
               return SameText(x, y);
           });
}

// The same tables joined by the same columns (the rule and field aside).
bool SameLink(const TRelation& a, const TRelation& b) {
    // The rule, field and orphan setting are ignored, so a saved relation can be matched to the
    // foreign key it customises.
    return SameText(a.Child, b.Child) && SameText(a.Parent, b.Parent) && SameColumns(a.ChildColumns, b.ChildColumns) &&
           SameColumns(a.ParentColumns, b.ParentColumns);
}

QString ColumnsText(const std::vector<std::string>& columns) {
    // For example {"id", "code"} is shown as "id, code".
    return Q(JoinStrings(columns, ", "));
}

std::vector<std::string> CheckedNames(const QListWidget* list) {
    // Names come back in list order, and that order is how the dialog pairs each child column with
    // a parent column.
    std::vector<std::string> names;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->checkState() == Qt::Checked) names.push_back(S(list->item(row)->text()));
    return names;
}

} // namespace

std::string FirstDocumentJson(TSqliteConnection& connection, const std::string& table,
                              const std::vector<TRelation>& relations, const TRelationTableLookup& lookup) {
    TRelationEmbedder embedder(connection, table, relations, lookup);
    // A preview must leave no orphan files behind, so the embedder is told not to write them.
    embedder.WritesOrphanFiles = false;
    TUniDBReader reader;
    reader.SetConnection(&connection);
    reader.TableName = table;
    // Only one row is read; it is taken in the embedder's order when relations apply, else by
    // rowid. For a table with no embeds this gives "select * from <quoted table> order by rowid
    // limit 1".
    reader.Sql = "select * from " + QuoteIdentifier(table) + " order by " + (embedder.Empty() ? "rowid" : embedder.OrderBy()) +
                 " limit 1";
    reader.Open();
    // An empty string means the table has no rows; UpdatePreview turns it into the "has no rows"
    // text.
    if (reader.RecordCount() == 0) return {};
    std::vector<std::string> columns;
    for (int i = 0; i < reader.FieldCount(); ++i) columns.push_back(reader.FieldName(i));
    std::vector<std::pair<std::string, std::string>> fields = lookup(table).FieldMap;
    // With no field map, every column maps to a field of the same name.
    if (fields.empty())
        for (const std::string& column : columns) fields.emplace_back(column, column);
    std::vector<std::string> fieldNames;
    std::vector<int> sourceColumns;
    // fieldNames and sourceColumns stay parallel, so writer column i is filled from reader column
    // sourceColumns[i], and map entries whose column is missing are dropped. Example: columns {id,
    // name} with map {(name, Name), (gone, X)} give fieldNames {Name} and sourceColumns {1}.
    for (const auto& field : fields) {
        const auto found = std::find_if(columns.begin(), columns.end(), [&field](const std::string& name) {
            return SameText(name, field.first);
        });
        if (found == columns.end()) continue;
        fieldNames.push_back(field.second);
        sourceColumns.push_back(static_cast<int>(found - columns.begin()));
    }
    TMongoWriter writer;
    writer.SetColumns(fieldNames);
    // The writer is told the names of the embedded fields as well as the plain columns.
    writer.SetEmbeddedFields(embedder.FieldNames());
    std::string json;
    try {
        // If the record cannot be built, the embedder is closed before the exception reaches the
        // caller.
        embedder.Start(columns, writer, {});
        writer.BeginRecord();
        for (size_t i = 0; i < sourceColumns.size(); ++i)
            writer.SetValue(static_cast<int>(i), reader.DataValue(sourceColumns[i]));
        embedder.FillRecord(reader, writer);
        // An "_id" the row leaves empty is made by the writer as the document is sent: not shown.
        const IBSONDocument shown = NewBSON();
        const TBSONDocument& document = writer.RowDocument();
        // Only present elements are copied into the shown document, and a null "_id" is left out.
        for (const TBSONDocument::TElement& element : document.Elements())
            if (document.IsPresent(element) && !(element.Key == "_id" && element.Value.IsNull()))
                shown->Set_Item(element.Key, element.Value);
        json = BSONToJson(shown);
    } catch (...) {
        embedder.Close();
        throw;
    }
    embedder.Close();
    reader.Close();
    // The JSON is reformatted as indented text for the read-only preview box.
    return FormatJsonText(json);
}

std::string PreviewTableOf(const std::vector<TRelation>& relations) {
    // A table is an array child when it is the Child of some ArrayInParent relation.
    const auto isArrayChild = [&relations](const std::string& table) {
        return std::any_of(relations.begin(), relations.end(), [&table](const TRelation& relation) {
            return relation.Rule == TRelationRule::ArrayInParent && SameText(relation.Child, table);
        });
    };
    // The first ArrayInParent parent that is not itself an array child is the top of a chain.
    // Example: B array in A and C array in B: (B, C) is skipped because B is an array child, and
    // (A, B) returns A.
    for (const TRelation& relation : relations)
        if (relation.Rule == TRelationRule::ArrayInParent && !isArrayChild(relation.Parent)) return relation.Parent;
    // With no top ArrayInParent parent, the child of the first EmbedInChild relation is shown.
    for (const TRelation& relation : relations)
        if (relation.Rule == TRelationRule::EmbedInChild) return relation.Child;
    return relations.empty() ? std::string() : relations.front().Parent;
}

// --- the page ---------------------------------------------------------------------------------

TRelationsDlg::TRelationsDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("RelationsDlg");
    // The top half of the splitter holds the grid and its buttons, and the bottom half holds the
    // preview.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(splitter);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    Grid_ = NewGrid(top, "grdRelations",
                    {tr("Child"), tr("Child Columns"), tr("Parent"), tr("Parent Columns"), tr("Rule"),
                     tr("Field"), tr("Orphans")});
    // Columns fit their contents and the last one takes the rest of the width.
    Grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Grid_->horizontalHeader()->setStretchLastSection(true);
    topLayout->addWidget(Grid_, 1);
    auto* buttons = new QHBoxLayout;
    Add_ = new QPushButton(tr("Add Relation..."), top);
    Add_->setObjectName("btnAddRelation");
    Remove_ = new QPushButton(tr("Remove Relation"), top);
    Remove_->setObjectName("btnRemoveRelation");
    buttons->addWidget(Add_);
    buttons->addWidget(Remove_);
    buttons->addStretch(1);
    topLayout->addLayout(buttons);
    auto* bottom = new QWidget(splitter);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    PreviewCaption_ = new QLabel(tr("Preview"), bottom);
    PreviewCaption_->setObjectName("lblRelationPreview");
    bottomLayout->addWidget(PreviewCaption_);
    Preview_ = new QPlainTextEdit(bottom);
    Preview_->setObjectName("memRelationPreview");
    Preview_->setReadOnly(true);
    // A fixed-width font keeps the indented JSON aligned.
    Preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    bottomLayout->addWidget(Preview_, 1);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    ContentLayout()->addWidget(splitter, 1);

    connect(Add_, &QPushButton::clicked, this, Guarded([this] { AskRelation(); }));
    connect(Remove_, &QPushButton::clicked, this, Guarded([this] { RemoveRelation(Grid_->currentRow()); }));
    connect(Grid_, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
    // Only Field cells are editable items (Rule and Orphans are combo widgets), so only edits in
    // that column reach SetField.
    connect(Grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == rcField) Guarded([this, item] { SetField(item->row(), S(item->text())); })();
    });
    // Load has not run yet, so Connection_ is null and Add starts disabled.
    UpdateButtons();
}

std::vector<std::string> TRelationsDlg::Tables() const {
    std::vector<std::string> tables;
    // Only items marked Selected count, in the order of Options_->Items.
    if (Options_ != nullptr)
        for (const auto& item : Options_->Items)
            if (item->Selected) tables.push_back(item->SourceName);
    return tables;
}

void TRelationsDlg::Load(TNToNItemMapOptions& options, TSqliteConnection* connection) {
    Options_ = &options;
    Connection_ = connection;
    // Foreign keys come first with Added false; a saved relation with the same link overwrites
    // that row's settings, and any other saved relation is appended as Added, so only those can be
    // removed.
    Rows_.clear();
    if (Connection_ != nullptr)
        for (TRelation& relation : ForeignKeyRelations(*Connection_, Tables())) Rows_.push_back({std::move(relation), false});
    for (const TRelation& saved : options.RelationList) {
        const auto found = std::find_if(Rows_.begin(), Rows_.end(),
                                        [&saved](const TRelationRow& row) { return SameLink(row.Relation, saved); });
        if (found != Rows_.end()) found->Relation = saved;
        else Rows_.push_back({saved, true});
    }
    FillGrid();
    UpdatePreview();
}

void TRelationsDlg::FillGrid() {
    // Signals are blocked so that creating the Field items does not fire itemChanged, which would
    // call SetField.
    const QSignalBlocker blocker(Grid_);
    // Setting the count to zero first drops the old items and cell widgets before new ones are
    // built.
    Grid_->setRowCount(0);
    Grid_->setRowCount(static_cast<int>(Rows_.size()));
    for (int row = 0; row < static_cast<int>(Rows_.size()); ++row) {
        const TRelation& relation = Rows_[static_cast<size_t>(row)].Relation;
        const auto fixed = [this, row](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            Grid_->setItem(row, column, item);
        };
        fixed(rcChild, Q(relation.Child));
        fixed(rcChildColumns, ColumnsText(relation.ChildColumns));
        fixed(rcParent, Q(relation.Parent));
        fixed(rcParentColumns, ColumnsText(relation.ParentColumns));
        auto* rule = new QComboBox(Grid_);
        for (const TRelationRule choice : Rules) rule->addItem(Q(RelationRuleText(choice)));
        // Each combo's index is set before its handler is connected, so filling the grid does not
        // call SetRule.
        rule->setCurrentIndex(static_cast<int>(std::find(Rules.begin(), Rules.end(), relation.Rule) - Rules.begin()));
        // The row is captured by value; every add or remove rebuilds the grid, so these indices
        // stay aligned with Rows_.
        connect(rule, &QComboBox::currentIndexChanged, this, [this, row](int index) {
            // An index of -1 (no selection) is ignored.
            if (index >= 0) Guarded([this, row, index] { SetRule(row, Rules[static_cast<size_t>(index)]); })();
        });
        Grid_->setCellWidget(row, rcRule, rule);
        auto* field = new QTableWidgetItem(Q(relation.Field));
        field->setToolTip(tr("Empty: the embedded table's collection name"));
        Grid_->setItem(row, rcField, field);
        // Only an array in the parent leaves child rows without a document to go into.
        auto* orphans = new QComboBox(Grid_);
        for (const TOrphanRule choice : OrphanRules)
            orphans->addItem(Q(OrphanRuleText(choice)));
        orphans->setCurrentIndex(OrphanRuleIndex(relation.Orphans));
        // The combo is enabled only for ArrayInParent.
        orphans->setEnabled(relation.Rule == TRelationRule::ArrayInParent);
        orphans->setToolTip(
            tr("Child rows without a parent: written to the bad file, or kept as documents in "
               "the child table's collection"));
        connect(orphans, &QComboBox::currentIndexChanged, this, [this, row](int index) {
            if (index >= 0)
                Guarded([this, row, index] { SetOrphans(row, OrphanRules[static_cast<size_t>(index)]); })();
        });
        Grid_->setCellWidget(row, rcOrphans, orphans);
    }
    UpdateButtons();
}

void TRelationsDlg::UpdateButtons() {
    const int row = Grid_->currentRow();
    Add_->setEnabled(Connection_ != nullptr);
    // Remove is enabled only when the current row exists and was added by the user.
    Remove_->setEnabled(row >= 0 && row < static_cast<int>(Rows_.size()) && Rows_[static_cast<size_t>(row)].Added);
}

void TRelationsDlg::Store() {
    if (Options_ == nullptr) return;
    // A foreign key left as Reference is today's flat conversion and needs no entry.
    Options_->RelationList.clear();
    for (const TRelationRow& row : Rows_)
        if (row.Added || row.Relation.Rule != TRelationRule::Reference || !row.Relation.Field.empty() ||
            row.Relation.Orphans != TOrphanRule::BadFile)
            Options_->RelationList.push_back(row.Relation);
}

void TRelationsDlg::UpdatePreview() {
    std::vector<TRelation> relations;
    // The preview uses every row, including default foreign keys that Store leaves out of
    // RelationList.
    for (const TRelationRow& row : Rows_) relations.push_back(row.Relation);
    const std::string table = PreviewTableOf(relations);
    // With no connection, no options or no relations to show, a fixed note replaces the preview.
    if (Connection_ == nullptr || Options_ == nullptr || table.empty()) {
        PreviewCaption_->setText(tr("Preview"));
        Preview_->setPlainText(tr("No relations between the chosen tables: each table becomes its own collection."));
        return;
    }
    PreviewCaption_->setText(tr("Preview: the first document of %1").arg(Q(table)));
    try {
        const std::string json = FirstDocumentJson(
            *Connection_, table, relations, [this](const std::string& name) { return Options_->RelationTable(name); });
        Preview_->setPlainText(json.empty() ? tr("Table %1 has no rows.").arg(Q(table)) : Q(json));
    } catch (const std::exception& error) {
        Preview_->setPlainText(Q(error.what()));
    }
}

void TRelationsDlg::AddRelation(const TRelation& relation) {
    // Nothing stops the same link from being added twice; the new row is rebuilt into the grid,
    // selected, stored and previewed.
    Rows_.push_back({relation, true});
    FillGrid();
    Grid_->setCurrentCell(static_cast<int>(Rows_.size()) - 1, rcChild);
    Store();
    UpdatePreview();
}

void TRelationsDlg::RemoveRelation(int row) {
    // Foreign-key rows and out-of-range rows are left untouched.
    if (row < 0 || row >= static_cast<int>(Rows_.size()) || !Rows_[static_cast<size_t>(row)].Added) return;
    Rows_.erase(Rows_.begin() + row);
    FillGrid();
    Store();
    UpdatePreview();
}

void TRelationsDlg::SetRule(int row, TRelationRule rule) {
    if (row < 0 || row >= static_cast<int>(Rows_.size())) return;
    Rows_[static_cast<size_t>(row)].Relation.Rule = rule;
    // The combo is set under a signal blocker, so a call from code does not come back through
    // currentIndexChanged.
    if (auto* combo = qobject_cast<QComboBox*>(Grid_->cellWidget(row, rcRule))) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(static_cast<int>(std::find(Rules.begin(), Rules.end(), rule) - Rules.begin()));
    }
    if (auto* orphans = qobject_cast<QComboBox*>(Grid_->cellWidget(row, rcOrphans)))
        orphans->setEnabled(rule == TRelationRule::ArrayInParent);
    Store();
    UpdatePreview();
}

void TRelationsDlg::SetOrphans(int row, TOrphanRule orphans) {
    if (row < 0 || row >= static_cast<int>(Rows_.size())) return;
    Rows_[static_cast<size_t>(row)].Relation.Orphans = orphans;
    if (auto* combo = qobject_cast<QComboBox*>(Grid_->cellWidget(row, rcOrphans))) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(OrphanRuleIndex(orphans));
    }
    // Only the options are updated here; the preview is not rebuilt.
    Store();
}

void TRelationsDlg::SetField(int row, const std::string& field) {
    if (row < 0 || row >= static_cast<int>(Rows_.size())) return;
    // The field is stored trimmed; an empty field means the embedded table's collection name is
    // used.
    Rows_[static_cast<size_t>(row)].Relation.Field = Trim(field);
    Store();
    UpdatePreview();
}

void TRelationsDlg::AskRelation() {
    if (Connection_ == nullptr) return;
    TAddRelationDlg dialog(*Connection_, Tables(), this);
    // The relation is added only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) AddRelation(dialog.Relation());
}

// --- "Add Relation" ---------------------------------------------------------------------------

TAddRelationDlg::TAddRelationDlg(TSqliteConnection& connection, const std::vector<std::string>& tables, QWidget* parent)
    : QDialog(parent), Connection_(connection) {
    setObjectName("AddRelationDlg");
    setWindowTitle(tr("Add Relation"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    ChildTable_ = new QComboBox(this);
    ChildTable_->setObjectName("cbChildTable");
    ChildColumns_ = new QListWidget(this);
    ChildColumns_->setObjectName("lstChildColumns");
    ParentTable_ = new QComboBox(this);
    ParentTable_->setObjectName("cbParentTable");
    ParentColumns_ = new QListWidget(this);
    ParentColumns_->setObjectName("lstParentColumns");
    // Both combos offer the same tables, so a relation can join a table to itself.
    for (const std::string& table : tables) {
        ChildTable_->addItem(Q(table));
        ParentTable_->addItem(Q(table));
    }
    form->addRow(tr("Child table:"), ChildTable_);
    form->addRow(tr("Child columns:"), ChildColumns_);
    form->addRow(tr("Parent table:"), ParentTable_);
    form->addRow(tr("Parent columns:"), ParentColumns_);
    layout->addLayout(form);
    auto* hint = new QLabel(tr("Check as many parent columns as child columns; they pair in list order."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Picking another table refills that side's column list, which clears its checks.
    connect(ChildTable_, &QComboBox::currentTextChanged, this,
            Guarded([this] { FillColumns(ChildColumns_, ChildTable_->currentText()); }));
    connect(ParentTable_, &QComboBox::currentTextChanged, this,
            Guarded([this] { FillColumns(ParentColumns_, ParentTable_->currentText()); }));
    connect(ChildColumns_, &QListWidget::itemChanged, this, [this] { UpdateOk(); });
    connect(ParentColumns_, &QListWidget::itemChanged, this, [this] { UpdateOk(); });
    // These calls fill the columns for the tables selected first, since setting up the combos does
    // not go through these handlers.
    FillColumns(ChildColumns_, ChildTable_->currentText());
    FillColumns(ParentColumns_, ParentTable_->currentText());
}

void TAddRelationDlg::FillColumns(QListWidget* list, const QString& table) {
    // Items are added with signals blocked, so UpdateOk is called once at the end instead of for
    // each item.
    const QSignalBlocker blocker(list);
    list->clear();
    if (!table.isEmpty())
        for (const TSqliteColumnInfo& column : Connection_.GetColumns(S(table))) {
            auto* item = new QListWidgetItem(Q(column.Name), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    UpdateOk();
}

void TAddRelationDlg::UpdateOk() {
    const TRelation relation = Relation();
    // OK needs at least one child column and the same count on both sides. Two child columns and
    // one parent column keep it disabled.
    Ok_->setEnabled(!relation.ChildColumns.empty() && relation.ChildColumns.size() == relation.ParentColumns.size());
}

TRelation TAddRelationDlg::Relation() const {
    TRelation relation;
    relation.Child = S(ChildTable_->currentText());
    relation.ChildColumns = CheckedNames(ChildColumns_);
    relation.Parent = S(ParentTable_->currentText());
    relation.ParentColumns = CheckedNames(ParentColumns_);
    return relation;
}

} // namespace corvessa
