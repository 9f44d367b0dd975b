// Builders of the controls the wizard dialogs share: grids with captioned columns, whole-number
// count fields and a file-name field with a browse button.
#pragma once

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

} // namespace corvessa
