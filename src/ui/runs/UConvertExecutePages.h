// The execute page of the convert step: its packages (the output area, the "View" button and, for
// many-item sessions, the item progress or a results grid), and the controllers that run the
// session through the session executor with the progress outputers, stop it, and report a run that
// cannot start for want of a connection. Also the empty preview page of MongoDB destinations.
#pragma once

#include "session/UConvertSessionExecutor.h"
#include "session/UProgressOutputer.h"
#include "ui/editor/UDataConvertController.h"
#include "ui/runs/UProgressControls.h"

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QTableWidget;
class QWidget;

namespace corvessa {

// pbConvert, lblMessage, lblNotify, lblPercent and memOutput (a QListWidget or QPlainTextEdit).
class TOutputUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TOutputUIPackage)

public:
    void Bind(QWidget* form) override;
    QProgressBar* pbConvert = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* lblNotify = nullptr;
    QLabel* lblPercent = nullptr;
    QWidget* memOutput = nullptr;
};

// The output area first, then btnView.
class TConvertExecuteUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TConvertExecuteUIPackage)

public:
    void Bind(QWidget* form) override;
    TOutputUIPackage& Output() { return Output_; }
    QAbstractButton* btnView = nullptr;

private:
    TOutputUIPackage Output_;
};

// A results grid with one row per item (grdTables).
class TGridBatchOutputUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TGridBatchOutputUIPackage)

public:
    void Bind(QWidget* form) override;
    QTableWidget* grdTables = nullptr;
    TItemMapColumnConfig Columns;
};

// The item progress: pbBatch, lblBatchMessage, lblBatchNotify, lblBatchPercent.
class TProgressBatchOutputUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TProgressBatchOutputUIPackage)

public:
    void Bind(QWidget* form) override;
    QProgressBar* pbBatch = nullptr;
    QLabel* lblBatchMessage = nullptr;
    QLabel* lblBatchNotify = nullptr;
    QLabel* lblBatchPercent = nullptr;
};

// The execute package of many-item sessions: after the base, the results grid when the dialog has
// grdTables, otherwise the item progress.
class TNItemConvertExecuteUIPackage : public TConvertExecuteUIPackage, public IItemResultsGridPackage {
    CORVESSA_CLASS(TNItemConvertExecuteUIPackage)

public:
    void Bind(QWidget* form) override;
    void SetItemMapColumnConfig(const TItemMapColumnConfig& config) override { Grid_.Columns = config; }
    bool HasGrid() const { return HasGrid_; }
    TGridBatchOutputUIPackage& Grid() { return Grid_; }
    TProgressBatchOutputUIPackage& BatchProgress() { return BatchProgress_; }

private:
    TGridBatchOutputUIPackage Grid_;
    TProgressBatchOutputUIPackage BatchProgress_;
    bool HasGrid_ = false;
};

// Writes each item's result, rows and destination into the grid row of its source item.
class TGridBatchOutputer : public TBatchOutputer {
public:
    TGridBatchOutputer(QTableWidget* grid, const TItemMapColumnConfig& columns) : Grid_(grid), Columns_(columns) {}
    void SelectItem(const std::string& sourceItemName) override;
    void SetResult(const std::string& word) override;
    void SetRecords(int count) override;
    void SetDestName(const std::string& name) override;
    // Empties the result and rows columns.
    void Reset() override;
    void SetItemCount(int) override {}
    void SetTotalRecords(int) override {}

private:
    void SetCell(int column, const std::string& text);

    QTableWidget* Grid_;
    TItemMapColumnConfig Columns_;
    int Row_ = -1;
};

class TConvertSessionExecuteController : public TExecuteController {
    CORVESSA_CLASS(TConvertSessionExecuteController)

public:
    TConvertSessionExecuteController();
    ~TConvertSessionExecuteController() override;

    void SetSession(TConvertSession* session) override;
    // Binds the run outputer to the output area.
    void CreateView() override;
    // Checks the source and MongoDB connections (a missing one is said in the output list), then
    // runs the session with the output list cleared, the misc page's log file and "Converting...".
    // The window processes its pending events after every row meanwhile. Errors logged during the
    // run are shown in the error report afterwards.
    bool Run() override;
    void SetResume(bool resume) override { Executor_.Resume = resume; }
    // Stops the run after the current row and item; the application title becomes
    // "CorvessaConvert Stop".
    void Stop() override;

    TProgressConvertOutputer& Outputer() { return Outputer_; }
    TConvertSessionExecutor& Executor() { return Executor_; }
    bool IsRunning() const { return Running_; }

    static constexpr const char* SourceNotConnectedText =
        "The source database is not connected: please log on to a SQLite database first.";
    static constexpr const char* MongoNotConnectedText =
        "MongoDB is not connected: please log on to a MongoDB server first.";

protected:
    TConvertExecuteUIPackage* ExecutePackage_ = nullptr;

private:
    // The line that says why a run cannot start, or nothing.
    std::optional<std::string> ConnectionProblem() const;

    TProgressConvertOutputer Outputer_;
    TConvertSessionExecutor Executor_;
    std::unique_ptr<TProgressBarControl> Bar_;
    std::unique_ptr<TLabelControl> Status_, Percent_, Notice_;
    std::unique_ptr<TMessageListControl> Messages_;
    bool Running_ = false;
};

class TNItemConvertSessionExecuteController : public TConvertSessionExecuteController {
    CORVESSA_CLASS(TNItemConvertSessionExecuteController)

public:
    // The batch outputer on the results grid or on the item progress (unit: the session's items,
    // step 1), then the base.
    void CreateView() override;
    TBatchOutputer* BatchOutputer() const { return BatchOutputer_.get(); }

private:
    std::unique_ptr<TBatchOutputer> BatchOutputer_;
    std::unique_ptr<TProgressBarControl> BatchBar_;
    std::unique_ptr<TLabelControl> BatchStatus_, BatchPercent_, BatchNotice_;
};

// The preview page of MongoDB destinations: every operation does nothing.
class TNullPreviewController : public TPreviewController {
    CORVESSA_CLASS(TNullPreviewController)

public:
    void Refresh() override {}
    void SourceSetChanged() override {}
    void FieldMapChanged() override {}
};

} // namespace corvessa
