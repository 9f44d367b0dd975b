// The session wizards: building the window and its step pages, navigation with its checks, the run
// step.
#include "ui/editor/UConvertWizard.h"

#include "base/ULog.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceSetOptions.h"
#include "session/UConvertGlobalStore.h"
#include "sourcedb/UDBDictionary.h"
#include "sourcedb/USqliteChangeCapture.h"
#include "session/UConvertSession.h"
#include "ui/UDialogs.h"
#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UConvertUIPackage.h"
#include "ui/editor/USetControllers.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UPageGrid.h"
#include "ui/pages/URelationsPage.h"

#include <QEventLoop>
#include <QPushButton>
#include <algorithm>

namespace corvessa {

TConvertWizard::TConvertWizard(const TConvertTypeOptions& convertType, TConvertSessionObjectFactory& factory)
    : ConvertType_(convertType), Factory_(factory) {}

TConvertWizard::~TConvertWizard() {
    // The configuration's views refer to the pages' controls: free it first, the window last.
    Configuration_.reset();
    // The session and the packages are freed while the window, and so the pages they were bound
    // to, still exist.
    Session_.reset();
    UIPackage_.reset();
    Window_.reset();
    // Clears the process-wide current kind only if it still points at this wizard's copy, leaving
    // a value that another wizard set in place.
    if (CurrentConvertTypeOptions() == &ConvertType_) SetCurrentConvertTypeOptions(nullptr);
}

TWizardDlg* TConvertWizard::AddDialog(std::unique_ptr<TWizardDlg> dialog) {
    // The window takes ownership of the page; DialogList_ keeps a non-owning pointer in the order
    // pages are added, which is the step order Back walks.
    TWizardDlg* added = dialog.release();
    Window_->AddPage(added);
    DialogList_.push_back(added);
    return added;
}

TWizardDlg* TConvertWizard::AddDialog(const std::string& itemType, const std::string& dlgType) {
    return AddDialog(TakeAs<TWizardDlg>(Factory_.NewWizardDlg(itemType, dlgType), "TWizardDlg"));
}

void TConvertWizard::Build() {
    SetCurrentConvertTypeOptions(&ConvertType_);

    Window_ = std::make_unique<TWizardWindow>();
    // Closing the window from its own frame goes through CloseWizard, which also ends a running
    // modal loop.
    Window_->OnClose = [this] { CloseWizard(); };
    CreateSourceDialogs();
    // A many-to-many session gets the destination-set page; the other kinds get a single
    // destination page.
    DestDialog_ = AddDialog(ConvertType_.DestType, ConvertType_.IsNToN() ? "DestSet" : "Dest");
    CreateExtraDialogs();
    SummaryDialog_ = CastTo<TSummaryDlg>(AddDialog(ConvertType_.DestType, "Summary"), "TWizardDlg", "TSummaryDlg");
    ConvertDialog_ = CastTo<TConvertDlg>(AddDialog(ConvertType_.SourceType, "Convert"), "TWizardDlg", "TConvertDlg");

    DestDialog_->OnNext = [this](TWizardDlg*) { DestNext(); };
    SummaryDialog_->OnNext = [this](TWizardDlg*) { SummaryNext(); };
    SummaryDialog_->OnResume = [this](TWizardDlg*) { SummaryResume(); };
    SummaryDialog_->OnSetUpCapture = [this](TWizardDlg*) { ChangeCapture(false); };
    SummaryDialog_->OnRemoveCapture = [this](TWizardDlg*) { ChangeCapture(true); };
    // Set after every page is added, so the source, extra, summary and convert pages all get Back.
    for (TWizardDlg* dialog : DialogList_) dialog->OnBack = [this](TWizardDlg* from) { Back(from); };
    ConvertDialog_->OnStop = [this](TWizardDlg*) { Stop(); };
    ConvertDialog_->OnSaveSession = [this](TWizardDlg*) { SaveSession(); };
    ConvertDialog_->OnCloseQuery = [this](TWizardDlg*, bool& canClose) { QueryClose(canClose); };
    ConvertDialog_->OnView = [this](TWizardDlg*) { View(); };

    // The package is made only after the pages exist, because BindPackages binds its parts to
    // them; AdjustPackages runs first so it can change page controls before binding.
    UIPackage_ = TakeAs<TConvertUIPackage>(Factory_.NewConvertUIPackage(ConvertType_), "TConvertUIPackage");
    AdjustPackages();
    BindPackages();
    Session_ = Factory_.NewSession(ConvertType_);
    AdjustSession();
    // The configuration needs both the session and the bound package, so it is made last.
    Configuration_ = TakeAs<TConvertSessionViewConfiguration>(
        Factory_.NewSessionViewConfiguration(*Session_, *UIPackage_), "TConvertSessionViewConfiguration");
    Configuration_->Initialize(*Session_, *UIPackage_);

    // Cleared before FillSteps, so a second Build would not keep the steps of the first.
    Steps_.clear();
    FillSteps();
    Window_->SetSteps(Steps_);
    Window_->ShowPage(DialogList_.front());
}

void TConvertWizard::BindPackages() {
    TConvertUIPackage& package = *UIPackage_;
    package.SourceAreaPackage()->Bind(SourceDialog());
    package.DestAreaPackage()->Bind(DestDialog_);
    package.FieldMapPackage()->Bind(DestDialog_);
    package.RowsSelectPackage()->Bind(SummaryDialog_);
    package.MiscPackage()->Bind(SummaryDialog_);
    package.SchemaKeysPackage()->Bind(DestDialog_);
    package.ExecutePackage()->Bind(ConvertDialog_);
}

void TConvertWizard::ShowStep(TWizardDlg* dialog) {
    Window_->ShowPage(dialog);
    Window_->show();
    Window_->raise();
    Window_->activateWindow();
}

void TConvertWizard::ShowModal(TWizardDlg* dialog) {
    // Reset so a CloseWizard from an earlier run does not stop this one.
    Closed_ = false;
    ShowStep(dialog);
    QEventLoop loop;
    // Set before exec so CloseWizard can quit this loop; Showing reports true from here on.
    Loop_ = &loop;
    // If the window was closed while ShowStep ran, the loop is skipped, because a quit issued
    // before exec would not end it.
    if (!Closed_) loop.exec();
    // The loop lives on this stack frame, so the pointer must not outlive it.
    Loop_ = nullptr;
}

void TConvertWizard::Run() {
    ShowModal(DialogList_.front());
}

void TConvertWizard::LoadSessionFile(const std::string& fileName) {
    TLog::Global().Debug("Load session file: " + fileName);
    Configuration_->LoadSessionFile(fileName);
    ShowLoaded();
}

void TConvertWizard::ShowLoaded() {
    // A source that reads as no columns (its table is gone) is chosen again at the first step.
    if (Session_->SourceSetOptions().SourceOptions().OriginColumnNames.empty()) {
        ShowModal(DialogList_.front());
        return;
    }
    SummaryDialog_->ShowSummary(*Session_);
    ShowModal(SummaryDialog_);
}

void TConvertWizard::DestNext() {
    // A failed check leaves the user on the destination page.
    if (!SaveDestChoice()) return;
    SummaryDialog_->ShowSummary(Session());
    ShowStep(SummaryDialog_);
}

bool TConvertWizard::SaveDestChoice() {
    TConvertSessionViewConfiguration& configuration = Configuration();
    // The destination set is checked first; the field map is checked only when that passes.
    if (!configuration.DestSetController()->ValidateAll() || !configuration.FieldMapController()->ValidateAll())
        return false;
    // Only the field map is saved and announced here; the destination set's own saving is not
    // called.
    configuration.FieldMapController()->SaveAndNotify();
    return true;
}

void TConvertWizard::SummaryNext() {
    ShowStep(ConvertDialog_);
    RunConversion();
}

void TConvertWizard::SummaryResume() {
    ShowStep(ConvertDialog_);
    RunConversion(true);
}

void TConvertWizard::ChangeCapture(bool remove) {
    // Saves the pages first, so the tables and relays below are read from the session as the user
    // last set it.
    Configuration_->SaveAll();
    QWidget* window = Window_.get();
    const std::vector<std::string> tables = ChangeCaptureTables(*Session_);
    if (tables.empty()) {
        ShowMessage(window, QObject::tr("The session reads a query, not tables: its changes cannot be captured."),
                    TMessageKind::Warning);
        return;
    }
    TDBDictionary* dictionary = OpenSourceDictionary();
    if (dictionary == nullptr) {
        ShowMessage(window, QObject::tr("Log on to the source database first."), TMessageKind::Warning);
        return;
    }
    const std::vector<TCaptureRelay> relays = ChangeCaptureRelays(*Session_);
    QString list;
    for (const std::string& table : tables) list += "\n    " + QString::fromStdString(table);
    // The tables whose rows the documents embed get triggers of their own.
    const std::vector<std::string> embedded = RelayTables(relays);
    QString embeddedList;
    for (const std::string& table : embedded) embeddedList += "\n    " + QString::fromStdString(table);
    // The unit follows the count: one table gives "1 table", three give "3 tables".
    const QString count = QString::number(tables.size()) + (tables.size() == 1 ? " table" : " tables");
    const QString changeTable = QString::fromUtf8(ChangeTableName);
    QString question =
        remove ? "Remove the change capture from the source database?\n\nThe triggers of these " + count +
                     " will be dropped:" + list
               : "Set up the change capture in the source database?\n\nThe change table " + changeTable +
                     " will be created, and triggers that record every insert, update and delete will be added to "
                     "these " + count + ":" + list;
    if (!embedded.empty())
        question += "\n\nand to these tables, whose rows the documents embed:" + embeddedList;
    question += remove ? "\n\nand the change table " + changeTable +
                             " once no table has capture triggers left; changes it holds that no sync has applied yet "
                             "are lost."
                       : "\n\nThis changes the source database; programs writing it keep working.";
    if (!AskConfirmation(window, question)) return;
    // The triggers are installed or dropped through the open source connection of the dictionary
    // checked above.
    TSqliteConnection& connection = *dictionary->Connection();
    if (remove) {
        RemoveChangeCapture(connection, tables, relays);
        ShowMessage(window, "Change capture removed: the triggers of " + count + " were dropped.");
    } else {
        InstallChangeCapture(connection, tables, relays);
        ShowMessage(window, "Change capture set up: triggers added to " + count + "; changes are recorded in " +
                                changeTable + ".");
    }
}

void TConvertWizard::Back(TWizardDlg* dialog) {
    const auto found = std::find(DialogList_.begin(), DialogList_.end(), dialog);
    // An unknown page or the first page has no previous step and is ignored.
    if (found == DialogList_.end() || found == DialogList_.begin()) return;
    // Goes to the page added before this one; for many to many, Back from the relations page shows
    // the item-map page.
    ShowStep(*(found - 1));
}

void TConvertWizard::CloseWizard() {
    // Closing the window by hand comes here after it is hidden.
    if (Window_->isVisible()) Window_->CloseByWizard();
    // Set even when no loop runs, so a ShowModal still on its way to exec skips it.
    Closed_ = true;
    if (Loop_) Loop_->quit();
}

void TConvertWizard::RunConversion(bool resume) {
    // The pages are saved into the session before the run reads it.
    Configuration_->SaveAll();
    ConvertDialog_->RunStarted();
    std::string failure;
    // The error is caught so RunEnded, the summary refresh and the item-map AfterRun still happen
    // after a failed run.
    try {
        Configuration_->Run(resume);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ConvertDialog_->RunEnded();
    // Back at the summary, "Resume" is offered while the run left its checkpoint.
    SummaryDialog_->ShowSummary(*Session_);
    Configuration_->ItemMapController()->AfterRun();
    // The failure is reported only after the pages are back in their idle state.
    if (!failure.empty()) HandleException(failure);
}

void TConvertWizard::Stop() {
    Configuration_->Stop();
}

void TConvertWizard::SaveSession() {
    Configuration_->SaveSessionAs();
}

void TConvertWizard::QueryClose(bool& canClose) {
    canClose = Configuration_->QuerySaveOnClose();
}

void TConvertWizard::View() {
    Configuration_->View();
}

// --- one to one -------------------------------------------------------------------------------

void T1To1Wizard::CreateSourceDialogs() {
    Source_ = AddDialog(ConvertType_.SourceType, "Source");
    // The single source page is the first step, so it offers no Back.
    Source_->HideBack();
    Source_->OnNext = [this](TWizardDlg*) { SourceNext(); };
}

void T1To1Wizard::FillSteps() {
    Steps_ = {{"Source", "Open Source"}, {"Target", "Set Target"}, {"Summary", "Summary"}, {"Convert", "Convert Data"}};
}

void T1To1Wizard::BindPackages() {
    TConvertWizard::BindPackages();
    // The summary page of one to one also shows the preview.
    UIPackage().PreviewPackage()->Bind(SummaryDialog_);
}

void T1To1Wizard::SourceNext() {
    if (!Configuration().SourceSetController()->ValidateAll()) return;
    ShowStep(DestDialog_);
}

// --- many to one ------------------------------------------------------------------------------

void TNTo1Wizard::CreateSourceDialogs() {
    SourceSet_ = AddDialog(ConvertType_.SourceType, "SourceSet");
    SourceSet_->OnNext = [this](TWizardDlg*) { SourceSetNext(); };
}

void TNTo1Wizard::FillSteps() {
    Steps_ = {{"Open Source", "Open Source Set"},
              {"Target", "Set Target"},
              {"Summary", "Summary"},
              {"Convert", "Convert Data"}};
}

void TNTo1Wizard::BindPackages() {
    TConvertWizard::BindPackages();
    UIPackage().PreviewPackage()->Bind(SummaryDialog_);
}

void TNTo1Wizard::AdjustSession() {
    // Every source of a many-to-one session writes into the one shared destination.
    Session().DestSetOptions().DestOptions().IsSharedDest = true;
}

void TNTo1Wizard::SourceSetNext() {
    auto* sourceSet = CastTo<TNItemSourceSetController>(Configuration().SourceSetController(),
                                                        "TSourceSetController", "TNItemSourceSetController");
    // The choice is stored before validating, so ValidateAll checks the items just picked.
    sourceSet->SaveChoice();
    if (!sourceSet->ValidateAll()) return;
    // The first chosen item becomes the current one, which the destination and field-map pages
    // describe next.
    Session().SourceSetOptions().SelectItem(0);
    // Saving and notifying tells the listening controllers that the source set changed before the
    // destination page appears.
    sourceSet->SaveAndNotify();
    ShowStep(DestDialog_);
}

// --- many to many -----------------------------------------------------------------------------

void TNToNWizard::CreateExtraDialogs() {
    // The item-map and relations pages come after the destination page and before the summary,
    // matching the order of FillSteps.
    ItemMap_ = AddDialog(std::make_unique<TItemMapDlg>());
    ItemMap_->OnNext = [this](TWizardDlg*) { ItemMapNext(); };
    Relations_ = CastTo<TRelationsDlg>(AddDialog(std::make_unique<TRelationsDlg>()), "TWizardDlg", "TRelationsDlg");
    Relations_->OnNext = [this](TWizardDlg*) { RelationsNext(); };
}

void TNToNWizard::FillSteps() {
    Steps_ = {{"Open Source", "Open Source Set"},
              {"Target", "Set Target Set"},
              {"Map", "Map Items"},
              {"Relations", "Shape Documents"},
              {"Summary", "Summary"},
              {"Convert", "Convert Data"}};
}

void TNToNWizard::BindPackages() {
    // Not TNTo1Wizard's: the many-to-many wizard binds no preview.
    TConvertWizard::BindPackages(); // NOLINT(bugprone-parent-virtual-call)
    // The item-map package is bound to the item-map page; the preview package is left unbound.
    UIPackage().ItemMapPackage()->Bind(ItemMap_);
}

void TNToNWizard::AdjustPackages() {
    // Renames the convert page's view button for many-to-many sessions.
    ConvertDialog_->ViewButton()->setText(QObject::tr("View Last"));
}

void TNToNWizard::DestNext() {
    // Many to many goes on to the item map rather than straight to the summary.
    if (SaveDestChoice()) ShowStep(ItemMap_);
}

void TNToNWizard::ItemMapNext() {
    if (!Configuration().ItemMapController()->ValidateAll()) return;
    // The relations on offer are those among the tables chosen here.
    Configuration().ItemMapController()->SaveSessionOptions();
    LoadRelations();
    ShowStep(Relations_);
}

void TNToNWizard::LoadRelations() {
    TDBDictionary* dictionary = OpenSourceDictionary();
    // The reference cast throws std::bad_cast when the session's item map options are not
    // many-to-many options; with no open dictionary the page gets a null connection.
    Relations_->Load(dynamic_cast<TNToNItemMapOptions&>(Session().ItemMapOptions()),
                     dictionary == nullptr ? nullptr : dictionary->Connection());
}

void TNToNWizard::ShowLoaded() {
    // "Back" from the summary shows the loaded session's relations.
    LoadRelations();
    TNTo1Wizard::ShowLoaded();
}

void TNToNWizard::RelationsNext() {
    // The summary is refreshed here because the relations page saves nothing of its own on Next.
    SummaryDialog_->ShowSummary(Session());
    ShowStep(SummaryDialog_);
}

std::unique_ptr<TConvertWizard> NewConvertWizard(const TConvertTypeOptions& convertType,
                                                 TConvertSessionObjectFactory& factory) {
    std::unique_ptr<TConvertWizard> wizard;
    // The kinds are tested in this order and the first match wins.
    if (convertType.Is1To1())
        wizard = std::make_unique<T1To1Wizard>(convertType, factory);
    else if (convertType.IsNTo1())
        wizard = std::make_unique<TNTo1Wizard>(convertType, factory);
    else if (convertType.IsNToN())
        wizard = std::make_unique<TNToNWizard>(convertType, factory);
    else
        throw Exception("Unknown session kind: " + convertType.ConvertType);
    // Build runs after construction, so the virtual page and step hooks of the concrete wizard are
    // used.
    wizard->Build();
    return wizard;
}

} // namespace corvessa
