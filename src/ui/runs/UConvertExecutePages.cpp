// The execute page's packages and controllers.
#include "ui/runs/UConvertExecutePages.h"

#include "app/UApp.h"
#include "app/UConvertApp.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UConvertOptions.h"
#include "engine/UIterativeConverter.h"
#include "session/UConvertSession.h"
#include "session/UConvertTypeOptions.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "ui/UDialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

namespace corvessa {

// --- packages ---------------------------------------------------------------------------------

void TOutputUIPackage::Bind(QWidget* form) {
    // The five output controls are all looked up by name, and CreateView wraps each of them.
    pbConvert = FindControl<QProgressBar>(form, "pbConvert");
    lblMessage = FindControl<QLabel>(form, "lblMessage");
    lblNotify = FindControl<QLabel>(form, "lblNotify");
    lblPercent = FindControl<QLabel>(form, "lblPercent");
    memOutput = FindControl<QWidget>(form, "memOutput");
}

void TConvertExecuteUIPackage::Bind(QWidget* form) {
    // The output controls bind first, then the view button.
    Output_.Bind(form);
    btnView = FindControl<QAbstractButton>(form, "btnView");
}

void TGridBatchOutputUIPackage::Bind(QWidget* form) {
    grdTables = FindControl<QTableWidget>(form, "grdTables");
}

void TProgressBatchOutputUIPackage::Bind(QWidget* form) {
    pbBatch = FindControl<QProgressBar>(form, "pbBatch");
    lblBatchMessage = FindControl<QLabel>(form, "lblBatchMessage");
    lblBatchNotify = FindControl<QLabel>(form, "lblBatchNotify");
    lblBatchPercent = FindControl<QLabel>(form, "lblBatchPercent");
}

void TNItemConvertExecuteUIPackage::Bind(QWidget* form) {
    TConvertExecuteUIPackage::Bind(form);
    // The form's grid decides the layout: only the grid package or only the batch-progress package
    // is bound, and CreateView branches on the same flag.
    HasGrid_ = FindNamedControl(form, "grdTables") != nullptr;
    if (HasGrid_)
        Grid_.Bind(form);
    else
        BatchProgress_.Bind(form);
}

// --- results grid -----------------------------------------------------------------------------

void TGridBatchOutputer::SelectItem(const std::string& sourceItemName) {
    // Row_ stays -1 when no row matches, and SetCell then writes nothing.
    Row_ = -1;
    const QString name = QString::fromStdString(sourceItemName);
    for (int row = 0; row < Grid_->rowCount(); ++row) {
        const QTableWidgetItem* item = Grid_->item(row, Columns_.SourceItemColumn);
        // The first row whose source-item cell equals the name exactly, case included, is chosen.
        if (item != nullptr && item->text() == name) {
            Row_ = row;
            return;
        }
    }
}

void TGridBatchOutputer::SetCell(int column, const std::string& text) {
    // A column outside the grid, such as -1, is ignored just like a missing row.
    if (Row_ < 0 || column < 0 || column >= Grid_->columnCount()) return;
    QTableWidgetItem* item = Grid_->item(Row_, column);
    if (item == nullptr) {
        // An empty cell gets a new item, which the grid takes over through setItem.
        item = new QTableWidgetItem;
        Grid_->setItem(Row_, column, item);
    }
    item->setText(QString::fromStdString(text));
}

void TGridBatchOutputer::SetResult(const std::string& word) {
    SetCell(Columns_.ResultColumn, word);
}

void TGridBatchOutputer::SetRecords(int count) {
    // For example, 1250 becomes the text "1250".
    SetCell(Columns_.RowsColumn, std::to_string(count));
}

void TGridBatchOutputer::SetDestName(const std::string& name) {
    SetCell(Columns_.DestItemColumn, name);
}

void TGridBatchOutputer::Reset() {
    // Row_ doubles as the loop index so that SetCell writes each row; the item names and
    // destination names stay.
    for (Row_ = 0; Row_ < Grid_->rowCount(); ++Row_) {
        SetCell(Columns_.ResultColumn, "");
        SetCell(Columns_.RowsColumn, "");
    }
    Row_ = -1;
}

// --- execute controllers ----------------------------------------------------------------------

TConvertSessionExecuteController::TConvertSessionExecuteController() {
    // The executor reports through Outputer_, which CreateView later binds to the page's controls.
    Executor_.SetOutputer(&Outputer_);
    Executor_.DumpLastRun = true;
    Executor_.Converter().Settings = ConfiguredConverterSettings();
}

TConvertSessionExecuteController::~TConvertSessionExecuteController() = default;

void TConvertSessionExecuteController::SetSession(TConvertSession* session) {
    TExecuteController::SetSession(session);
    // The executor runs the same session the controller holds.
    Executor_.SetSession(session);
}

void TConvertSessionExecuteController::CreateView() {
    ExecutePackage_ = PackageAs<TConvertExecuteUIPackage>();
    TOutputUIPackage& output = ExecutePackage_->Output();
    // The controller owns these wrappers, so they live as long as Outputer_ stays bound to them.
    Bar_ = std::make_unique<TProgressBarControl>(output.pbConvert);
    Status_ = std::make_unique<TLabelControl>(output.lblMessage);
    Percent_ = std::make_unique<TLabelControl>(output.lblPercent);
    Notice_ = std::make_unique<TLabelControl>(output.lblNotify);
    Messages_ = std::make_unique<TMessageListControl>(output.memOutput);
    Outputer_.Bind(Bar_.get(), Status_.get(), Percent_.get(), Notice_.get(), Messages_.get());
}

std::optional<std::string> TConvertSessionExecuteController::ConnectionProblem() const {
    // The source is checked first; the text for the first failed connection is returned, and a
    // missing factory counts as no problem.
    if (TDBObjectFactory* source = GetDBObjectFactory(); source != nullptr && !source->GetDBLogon().CheckConnection())
        return SourceNotConnectedText;
    if (TMongoObjectFactory* mongo = GetMongoObjectFactory(); mongo != nullptr && !mongo->GetConnection().IsConnected())
        return MongoNotConnectedText;
    return std::nullopt;
}

namespace {
void ProcessPendingEvents() {
    // This lets the window handle pending events, such as a Stop click, while the converter works.
    QCoreApplication::processEvents();
}

// The display name set for the application, empty when none is (Qt then reports the
// application's name, and adds nothing to window titles).
QString OwnDisplayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    // An empty result lets the run's end restore the unset state, instead of storing the
    // application's name as the display name.
    return name == QCoreApplication::applicationName() ? QString() : name;
}
} // namespace

