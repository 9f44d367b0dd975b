// The controls of the wizards' step pages.
#include "ui/editor/UWizardDialogs.h"

#include "ui/UAppearance.h"
#include "ui/USqlForm.h"
#include "ui/editor/UChoiceLists.h"
#include "ui/editor/UEditorControls.h"
#include "ui/editor/UWizardControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvessa {

namespace {

// Sets the object name and hands back the same widget, so a control can be created, named and
// added to a layout in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A label made without a name stays unnamed; only the named ones can be found by FindControl.
QLabel* NewLabel(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name != nullptr) label->setObjectName(name);
    return label;
}

// "Schema" with its list and "Show Views", on one row.
void AddSchemaRow(TWizardDlg* dialog) {
    auto* row = new QHBoxLayout;
    row->addWidget(NewLabel(dialog, QObject::tr("Schema"), "lblSourceSchema"));
    auto* schema = Named(new QComboBox(dialog), "cbbSourceSchema");
    // Editable, so a schema can be typed in as well as picked from the list.
    schema->setEditable(true);
    row->addWidget(schema, 1);
    row->addWidget(Named(new QCheckBox(QObject::tr("Show Views"), dialog), "chkShowViews"));
    // The row layout is made without a parent; addLayout makes it part of the page's content,
    // below whatever was added before.
    dialog->ContentLayout()->addLayout(row);
}

// "Select All" and "Select None" on one row.
void AddSelectButtons(TWizardDlg* dialog) {
    auto* row = new QHBoxLayout;
    row->addWidget(Named(new QPushButton(QObject::tr("Select All"), dialog), "btnSelectAll"));
    row->addWidget(Named(new QPushButton(QObject::tr("Select None"), dialog), "btnSelectNone"));
    // The stretch keeps both buttons at their natural width on the left of the row.
    row->addStretch(1);
    dialog->ContentLayout()->addLayout(row);
}

void AddSampleGrid(TWizardDlg* dialog) {
    // Why the source could not be read, shown by the page when it could not.
    QLabel* error = NewLabel(dialog, "", "lblSourceError");
    // The error label starts hidden; word wrap and mouse selection let a long message be read in
    // full and copied.
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setStyleSheet(TextColorStyle(ErrorTextColor()));
    error->hide();
    dialog->ContentLayout()->addWidget(error);
    // The sample grid starts with no columns and takes all the page's spare height (stretch 1).
    dialog->ContentLayout()->addWidget(NewGrid(dialog, "grdData", {}), 1);
    // This note is unnamed, so no package can find it or change its text.
    dialog->ContentLayout()->addWidget(NewLabel(dialog, QObject::tr("Max show 10 records in this grid")));
}

// The schema keys' check boxes, checked: a new session types, keys and indexes by the schema.
void AddSchemaKeyBoxes(TWizardDlg* dialog) {
    auto* row = new QHBoxLayout;
    // Each pair is an object name and its caption; the loop adds the three boxes in this order,
    // all of them checked.
    for (const auto& [name, text] : {std::pair{"chkTypesFromSchema", QObject::tr("Types from the schema")},
                                     std::pair{"chkIdFromPrimaryKey", QObject::tr("Primary key as _id")},
                                     std::pair{"chkCopyIndexes", QObject::tr("Copy indexes")}}) {
        auto* box = Named(new QCheckBox(text, dialog), name);
        box->setChecked(true);
        row->addWidget(box);
    }
    row->addStretch(1);
    dialog->ContentLayout()->addLayout(row);
}

// "Key Fields" with its entry: the fields Upsert and Merge find a row's document by.
void AddKeyFieldsRow(TWizardDlg* dialog) {
    auto* row = new QHBoxLayout;
    row->addWidget(NewLabel(dialog, QObject::tr("Key Fields"), "lblKeyFields"));
    auto* keyFields = Named(new QLineEdit(dialog), "edtKeyFields");
    // The placeholder shows "_id" only while the field is empty; it is not a value the field
    // holds.
    keyFields->setPlaceholderText("_id");
    keyFields->setToolTip(
        QObject::tr("Upsert and Merge: the fields, separated by commas, that find a row's document"));
    row->addWidget(keyFields, 1);
    dialog->ContentLayout()->addLayout(row);
}

