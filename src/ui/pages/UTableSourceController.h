// The table source page: the schema page and the table-name page together, editing one
// TTableSourceOptions. Choosing a table names the source item after it and lets the options read
// the table's columns and sample rows.
#pragma once

#include "engine/UTableSourceOptions.h"
#include "ui/pages/USourceSchemaPages.h"

#include <memory>

namespace corvessa {

class TTableSourceUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TTableSourceUIPackage)
public:
    void Bind(QWidget* form) override;
    TSourceSchemaUIPackage Schema;
    TSourceTableUIPackage Table;
};

class TTableSourceController : public TSourceController {
    CORVESSA_CLASS(TTableSourceController)
public:
    TTableSourceController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void SelectSourceItem(const std::string& name) override;
    // The table list follows the schema page (the owner is not told).
    void SchemaChanged(QObject* sender);
    // The source item is named after the chosen table; then the change goes up.
    void TableChanged(QObject* sender);

private:
    TTableSourceOptions* Options_ = nullptr;
    TSourceSchemaController* Schema_;
    TSourceTableController* Table_;
};

} // namespace corvessa
