// The task wizard's pages built in code, the checks made before each page is left, and saving
// through the task scheduler.
#include "ui/sched/UTaskWizard.h"

#include "base/UFileUtils.h"
#include "ui/UDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace corvessa {

// There is one caption per page, in the order the constructor adds the pages to Pages_. ShowPage
// indexes this array by page number, so it must have as many entries as there are pages.
const char* const TTaskWizard::PageCaptions[5] = {"Custom Data", "Task Name", "Trigger Details", "Account Info",
                                                   "Finish"};

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A count from 1 to 999 with its unit after it.
QSpinBox* AddCount(QFormLayout* form, const QString& caption, const QString& unit, const char* name) {
    auto* count = new QSpinBox;
    count->setObjectName(name);
    count->setRange(1, 999);
    auto* row = new QHBoxLayout;
    row->addWidget(count);
    row->addWidget(new QLabel(unit));
    row->addStretch(1);
    form->addRow(caption, row);
    return count;
}

// The count runs from 1 to 999. In the unit list, index 0 is minutes and index 1 is hours;
// SetDuration and DurationMinutes rely on this order. Object names are built from name:
// "RepeatEvery" gives spnRepeatEvery and cbbRepeatEveryUnit.
TDurationEdit AddDuration(QFormLayout* form, const QString& caption, const QString& name) {
    TDurationEdit edit{new QSpinBox, new QComboBox};
    edit.Count->setObjectName("spn" + name);
    edit.Count->setRange(1, 999);
    edit.Unit->setObjectName("cbb" + name + "Unit");
    edit.Unit->addItems({"minute(s)", "hour(s)"});
    auto* row = new QHBoxLayout;
    row->addWidget(edit.Count);
    row->addWidget(edit.Unit);
    row->addStretch(1);
    form->addRow(caption, row);
    return edit;
}

// Whole hours are shown in hours, anything else in minutes.
void SetDuration(const TDurationEdit& edit, int minutes) {
    // For example, 120 minutes shows as 2 hour(s), while 90 shows as 90 minute(s).
    const bool hours = minutes % 60 == 0;
    edit.Unit->setCurrentIndex(hours ? 1 : 0);
    edit.Count->setValue(hours ? minutes / 60 : minutes);
}

// Index 1 means hours: 2 hour(s) gives 120, and 45 minute(s) gives 45.
int DurationMinutes(const TDurationEdit& edit) { return edit.Count->value() * (edit.Unit->currentIndex() == 1 ? 60 : 1); }

QLineEdit* AddLine(QFormLayout* form, const QString& caption, const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    form->addRow(caption, edit);
    return edit;
}
} // namespace

