// The composite package of one session window: the nine page packages of a session kind (source
// area, destination area, item map, field map, preview, rows select, execute, misc, schema keys),
// made through the session factory from the session's kind.
#pragma once

#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UUIPackage.h"

#include <memory>
#include <vector>

namespace corvessa {

// Registered names of the run-settings packages that the composite creates directly.
inline constexpr const char* RowsSelectUIPackageClass = "UConvertRowsSelectUIPackage.TConvertRowsSelectUIPackage";
inline constexpr const char* MiscUIPackageClass = "UConvertMiscUIPackage.TConvertMiscUIPackage";
inline constexpr const char* SchemaKeysUIPackageClass = "USchemaKeysUIPackage.TSchemaKeysUIPackage";

class TConvertUIPackage : public TUIPackage, public ISessionPart {
    CORVESSA_CLASS(TConvertUIPackage)

public:
    // Creates the nine packages for the kind of args.ConvertTypeOptions.
    void InitSessionPart(const TSessionPartArgs& args) override;
    // Binds all nine to one form, in the order of the accessors below.
    void Bind(QWidget* form) override;

    TPartUIPackage* SourceAreaPackage() const { return SourceArea_.get(); }
    TPartUIPackage* DestAreaPackage() const { return DestArea_.get(); }
    TPartUIPackage* ItemMapPackage() const { return ItemMap_.get(); }
    TPartUIPackage* FieldMapPackage() const { return FieldMap_.get(); }
    TPartUIPackage* PreviewPackage() const { return Preview_.get(); }
    TPartUIPackage* RowsSelectPackage() const { return RowsSelect_.get(); }
    TPartUIPackage* ExecutePackage() const { return Execute_.get(); }
    TPartUIPackage* MiscPackage() const { return Misc_.get(); }
    TPartUIPackage* SchemaKeysPackage() const { return SchemaKeys_.get(); }

    // Gives the execute package's results-grid part the item-map package's column layout, when
    // both have one.
    void HandOverItemMapColumns();

private:
    std::unique_ptr<TPartUIPackage> SourceArea_, DestArea_, ItemMap_, FieldMap_, Preview_, RowsSelect_,
        Execute_, Misc_, SchemaKeys_;
};

// Many to many: binding also hands the item-map column layout to the execute package, which must
// be a TNItemConvertExecuteUIPackage.
class TBatchConvertUIPackage : public TConvertUIPackage {
    CORVESSA_CLASS(TBatchConvertUIPackage)

public:
    void Bind(QWidget* form) override;
};

} // namespace corvessa
