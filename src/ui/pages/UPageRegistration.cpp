// Registers the session editor's page packages and controllers for creation by name.
#include "ui/pages/UPageRegistration.h"

#include "ui/pages/UFieldMapController.h"
#include "ui/pages/UItemMapPage.h"
#include "ui/pages/UMongoCollectionDestController.h"
#include "ui/pages/UQuerySourceController.h"
#include "ui/pages/USchemaChoiceController.h"
#include "ui/pages/USchemaKeysPage.h"
#include "ui/pages/UShowDataSourceController.h"
#include "ui/pages/UTableSourceController.h"

namespace corvessa {

// Each page package is registered next to its controllers. Every string is the class name with its
// leading T replaced by U, and that string, not the C++ name, is the name used for creation.
// Renaming a C++ class can therefore leave its string as it is.
void RegisterPageClasses() {
    TRttiUtil::RegisterClass<TTableSourceUIPackage>("UTableSourceUIPackage");
    TRttiUtil::RegisterClass<TTableSourceController>("UTableSourceController");
    TRttiUtil::RegisterClass<TQuerySourceUIPackage>("UQuerySourceUIPackage");
    TRttiUtil::RegisterClass<TQuerySourceController>("UQuerySourceController");
    TRttiUtil::RegisterClass<TShowDataSourceUIPackage>("UShowDataSourceUIPackage");
    TRttiUtil::RegisterClass<TShowDataSourceController>("UShowDataSourceController");
    TRttiUtil::RegisterClass<TSchemaChoiceUIPackage>("USchemaChoiceUIPackage");
    TRttiUtil::RegisterClass<TSchemaChoiceController>("USchemaChoiceController");
    TRttiUtil::RegisterClass<TMongoCollectionDestUIPackage>("UMongoCollectionDestUIPackage");
    TRttiUtil::RegisterClass<TMongoCollectionDestController>("UMongoCollectionDestController");
    TRttiUtil::RegisterClass<TMongoCollectionsContainUIPackage>("UMongoCollectionsContainUIPackage");
    TRttiUtil::RegisterClass<TMongoCollectionsContainController>("UMongoCollectionsContainController");
    TRttiUtil::RegisterClass<TSchemaKeysUIPackage>("USchemaKeysUIPackage");
    TRttiUtil::RegisterClass<TSchemaKeysController>("USchemaKeysController");
    TRttiUtil::RegisterClass<TFieldMapUIPackage>("UFieldMapUIPackage");
    TRttiUtil::RegisterClass<TMongoCollectionFieldMapController>("UMongoCollectionFieldMapController");
    // Registered under its own name, right after the field-map controller that shares the
    // field-map package registered above.
    TRttiUtil::RegisterClass<TNullFieldMapController>("UNullFieldMapController");
    TRttiUtil::RegisterClass<TItemMapUIPackage>("UItemMapUIPackage");
    TRttiUtil::RegisterClass<TTableItemMapSourceColumnController>("UTableItemMapSourceColumnController");
    // These two strings follow the classes' own spelling, "Fileds" included, so each string stays
    // matched to its class.
    TRttiUtil::RegisterClass<TMongoCollectionItemMapDestColumnController>(
        "UMongoCollectionItemMapDestColumnController");
    TRttiUtil::RegisterClass<TMongoCollectionItemMapFiledsConfigColumnController>(
        "UMongoCollectionItemMapFiledsConfigColumnController");
}

} // namespace corvessa