// Builds the five pages on one stacked widget, in PageCaptions order, with Back, Next and Cancel
// below. It then loads a fresh definition through SetDefinition, which also shows page 0.
TTaskWizard::TTaskWizard(TTaskScheduler& scheduler, QWidget* parent) : QDialog(parent), Scheduler_(scheduler) {
    setObjectName("TaskWizard");
    setWindowTitle("Scheduled task wizard");
    auto* layout = new QVBoxLayout(this);
    Title_ = new QLabel;
    Title_->setObjectName("lblPageTitle");
    QFont bold = Title_->font();
    bold.setBold(true);
    Title_->setFont(bold);
    layout->addWidget(Title_);
    Pages_ = new QStackedWidget;
    layout->addWidget(Pages_, 1);

    // Custom Data
    auto* custom = new QWidget;
    auto* customForm = new QFormLayout(custom);
    Application_ = new QLineEdit;
    Application_->setObjectName("edtApplication");
    auto* browse = new QPushButton("...");
    browse->setObjectName("btnBrowseApplication");
    auto* applicationRow = new QHBoxLayout;
    applicationRow->addWidget(Application_, 1);
    applicationRow->addWidget(browse);
    customForm->addRow("Application:", applicationRow);
    Parameters_ = AddLine(customForm, "Parameters:", "edtParameters");
    WorkingFolder_ = AddLine(customForm, "Working folder:", "edtWorkingFolder");
    Creator_ = AddLine(customForm, "Creator:", "edtCreator");
    Comments_ = new QPlainTextEdit;
    Comments_->setObjectName("mmoComments");
    customForm->addRow("Comments:", Comments_);
    Pages_->addWidget(custom);
    // The current text is where the file dialog starts. Cancelling returns an empty string, which
    // leaves the field as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "Application", Application_->text());
        if (!file.isEmpty()) Application_->setText(file);
    });

    // Task Name
    auto* naming = new QWidget;
    auto* namingForm = new QFormLayout(naming);
    TaskName_ = AddLine(namingForm, "Task name:", "edtTaskName");
    Trigger_ = new QComboBox;
    Trigger_->setObjectName("cbbTrigger");
    // Combo indexes equal TTriggerKind values. SetDefinition, Definition and UpdateTriggerDetails
    // convert between them with casts, so TriggerKindCaptions must list the kinds in enum order.
    for (const char* caption : TriggerKindCaptions) Trigger_->addItem(caption);
    Trigger_->setCurrentIndex(static_cast<int>(TTriggerKind::Daily));
    namingForm->addRow("Perform this task:", Trigger_);
    Pages_->addWidget(naming);

    // Trigger Details
    auto* details = new QWidget;
    auto* detailsLayout = new QVBoxLayout(details);
    auto* timeForm = new QFormLayout;
    StartTime_ = new QTimeEdit;
    StartTime_->setObjectName("tmeStart");
    StartTime_->setDisplayFormat("HH:mm");
    timeForm->addRow("Start time:", StartTime_);
    StartDate_ = new QDateEdit;
    StartDate_->setObjectName("dteStart");
    StartDate_->setDisplayFormat("yyyy-MM-dd");
    StartDate_->setCalendarPopup(true);
    timeForm->addRow("Start date:", StartDate_);
    detailsLayout->addLayout(timeForm);
    // The daily, weekly and monthly boxes and the startup note share this page.
    // UpdateTriggerDetails shows only the part for the chosen trigger.
    DailyBox_ = new QWidget;
    auto* dailyForm = new QFormLayout(DailyBox_);
    dailyForm->setContentsMargins(0, 0, 0, 0);
    EveryDays_ = AddCount(dailyForm, "Every:", "day(s)", "spnEveryDays");
    Repeat_ = new QCheckBox("&Repeat the task");
    Repeat_->setObjectName("chkRepeat");
    dailyForm->addRow(Repeat_);
    RepeatEvery_ = AddDuration(dailyForm, "Repeat every:", "RepeatEvery");
    RepeatFor_ = AddDuration(dailyForm, "For:", "RepeatFor");
    detailsLayout->addWidget(DailyBox_);
    connect(Repeat_, &QCheckBox::toggled, this, [this] { UpdateTriggerDetails(); });
    WeekDaysBox_ = new QWidget;
    auto* weekLayout = new QVBoxLayout(WeekDaysBox_);
    weekLayout->setContentsMargins(0, 0, 0, 0);
    auto* everyWeeksForm = new QFormLayout;
    EveryWeeks_ = AddCount(everyWeeksForm, "Every:", "week(s) on:", "spnEveryWeeks");
    weekLayout->addLayout(everyWeeksForm);
    auto* weekGrid = new QGridLayout;
    weekLayout->addLayout(weekGrid);
    // The seven day boxes go in a four-column grid: day i goes to row i / 4 and column i % 4, so
    // day 5 lands in row 1, column 1. The index matches DayCaptions and TTaskTrigger::WeekDays.
    for (int i = 0; i < 7; ++i) {
        WeekDays_[i] = new QCheckBox(DayCaptions[i]);
        WeekDays_[i]->setObjectName(QString("chk") + DayCaptions[i]);
        weekGrid->addWidget(WeekDays_[i], i / 4, i % 4);
    }
    detailsLayout->addWidget(WeekDaysBox_);
    MonthlyBox_ = new QWidget;
    auto* monthLayout = new QVBoxLayout(MonthlyBox_);
    auto* dayGrid = new QGridLayout;
    OnDayOfMonth_ = new QRadioButton("&Day");
    OnDayOfMonth_->setObjectName("rbDayOfMonth");
    DayOfMonth_ = new QSpinBox;
    DayOfMonth_->setObjectName("spnDayOfMonth");
    DayOfMonth_->setRange(1, 31);
    dayGrid->addWidget(OnDayOfMonth_, 0, 0);
    dayGrid->addWidget(DayOfMonth_, 0, 1);
    OnWeekOfMonth_ = new QRadioButton("T&he");
    OnWeekOfMonth_->setObjectName("rbWeekOfMonth");
    WeekOfMonth_ = new QComboBox;
    WeekOfMonth_->setObjectName("cbbWeekOfMonth");
    for (const char* caption : WeekOfMonthCaptions) WeekOfMonth_->addItem(caption);
    MonthWeekDay_ = new QComboBox;
    MonthWeekDay_->setObjectName("cbbMonthWeekDay");
    for (const char* caption : DayCaptions) MonthWeekDay_->addItem(caption);
    dayGrid->addWidget(OnWeekOfMonth_, 1, 0);
    dayGrid->addWidget(WeekOfMonth_, 1, 1);
    dayGrid->addWidget(MonthWeekDay_, 1, 2);
    dayGrid->setColumnStretch(3, 1);
    monthLayout->addLayout(dayGrid);
    // Only the day radio is connected. Both radios have the same parent, so they are
    // auto-exclusive, and switching to the week radio also toggles this one.
    connect(OnDayOfMonth_, &QRadioButton::toggled, this, [this] { UpdateTriggerDetails(); });
    auto* monthGrid = new QGridLayout;
    // All twelve months start checked; SetDefinition then sets them from the definition.
    for (int i = 0; i < 12; ++i) {
        Months_[i] = new QCheckBox(MonthCaptions[i]);
        Months_[i]->setObjectName(QString("chk") + MonthCaptions[i]);
        Months_[i]->setChecked(true);
        monthGrid->addWidget(Months_[i], i / 4, i % 4);
    }
    monthLayout->addLayout(monthGrid);
    detailsLayout->addWidget(MonthlyBox_);
    StartupNote_ = new QLabel("The task runs each time the computer starts.");
    StartupNote_->setObjectName("lblStartupNote");
    detailsLayout->addWidget(StartupNote_);
    detailsLayout->addStretch(1);
    Pages_->addWidget(details);
    // Changing the trigger kind re-applies which controls are visible and enabled.
    connect(Trigger_, &QComboBox::currentIndexChanged, this, [this] { UpdateTriggerDetails(); });

    // Account Info
    auto* account = new QWidget;
    auto* accountLayout = new QVBoxLayout(account);
    auto* accountNote = new QLabel(Q("The task runs as the current user, " + CurrentUserName() +
                                     ", from that user's crontab. No account or password is needed."));
    accountNote->setObjectName("lblAccount");
    accountNote->setWordWrap(true);
    accountLayout->addWidget(accountNote);
    accountLayout->addStretch(1);
    Pages_->addWidget(account);

    // Finish
    auto* finish = new QWidget;
    auto* finishLayout = new QVBoxLayout(finish);
    Summary_ = new QLabel;
    Summary_->setObjectName("lblSummary");
    Summary_->setWordWrap(true);
    Summary_->setTextFormat(Qt::PlainText);
    finishLayout->addWidget(Summary_);
    finishLayout->addStretch(1);
    Pages_->addWidget(finish);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BackButton_ = new QPushButton("< &Back");
    BackButton_->setObjectName("btnBack");
    NextButton_ = new QPushButton("&Next >");
    NextButton_->setObjectName("btnNext");
    NextButton_->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("btnCancel");
    buttons->addWidget(BackButton_);
    buttons->addWidget(NextButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(BackButton_, &QPushButton::clicked, this, Guarded([this] { Back(); }));
    connect(NextButton_, &QPushButton::clicked, this, Guarded([this] { Next(); }));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The fresh task starts one hour from now. At 14:35 the trigger gets 15:35 on today's date; a
    // start after 23:00 moves the date, day of month and weekday to tomorrow.
    TTaskDefinition fresh;
    fresh.Creator = CurrentUserName();
    const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
    fresh.Trigger.Hour = start.time().hour();
    fresh.Trigger.Minute = start.time().minute();
    fresh.Trigger.Date = {start.date().year(), start.date().month(), start.date().day(), 0, 0};
    fresh.Trigger.DayOfMonth = start.date().day();
    // Qt numbers Monday as 1 through Sunday as 7. Taking % 7 turns Sunday into 0, so WeekDays is
    // indexed from Sunday.
    fresh.Trigger.WeekDays[start.date().dayOfWeek() % 7] = true;
    fresh.Trigger.Months.fill(true);
    SetDefinition(fresh);
    resize(520, 380);
}

