// The task list window: filling the list from the scheduler and the commands on the selection.
#include "ui/sched/UTaskListForm.h"

#include "ui/UDialogs.h"
#include "ui/sched/UTaskWizard.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace corvessa {

// The order must match the column indexes 0 to 5 that Refresh passes to setText.
const char* const TTaskListForm::ColumnCaptions[6] = {"Name", "Schedule", "Next Run Time", "Last Run Time", "Status",
                                                      "Creator"};

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A task with no time shows "Never".
QString RunTimeText(const std::optional<TCivilTime>& time) { return time ? Q(time->Text()) : QString("Never"); }

QPushButton* AddButton(QBoxLayout* layout, const QString& caption, const char* name) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}
} // namespace

// A null scheduler falls back to DefaultTaskScheduler(). The constructor ends with Refresh, so the
// list is filled before the window is first shown.
TTaskListForm::TTaskListForm(QWidget* parent, std::shared_ptr<TTaskScheduler> scheduler)
    : QDialog(parent), Scheduler_(scheduler ? std::move(scheduler) : DefaultTaskScheduler()) {
    setObjectName("TaskListForm");
    setWindowTitle("Task Scheduler");
    auto* layout = new QVBoxLayout(this);
    Header_ = new QLabel;
    Header_->setObjectName("lblHeader");
    layout->addWidget(Header_);

    List_ = new QTreeWidget;
    List_->setObjectName("lvTasks");
    List_->setRootIsDecorated(false);
    // Several rows can be selected for Run and Delete. UpdateCommands enables Properties only when
    // exactly one row is selected.
    List_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List_->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList captions;
    for (const char* caption : ColumnCaptions) captions << caption;
    List_->setHeaderLabels(captions);
    layout->addWidget(List_, 1);

    auto* buttons = new QHBoxLayout;
    QPushButton* refresh = AddButton(buttons, "Refresh", "btnRefresh");
    Properties_ = AddButton(buttons, "Properties", "btnProperties");
    QPushButton* newTask = AddButton(buttons, "New Task", "btnNewTask");
    Run_ = AddButton(buttons, "Run", "btnRun");
    Delete_ = AddButton(buttons, "Delete", "btnDelete");
    buttons->addStretch(1);
    QPushButton* close = AddButton(buttons, "Close", "btnClose");
    layout->addLayout(buttons);

    connect(refresh, &QPushButton::clicked, this, Guarded([this] { Refresh(); }));
    connect(Properties_, &QPushButton::clicked, this, Guarded([this] { ShowProperties(); }));
    connect(newTask, &QPushButton::clicked, this, Guarded([this] { NewTask(); }));
    connect(Run_, &QPushButton::clicked, this, Guarded([this] { RunSelected(); }));
    connect(Delete_, &QPushButton::clicked, this, Guarded([this] { DeleteSelected(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // A selection change only updates which buttons are enabled.
    connect(List_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });
    connect(List_, &QTreeWidget::itemDoubleClicked, this, Guarded([this] { ShowProperties(); }));
    connect(List_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowContextMenu(at); });

    resize(900, 420);
    Refresh();
}

// Tasks_ is cleared before the scheduler is asked, so after an error the list stays empty. The
// header and the buttons are still updated. Each item is appended as a top-level item in the order
// of Tasks_, so row i matches Tasks_[i]. The other commands rely on this when they index Tasks_ by
// row.
void TTaskListForm::Refresh() {
    List_->clear();
    Tasks_.clear();
    Header_->setText(QString(" Scheduled tasks on %1").arg(Q(Scheduler_->TargetComputer())));
    try {
        Tasks_ = Scheduler_->Tasks();
    } catch (const Exception& error) {
        ShowMessage(this, Q(error.Message()), TMessageKind::Error);
    }
    QFileIconProvider icons;
    for (const TScheduledTask& task : Tasks_) {
        auto* item = new QTreeWidgetItem(List_);
        item->setText(0, Q(task.Definition.Name));
        item->setText(1, Q(task.ScheduleText));
        // Startup and logon tasks are named by their trigger instead of a next run time. If both
        // flags are set, startup is shown.
        item->setText(2, task.AtStartup  ? QString("At system start-up")
                         : task.AtLogon ? QString("At log on")
                                        : RunTimeText(task.NextRunTime));
        item->setText(3, RunTimeText(task.LastRunTime));
        item->setText(4, Q(task.Status));
        item->setText(5, Q(task.Definition.Creator));
        const QFileInfo application(Q(task.Definition.Application));
        // Read-only tasks, and applications that do not exist as files, get the generic file icon.
        // Any other task shows the icon of its application file.
        item->setIcon(0, !task.ReadOnly && application.exists() ? icons.icon(application)
                                                                 : icons.icon(QFileIconProvider::File));
        item->setToolTip(0, Q(task.Definition.Application));
    }
    for (int column = 0; column < List_->columnCount(); ++column) List_->resizeColumnToContents(column);
    UpdateCommands();
}

bool TTaskListForm::ScheduleBatchFile(const QString& batchFile) { return NewTask(batchFile); }

QWidget* TTaskListForm::WizardParent() {
    // Scheduling from the batch dialog runs the wizard before this window is shown: it then opens
    // over the batch dialog (or the screen's middle), not over this window's unplaced geometry.
    return isVisible() ? this : parentWidget();
}

// The wizard starts from its own fresh definition, and only the application is replaced before it
// is shown. An empty application leaves the field empty. The list is refreshed whether or not the
// task was saved.
bool TTaskListForm::NewTask(const QString& application) {
    TTaskWizard wizard(*Scheduler_, WizardParent());
    TTaskDefinition definition = wizard.Definition();
    definition.Application = application.toStdString();
    wizard.SetDefinition(definition);
    const bool saved = wizard.exec() == QDialog::Accepted;
    Refresh();
    return saved;
}

void TTaskListForm::ShowProperties() {
    const std::vector<int> rows = SelectedRows();
    // Any selection other than exactly one row does nothing.
    if (rows.size() != 1) return;
    const TScheduledTask task = Tasks_[static_cast<size_t>(rows[0])];
    // A read-only task is only described in a message and never opened in the wizard.
    if (task.ReadOnly) {
        ShowMessage(this,
                    Q("\"" + task.Definition.Name + "\" was not made by Corvessa and is kept as it is.\n" +
                      task.ScheduleText + " " + task.Definition.Application),
                    TMessageKind::Information);
        return;
    }
    TTaskWizard wizard(*Scheduler_, WizardParent());
    // Passing the task's id makes the wizard update this task on Finish instead of creating a new
    // one.
    wizard.SetDefinition(task.Definition, task.Id);
    wizard.exec();
    Refresh();
}

void TTaskListForm::RunSelected() {
    // The selected tasks are started one after another. A read-only task gets a warning, and a
    // scheduler error for one task is shown without stopping the rest. The list is refreshed once
    // at the end.
    for (const int row : SelectedRows()) {
        const TScheduledTask& task = Tasks_[static_cast<size_t>(row)];
        if (task.ReadOnly) {
            ShowMessage(this, Q("\"" + task.Definition.Name + "\" was not made by Corvessa and is not run from here."),
                        TMessageKind::Warning);
            continue;
        }
        try {
            Scheduler_->RunTask(task.Id);
        } catch (const Exception& error) {
            ShowMessage(this, Q(error.Message()), TMessageKind::Error);
        }
    }
    Refresh();
}

void TTaskListForm::DeleteSelected() {
    std::vector<int> rows = SelectedRows();
    // Nothing happens without a selection or when the user declines.
    if (rows.empty() || !AskConfirmation(this, "Are you sure you want to delete the selected task(s)?")) return;
    // Rows are visited from the highest index down. Tasks_ is not changed until the Refresh below,
    // so each row still indexes its own task.
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows) {
        const TScheduledTask& task = Tasks_[static_cast<size_t>(row)];
        if (task.ReadOnly) continue; // lines of others are never changed
        try {
            Scheduler_->DeleteTask(task.Id);
        } catch (const Exception&) {
            // the task stays in the list; the others go on
        }
    }
    Refresh();
}

// Each selected item is mapped to its top-level row number. The rows are sorted in ascending
// order, so commands follow list order whatever order the rows were selected in.
std::vector<int> TTaskListForm::SelectedRows() const {
    std::vector<int> rows;
    for (QTreeWidgetItem* item : List_->selectedItems()) rows.push_back(List_->indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs after every Refresh and on each selection change. Properties needs exactly one row; Run and
// Delete need at least one.
void TTaskListForm::UpdateCommands() {
    const size_t selected = SelectedRows().size();
    Properties_->setEnabled(selected == 1);
    Run_->setEnabled(selected > 0);
    Delete_->setEnabled(selected > 0);
}

// The selection commands appear only when something is selected, and Properties only when one row
// is selected. New Task and Refresh are always offered. The position arrives in viewport
// coordinates, so it is mapped from the viewport to place the menu at the cursor.
void TTaskListForm::ShowContextMenu(const QPoint& at) {
    QMenu menu(this);
    const size_t selected = SelectedRows().size();
    if (selected > 0) {
        if (selected == 1) menu.addAction("Properties", this, Guarded([this] { ShowProperties(); }));
        menu.addAction("Run", this, Guarded([this] { RunSelected(); }));
        menu.addAction("Delete", this, Guarded([this] { DeleteSelected(); }));
        menu.addSeparator();
    }
    menu.addAction("New Task", this, Guarded([this] { NewTask(); }));
    menu.addAction("Refresh", this, Guarded([this] { Refresh(); }));
    menu.exec(List_->viewport()->mapToGlobal(at));
}

} // namespace corvessa
