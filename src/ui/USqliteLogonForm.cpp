// The SQLite logon form.
#include "ui/USqliteLogonForm.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBLogon.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "ui/UDialogs.h"
#include "ui/UHelp.h"
#include "ui/ULogonFormParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvessa {

namespace {
// Converts between the std::string fields of the logon option and Qt text; QString::fromStdString
// reads the bytes as UTF-8, and toStdString writes UTF-8 back.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
} // namespace

TSqliteLogonForm::TSqliteLogonForm(TDBLogon& logon, TFormUseMode mode, QWidget* parent)
    : QWidget(parent), FormUseMode(mode), Logon_(logon) {
    setObjectName("SqliteLogonForm");
    auto* grid = new QGridLayout(this);
    cbbRecentDatabases = new QComboBox(this);
    cbbRecentDatabases->setObjectName("cbbRecentDatabases");
    edtSqliteFile = new QLineEdit(this);
    edtSqliteFile->setObjectName("edtSqliteFile");
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("btnBrowseSqliteFile");
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    chkSavePassword = new QCheckBox("Save Password", this);
    chkSavePassword->setObjectName("chkSavePassword");
    chkUseUnicode = new QCheckBox("Use Unicode", this);
    chkUseUnicode->setObjectName("chkUseUnicode");
    // Unicode starts checked; ShowOption replaces this with the stored value once a recent entry
    // is loaded.
    chkUseUnicode->setChecked(true);
    btnConnect = new QPushButton("Connect", this);
    btnConnect->setObjectName("btnConnect");
    btnConnect->setDefault(true);
    btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    lblConnect = new QLabel("Not Connected.", this);
    lblConnect->setObjectName("lblConnect");

    grid->addWidget(new QLabel("Recent Databases", this), 0, 0);
    grid->addWidget(cbbRecentDatabases, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Sqlite File", this), 1, 0);
    grid->addWidget(edtSqliteFile, 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(new QLabel("Password", this), 2, 0);
    grid->addWidget(edtPassword, 2, 1, 1, 2);
    grid->addWidget(chkSavePassword, 3, 1);
    grid->addWidget(chkUseUnicode, 4, 1);
    // The status label and both buttons share one row across all three columns, and the stretch on
    // row 6 keeps the fields packed at the top.
    grid->addLayout(NewConnectButtonRow(lblConnect, btnConnect, btnHelp), 5, 0, 1, 3);
    grid->setRowStretch(6, 1);

    connect(cbbRecentDatabases, &QComboBox::currentIndexChanged, this, &TSqliteLogonForm::RecentChosen);
    connect(browse, &QPushButton::clicked, this, &TSqliteLogonForm::BrowseFile);
    connect(btnConnect, &QPushButton::clicked, this, &TSqliteLogonForm::ConnectClicked);
    connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelpTopic("logon/sqlite_logon.html"); });
    // Runs after the signals are connected and before RefreshStatus, so a stored entry is already
    // in the fields when the status is first shown.
    InitRecentList();
    RefreshStatus();
}

QString TSqliteLogonForm::Caption() const { return Q(Logon_.Connection().ProviderName) + " (Source)"; }

void TSqliteLogonForm::InitRecentList() {
    TDBLogonOption& option = Logon_.GetLogonOption();
    // The returned index is the entry that was selected; a negative index means nothing was
    // selected, and the fields keep their constructor defaults.
    const int index = FillRecentConnections(*cbbRecentDatabases, option.GetRecentList(), option.GetLastServer());
    if (index >= 0) RecentChosen(index);
}

void TSqliteLogonForm::RecentChosen(int index) {
    // A combo box reports -1 when it has no current item, and there is then no key to load.
    if (index < 0) return;
    // The entry's text is the key under which the option was stored (see SaveToRegistry in
    // Connect), and ShowOption then copies the loaded values into the fields.
    Logon_.GetLogonOption().LoadFromRegistry(S(cbbRecentDatabases->itemText(index)));
    ShowOption();
}

