// The source-set page of table-set sessions: the schema page above a ticked list of the schema's
// tables ("Include", "Table"), editing one TSchemaChoiceOptions.
#pragma once

#include "engine/USchemaChoiceOptions.h"
#include "ui/pages/USourceSchemaPages.h"

#include <string>
#include <vector>

class QTableWidget;

namespace corvessa {

class TSourceItemsUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSourceItemsUIPackage)
public:
    // The grid is the first found of "grdTableList" and "grdCollectionList".
    void Bind(QWidget* form) override;
    QTableWidget* ItemGrid = nullptr;
    QAbstractButton* SelectAllButton = nullptr;
    QAbstractButton* SelectNoneButton = nullptr;
};

class TSourceItemsView : public TDataConvertView {
    CORVESSA_CLASS(TSourceItemsView)
public:
    explicit TSourceItemsView(TSourceItemsUIPackage& package);
    // One ticked row per name.
    void FillItems(const std::vector<std::string>& names);
    // Each row is ticked exactly when its name is among names (compared with case).
    void CheckItems(const std::vector<std::string>& names);
    void CheckAll(bool checked);
    std::vector<std::string> TickedNames() const;
    bool Validate() override;

private:
    TSourceItemsUIPackage& Package_;
};

class TSourceItemsController : public TDataConvertController {
    CORVESSA_CLASS(TSourceItemsController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    void FillItems(const std::vector<std::string>& names);
    TSourceItemsView* View() const { return static_cast<TSourceItemsView*>(DataView()); }

private:
    TSourceItemsOptions* Options_ = nullptr;
};

class TSchemaChoiceUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSchemaChoiceUIPackage)
public:
    void Bind(QWidget* form) override;
    TSourceSchemaUIPackage Schema;
    TSourceItemsUIPackage Items;
};

class TSchemaChoiceController : public TDataConvertController {
    CORVESSA_CLASS(TSchemaChoiceController)
public:
    TSchemaChoiceController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // The schema or the show-views choice changed: every table of the schema, ticked.
    void SchemaChanged(QObject* sender);

private:
    void FillIfReady();
    TSchemaChoiceOptions* Options_ = nullptr;
    TSourceSchemaController* Schema_;
    TSourceItemsController* Items_;
};

} // namespace corvessa