bool TConvertSessionExecuteController::Run() {
    // With no session, or with a run already going, nothing starts; a second Run reached through
    // processed events returns false.
    if (Session_ == nullptr || Running_) return false;
    // The log file is set before Reset and the first output, so both go to this session's log.
    Outputer_.SetLogFile(Session_->MiscOptions().LogFile);
    Outputer_.Reset();
    if (const std::optional<std::string> problem = ConnectionProblem()) {
        // The problem is shown and the run does not start; the error log keeps its earlier
        // contents.
        Outputer_.Output(*problem);
        return false;
    }
    Outputer_.Output("Converting...");
    // The error report after the run tells of this run's errors only.
    if (TMemoryLogAppender* errors = ErrorMemoryLog()) errors->Clear();

    // The run's end gives back the title a Stop changed.
    struct TRunScope {
        // The hook and the title are captured in the initializers, before Running and the hook
        // change, so the destructor can give them back.
        explicit TRunScope(bool& running)
            : Running(running), Previous(TIterativeConverter::ProcessMessages),
              Title(OwnDisplayName()) {
            Running = true;
            TIterativeConverter::ProcessMessages = ProcessPendingEvents;
        }
        ~TRunScope() {
            // The destructor also runs when Execute throws, so the flag, the hook and the title
            // are restored either way.
            TIterativeConverter::ProcessMessages = Previous;
            Running = false;
            QGuiApplication::setApplicationDisplayName(Title);
        }
        bool& Running;
        void (*Previous)();
        QString Title;
    };
    bool result = false;
    {
        // The scope ends before ShowLoggedErrors, so the flag and the title are back before any
        // errors are shown.
        TRunScope scope(Running_);
        result = Executor_.Execute();
    }
    ShowLoggedErrors("Convert Has Exception.");
    return result;
}

void TConvertSessionExecuteController::Stop() {
    // A stop while idle would end the next run before its first item, and its title would stay:
    // only the run's end gives the title back.
    if (!Running_) return;
    // The title shows the stop until the running scope restores it.
    Executor_.Stop();
    QGuiApplication::setApplicationDisplayName("CorvessaConvert Stop");
}

void TNItemConvertSessionExecuteController::CreateView() {
    auto* package = PackageAs<TNItemConvertExecuteUIPackage>();
    if (package->HasGrid()) {
        // The grid outputer writes each item's result, row count and destination name into the
        // grid's columns.
        BatchOutputer_ = std::make_unique<TGridBatchOutputer>(package->Grid().grdTables, package->Grid().Columns);
    } else {
        TProgressBatchOutputUIPackage& items = package->BatchProgress();
        BatchBar_ = std::make_unique<TProgressBarControl>(items.pbBatch);
        BatchStatus_ = std::make_unique<TLabelControl>(items.lblBatchMessage);
        BatchPercent_ = std::make_unique<TLabelControl>(items.lblBatchPercent);
        BatchNotice_ = std::make_unique<TLabelControl>(items.lblBatchNotify);
        auto progress = std::make_unique<TProgressBatchOutputer>();
        progress->Bind(BatchBar_.get(), BatchStatus_.get(), BatchPercent_.get(), BatchNotice_.get());
        // Without a session, the monitor keeps its own unit.
        if (Session_ != nullptr) progress->Monitor().Unit = GetItemsName(Session_->ConvertTypeOptions().SourceType);
        // The batch bar steps once per item.
        progress->Monitor().SetStep(1);
        BatchOutputer_ = std::move(progress);
    }
    // The batch outputer is set before the base CreateView binds the single-item output.
    Executor().SetBatchOutputer(BatchOutputer_.get());
    TConvertSessionExecuteController::CreateView();
}

} // namespace corvessa