// A progress bar with its percentage, message and notice labels.
void AddProgress(TWizardDlg* dialog, const char* bar, const char* percent, const char* message, const char* notify) {
    auto* row = new QHBoxLayout;
    auto* progress = Named(new QProgressBar(dialog), bar);
    // The bar runs from 0 to 100 and hides its own text; the percentage goes to the separate label
    // beside it.
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    row->addWidget(progress, 1);
    // The percentage label starts empty and takes the object name passed in, so one page can hold
    // two progress rows.
    row->addWidget(NewLabel(dialog, "", percent));
    dialog->ContentLayout()->addLayout(row);
    // The status and notice may name a whole query: they are elided, never widening the window.
    for (const char* name : {message, notify}) {
        auto* label = new TElidedLabel(dialog);
        label->setObjectName(name);
        dialog->ContentLayout()->addWidget(label);
    }
}

} // namespace

TOpenTableDlg::TOpenTableDlg(QWidget* parent) : TWizardDlg(parent) {
    // This object name is the one FormName quotes when a lookup on this page fails.
    setObjectName("OpenTableDlg");
    AddSchemaRow(this);
    auto* row = new QHBoxLayout;
    row->addWidget(NewLabel(this, tr("Table"), "lblSourceTable"));
    // Unlike the schema list, the table list is not editable: a table can only be picked.
    row->addWidget(Named(new QComboBox(this), "cbbSourceTable"), 1);
    ContentLayout()->addLayout(row);
    AddSampleGrid(this);
}

TOpenQueryDlg::TOpenQueryDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("OpenQueryDlg");
    ContentLayout()->addWidget(NewLabel(this, tr("Query")));
    auto* sql = Named(new QPlainTextEdit(this), "edtSql");
    // The highlighter is attached to the query edit's text document, so the SQL is coloured as it
    // is typed.
    new TSqlHighlighter(sql->document());
    ContentLayout()->addWidget(sql, 1);
    auto* row = new QHBoxLayout;
    // The "Show Data" button's object name is btnGetFields; that name, not the caption, is what a
    // lookup must use.
    row->addWidget(Named(new QPushButton(tr("Show Data"), this), "btnGetFields"));
    row->addStretch(1);
    ContentLayout()->addLayout(row);
    AddSampleGrid(this);
}

TSelectSourceDBSchemaDlg::TSelectSourceDBSchemaDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("SelectSourceDBSchemaDlg");
    AddSchemaRow(this);
    // The table list has two columns, "Include" and "Table", and takes the spare height.
    ContentLayout()->addWidget(NewGrid(this, "grdTableList", {tr("Include"), tr("Table")}), 1);
    AddSelectButtons(this);
    // A first step has nowhere to go back to, so Back is hidden; HideBack does the same for other
    // pages.
    BackButton()->hide();
}

TSetMongoCollectionDlg::TSetMongoCollectionDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("SetMongoCollectionDlg");
    auto* row = new QHBoxLayout;
    row->addWidget(NewLabel(this, tr("Collection")));
    auto* collection = Named(new QComboBox(this), "cbbDestCollection");
    collection->setEditable(true);
    row->addWidget(collection, 1);
    row->addWidget(NewLabel(this, tr("Load Type ")));
    auto* loadType = Named(new QComboBox(this), "cbbLoadType");
    // The load type list shows the captions of LoadTypeChoices and starts on Append, found by its
    // position in that list.
    loadType->addItems(ChoiceCaptions(LoadTypeChoices()));
    loadType->setCurrentIndex(ChoiceIndex(LoadTypeChoices(), TLoadType::Append));
    row->addWidget(loadType);
    ContentLayout()->addLayout(row);
    AddKeyFieldsRow(this);
    AddSchemaKeyBoxes(this);
    // This caption is unnamed and only labels the columns map below it.
    ContentLayout()->addWidget(NewLabel(this, tr("Columns Map")));
    QTableWidget* fields = NewGrid(
        this, "grdFields", {tr("Include"), tr("File Column"), tr("Collection Field"), tr("Date/Number Format"), tr("NULLIF")});
    // Date/Number Format and NULLIF (columns 3 and 4) are hidden rather than left out, so columns
    // 0 to 4 keep their indexes.
    fields->setColumnHidden(3, true);
    fields->setColumnHidden(4, true);
    ContentLayout()->addWidget(fields, 1);
    AddSelectButtons(this);
}