void TSqliteLogonForm::ShowOption() {
    // A reference dynamic_cast throws std::bad_cast when the logon's option is not a SQLite
    // option, rather than returning null.
    auto& option = dynamic_cast<TSqliteDBLogonOption&>(Logon_.GetLogonOption());
    edtSqliteFile->setText(Q(option.Database));
    chkUseUnicode->setChecked(StrToBoolDef(option.UseUnicode, false));
    edtPassword->setText(Q(option.Password));
    chkSavePassword->setChecked(option.SavePassword);
}

void TSqliteLogonForm::ReadOption() {
    auto& option = dynamic_cast<TSqliteDBLogonOption&>(Logon_.GetLogonOption());
    option.Database = Trim(S(edtSqliteFile->text()));
    option.Password = Trim(S(edtPassword->text()));
    option.SavePassword = chkSavePassword->isChecked();
    // Stored as the strings "True" or "False", which ShowOption reads back through StrToBoolDef
    // with false as its default.
    option.UseUnicode = chkUseUnicode->isChecked() ? "True" : "False";
}

void TSqliteLogonForm::RefreshStatus() {
    if (Logon_.Connection().Connected())
        ShowConnectStatus(*lblConnect, "Connected.", TConnectStatus::Success);
    else
        ShowConnectStatus(*lblConnect, "Not Connected.", TConnectStatus::Plain);
}

bool TSqliteLogonForm::Connect() {
    // A blank or all-space file name stops here, before the connection or the option is touched,
    // and Connect returns false.
    if (Trim(S(edtSqliteFile->text())).empty()) {
        ShowMessage(this, "Please input Sqlite file name.");
        edtSqliteFile->setFocus();
        return false;
    }
    ShowConnectStatus(*lblConnect, "Connecting ...", TConnectStatus::Plain);
    // The wait cursor is restored on both paths: in the catch before rethrowing, and at the end on
    // success or when no connection was made.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The fields go into the option first, so ApplyToConnections passes the form's current
        // values to the connection.
        ReadOption();
        TDBLogonOption& option = Logon_.GetLogonOption();
        option.ApplyToConnections(Logon_.Connection(), Logon_.SSHConnection());
        // Set after ApplyToConnections, so the connection gets the password untrimmed even though
        // the option stores it trimmed.
        Logon_.Connection().Password = S(edtPassword->text()); // the key as typed
        Logon_.Connect();
        // Logon_.Connect may return without a connection and without throwing; then nothing is
        // saved and Connect returns false.
        if (Logon_.Connection().Connected()) {
            const std::string name = Logon_.GetConnectionName();
            // The option is saved under the connection name, that name becomes the last server,
            // and the recent list is refilled with it selected.
            option.SaveToRegistry(name);
            option.SetLastServer(name);
            FillRecentConnections(*cbbRecentDatabases, option.GetRecentList(), name);
            TLog::Global().Debug(option.GetLogText());
            ShowConnectStatus(*lblConnect, "Connected.", TConnectStatus::Success);
        }
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        ShowConnectStatus(*lblConnect, "Cannot Connect.", TConnectStatus::Failure);
        // The error is raised again with the file appended: a message "X" becomes "X  Sqlite file:
        // " followed by the field's untrimmed text.
        throw Exception(std::string(error.what()) + "  Sqlite file: " + S(edtSqliteFile->text()));
    }
    QApplication::restoreOverrideCursor();
    return Logon_.Connection().Connected();
}

void TSqliteLogonForm::ConnectClicked() {
    try {
        // The result is dropped here; any std::exception from Connect goes to HandleException.
        Connect();
    } catch (const std::exception& error) {
        HandleException(error.what());
    }
}

void TSqliteLogonForm::BrowseFile() {
    // The dialog starts at the current field text; cancelling returns an empty string and leaves
    // the field unchanged.
    const QString file = QFileDialog::getOpenFileName(this, "Sqlite File", edtSqliteFile->text(),
                                                      "SQLite DB Files (*.db *.db3 *.sqlite);;All Files (*)");
    if (!file.isEmpty()) edtSqliteFile->setText(file);
}

} // namespace corvessa
