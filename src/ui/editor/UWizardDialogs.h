// The step pages of the session wizards, one class per step kind, made by the session factory under
// their dialog names and shown in the wizard's one window. Each carries exactly the controls its
// page packages bind, by object name; the pages' logic lives in their packages, views and
// controllers.
#pragma once

#include "ui/editor/UWizardDlg.h"

class QTableWidget;

namespace corvessa {

// Schema, "Show Views", table and the sample grid of one table.
class TOpenTableDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TOpenTableDlg)
public:
    explicit TOpenTableDlg(QWidget* parent = nullptr);
};

// A SQL query, "Show Data" and the sample grid.
class TOpenQueryDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TOpenQueryDlg)
public:
    explicit TOpenQueryDlg(QWidget* parent = nullptr);
};

// Schema, "Show Views" and the table list with "Include" ticks; a first step, without "Back".
class TSelectSourceDBSchemaDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TSelectSourceDBSchemaDlg)
public:
    explicit TSelectSourceDBSchemaDlg(QWidget* parent = nullptr);
};

// Target collection, load type and the columns map.
class TSetMongoCollectionDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TSetMongoCollectionDlg)
public:
    explicit TSetMongoCollectionDlg(QWidget* parent = nullptr);
};

// The collections of the target database and the import type.
class TDestMongoCollectionListDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TDestMongoCollectionListDlg)
public:
    explicit TDestMongoCollectionListDlg(QWidget* parent = nullptr);
};

// Source items, their destinations and field maps.
class TItemMapDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TItemMapDlg)
public:
    explicit TItemMapDlg(QWidget* parent = nullptr);
};

class TSimpleSummaryDlg : public TSummaryDlg {
    Q_OBJECT
    CORVESSA_CLASS(TSimpleSummaryDlg)
public:
    explicit TSimpleSummaryDlg(QWidget* parent = nullptr);
};

// The summary with a "Preview" grid (which no page of MongoDB sessions fills).
class TPreviewSummaryDlg : public TSummaryDlg {
    Q_OBJECT
    CORVESSA_CLASS(TPreviewSummaryDlg)
public:
    explicit TPreviewSummaryDlg(QWidget* parent = nullptr);
};

// The run of one item.
class TOutputDlg : public TConvertDlg {
    Q_OBJECT
    CORVESSA_CLASS(TOutputDlg)
public:
    explicit TOutputDlg(QWidget* parent = nullptr);
};

// The run of many items: a second progress bar over the items.
class TOutputAllDlg : public TConvertDlg {
    Q_OBJECT
    CORVESSA_CLASS(TOutputAllDlg)
public:
    explicit TOutputAllDlg(QWidget* parent = nullptr);
};

// Registers the step pages under the names the session factory's NewWizardDlg uses.
void RegisterWizardDialogs();

} // namespace corvessa
