// The wizard window, the step page frame, the summary page and the convert page.
#include "ui/editor/UWizardDlg.h"

#include "base/UFileUtils.h"
#include "engine/URunCheckpoint.h"
#include "session/UConvertSession.h"
#include "ui/UDialogs.h"
#include "ui/editor/UChoiceLists.h"

#include "ui/editor/UWizardControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <initializer_list>

namespace corvessa {

namespace {

// One row of the step list: the step's name in bold, and under it, smaller, its comment (left out
// when it only repeats the name), the current step's row highlighted as one block.
class TStepDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Inset in pixels at left and right of a row; half of it is used at top and bottom.
    static constexpr int Padding = 6;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The style draws the row's background and selection highlight from a copy of the option
        // with the text cleared, so only the texts below are painted by hand.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        // A selected row uses the highlighted-text colour so both lines stay readable on the
        // highlight.
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
        // The text area is the row inset by 6 pixels at each side and 3 at top and bottom.
        const QRect area = option.rect.adjusted(Padding, Padding / 2, -Padding, -Padding / 2);
        painter->save();
        painter->setFont(CaptionFont(option.font));
        painter->setPen(option.palette.color(textRole));
        const QFontMetrics captionMetrics(painter->font());
        // The caption stays on one line and is cut with an ellipsis at the area's width.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          captionMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        const QString comment = Comment(index);
        if (!comment.isEmpty()) {
            painter->setFont(CommentFont(option.font));
            // The comment is drawn at 70% opacity on unselected rows; on the selected row it keeps
            // the full highlighted-text colour.
            QColor dim = option.palette.color(textRole);
            if (!selected) dim.setAlphaF(0.7f);
            painter->setPen(dim);
            // The comment starts one caption line below the top of the area and wraps within its
            // width.
            painter->drawText(area.adjusted(0, captionMetrics.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              comment);
        }
        // Restores the painter's font and pen so that later painting of the view is not affected.
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Before the view has laid out, the option may carry no width; 170 then matches the step
        // list's fixed width.
        const int width = option.rect.width() > 0 ? option.rect.width() : 170;
        // One caption line plus one padding, which paint splits as half above and half below.
        int height = QFontMetrics(CaptionFont(option.font)).height() + Padding;
        const QString comment = Comment(index);
        if (!comment.isEmpty())
            height += QFontMetrics(CommentFont(option.font))
                          .boundingRect(QRect(0, 0, width - 2 * Padding, 1000), Qt::TextWordWrap, comment)
                          .height();
        return {width, height};
    }

private:
    static QFont CaptionFont(QFont font) {
        font.setBold(true);
        return font;
    }
    static QFont CommentFont(QFont font) {
        // The comment font is 90% of the row's font size, so a 10-point row font gives a 9-point
        // comment.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        return font;
    }
    static QString Comment(const QModelIndex& index) {
        const QString comment = index.data(Qt::UserRole).toString();
        // A comment that equals the caption is dropped, so paint and sizeHint show and measure the
        // text only once.
        return comment == index.data(Qt::DisplayRole).toString() ? QString() : comment;
    }
};

} // namespace

TWizardDlg::TWizardDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("WizardDlg");

    auto* outer = new QVBoxLayout(this);
    // The outer layout adds no margins of its own around the content and the button row.
    outer->setContentsMargins(0, 0, 0, 0);
    Content_ = new QVBoxLayout;
    // The content layout takes all the extra height; the button row stays at its natural height
    // below.
    outer->addLayout(Content_, 1);

    Buttons_ = new QHBoxLayout;
    // The stretch comes first, so every button added later sits at the right edge.
    Buttons_->addStretch(1);
    Back_ = new QPushButton(tr("Back"), this);
    Back_->setObjectName("btnBack");
    Next_ = new QPushButton(tr("Next"), this);
    Next_->setObjectName("btnNext");
    Cancel_ = new QPushButton(tr("Cancel"), this);
    Cancel_->setObjectName("btnCancel");
    // Enter always goes forward: "Next" is the default button of the window while the page is
    // shown; Back and Cancel never become the default, even with the focus.
    Back_->setAutoDefault(false);
    Cancel_->setAutoDefault(false);
    for (QPushButton* button : {Back_, Next_, Cancel_}) Buttons_->addWidget(button);
    outer->addLayout(Buttons_);

    // Next and Back only call their handlers; with no handler set, pressing them does nothing.
    connect(Next_, &QPushButton::clicked, this, Guarded([this] {
                if (OnNext) OnNext(this);
            }));
    connect(Back_, &QPushButton::clicked, this, Guarded([this] {
                if (OnBack) OnBack(this);
            }));
    // Cancel closes the whole window, not just the page, so the close goes through the window's
    // closeEvent and the page's CanClose.
    connect(Cancel_, &QPushButton::clicked, this, [this] { window()->close(); });
}