// Loads every control from definition. id is empty for a new task; otherwise it names the task
// that Save updates and gives the window its "Properties of" title. The method ends on page 0,
// with the trigger controls set for the kind.
void TTaskWizard::SetDefinition(const TTaskDefinition& definition, const std::string& id) {
    Id_ = id;
    Application_->setText(Q(definition.Application));
    Parameters_->setText(Q(definition.Parameters));
    WorkingFolder_->setText(Q(definition.WorkingFolder));
    Creator_->setText(Q(definition.Creator));
    Comments_->setPlainText(Q(definition.Comments));
    TaskName_->setText(Q(definition.Name));
    const TTaskTrigger& trigger = definition.Trigger;
    Trigger_->setCurrentIndex(static_cast<int>(trigger.Kind));
    StartTime_->setTime(QTime(trigger.Hour, trigger.Minute));
    // a trigger that counts no days keeps no start date: today is offered
    StartDate_->setDate(trigger.Dated() ? QDate(trigger.Date.Year, trigger.Date.Month, trigger.Date.Day) : QDate::currentDate());
    for (int i = 0; i < 7; ++i) WeekDays_[i]->setChecked(trigger.WeekDays[i]);
    DayOfMonth_->setValue(trigger.DayOfMonth);
    // A WeekOfMonth of 0 means a day of the month. A value n of 1 or more selects combo entry n -
    // 1; with 0 the combo shows its first entry.
    OnDayOfMonth_->setChecked(trigger.WeekOfMonth == 0);
    OnWeekOfMonth_->setChecked(trigger.WeekOfMonth != 0);
    WeekOfMonth_->setCurrentIndex(std::max(trigger.WeekOfMonth, 1) - 1);
    MonthWeekDay_->setCurrentIndex(trigger.MonthWeekDay);
    // Every belongs to whichever of the daily and weekly kinds is chosen, and the other count box
    // shows 1.
    EveryDays_->setValue(trigger.Kind == TTriggerKind::Daily ? trigger.Every : 1);
    EveryWeeks_->setValue(trigger.Kind == TTriggerKind::Weekly ? trigger.Every : 1);
    Repeat_->setChecked(trigger.RepeatEvery > 0);
    // A trigger without repetition still fills the boxes with "every 10 minutes for 60 minutes"
    // (60 shows as 1 hour), ready for when Repeat is checked.
    SetDuration(RepeatEvery_, trigger.RepeatEvery > 0 ? trigger.RepeatEvery : 10);
    SetDuration(RepeatFor_, trigger.RepeatFor > 0 ? trigger.RepeatFor : 60);
    for (int i = 0; i < 12; ++i) Months_[i]->setChecked(trigger.Months[i]);
    setWindowTitle(id.empty() ? "Scheduled task wizard" : Q("Properties of " + definition.Name));
    UpdateTriggerDetails();
    ShowPage(0);
}

