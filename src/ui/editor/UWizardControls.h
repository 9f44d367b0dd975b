// Builders of the controls the wizard dialogs share: grids with captioned columns, whole-number
// count fields and a file-name field with a browse button; and a one-line label that elides what
// does not fit.
#pragma once

#include <QLabel>
#include <QStringList>
#include <string>

class QLineEdit;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace corvessa {

// A grid with one column per caption, no rows, whole-row selection.
QTableWidget* NewGrid(QWidget* parent, const std::string& name, const QStringList& captions);
// A whole-number spin field from 0 upwards.
QSpinBox* NewCountEdit(QWidget* parent, const std::string& name);
// A line edit with a browse action that picks a file to save into.
QLineEdit* NewFileNameEdit(QWidget* parent, const std::string& name);

// A label on one line that never widens its window: text too long for the label's width ends in
// "…", and the whole text is the tooltip unless one is set.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    // The text as painted at the label's current width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace corvessa
