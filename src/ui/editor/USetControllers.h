// The set-level composites of the session editor: the source-area and destination-area
// controllers for one item or a set of items, the many-to-many item-map controller over its three
// column controllers, the empty item map, and the set-level packages that hold the pages of a set.
// Each is created by name through the session factory and learns its types through ISessionPart.
#pragma once

#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UDataConvertController.h"

#include <memory>
#include <string>

namespace corvessa {

// Package of a chosen set of source items: holds and binds the set-choice page's package.
class TNItemSourceSetUIPackage : public TPartUIPackage, public ISessionPart {
    CORVESSA_CLASS(TNItemSourceSetUIPackage)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void Bind(QWidget* form) override;
    TPartUIPackage* ChoicePackage() const { return ChoicePackage_.get(); }

private:
    std::unique_ptr<TPartUIPackage> ChoicePackage_;
};

// Package of a set of destinations: holds and binds the container page's package.
class TNItemDestSetUIPackage : public TPartUIPackage, public ISessionPart {
    CORVESSA_CLASS(TNItemDestSetUIPackage)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void Bind(QWidget* form) override;
    TPartUIPackage* ContainPackage() const { return ContainPackage_.get(); }

private:
    std::unique_ptr<TPartUIPackage> ContainPackage_;
};

// The item-map package of kinds without an item map.
class TNullItemMapUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TNullItemMapUIPackage)
};

// One source item: its source page is the only child, bound to this controller's package.
class T1ItemSourceSetController : public TSourceSetController, public ISessionPart {
    CORVESSA_CLASS(T1ItemSourceSetController)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    TSourceController* SourceController() const { return Source_; }

private:
    TSourceController* Source_ = nullptr;
};

// A chosen set of source items: the set-choice page is the only child.
class TNItemSourceSetController : public TSourceSetController, public ISessionPart {
    CORVESSA_CLASS(TNItemSourceSetController)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // Stores the chosen items into the choice options and tells the owner.
    void SaveChoice();
    TDataConvertController* ChoiceController() const { return Choice_; }
    const std::string& SetType() const { return SetType_; }

private:
    TDataConvertController* Choice_ = nullptr;
    std::string SetType_;
};

// One destination: its destination page is the only child, bound to this controller's package.
class T1ItemDestSetController : public TDestSetController, public ISessionPart {
    CORVESSA_CLASS(T1ItemDestSetController)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // Also gives the destination page the source set's current source options.
    void SetSourceSet(TSourceSetOptions* sourceSet) override;
    void SourceSetChanged() override;
    void View() override;
    TDestController* DestController() const { return Dest_; }

private:
    TDestController* Dest_ = nullptr;
};

// A set of destinations: the container page is the child; one more destination controller,
// without a page, serves View for the destination of the last item prepared.
class TNItemDestSetController : public TDestSetController, public ISessionPart {
    CORVESSA_CLASS(TNItemDestSetController)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void SourceSetChanged() override;
    void View() override;
    TDestSetContainController* ContainController() const { return Contain_; }
    TDestController* DestController() const { return Dest_.get(); }

private:
    TDestSetContainController* Contain_ = nullptr;
    std::unique_ptr<TDestController> Dest_;
};

// Many to many: the source, destination and fields column controllers share one grid and one
// TNToNItemMapOptions.
class TNToNItemMapController : public TItemMapController, public ISessionPart {
    CORVESSA_CLASS(TNToNItemMapController)

public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void SourceSetChanged() override;
    void DestSetChanged() override;
    void AfterRun() override;
    TItemMapSourceColumnController* SourceColumn() const { return SourceColumn_; }
    TItemMapDestColumnController* DestColumn() const { return DestColumn_; }
    TItemMapFiledsConfigColumnController* FieldsColumn() const { return FieldsColumn_; }

private:
    TItemMapSourceColumnController* SourceColumn_ = nullptr;
    TItemMapDestColumnController* DestColumn_ = nullptr;
    TItemMapFiledsConfigColumnController* FieldsColumn_ = nullptr;
};

// The item map of kinds without one: every operation does nothing.
class TNullItemMapController : public TItemMapController {
    CORVESSA_CLASS(TNullItemMapController)

public:
    void SourceSetChanged() override {}
    void DestSetChanged() override {}
    void AfterRun() override {}
};

} // namespace corvessa
