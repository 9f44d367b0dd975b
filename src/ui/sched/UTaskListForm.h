// "Task Scheduler": the tasks of the user's scheduler (the crontab) with their schedules, next and
// last run times, status and creator, and the commands Refresh, Properties, New Task, Run and
// Delete. The batch-file dialog hands a new batch file to it through ScheduleBatchFile.
#pragma once

#include "platform/UTaskScheduler.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace corvessa {

class TTaskListForm : public QDialog {
    Q_OBJECT
public:
    // scheduler: the tasks to show; the default task scheduler (the user's crontab) when null.
    explicit TTaskListForm(QWidget* parent = nullptr, std::shared_ptr<TTaskScheduler> scheduler = nullptr);

    // Runs the new-task wizard with the application set to batchFile, then refreshes the list.
    // True when a task was saved.
    bool ScheduleBatchFile(const QString& batchFile);

    // Re-reads the tasks and fills the list and the header; a scheduler error is shown.
    void Refresh();
    // The wizard with that application; true when a task was saved. Refreshes afterwards.
    bool NewTask(const QString& application = QString());
    // The selected task's properties (the wizard on its definition); refreshes afterwards.
    void ShowProperties();
    // Starts every selected task now.
    void RunSelected();
    // Asks, then deletes the selected tasks from the last row to the first; a task that cannot
    // be deleted stays and the others go on.
    void DeleteSelected();

    QTreeWidget* TaskList() const { return List_; }
    const std::vector<TScheduledTask>& Tasks() const { return Tasks_; }
    TTaskScheduler& Scheduler() const { return *Scheduler_; }

    // The columns of the list, in order.
    static const char* const ColumnCaptions[6];

private:
    // The window the task wizard opens over.
    QWidget* WizardParent();
    std::vector<int> SelectedRows() const;
    void UpdateCommands();
    void ShowContextMenu(const QPoint& at);

    std::shared_ptr<TTaskScheduler> Scheduler_;
    std::vector<TScheduledTask> Tasks_;
    QLabel* Header_;
    QTreeWidget* List_;
    QPushButton* Properties_;
    QPushButton* Run_;
    QPushButton* Delete_;
};

} // namespace corvessa