void TWizardDlg::HideBack() {
    // Only hides the button; Back stays hidden until something shows it again.
    Back_->hide();
}

// --- window -----------------------------------------------------------------------------------

TWizardWindow::TWizardWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("WizardWindow");
    // Application-modal: while the wizard is open, no other window of the application takes input.
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    resize(820, 560);

    auto* body = new QHBoxLayout(this);
    Steps_ = new QListWidget(this);
    Steps_->setObjectName("lstSteps");
    // The step list has a fixed width, takes no focus and lets mouse events pass through, so
    // clicks cannot change the step; only ShowPage moves the selection.
    Steps_->setFixedWidth(170);
    Steps_->setFocusPolicy(Qt::NoFocus);
    Steps_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Steps_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate is parented to the list and is deleted with it.
    Steps_->setItemDelegate(new TStepDelegate(Steps_));
    Steps_->setSpacing(2);
    Steps_->setWordWrap(true);
    body->addWidget(Steps_);

    Pages_ = new QStackedWidget(this);
    Pages_->setObjectName("stkPages");
    body->addWidget(Pages_, 1);
}

void TWizardWindow::AddPage(TWizardDlg* page) {
    // Pages are stacked in the order they are added; SetSteps and ShowPage match a page to a step
    // by this position.
    Pages_->addWidget(page);
}

void TWizardWindow::SetSteps(const TWizardSteps& steps) {
    // Clearing first makes each call replace the steps rather than add to them.
    Steps_->clear();
    for (size_t index = 0; index < steps.size(); ++index) {
        const QString caption = QString::fromStdString(steps[index].first);
        auto* item = new QListWidgetItem(caption);
        // A step is a caption and a comment; the comment is kept under UserRole, where the
        // delegate reads it, and is also the row's tooltip.
        item->setData(Qt::UserRole, QString::fromStdString(steps[index].second));
        item->setToolTip(QString::fromStdString(steps[index].second));
        Steps_->addItem(item);
        // The page at the same position takes the caption as its window title; a step past the
        // last added page sets no title.
        if (QWidget* page = Pages_->widget(static_cast<int>(index))) page->setWindowTitle(caption);
    }
}

void TWizardWindow::ShowPage(TWizardDlg* page) {
    const int index = Pages_->indexOf(page);
    // A page that was never added to this window is ignored.
    if (index < 0) return;
    Pages_->setCurrentIndex(index);
    // The step row moves only when there is a step at the page's position; otherwise the list
    // keeps its old selection.
    if (index < Steps_->count()) Steps_->setCurrentRow(index);
    // The window title follows the page, so it is the caption that SetSteps gave the page at that
    // position.
    setWindowTitle(page->windowTitle());
    // The page's "Next" becomes the window's one default button, the one Enter presses and the one
    // the default returns to when a button that had the focus loses it.
    page->NextButton()->setDefault(true);
}

TWizardDlg* TWizardWindow::CurrentPage() const {
    // The cast assumes each page is a TWizardDlg, the type AddPage takes; with no page added the
    // result is null.
    return static_cast<TWizardDlg*>(Pages_->currentWidget());
}

QStringList TWizardWindow::StepCaptions() const {
    QStringList captions;
    for (int row = 0; row < Steps_->count(); ++row) captions << Steps_->item(row)->text();
    return captions;
}

