// "Scheduled task wizard": the pages "Custom Data", "Task Name", "Trigger Details", "Account Info"
// and "Finish" that make a new task or edit one (the task's properties). The task runs as the
// current user, so no account or password is asked for.
#pragma once

#include "platform/UTaskScheduler.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QRadioButton;
class QWidget;

namespace corvessa {

// A number of minutes entered as a count of "minute(s)" or "hour(s)".
struct TDurationEdit {
    QSpinBox* Count = nullptr;
    QComboBox* Unit = nullptr;
};

class TTaskWizard : public QDialog {
    Q_OBJECT
public:
    explicit TTaskWizard(TTaskScheduler& scheduler, QWidget* parent = nullptr);

    // Fills the pages; a non-empty id edits that task instead of making a new one.
    void SetDefinition(const TTaskDefinition& definition, const std::string& id = "");
    // The task as the pages now describe it.
    TTaskDefinition Definition() const;

    static const char* const PageCaptions[5];
    int PageIndex() const;
    // "&Next >" (or "&Finish" on the last page): checks the page, then goes on or saves.
    void Next();
    void Back();
    // The id of the task saved by "&Finish"; empty until then.
    const std::string& SavedId() const { return SavedId_; }

private:
    void ShowPage(int index);
    void UpdateTriggerDetails();
    // The message for what is wrong on the page; empty when it may be left.
    QString CheckPage(int index) const;
    bool Save();

    TTaskScheduler& Scheduler_;
    std::string Id_;
    std::string SavedId_;
    QLabel* Title_;
    QStackedWidget* Pages_;
    QPushButton* BackButton_;
    QPushButton* NextButton_;
    QLineEdit* Application_;
    QLineEdit* Parameters_;
    QLineEdit* WorkingFolder_;
    QLineEdit* Creator_;
    QPlainTextEdit* Comments_;
    QLineEdit* TaskName_;
    QComboBox* Trigger_;
    QTimeEdit* StartTime_;
    QDateEdit* StartDate_;
    QWidget* DailyBox_;
    QSpinBox* EveryDays_;
    QCheckBox* Repeat_;
    TDurationEdit RepeatEvery_;
    TDurationEdit RepeatFor_;
    QWidget* WeekDaysBox_;
    QSpinBox* EveryWeeks_;
    QCheckBox* WeekDays_[7];
    QWidget* MonthlyBox_;
    QRadioButton* OnDayOfMonth_;
    QSpinBox* DayOfMonth_;
    QRadioButton* OnWeekOfMonth_;
    QComboBox* WeekOfMonth_;
    QComboBox* MonthWeekDay_;
    QCheckBox* Months_[12];
    QLabel* StartupNote_;
    QLabel* Summary_;
};

} // namespace corvessa
