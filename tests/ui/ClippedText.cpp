// The clipped-text finder of the window tests.
#include "ClippedText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

namespace corvessa::test {

namespace {

// The text is cut to 60 characters to keep report lines short. Each line names the class, the
// object name, the text, the pixels needed and the pixels available.
QString Describe(const QWidget* widget, const QString& text, int needed, int room) {
    return QString("%1 %2: \"%3\" needs %4 px, has %5")
        .arg(widget->metaObject()->className(), widget->objectName(), text.left(60))
        .arg(needed)
        .arg(room);
}

// A label draws each line on its own row, so text with line breaks needs only its widest line;
// "ab\nabcdef" is measured as "abcdef".
int WidestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void CheckLabel(const QLabel* label, QStringList& found) {
    // Elided labels (tool tip holding the whole text) and rich text are laid out on purpose.
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText || !label->toolTip().isEmpty()) return;
    // A label whose horizontal policy is Ignored takes whatever width the layout gives it, so its
    // width says nothing about its text.
    if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) return;
    const QRect room = label->contentsRect();
    // Wrapped text never overflows sideways. Its height at the current width is compared with the
    // height the label has.
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            found << Describe(label, label->text(), needed, label->height()) + " (height)";
        return;
    }
    // A negative indent counts as none here.
    const int needed = WidestLine(label->fontMetrics(), label->text()) + std::max(label->indent(), 0);
    if (needed > room.width()) found << Describe(label, label->text(), needed, room.width());
}

void CheckHeader(const QHeaderView* header, QStringList& found) {
    if (header->orientation() != Qt::Horizontal || !header->isVisible()) return;
    const QAbstractItemModel* model = header->model();
    if (model == nullptr) return;
    // The header margin is counted once on each side of the caption.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section)) continue;
        const QString text = model->headerData(section, Qt::Horizontal).toString();
        if (text.isEmpty()) continue;
        const int needed = header->fontMetrics().horizontalAdvance(text) + margin;
        if (needed > header->sectionSize(section))
            found << Describe(header, text, needed, header->sectionSize(section));
    }
}

void CheckTableCells(const QTableWidget* table, QStringList& found) {
    // The focus-frame margin plus one pixel is allowed on each side of the cell text.
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->isColumnHidden(column)) continue;
        const int room = table->columnWidth(column);
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* item = table->item(row, column);
            // Empty slots, empty texts and cells covered by a widget are skipped, since no item
            // text shows there.
            if (item == nullptr || item->text().isEmpty() || table->cellWidget(row, column) != nullptr)
                continue;
            int needed = table->fontMetrics().horizontalAdvance(item->text()) + margin;
            // An icon adds its own width plus one more margin.
            if (!item->icon().isNull()) needed += table->iconSize().width() + margin;
            if (needed > room)
                found << Describe(table, item->text(), needed, room) +
                             QString(" (row %1, column %2)").arg(row).arg(column);
        }
    }
}

void CheckComboBox(const QComboBox* box, QStringList& found) {
    if (box->currentText().isEmpty()) return;
    // The style works out the edit field from an option filled in like the box's own. That leaves
    // out the arrow and the frame, so the field is the real room for the text.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.currentText = box->currentText();
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // An editable box is given 4 extra pixels for the line edit's inner margin.
    const int needed = box->fontMetrics().horizontalAdvance(box->currentText()) + (box->isEditable() ? 4 : 0);
    if (needed > field.width()) found << Describe(box, box->currentText(), needed, field.width());
}

void CheckButton(const QAbstractButton* button, QStringList& found) {
    if (button->text().isEmpty()) return;
    const auto* tool = qobject_cast<const QToolButton*>(button);
    // Icon-only tool buttons show no text, so nothing of theirs can be cut.
    if (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    // The minimum size hint covers the text together with the icon, indicator and style padding
    // the button needs.
    const int needed = button->minimumSizeHint().width();
    if (needed > button->width()) found << Describe(button, button->text(), needed, button->width());
}

} // namespace

QStringList ClippedTexts(QWidget* window) {
    QStringList found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren searches at every depth. Hidden widgets and widgets with no width yet show
        // nothing and are skipped.
        if (!widget->isVisible() || widget->width() <= 0) continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            CheckLabel(label, found);
        else if (auto* header = qobject_cast<QHeaderView*>(widget))
            CheckHeader(header, found);
        else if (auto* box = qobject_cast<QComboBox*>(widget))
            CheckComboBox(box, found);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            CheckButton(button, found);
        // This check is a separate if rather than one more else branch, so a table's cells are
        // checked as well; its header is a child of its own and is checked through CheckHeader.
        if (auto* table = qobject_cast<QTableWidget*>(widget)) CheckTableCells(table, found);
    }
    return found;
}

} // namespace corvessa::test
