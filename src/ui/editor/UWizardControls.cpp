// The shared controls of the wizard dialogs.
#include "ui/editor/UWizardControls.h"

#include "ui/UAppearance.h"

#include <QAction>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <limits>

namespace corvessa {

QTableWidget* NewGrid(QWidget* parent, const std::string& name, const QStringList& captions) {
    // The grid starts with zero rows and one column per caption; an empty caption list gives a
    // grid with no columns at all.
    auto* grid = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    grid->setObjectName(QString::fromStdString(name));
    grid->setHorizontalHeaderLabels(captions);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the grid for the dialog's next control, as in every other field of a dialog.
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->setVisible(false);
    // Every column as wide as its caption and values, so that none is cut short.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The last column then takes whatever width is left, so there is no blank strip at the grid's
    // right edge.
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

QSpinBox* NewCountEdit(QWidget* parent, const std::string& name) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromStdString(name));
    // Counts cannot go below zero; the top is the largest int, so no count a user can type is
    // clipped.
    edit->setRange(0, std::numeric_limits<int>::max());
    return edit;
}

QLineEdit* NewFileNameEdit(QWidget* parent, const std::string& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromStdString(name));
    QAction* browse = edit->addAction(ThemeIcon("document-open"), QLineEdit::TrailingPosition);
    // The browse action is named after its field plus "Browse", so it can be found by object name
    // like the field itself.
    browse->setObjectName(QString::fromStdString(name) + "Browse");
    QObject::connect(browse, &QAction::triggered, edit, [edit] {
        // The field's current text is the dialog's starting file; a cancelled dialog returns an
        // empty string, which leaves the field unchanged.
        const QString file = QFileDialog::getSaveFileName(edit, QObject::tr("Log File"), edit->text());
        if (!file.isEmpty()) edit->setText(file);
    });
    return edit;
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // An Ignored horizontal policy lets the layout make the label as narrow as it likes, so long
    // text never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString TElidedLabel::ShownText() const {
    QString oneLine = text();
    // Each run of line breaks, with the blanks around it, becomes one space: "a \n\n b" is painted
    // as "a b".
    oneLine.replace(QRegularExpression("\\s*[\\r\\n]+\\s*"), " ");
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, contentsRect().width());
}

QSize TElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // The minimum is one ellipsis character wide and one line high, plus the contents margins on
    // each side.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize TElidedLabel::sizeHint() const {
    // The preferred size is the minimum too, so the label never asks the layout for room to fit
    // its whole text.
    return minimumSizeHint();
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

bool TElidedLabel::event(QEvent* event) {
    // The full text is shown only when no tooltip is set and the painted text differs from it,
    // either because it was elided or because line breaks were joined; in every other case QLabel
    // handles the event.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && ShownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

} // namespace corvessa
