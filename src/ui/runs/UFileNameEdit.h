// A file-name field with a browse button that opens a save-file dialog, and the conversion of the
// "description|pattern|..." filters of sessions and batch files to Qt's file-dialog filters.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QLineEdit;
class QToolButton;

namespace corvessa {

// "Text files (*.txt)|*.txt|All (*)|*" -> "Text files (*.txt);;All (*)".
QString QtFileFilter(const std::string& filter);

class TFileNameEdit : public QWidget {
    Q_OBJECT

public:
    // The line edit gets objectName name; the browse button name + "Browse".
    TFileNameEdit(const QString& name, QWidget* parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString& fileName);
    QLineEdit* Edit() const { return Edit_; }
    QToolButton* BrowseButton() const { return Browse_; }

    std::string Filter;     // "description|pattern" pairs
    std::string DefaultExt; // without the dot
    QString DialogTitle;

signals:
    // The browse dialog chose a file.
    void FileChosen(const QString& fileName);

private:
    void Browse();

    QLineEdit* Edit_;
    QToolButton* Browse_;
};

} // namespace corvessa
