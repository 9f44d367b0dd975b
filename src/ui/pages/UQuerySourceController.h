// The query source page: the SQL text page (editor, "Show Data" and run buttons) inside the query
// source page, editing one TQuerySourceOptions. Editing the text notifies nothing; "Show Data"
// does.
#pragma once

#include "engine/UQuerySourceOptions.h"
#include "ui/editor/UDataConvertController.h"

class QAbstractButton;
class QPlainTextEdit;

namespace corvessa {

class TSourceQueryUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSourceQueryUIPackage)
public:
    void Bind(QWidget* form) override;
    QPlainTextEdit* SqlEdit = nullptr;
    QAbstractButton* GetFieldsButton = nullptr; // optional
    QAbstractButton* RunButton = nullptr;       // optional
};

class TSourceQueryView : public TDataConvertView {
    CORVESSA_CLASS(TSourceQueryView)
public:
    explicit TSourceQueryView(TSourceQueryUIPackage& package);
    bool Validate() override;
    // Opens a SQL window running the text, when it is not blank.
    void RunSql();
    std::string SqlText() const;
    void SetSqlText(const std::string& sql);
    // What "Show Data" does: the text goes to the model and the source is read again.
    void ShowData();
    QWidget* Editor() const;

private:
    TSourceQueryUIPackage& Package_;
};

class TSourceQueryController : public TDataConvertController {
    CORVESSA_CLASS(TSourceQueryController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    TSourceQueryView* View() const { return static_cast<TSourceQueryView*>(DataView()); }

private:
    TSourceQueryOptions* Options_ = nullptr;
};

class TQuerySourceUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TQuerySourceUIPackage)
public:
    void Bind(QWidget* form) override { Query.Bind(form); }
    TSourceQueryUIPackage Query;
};

class TQuerySourceController : public TSourceController {
    CORVESSA_CLASS(TQuerySourceController)
public:
    TQuerySourceController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // A text that was not yet read is read as by "Show Data"; a query the database cannot read
    // fails the check with the database's message. (The blank text is the text page's check.)
    bool Validate() override;
    // A query has one item, named "Data".
    void SelectSourceItem(const std::string&) override {}

private:
    TSourceQueryController* Query_;
    TQuerySourceOptions* Options_ = nullptr;
};

} // namespace corvessa
