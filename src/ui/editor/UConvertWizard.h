// The session wizards: the steps of one session kind as pages of one window, moving between them
// with "Next" and "Back" after each step's checks, running the conversion in the last step, and
// opening a saved session at the summary.
#pragma once

#include "session/UConvertTypeOptions.h"
#include "ui/editor/UWizardDlg.h"

#include <memory>
#include <string>
#include <vector>

class QEventLoop;

namespace corvessa {

class TConvertSession;
class TConvertSessionObjectFactory;
class TConvertSessionViewConfiguration;
class TConvertUIPackage;
class TSummaryDlg;
class TConvertDlg;
class TRelationsDlg;

class TConvertWizard : public TObject {
    CORVESSA_CLASS(TConvertWizard)

public:
    TConvertWizard(const TConvertTypeOptions& convertType, TConvertSessionObjectFactory& factory);
    TConvertWizard(const TConvertWizard&) = delete;
    TConvertWizard& operator=(const TConvertWizard&) = delete;
    ~TConvertWizard() override;

    // Creates the window and its pages, packages, session and configuration (called once, by
    // NewConvertWizard).
    void Build();
    // Shows the window at the first step, modally; returns when the wizard is closed.
    void Run();
    // Loads the session file into the pages and opens the wizard at the summary.
    void LoadSessionFile(const std::string& fileName);

    TConvertSession& Session() const { return *Session_; }
    TConvertUIPackage& UIPackage() const { return *UIPackage_; }
    TConvertSessionViewConfiguration& Configuration() const { return *Configuration_; }
    // The one window every step is shown in.
    TWizardWindow* Window() const { return Window_.get(); }
    // The step pages, in step order.
    const std::vector<TWizardDlg*>& Dialogs() const { return DialogList_; }
    TWizardDlg* DestDialog() const { return DestDialog_; }
    TSummaryDlg* SummaryDialog() const { return SummaryDialog_; }
    TConvertDlg* ConvertDialog() const { return ConvertDialog_; }
    const TWizardSteps& Steps() const { return Steps_; }
    // True while the wizard's modal run goes (between Run/ShowLoaded and the closing of the window).
    bool Showing() const { return Loop_ != nullptr; }

    // Navigation, as the pages' buttons call it.
    void DestNextStep() { DestNext(); }
    void SummaryNext();
    // Runs the session on from the checkpoint of its interrupted run.
    void SummaryResume();
    // After a confirmation naming every table, adds (or drops) the change capture triggers of the
    // session's tables and the change table in the source database, and says what it did.
    void ChangeCapture(bool remove);
    void Back(TWizardDlg* dialog);
    // Closes the window without asking and ends the modal run.
    void CloseWizard();
    void RunConversion(bool resume = false);
    void Stop();
    void SaveSession();
    void QueryClose(bool& canClose);
    void View();

protected:
    virtual void CreateSourceDialogs() = 0;
    virtual void CreateExtraDialogs() {}
    virtual void FillSteps() = 0;
    virtual void BindPackages();
    virtual void AdjustSession() {}
    virtual void AdjustPackages() {}
    // Checks and keeps the destination and field-map choices, then shows the summary.
    virtual void DestNext();
    // Validates the destination and field-map pages and, when both pass, saves the field map.
    bool SaveDestChoice();
    virtual void ShowLoaded();

    // Appends a step page made through the factory for the type and dialog kind.
    TWizardDlg* AddDialog(const std::string& itemType, const std::string& dlgType);
    TWizardDlg* AddDialog(std::unique_ptr<TWizardDlg> dialog);
    // Shows the step's page in the window, and the window in front.
    void ShowStep(TWizardDlg* dialog);
    // Shows the step's page and runs until the wizard is closed.
    void ShowModal(TWizardDlg* dialog);
    // The source dialog of one to one, the source-set dialog otherwise.
    virtual TWizardDlg* SourceDialog() const = 0;

    TConvertTypeOptions ConvertType_;
    TConvertSessionObjectFactory& Factory_;
    TWizardSteps Steps_;
    TWizardDlg* DestDialog_ = nullptr;
    TSummaryDlg* SummaryDialog_ = nullptr;
    TConvertDlg* ConvertDialog_ = nullptr;

private:
    std::unique_ptr<TConvertUIPackage> UIPackage_;
    std::unique_ptr<TConvertSession> Session_;
    std::unique_ptr<TConvertSessionViewConfiguration> Configuration_;
    // Owns the pages.
    std::unique_ptr<TWizardWindow> Window_;
    std::vector<TWizardDlg*> DialogList_;
    bool Closed_ = false;
    QEventLoop* Loop_ = nullptr;
};

// One table or query into one collection.
class T1To1Wizard : public TConvertWizard {
    CORVESSA_CLASS(T1To1Wizard)
public:
    using TConvertWizard::TConvertWizard;
    TWizardDlg* SourceDialog() const override { return Source_; }
    void SourceNext();

protected:
    void CreateSourceDialogs() override;
    void FillSteps() override;
    void BindPackages() override;

private:
    TWizardDlg* Source_ = nullptr;
};

// Many similar tables into one collection.
class TNTo1Wizard : public TConvertWizard {
    CORVESSA_CLASS(TNTo1Wizard)
public:
    using TConvertWizard::TConvertWizard;
    TWizardDlg* SourceDialog() const override { return SourceSet_; }
    void SourceSetNext();

protected:
    void CreateSourceDialogs() override;
    void FillSteps() override;
    void BindPackages() override;
    void AdjustSession() override;

    TWizardDlg* SourceSet_ = nullptr;
};

// Many tables into as many collections, with the item-map step.
class TNToNWizard : public TNTo1Wizard {
    CORVESSA_CLASS(TNToNWizard)
public:
    using TNTo1Wizard::TNTo1Wizard;
    TWizardDlg* ItemMapDialog() const { return ItemMap_; }
    TRelationsDlg* RelationsDialog() const { return Relations_; }
    void ItemMapNext();
    void RelationsNext();

protected:
    void CreateExtraDialogs() override;
    void FillSteps() override;
    void BindPackages() override;
    void AdjustSession() override {}
    void AdjustPackages() override;
    void DestNext() override;
    void ShowLoaded() override;

private:
    void LoadRelations();
    TWizardDlg* ItemMap_ = nullptr;
    TRelationsDlg* Relations_ = nullptr;
};

// The wizard of the session kind, built: T1To1Wizard for one to one, TNTo1Wizard for many to one,
// TNToNWizard for many to many. An unknown kind fails with "Unknown session kind: <kind>".
std::unique_ptr<TConvertWizard> NewConvertWizard(const TConvertTypeOptions& convertType,
                                                 TConvertSessionObjectFactory& factory);

} // namespace corvessa