TDestMongoCollectionListDlg::TDestMongoCollectionListDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("DestMongoCollectionListDlg");
    ContentLayout()->addWidget(NewGrid(this, "grdCollectionList", {tr("Collection")}), 1);
    // The import type is a radio group named rgConvertType; it uses the same choices as the load
    // type list but starts on Replace, not Append.
    auto* importType = Named(new TRadioGroup(tr("Import Type"), this), "rgConvertType");
    importType->SetItems(ChoiceCaptions(LoadTypeChoices()));
    importType->SetItemIndex(ChoiceIndex(LoadTypeChoices(), TLoadType::Replace));
    ContentLayout()->addWidget(importType);
    AddKeyFieldsRow(this);
    AddSchemaKeyBoxes(this);
}

TItemMapDlg::TItemMapDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("ItemMapDlg");
    QTableWidget* tables = NewGrid(this, "grdTables",
                                   {tr("Include"), tr("Source Item"), tr("Destination Item"), tr("Fields"),
                                    tr("Result"), tr("Rows")});
    // Result and Rows (columns 4 and 5) start hidden; the first four columns stay visible.
    tables->setColumnHidden(4, true);
    tables->setColumnHidden(5, true);
    ContentLayout()->addWidget(tables, 1);
    AddSelectButtons(this);
}

TSimpleSummaryDlg::TSimpleSummaryDlg(QWidget* parent) : TSummaryDlg(parent) {
    // Apart from its object name, this page is the plain summary page as TSummaryDlg builds it.
    setObjectName("SimpleSummaryDlg");
}

TPreviewSummaryDlg::TPreviewSummaryDlg(QWidget* parent) : TSummaryDlg(parent) {
    setObjectName("PreviewSummaryDlg");
    ContentLayout()->addWidget(NewLabel(this, tr("Preview")));
    // The preview grid starts with no columns and takes the spare height below its caption.
    ContentLayout()->addWidget(NewGrid(this, "grdPreview", {}), 1);
}

TOutputDlg::TOutputDlg(QWidget* parent) : TConvertDlg(parent) {
    setObjectName("OutputDlg");
    // One progress row; its status and notice labels come below the bar, and the Output box below
    // them.
    AddProgress(this, "pbConvert", "lblPercent", "lblMessage", "lblNotify");
    ContentLayout()->addWidget(NewLabel(this, tr("Output")));
    // Output() is created by TConvertDlg but not placed; each convert page adds it to its own
    // layout, here with stretch 1.
    ContentLayout()->addWidget(Output(), 1);
}

TOutputAllDlg::TOutputAllDlg(QWidget* parent) : TConvertDlg(parent) {
    setObjectName("OutputAllDlg");
    AddProgress(this, "pbConvert", "lblPercent", "lblMessage", "lblNotify");
    // A second progress row, whose names carry "Batch", follows the first, so the bar over the
    // items sits under the bar of the current item.
    AddProgress(this, "pbBatch", "lblBatchPercent", "lblBatchMessage", "lblBatchNotify");
    ContentLayout()->addWidget(NewLabel(this, tr("Output")));
    ContentLayout()->addWidget(Output(), 1);
}

void RegisterWizardDialogs() {
    // Each page class is registered under its own class name with the leading "T" replaced by "U".
    TRttiUtil::RegisterClass<TOpenTableDlg>("UOpenTableDlg");
    TRttiUtil::RegisterClass<TOpenQueryDlg>("UOpenQueryDlg");
    TRttiUtil::RegisterClass<TSelectSourceDBSchemaDlg>("USelectSourceDBSchemaDlg");
    TRttiUtil::RegisterClass<TSetMongoCollectionDlg>("USetMongoCollectionDlg");
    TRttiUtil::RegisterClass<TDestMongoCollectionListDlg>("UDestMongoCollectionListDlg");
    TRttiUtil::RegisterClass<TItemMapDlg>("UItemMapDlg");
    TRttiUtil::RegisterClass<TSimpleSummaryDlg>("USimpleSummaryDlg");
    TRttiUtil::RegisterClass<TPreviewSummaryDlg>("UPreviewSummaryDlg");
    TRttiUtil::RegisterClass<TOutputDlg>("UOutputDlg");
    TRttiUtil::RegisterClass<TOutputAllDlg>("UOutputAllDlg");
}

} // namespace corvessa