QStringList TWizardWindow::StepComments() const {
    QStringList comments;
    for (int row = 0; row < Steps_->count(); ++row) comments << Steps_->item(row)->data(Qt::UserRole).toString();
    return comments;
}

int TWizardWindow::CurrentStep() const {
    // -1 when no step is selected, for instance before the first ShowPage.
    return Steps_->currentRow();
}

void TWizardWindow::CloseByWizard() {
    // The flag lets closeEvent skip the page's CanClose check for a close the wizard asks for
    // itself; it is cleared once close() returns, so later closes are checked again.
    ClosingByWizard_ = true;
    close();
    ClosingByWizard_ = false;
}

void TWizardWindow::closeEvent(QCloseEvent* event) {
    // A close by the user, by Cancel, Escape or the title bar, is refused when the current page
    // says it cannot close, such as a convert page in a run.
    if (!ClosingByWizard_ && CurrentPage() != nullptr && !CurrentPage()->CanClose()) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent calls reject() while the dialog is visible; the flag sends that call to
    // QDialog::reject instead of back into close().
    InCloseEvent_ = true;
    QDialog::closeEvent(event);
    InCloseEvent_ = false;
    // The event is accepted and the window hidden whatever the base handler did, so a close that
    // got past the check always ends here and then raises OnClose.
    event->accept();
    hide();
    if (OnClose) OnClose();
}

void TWizardWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base handler, each time the window is shown.
    KeepOnScreen(this);
}

void TWizardWindow::reject() {
    // Escape closes like the window's close button, so OnClose is raised.
    if (InCloseEvent_)
        QDialog::reject();
    else
        close();
}

// --- summary ----------------------------------------------------------------------------------

