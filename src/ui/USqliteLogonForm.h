// The SQLite logon form: the database file, its password, the recent connections, and Connect.
// The combined logon dialog embeds it.
#pragma once

#include "sourcedb/UDBLogonOption.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvessa {

class TDBLogon;

class TSqliteLogonForm : public QWidget {
    Q_OBJECT
public:
    TSqliteLogonForm(TDBLogon& logon, TFormUseMode mode, QWidget* parent = nullptr);

    // Fills the recent list; selects the last server (else the first entry) and shows it.
    void InitRecentList();
    // Shows the connection state in the status label.
    void RefreshStatus();
    // Validates, connects and remembers the connection; raises with the file named on failure.
    // False when the input was incomplete.
    bool Connect();
    QString Caption() const;

    TFormUseMode FormUseMode;

private:
    void ShowOption();
    void ReadOption();
    void RecentChosen(int index);
    void BrowseFile();
    void ConnectClicked();

    TDBLogon& Logon_;
    QComboBox* cbbRecentDatabases;
    QLineEdit* edtSqliteFile;
    QLineEdit* edtPassword;
    QCheckBox* chkSavePassword;
    QCheckBox* chkUseUnicode;
    QPushButton* btnConnect;
    QPushButton* btnHelp;
    QLabel* lblConnect;
};

} // namespace corvessa