// Reads the controls into a new definition. Name, application and working folder are trimmed;
// parameters, creator and comments are kept as typed. Start date, week days, day of month and
// months are always copied. The week-of-month pair, Every and the repeat fields are set only for
// their own kind and otherwise keep TTaskTrigger's defaults.
TTaskDefinition TTaskWizard::Definition() const {
    TTaskDefinition definition;
    definition.Name = S(TaskName_->text().trimmed());
    definition.Application = S(Application_->text().trimmed());
    definition.Parameters = S(Parameters_->text());
    definition.WorkingFolder = S(WorkingFolder_->text().trimmed());
    definition.Creator = S(Creator_->text());
    definition.Comments = S(Comments_->toPlainText());
    TTaskTrigger& trigger = definition.Trigger;
    trigger.Kind = static_cast<TTriggerKind>(Trigger_->currentIndex());
    trigger.Hour = StartTime_->time().hour();
    trigger.Minute = StartTime_->time().minute();
    const QDate date = StartDate_->date();
    trigger.Date = {date.year(), date.month(), date.day(), 0, 0};
    for (int i = 0; i < 7; ++i) trigger.WeekDays[i] = WeekDays_[i]->isChecked();
    trigger.DayOfMonth = DayOfMonth_->value();
    // Week of month is stored counting from 1, so combo index 0 becomes 1.
    if (trigger.Kind == TTriggerKind::Monthly && OnWeekOfMonth_->isChecked()) {
        trigger.WeekOfMonth = WeekOfMonth_->currentIndex() + 1;
        trigger.MonthWeekDay = MonthWeekDay_->currentIndex();
    }
    if (trigger.Kind == TTriggerKind::Daily) trigger.Every = EveryDays_->value();
    if (trigger.Kind == TTriggerKind::Weekly) trigger.Every = EveryWeeks_->value();
    // The repeat fields count only for a daily trigger with Repeat checked. Their durations are
    // stored in minutes.
    if (trigger.Kind == TTriggerKind::Daily && Repeat_->isChecked()) {
        trigger.RepeatEvery = DurationMinutes(RepeatEvery_);
        trigger.RepeatFor = DurationMinutes(RepeatFor_);
    }
    for (int i = 0; i < 12; ++i) trigger.Months[i] = Months_[i]->isChecked();
    return definition;
}

