// The Relations page of the many-tables wizard: the relations between the chosen tables (their
// foreign keys, and relations the user declares), a rule, a field name and (for ArrayInParent)
// what becomes of orphan rows for each, and a preview of the first document the rules give, built
// by the engine's own merge.
#pragma once

#include "engine/URelations.h"
#include "ui/editor/UWizardDlg.h"

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTableWidget;

namespace corvessa {

class TNToNItemMapOptions;
class TSqliteConnection;

// Grid columns of the Relations page.
enum TRelationColumn {
    rcChild = 0,
    rcChildColumns = 1,
    rcParent = 2,
    rcParentColumns = 3,
    rcRule = 4,
    rcField = 5,
    rcOrphans = 6
};

// The document of the table's first row, in the order the relations read it, shaped by them, as
// indented JSON; empty when the table has no rows. No orphan file is touched.
std::string FirstDocumentJson(TSqliteConnection& connection, const std::string& table,
                              const std::vector<TRelation>& relations, const TRelationTableLookup& lookup);

// The table whose document the preview shows: the outermost parent of an ArrayInParent relation,
// else the child of an EmbedInChild one, else the parent of the first relation (empty: none).
std::string PreviewTableOf(const std::vector<TRelation>& relations);

class TRelationsDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TRelationsDlg)

public:
    explicit TRelationsDlg(QWidget* parent = nullptr);

    // Lists the foreign keys among the selected tables of the options with the options' rules,
    // then the relations the options add; every change goes straight into the options.
    void Load(TNToNItemMapOptions& options, TSqliteConnection* connection);
    // A relation the user declares (no constraint needed); it can be removed again.
    void AddRelation(const TRelation& relation);
    // Removes the relation in the row when the user added it.
    void RemoveRelation(int row);
    void SetRule(int row, TRelationRule rule);
    void SetField(int row, const std::string& field);
    // Orphans of the relation in the row: to the bad file, or kept as documents of their own.
    void SetOrphans(int row, TOrphanRule orphans);
    // Asks for a relation to add ("Add Relation").
    void AskRelation();

    QTableWidget* Grid() const { return Grid_; }
    QPlainTextEdit* Preview() const { return Preview_; }
    QPushButton* AddButton() const { return Add_; }
    QPushButton* RemoveButton() const { return Remove_; }

private:
    struct TRelationRow {
        TRelation Relation;
        bool Added = false;
    };
    void FillGrid();
    void Store();
    void UpdatePreview();
    void UpdateButtons();
    std::vector<std::string> Tables() const;

    QTableWidget* Grid_;
    QPushButton* Add_;
    QPushButton* Remove_;
    QLabel* PreviewCaption_;
    QPlainTextEdit* Preview_;
    std::vector<TRelationRow> Rows_;
    TNToNItemMapOptions* Options_ = nullptr;
    TSqliteConnection* Connection_ = nullptr;
};

// "Add Relation": a child table and its columns, a parent table and as many of its columns.
class TAddRelationDlg : public QDialog {
    Q_OBJECT

public:
    TAddRelationDlg(TSqliteConnection& connection, const std::vector<std::string>& tables, QWidget* parent = nullptr);
    // The relation chosen; its column lists are empty or of different lengths until both sides
    // have the same number of columns checked.
    TRelation Relation() const;

    QComboBox* ChildTable() const { return ChildTable_; }
    QComboBox* ParentTable() const { return ParentTable_; }
    QListWidget* ChildColumns() const { return ChildColumns_; }
    QListWidget* ParentColumns() const { return ParentColumns_; }

private:
    void FillColumns(QListWidget* list, const QString& table);
    void UpdateOk();
    TSqliteConnection& Connection_;
    QComboBox* ChildTable_;
    QListWidget* ChildColumns_;
    QComboBox* ParentTable_;
    QListWidget* ParentColumns_;
    QPushButton* Ok_;
};

} // namespace corvessa
