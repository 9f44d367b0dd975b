// The show-data page: wraps a one-item source page (table or query) and fills an optional sample
// grid with the source's column names and up to ten sample rows after every change.
#pragma once

#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UDataConvertController.h"

#include <memory>

class QLabel;
class QTableWidget;

namespace corvessa {

class TSourceOptions;

// Created with the origin item type ("Table_Origin", "Query_Origin"), whose package it holds.
class TShowDataSourceUIPackage : public TPartUIPackage, public ISessionPart {
    CORVESSA_CLASS(TShowDataSourceUIPackage)
public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    // The inner package first, then the optional sample grid "grdData" and the optional label
    // "lblSourceError" that says why the source could not be read.
    void Bind(QWidget* form) override;
    TPartUIPackage* InnerPackage() const { return Inner_.get(); }
    QTableWidget* DataGrid = nullptr;
    QLabel* ErrorLabel = nullptr;

private:
    std::unique_ptr<TPartUIPackage> Inner_;
};

// Fills a grid from the source options' column names and sample rows: a fixed first row of names
// and a fixed first column of row numbers; columns sized to their texts up to 200 pixels.
class TSourceDataGridMapper {
public:
    QTableWidget* Grid = nullptr;
    TSourceOptions* Options = nullptr;
    void FillGrid();
};

class TShowDataSourceController : public TSourceController, public ISessionPart {
    CORVESSA_CLASS(TShowDataSourceController)
public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void SetSetType(const std::string& setType) override;
    void InitUIForSubControllers() override;
    // Shows the loaded source's samples.
    void LoadFromModel() override;
    void SelectSourceItem(const std::string& name) override;
    // The inner page changed: refill the grid and say why the source could not be read (also in
    // the log), then pass the change on.
    void ChildChanged(QObject* sender);

private:
    void ShowSourceError();

    TSourceController* Source_ = nullptr;
    TSourceDataGridMapper Mapper_;
};

} // namespace corvessa