TSummaryDlg::TSummaryDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("SummaryDlg");
    ContentLayout()->addWidget(new QLabel(tr("Summary"), this));
    Summary_ = new QPlainTextEdit(this);
    Summary_->setObjectName("memSummary");
    Summary_->setReadOnly(true);
    // Tab moves the focus out of the summary instead of staying inside it.
    Summary_->setTabChangesFocus(true);
    ContentLayout()->addWidget(Summary_, 1);

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(tr("Convert Rows "), this), 0, 0);
    auto* convertRows = new QComboBox(this);
    convertRows->setObjectName("cbbConvertRows");
    convertRows->addItems(ChoiceCaptions(LoadRowsTypeChoices()));
    // Convert Rows starts on All, found by its position in LoadRowsTypeChoices.
    convertRows->setCurrentIndex(ChoiceIndex(LoadRowsTypeChoices(), TLoadRowsType::All));
    settings->addWidget(convertRows, 0, 1);
    auto* rowCount = NewCountEdit(this, "edtConvertRows");
    // The row count field starts hidden beside the Convert Rows choice.
    rowCount->hide();
    settings->addWidget(rowCount, 0, 2);
    auto* skipLabel = new QLabel(tr("Skip Rows"), this);
    skipLabel->setObjectName("lblSkipRows");
    settings->addWidget(skipLabel, 0, 3);
    settings->addWidget(NewCountEdit(this, "edtSkipRows"), 0, 4);
    settings->addWidget(new QLabel(tr("Errors to allow"), this), 1, 0);
    settings->addWidget(NewCountEdit(this, "edtErrorsToAllow"), 1, 1);
    settings->addWidget(new QLabel(tr("Log File"), this), 2, 0);
    // The log file field spans columns 1 to 4 of row 2, and the Verify box below spans all five
    // columns.
    settings->addWidget(NewFileNameEdit(this, "edtLogFile"), 2, 1, 1, 4);
    auto* verify = new QCheckBox(tr("Verify: read the documents back after each item and compare"), this);
    verify->setObjectName("chkVerify");
    settings->addWidget(verify, 3, 0, 1, 5);

    // How a later sync (sync=1, watch=1) finds what changed in the source.
    settings->addWidget(new QLabel(tr("Sync changes by"), this), 4, 0);
    SyncCapture_ = new QComboBox(this);
    SyncCapture_->setObjectName("cbbSyncCapture");
    // Index 0 is Triggers and index 1 is Watermark; ShowCaptureChoice tests for index 1.
    SyncCapture_->addItems({tr("Triggers"), tr("Watermark")});
    SyncCapture_->setToolTip(tr("Triggers record every insert, update and delete in the source database; "
                                "a watermark column leaves the database untouched but cannot see deletes"));
    settings->addWidget(SyncCapture_, 4, 1);
    WatermarkLabel_ = new QLabel(tr("Column"), this);
    WatermarkLabel_->setObjectName("lblSyncWatermark");
    settings->addWidget(WatermarkLabel_, 4, 2);
    Watermark_ = new QLineEdit(this);
    Watermark_->setObjectName("edtSyncWatermark");
    Watermark_->setPlaceholderText(tr("rowid"));
    Watermark_->setToolTip(tr("A column whose value only grows when a row is added or changed, such as "
                              "updated_at; empty: the rowid, which sees new rows only"));
    // The watermark field spans columns 3 and 4, next to its "Column" label.
    settings->addWidget(Watermark_, 4, 3, 1, 2);
    WatermarkDeletes_ = new QLabel(tr("Deletes are not seen: rows deleted in the database stay in MongoDB."), this);
    WatermarkDeletes_->setObjectName("lblWatermarkDeletes");
    WatermarkDeletes_->setWordWrap(true);
    settings->addWidget(WatermarkDeletes_, 5, 1, 1, 4);
    auto* captureButtons = new QHBoxLayout;
    SetUpCapture_ = new QPushButton(tr("Set Up Capture..."), this);
    SetUpCapture_->setObjectName("btnSetUpCapture");
    RemoveCapture_ = new QPushButton(tr("Remove Capture..."), this);
    RemoveCapture_->setObjectName("btnRemoveCapture");
    // Not auto-default, so neither capture button takes Enter away from Next when it has the
    // focus.
    for (QPushButton* button : {SetUpCapture_, RemoveCapture_}) {
        button->setAutoDefault(false);
        captureButtons->addWidget(button);
    }
    captureButtons->addStretch(1);
    settings->addLayout(captureButtons, 6, 1, 1, 4);
    ContentLayout()->addLayout(settings);
    // Each change of the capture choice reapplies which controls are shown and whether the buttons
    // are enabled.
    connect(SyncCapture_, &QComboBox::currentIndexChanged, this, [this] { ShowCaptureChoice(); });
    connect(SetUpCapture_, &QPushButton::clicked, this, Guarded([this] {
                if (OnSetUpCapture) OnSetUpCapture(this);
            }));
    connect(RemoveCapture_, &QPushButton::clicked, this, Guarded([this] {
                if (OnRemoveCapture) OnRemoveCapture(this);
            }));
    // Called once so that the start state matches the first choice, Triggers, before any session
    // is shown.
    ShowCaptureChoice();

    // Beside "Next", which runs the session from the start.
    Resume_ = new QPushButton(tr("Resume"), this);
    Resume_->setObjectName("btnResume");
    Resume_->setToolTip(tr("Continue the interrupted run after the last rows the server confirmed"));
    Resume_->setAutoDefault(false);
    Resume_->hide();
    // Inserted directly after Next in the button row.
    ButtonLayout()->insertWidget(ButtonLayout()->indexOf(NextButton()) + 1, Resume_);
    connect(Resume_, &QPushButton::clicked, this, Guarded([this] {
                if (OnResume) OnResume(this);
            }));
}

void TSummaryDlg::ShowSummary(TConvertSession& session) {
    Summary_->setPlainText(QString::fromStdString(session.Description()));
    // Resume shows only for a session saved to a file that has a checkpoint file, named by
    // TRunCheckpoint::FileNameFor; a session with no file name never shows it.
    Resume_->setVisible(!session.FileName.empty() && FileExists(TRunCheckpoint::FileNameFor(session.FileName)));
    // The capture buttons depend on the session being saved, so ShowCaptureChoice is run again
    // after SessionSaved_ changes.
    SessionSaved_ = !session.FileName.empty();
    ShowCaptureChoice();
}

