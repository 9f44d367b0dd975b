// The MongoDB destination pages: the one-collection page (collection name, load type and key
// fields) of one-to-one and many-to-one sessions, and the collection-set page (load type, key
// fields and the database's collections) of many-to-many sessions. The key-field entry takes
// field names separated by commas and is enabled only for Upsert and Merge.
#pragma once

#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoCollectionsContainOptions.h"
#include "ui/editor/UDataConvertController.h"

#include <string>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace corvessa {

class IMongoDestDictionary;
class TRadioGroup;

// The dictionary of the connected MongoDB database, or nothing when there is none.
IMongoDestDictionary* OpenMongoDictionary();

// The key-field entry's names (trimmed, empty ones dropped), and the entry's text of names.
std::vector<std::string> KeyFieldsOfText(const std::string& text);
std::string KeyFieldsText(const std::vector<std::string>& names);

class TMongoCollectionDestUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TMongoCollectionDestUIPackage)
public:
    void Bind(QWidget* form) override;
    QComboBox* CollectionList = nullptr; // editable
    QComboBox* LoadTypeList = nullptr;
    QLineEdit* KeyFieldsEdit = nullptr;
};

class TMongoCollectionDestView : public TDataConvertView {
    CORVESSA_CLASS(TMongoCollectionDestView)
public:
    TMongoCollectionDestView(TMongoCollectionDestUIPackage& package, IMongoDestDictionary* dictionary);
    // The collection list's entries := the database's collections.
    void FillCollections();
    // Sets the collection text; a non-empty one counts as a change.
    void ProposeCollection(const std::string& name);
    bool Validate() override;
    std::string CollectionText() const;
    void SetCollectionText(const std::string& name);
    // The chosen load type; None when no entry is chosen.
    TLoadType LoadType() const;
    // Chooses the entry of loadType (no entry for None).
    void SelectLoadType(TLoadType loadType);
    std::vector<std::string> KeyFields() const;
    void SetKeyFields(const std::vector<std::string>& names);

private:
    TMongoCollectionDestUIPackage& Package_;
    IMongoDestDictionary* Dictionary_;
};

class TMongoCollectionDestController : public TDestController {
    CORVESSA_CLASS(TMongoCollectionDestController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    // Proposes the source item's title (the table name, "Data" for a query) as the collection.
    void SourceSetChanged() override;
    // The collection's documents in a modal MongoDB query window.
    void View() override;
    TMongoCollectionDestView* DestView() const { return static_cast<TMongoCollectionDestView*>(DataView()); }

private:
    TMongoCollectionDestOptions* Options_ = nullptr;
};

class TMongoCollectionsContainUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TMongoCollectionsContainUIPackage)
public:
    void Bind(QWidget* form) override;
    QTableWidget* CollectionGrid = nullptr;
    TRadioGroup* ConvertTypeGroup = nullptr;
    QLineEdit* KeyFieldsEdit = nullptr;
};

class TMongoCollectionsContainView : public TDataConvertView {
    CORVESSA_CLASS(TMongoCollectionsContainView)
public:
    // Lists the database's collections, one per row (information only).
    TMongoCollectionsContainView(TMongoCollectionsContainUIPackage& package, IMongoDestDictionary* dictionary);
    // The chosen load type; None when no item is chosen.
    TLoadType LoadType() const;
    // Chooses the item of loadType (no item for None).
    void SelectLoadType(TLoadType loadType);
    std::vector<std::string> KeyFields() const;
    void SetKeyFields(const std::vector<std::string>& names);

private:
    TMongoCollectionsContainUIPackage& Package_;
};

class TMongoCollectionsContainController : public TDestSetContainController {
    CORVESSA_CLASS(TMongoCollectionsContainController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    TMongoCollectionsContainView* ContainView() const {
        return static_cast<TMongoCollectionsContainView*>(DataView());
    }

private:
    TMongoCollectionsContainOptions* Options_ = nullptr;
};

} // namespace corvessa
