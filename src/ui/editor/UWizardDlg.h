// The session wizard's one window: the step list on the left and, beside it, the steps as pages of
// which one is shown at a time; the common frame of those step pages (the page's controls above the
// buttons "Back", "Next" and "Cancel"); and the two pages with behaviour of their own, the summary
// and the convert (run) page.
#pragma once

#include "base/URttiUtil.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class QPlainTextEdit;
class QCloseEvent;
class QShowEvent;

namespace corvessa {

class TConvertSession;

// name = value entries: step caption = comment.
using TWizardSteps = std::vector<std::pair<std::string, std::string>>;

// One step of a wizard, shown as a page of the wizard's window.
class TWizardDlg : public QWidget, public TObject {
    Q_OBJECT
    CORVESSA_CLASS(TWizardDlg)

public:
    explicit TWizardDlg(QWidget* parent = nullptr);

    using TDlgEvent = std::function<void(TWizardDlg* dialog)>;
    TDlgEvent OnNext;
    TDlgEvent OnBack;

    void HideBack();
    // Asked before the window closes by the user's hand while this page is shown; false keeps
    // it open (the convert page asks its owner).
    virtual bool CanClose() { return true; }

    QPushButton* NextButton() const { return Next_; }
    QPushButton* BackButton() const { return Back_; }
    QPushButton* CancelButton() const { return Cancel_; }
    // The area the derived pages put their controls in.
    QVBoxLayout* ContentLayout() const { return Content_; }

protected:
    QHBoxLayout* ButtonLayout() const { return Buttons_; }

private:
    QVBoxLayout* Content_;
    QHBoxLayout* Buttons_;
    QPushButton* Back_;
    QPushButton* Next_;
    QPushButton* Cancel_;
};

// The window a wizard runs in, modal: the step list, not clickable, with the current step
// highlighted, and the step pages in place beside it. Moving between steps changes the page, never
// the window: it keeps the size and place the user gave it, and never outgrows the screen.
class TWizardWindow : public QDialog {
    Q_OBJECT

public:
    explicit TWizardWindow(QWidget* parent = nullptr);

    // Raised whenever the window closes, by any means.
    std::function<void()> OnClose;

    // Takes the page over as the next step's page.
    void AddPage(TWizardDlg* page);
    // Replaces the step list (caption = name, comment = value); each page, in order, takes its
    // step's caption as its title.
    void SetSteps(const TWizardSteps& steps);
    // Shows the page in place of the current one: its step highlighted, its title the window's,
    // its "Next" the default button.
    void ShowPage(TWizardDlg* page);
    TWizardDlg* CurrentPage() const;
    // Closes without asking (the wizard ending).
    void CloseByWizard();

    QStringList StepCaptions() const;
    QStringList StepComments() const;
    int CurrentStep() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QListWidget* Steps_;
    QStackedWidget* Pages_;
    bool ClosingByWizard_ = false;
    bool InCloseEvent_ = false;
};

// A read-only "Summary" text with the rows selection and misc settings below it, and how a sync
// finds the source's changes: by triggers (with the buttons that set them up in the source
// database and remove them) or by a watermark column (with the warning that deletes go unseen).
class TSummaryDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TSummaryDlg)

public:
    explicit TSummaryDlg(QWidget* parent = nullptr);
    // The summary text := the session's description; "Resume" is shown when the session's file
    // has the checkpoint of an interrupted run; the capture buttons need a saved session.
    void ShowSummary(TConvertSession& session);
    QPlainTextEdit* Summary() const { return Summary_; }
    QPushButton* ResumeButton() const { return Resume_; }
    QPushButton* SetUpCaptureButton() const { return SetUpCapture_; }
    QPushButton* RemoveCaptureButton() const { return RemoveCapture_; }

    // "Resume": runs the session on from its checkpoint.
    TDlgEvent OnResume;
    // "Set Up Capture..." and "Remove Capture...": the triggers of the session's tables.
    TDlgEvent OnSetUpCapture;
    TDlgEvent OnRemoveCapture;

private:
    // The watermark column and its warning shown with Watermark, the capture buttons with
    // Triggers, enabled for a saved session.
    void ShowCaptureChoice();

    QPlainTextEdit* Summary_;
    QPushButton* Resume_;
    QComboBox* SyncCapture_;
    QLabel* WatermarkLabel_;
    QLineEdit* Watermark_;
    QLabel* WatermarkDeletes_;
    QPushButton* SetUpCapture_;
    QPushButton* RemoveCapture_;
    bool SessionSaved_ = false;
};

// The run step: progress, output list, and "Stop", "Close", "Save Session", "View".
class TConvertDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TConvertDlg)

public:
    explicit TConvertDlg(QWidget* parent = nullptr);

    TDlgEvent OnStop;
    TDlgEvent OnSaveSession;
    TDlgEvent OnView;
    // Asked before the window closes from this page; clearing canClose keeps it open.
    std::function<void(TWizardDlg* dialog, bool& canClose)> OnCloseQuery;

    // "Back", "Close", "Save Session", "View" disabled, "Stop" enabled.
    void RunStarted();
    // "Back", "Close", "Save Session", "View" enabled, "Stop" disabled.
    void RunEnded();
    bool Running() const { return Running_; }

    QPushButton* StopButton() const { return Stop_; }
    QPushButton* CloseButton() const { return Close_; }
    QPushButton* SaveSessionButton() const { return SaveSession_; }
    QPushButton* ViewButton() const { return View_; }
    QPlainTextEdit* Output() const { return Output_; }

    // While a run goes only "Close" (enabled after "Stop") may end the wizard; otherwise the owner
    // is asked (OnCloseQuery).
    bool CanClose() override;

private:
    QPushButton* Stop_;
    QPushButton* Close_;
    QPushButton* SaveSession_;
    QPushButton* View_;
    QPlainTextEdit* Output_;
    bool Running_ = false;

    void StopClicked();
};

} // namespace corvessa