int TTaskWizard::PageIndex() const { return Pages_->currentIndex(); }

// Besides switching the page, this sets the title from PageCaptions, disables Back on the first
// page and turns Next into Finish on the last page.
void TTaskWizard::ShowPage(int index) {
    Pages_->setCurrentIndex(index);
    Title_->setText(PageCaptions[index]);
    BackButton_->setEnabled(index > 0);
    NextButton_->setText(index == Pages_->count() - 1 ? "&Finish" : "&Next >");
    // A name is proposed only when the name field is empty on reaching page 1. A name that was
    // typed or loaded is never replaced.
    if (index == 1 && TaskName_->text().trimmed().isEmpty()) {
        // The application's file name without its extension makes a first name.
        const std::string file = ExtractFileName(S(Application_->text().trimmed()));
        const std::string ext = ExtractFileExt(file);
        TaskName_->setText(Q(file.substr(0, file.size() - ext.size())));
    }
    // The summary is rebuilt from the controls each time the last page is shown, so edits made
    // after going back appear in it.
    if (index == Pages_->count() - 1) {
        const TTaskDefinition definition = Definition();
        Summary_->setText(Q("The task \"" + definition.Name + "\" will run \"" + definition.Application + "\"" +
                            (definition.Parameters.empty() ? "" : " " + definition.Parameters) + ".\n" +
                            definition.Trigger.Describe() + ".\nIt runs as " + CurrentUserName() + "."));
    }
}

