// The schema keys on the destination page: three check boxes for the session's TypesFromSchema,
// IdFromPrimaryKey and CopyIndexes. The dialog makes them checked, so a new session gets all three;
// a loaded session shows its own keys.
#pragma once

#include "ui/editor/UDataConvertController.h"

class QCheckBox;

namespace corvessa {

class TConvertMiscOptions;

class TSchemaKeysUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSchemaKeysUIPackage)
public:
    void Bind(QWidget* form) override;
    QCheckBox* TypesFromSchemaBox = nullptr;
    QCheckBox* IdFromPrimaryKeyBox = nullptr;
    QCheckBox* CopyIndexesBox = nullptr;
};

// Moves the three check boxes to and from the session's misc options.
class TSchemaKeysController : public TDataConvertController {
    CORVESSA_CLASS(TSchemaKeysController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void SaveToModel() override;
    void LoadFromModel() override;

private:
    TConvertMiscOptions* Options_ = nullptr;
    TSchemaKeysUIPackage* Package_ = nullptr;
};

} // namespace corvessa
