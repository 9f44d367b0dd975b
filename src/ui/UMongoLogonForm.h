// The MongoDB logon form: server, port, database, user, password, the recent connections and
// Connect. The combined logon dialog embeds it.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace corvessa {

class TMongoLogon;

class TMongoLogonForm : public QWidget {
    Q_OBJECT
public:
    // Use modes: 0 test (configuration), 1 single logon, 3 embedded.
    enum TUseMode { umTest = 0, umSingleLogon = 1, umEmbedded = 3 };
    TMongoLogonForm(TMongoLogon& logon, TUseMode mode, QWidget* parent = nullptr);

    // Fills the recent list; selects the last server (else the first entry) and shows it.
    void InitRecentList();
    void RefreshStatus();
    // Connects with the controls' values and remembers the connection; raises on failure. False
    // when the input was incomplete.
    bool Connect();
    // Lists the server's databases in the database box (connecting to "admin" for it).
    void FillDatabases();

private:
    void ShowOption();
    void ReadOption();
    void RecentChosen(int index);
    // A connection string names the servers: the server and port boxes are off while it is set.
    void UpdateServerBoxes();
    void ChooseCAFile();

    TMongoLogon& Logon_;
    TUseMode Mode_;
    QComboBox* cbbRecentDatabases;
    QLineEdit* edServer;
    QSpinBox* edtPort;
    QComboBox* cbbDatabase;
    QLineEdit* edUsername;
    QLineEdit* edPassword;
    QCheckBox* chkSavePassword;
    QLineEdit* edAuthDatabase;
    QLineEdit* edConnectionString;
    QCheckBox* chkUseTLS;
    QLineEdit* edTLSCAFile;
    QCheckBox* chkAllowInvalidCertificates;
    QPushButton* btnConnect;
    QPushButton* btnHelp;
    QLabel* lblConnect;
};

} // namespace corvessa