// Start time is enabled for every kind except startup and logon. Start date is enabled only for
// one-time, daily and weekly. The repeat fields follow the Repeat box, and either the day-of-month
// box or the week pair is enabled by the selected radio.
void TTaskWizard::UpdateTriggerDetails() {
    const auto kind = static_cast<TTriggerKind>(Trigger_->currentIndex());
    const bool timed = kind != TTriggerKind::AtStartup && kind != TTriggerKind::AtLogon;
    StartTime_->setEnabled(timed);
    StartDate_->setEnabled(kind == TTriggerKind::OneTime || kind == TTriggerKind::Daily || kind == TTriggerKind::Weekly);
    DailyBox_->setVisible(kind == TTriggerKind::Daily);
    for (QWidget* repeat : std::initializer_list<QWidget*>{RepeatEvery_.Count, RepeatEvery_.Unit, RepeatFor_.Count,
                                                           RepeatFor_.Unit})
        repeat->setEnabled(Repeat_->isChecked());
    DayOfMonth_->setEnabled(OnDayOfMonth_->isChecked());
    WeekOfMonth_->setEnabled(!OnDayOfMonth_->isChecked());
    MonthWeekDay_->setEnabled(!OnDayOfMonth_->isChecked());
    WeekDaysBox_->setVisible(kind == TTriggerKind::Weekly);
    MonthlyBox_->setVisible(kind == TTriggerKind::Monthly);
    StartupNote_->setText(kind == TTriggerKind::AtLogon ? "The task runs each time you log on to the desktop."
                                                        : "The task runs each time the computer starts.");
    StartupNote_->setVisible(!timed);
}

// Checks only the page being left, using a definition read from all the controls; an empty string
// lets the page be left. Pages 3 and 4 have nothing to check here, and Save validates the whole
// definition through the scheduler.
QString TTaskWizard::CheckPage(int index) const {
    const TTaskDefinition definition = Definition();
    switch (index) {
    case 0:
        return Q(ValidateTaskCommand(definition));
    case 1:
        if (definition.Name.empty()) return "Please enter a task name.";
        return {};
    case 2:
        // The trigger is checked against the current time.
        return Q(definition.Trigger.Validate(TCivilTime::Now()));
    default:
        return {};
    }
}

// On any page but the last, a passed check moves one page forward. On the last page, Save runs,
// and the dialog closes as Accepted only if it succeeds; otherwise the wizard stays on its page.
void TTaskWizard::Next() {
    const int index = PageIndex();
    const QString problem = CheckPage(index);
    if (!problem.isEmpty()) {
        ShowMessage(this, problem, TMessageKind::Warning);
        return;
    }
    if (index < Pages_->count() - 1) {
        ShowPage(index + 1);
        return;
    }
    if (Save()) accept();
}

// Going back never checks the page being left.
void TTaskWizard::Back() {
    if (PageIndex() > 0) ShowPage(PageIndex() - 1);
}

// The scheduler validates the whole definition together with Id_. An empty id creates a task and
// stores the new id in SavedId_; otherwise the task with Id_ is updated, and SavedId_ takes that
// id. An Exception from validation or saving is shown, and false keeps the wizard open.
bool TTaskWizard::Save() {
    const TTaskDefinition definition = Definition();
    try {
        const std::string problem = Scheduler_.ValidateDefinition(definition, Id_);
        if (!problem.empty()) {
            ShowMessage(this, Q(problem), TMessageKind::Warning);
            return false;
        }
        if (Id_.empty()) {
            SavedId_ = Scheduler_.CreateTask(definition);
        } else {
            Scheduler_.UpdateTask(Id_, definition);
            SavedId_ = Id_;
        }
    } catch (const Exception& error) {
        ShowMessage(this, Q(error.Message()), TMessageKind::Error);
        return false;
    }
    return true;
}

} // namespace corvessa
