// The common frame of the wizard dialogs: a step list on the left, the page's controls on the
// right and the buttons "Back", "Next" and "Cancel" below; and the two dialog kinds with behaviour
// of their own, the summary dialog and the convert (run) dialog.
#pragma once

#include "base/URttiUtil.h"

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QListWidget;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QPlainTextEdit;
class QCloseEvent;
class QShowEvent;

namespace corvessa {

class TConvertSession;

// name = value entries: step caption = comment.
using TWizardSteps = std::vector<std::pair<std::string, std::string>>;

class TWizardDlg : public QDialog, public TObject {
    Q_OBJECT
    CORVESSA_CLASS(TWizardDlg)

public:
    explicit TWizardDlg(QWidget* parent = nullptr);

    using TDlgEvent = std::function<void(TWizardDlg* dialog)>;
    TDlgEvent OnNext;
    TDlgEvent OnBack;
    // Raised whenever the dialog closes, by any means.
    TDlgEvent OnClose;

    // Replaces the step list and highlights entry index; the caption becomes that entry's name.
    void SetSteps(const TWizardSteps& steps, int index);
    void HideBack();
    // Closes without asking (the wizard closing all its dialogs).
    void CloseByWizard();

    QStringList StepCaptions() const;
    QStringList StepComments() const;
    int CurrentStep() const;
    QPushButton* NextButton() const { return Next_; }
    QPushButton* BackButton() const { return Back_; }
    QPushButton* CancelButton() const { return Cancel_; }
    // The area the derived dialogs put their controls in.
    QVBoxLayout* ContentLayout() const { return Content_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;
    // A user's close may be refused (the convert dialog asks its owner).
    virtual bool CanClose() { return true; }
    bool ClosingByWizard() const { return ClosingByWizard_; }
    QHBoxLayout* ButtonLayout() const { return Buttons_; }

private:
    QListWidget* Steps_;
    QVBoxLayout* Content_;
    QHBoxLayout* Buttons_;
    QPushButton* Back_;
    QPushButton* Next_;
    QPushButton* Cancel_;
    TWizardSteps StepList_;
    bool ClosingByWizard_ = false;
    bool InCloseEvent_ = false;
};

// A read-only "Summary" text with the rows selection and misc settings below it.
class TSummaryDlg : public TWizardDlg {
    Q_OBJECT
    CORVESSA_CLASS(TSummaryDlg)

public:
    explicit TSummaryDlg(QWidget* parent = nullptr);
    // The summary text := the session's description.
    void ShowSummary(TConvertSession& session);
    QPlainTextEdit* Summary() const { return Summary_; }

private:
    QPlainTextEdit* Summary_;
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
    // Asked before the dialog closes; clearing canClose keeps it open.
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

protected:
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