void TSummaryDlg::ShowCaptureChoice() {
    const bool watermark = SyncCapture_->currentIndex() == 1;
    // Watermark shows the column field, its label and the note on deletes; Triggers shows the two
    // capture buttons in their place.
    for (QWidget* widget : std::initializer_list<QWidget*>{WatermarkLabel_, Watermark_, WatermarkDeletes_})
        widget->setVisible(watermark);
    for (QPushButton* button : {SetUpCapture_, RemoveCapture_}) {
        button->setVisible(!watermark);
        // The capture buttons are enabled only for a saved session, whichever choice is made.
        button->setEnabled(SessionSaved_);
    }
    // An unsaved session gets the same tooltip on both buttons, saying why they are disabled.
    const QString unsaved = tr("Save the session first: the triggers are those of its tables");
    SetUpCapture_->setToolTip(SessionSaved_ ? tr("Add the change table and the triggers to the source database")
                                            : unsaved);
    RemoveCapture_->setToolTip(SessionSaved_
                                   ? tr("Drop the triggers (and the change table) from the source database")
                                   : unsaved);
}

// --- convert ----------------------------------------------------------------------------------

TConvertDlg::TConvertDlg(QWidget* parent) : TWizardDlg(parent) {
    setObjectName("ConvertDlg");
    // Next and Cancel are hidden; Stop, Close, Save Session and View follow them in the inherited
    // button row, after Back.
    NextButton()->hide();
    CancelButton()->hide();

    Stop_ = new QPushButton(tr("Stop"), this);
    Stop_->setObjectName("btnStop");
    // Stop starts disabled; RunStarted enables it and RunEnded disables it again.
    Stop_->setEnabled(false);
    Close_ = new QPushButton(tr("Close"), this);
    Close_->setObjectName("btnClose");
    Close_->setToolTip(tr("Close wizard and see import results"));
    SaveSession_ = new QPushButton(tr("Save Session"), this);
    SaveSession_->setObjectName("btnSaveSession");
    View_ = new QPushButton(tr("View"), this);
    View_->setObjectName("btnView");
    // View stays disabled until RunEnded enables it.
    View_->setEnabled(false);
    for (QPushButton* button : {Stop_, Close_, SaveSession_, View_}) ButtonLayout()->addWidget(button);
    // The platform's standard save key presses Save Session.
    SaveSession_->setShortcut(QKeySequence::Save);

    // The output box is created here but not placed; each convert page adds Output() to its own
    // layout.
    Output_ = new QPlainTextEdit(this);
    Output_->setObjectName("memOutput");
    Output_->setReadOnly(true);
    Output_->setTabChangesFocus(true);

    connect(Stop_, &QPushButton::clicked, this, Guarded([this] { StopClicked(); }));
    // Close goes through the window's closeEvent, so CanClose can still refuse it.
    connect(Close_, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(SaveSession_, &QPushButton::clicked, this, Guarded([this] {
                if (OnSaveSession) OnSaveSession(this);
            }));
    connect(View_, &QPushButton::clicked, this, Guarded([this] {
                if (OnView) OnView(this);
            }));
}

void TConvertDlg::StopClicked() {
    // The run says "Stopped" itself when it ends.
    if (OnStop) OnStop(this);
    // Close is enabled at once, even though the run may still be ending; after that CanClose no
    // longer refuses on the run's account.
    Close_->setEnabled(true);
}

void TConvertDlg::RunStarted() {
    Running_ = true;
    // Back, Close, Save Session and View are disabled for the whole run, so only Stop can act on
    // it.
    for (QPushButton* button : {BackButton(), Close_, SaveSession_, View_}) button->setEnabled(false);
    Stop_->setEnabled(true);
}

void TConvertDlg::RunEnded() {
    Running_ = false;
    // All four come back when the run ends, View included, which until the first run ends stays
    // disabled.
    for (QPushButton* button : {BackButton(), Close_, SaveSession_, View_}) button->setEnabled(true);
    Stop_->setEnabled(false);
}

bool TConvertDlg::CanClose() {
    // The window's own close button waits for the run to end.
    if (Running_ && !Close_->isEnabled()) return false;
    bool canClose = true;
    // OnCloseQuery may set canClose to false; with no handler set, the page can close.
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

} // namespace corvessa
