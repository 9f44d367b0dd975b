// The MongoDB logon form.
#include "ui/UMongoLogonForm.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoDictionary.h"
#include "destination/UMongoLogon.h"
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
#include <QSpinBox>

namespace corvessa {

namespace {
// Turns a std::string from the logon option into a QString for the boxes.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// Trims the converted text, so values read back from the boxes into the option never keep leading
// or trailing whitespace.
std::string S(const QString& text) { return Trim(text.toStdString()); }
} // namespace

// Builds the boxes, lays them out, connects their signals, then loads the recent or default
// connection. Mode_ sets the connect button's caption, whether the button, Help and the status
// label are shown, and whether a successful connect closes the form.
TMongoLogonForm::TMongoLogonForm(TMongoLogon& logon, TUseMode mode, QWidget* parent)
    : QWidget(parent), Logon_(logon), Mode_(mode) {
    setObjectName("MongoLogonForm");
    auto* grid = new QGridLayout(this);
    cbbRecentDatabases = new QComboBox(this);
    cbbRecentDatabases->setObjectName("cbbRecentDatabases");
    edServer = new QLineEdit("localhost", this);
    edServer->setObjectName("edServer");
    edtPort = new QSpinBox(this);
    edtPort->setObjectName("edtPort");
    // Ports run from 1 to 65535; 27017 is the starting value until a saved option replaces it.
    edtPort->setRange(1, 65535);
    edtPort->setValue(27017);
    cbbDatabase = new QComboBox(this);
    cbbDatabase->setObjectName("cbbDatabase");
    // Editable, so a database name can be typed that the "..." listing has not supplied.
    cbbDatabase->setEditable(true);
    cbbDatabase->setCurrentText("test");
    auto* listDatabases = new QPushButton("...", this);
    listDatabases->setObjectName("btnListDatabases");
    listDatabases->setToolTip("List the server's databases");
    edUsername = new QLineEdit(this);
    edUsername->setObjectName("edUsername");
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    chkSavePassword = new QCheckBox("Save Password", this);
    chkSavePassword->setObjectName("chkSavePassword");
    edAuthDatabase = new QLineEdit(this);
    edAuthDatabase->setObjectName("edAuthDatabase");
    edAuthDatabase->setPlaceholderText("the database above");
    edAuthDatabase->setToolTip("The database the user is defined in, such as admin");
    edConnectionString = new QLineEdit(this);
    edConnectionString->setObjectName("edConnectionString");
    edConnectionString->setPlaceholderText("mongodb://host1,host2/?replicaSet=rs");
    edConnectionString->setToolTip("In place of server and port; the options it names win over the boxes");
    chkUseTLS = new QCheckBox("Use TLS", this);
    chkUseTLS->setObjectName("chkUseTLS");
    edTLSCAFile = new QLineEdit(this);
    edTLSCAFile->setObjectName("edTLSCAFile");
    edTLSCAFile->setPlaceholderText("the system's certificate authorities");
    auto* chooseCAFile = new QPushButton("...", this);
    chooseCAFile->setObjectName("btnTLSCAFile");
    chooseCAFile->setToolTip("Choose the PEM file of the certificate authorities to trust");
    chkAllowInvalidCertificates = new QCheckBox("Allow invalid certificates", this);
    chkAllowInvalidCertificates->setObjectName("chkAllowInvalidCertificates");
    chkAllowInvalidCertificates->setToolTip("Accept any server certificate and host name (for tests only)");
    // In umTest mode the button only tries the connection; the success text later reads
    // "Successful!" instead of "Connected.".
    btnConnect = new QPushButton(mode == umTest ? "Test Connection" : "Connect", this);
    btnConnect->setObjectName("btnConnect");
    btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    lblConnect = new QLabel("Not Connected", this);
    lblConnect->setObjectName("lblConnect");
    // embedded in the combined logon dialog, whose "Ok" logs on
    for (QWidget* own : std::initializer_list<QWidget*>{btnConnect, btnHelp, lblConnect}) own->setVisible(mode != umEmbedded);

    // Column 2 holds the two "..." buttons; every other box spans columns 1 and 2 so the edges
    // line up.
    grid->addWidget(new QLabel("Recent Databases", this), 0, 0);
    grid->addWidget(cbbRecentDatabases, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Server", this), 1, 0);
    grid->addWidget(edServer, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Port", this), 2, 0);
    grid->addWidget(edtPort, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Connection String", this), 3, 0);
    grid->addWidget(edConnectionString, 3, 1, 1, 2);
    grid->addWidget(new QLabel("Database", this), 4, 0);
    grid->addWidget(cbbDatabase, 4, 1);
    grid->addWidget(listDatabases, 4, 2);
    grid->addWidget(new QLabel("User Name", this), 5, 0);
    grid->addWidget(edUsername, 5, 1, 1, 2);
    grid->addWidget(new QLabel("Password", this), 6, 0);
    grid->addWidget(edPassword, 6, 1, 1, 2);
    grid->addWidget(chkSavePassword, 7, 1);
    grid->addWidget(new QLabel("Auth Database", this), 8, 0);
    grid->addWidget(edAuthDatabase, 8, 1, 1, 2);
    grid->addWidget(chkUseTLS, 9, 1);
    grid->addWidget(new QLabel("CA File", this), 10, 0);
    grid->addWidget(edTLSCAFile, 10, 1);
    grid->addWidget(chooseCAFile, 10, 2);
    grid->addWidget(chkAllowInvalidCertificates, 11, 1);
    grid->addLayout(NewConnectButtonRow(lblConnect, btnConnect, btnHelp), 12, 0, 1, 3);
    // The stretch on the empty row below the connect row keeps the fields packed at the top when
    // the form grows.
    grid->setRowStretch(13, 1);
    if (mode == umSingleLogon) setWindowTitle("Logon - Corvessa");

    connect(cbbRecentDatabases, &QComboBox::currentIndexChanged, this, &TMongoLogonForm::RecentChosen);
    // Connect and FillDatabases can throw (Connect rethrows after resetting the cursor and label),
    // so both handlers go through Guarded rather than being connected directly.
    connect(btnConnect, &QPushButton::clicked, this, Guarded([this] { Connect(); }));
    connect(listDatabases, &QPushButton::clicked, this, Guarded([this] { FillDatabases(); }));
    connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelpTopic("index.html"); });
    connect(edConnectionString, &QLineEdit::textChanged, this, &TMongoLogonForm::UpdateServerBoxes);
    connect(chooseCAFile, &QPushButton::clicked, this, &TMongoLogonForm::ChooseCAFile);
    // InitRecentList may fill every box from a saved option; RefreshStatus then sets the label
    // from the connection's current state, so a form opened on a live connection shows
    // "Connected.".
    InitRecentList();
    RefreshStatus();
}

void TMongoLogonForm::InitRecentList() {
    TMongoLogonOption& option = Logon_.GetLogonOption();
    // FillRecentConnections gives the index of the last server in the filled list, or a negative
    // value when none is selected; in that case the server box falls back to localhost.
    const int index = FillRecentConnections(*cbbRecentDatabases, option.GetRecentList(), option.GetLastServer());
    if (index < 0)
        edServer->setText("localhost");
    else
        RecentChosen(index);
}

void TMongoLogonForm::RecentChosen(int index) {
    // A negative index, such as when the list is emptied, has nothing to load.
    if (index < 0) return;
    // Overwrites the option held by Logon_ with the one saved under the entry's text, then copies
    // it into the boxes.
    Logon_.GetLogonOption().LoadFromRegistry(cbbRecentDatabases->itemText(index).toStdString());
    ShowOption();
}

void TMongoLogonForm::ShowOption() {
    const TMongoLogonOption& option = Logon_.GetLogonOption();
    edServer->setText(Q(option.Host));
    edtPort->setValue(option.Port);
    cbbDatabase->setCurrentText(Q(option.Database));
    edUsername->setText(Q(option.Username));
    edPassword->setText(Q(option.Password));
    chkSavePassword->setChecked(option.SavePassword);
    edAuthDatabase->setText(Q(option.AuthDatabase));
    edConnectionString->setText(Q(option.ConnectionString));
    chkUseTLS->setChecked(option.UseTLS);
    edTLSCAFile->setText(Q(option.TLSCAFile));
    chkAllowInvalidCertificates->setChecked(option.TLSAllowInvalidCertificates);
    // textChanged fires only when the connection string text actually changes, so this call sets
    // the server and port boxes even when the loaded string equals the old one.
    UpdateServerBoxes();
}

void TMongoLogonForm::UpdateServerBoxes() {
    // Whitespace counts as empty: a string of spaces leaves Server and Port enabled.
    const bool named = !edConnectionString->text().trimmed().isEmpty();
    edServer->setEnabled(!named);
    edtPort->setEnabled(!named);
}

void TMongoLogonForm::ChooseCAFile() {
    // Opens at the current CA path; a cancelled dialog returns an empty name and leaves the box as
    // it was.
    const QString file = QFileDialog::getOpenFileName(this, "Certificate authorities", edTLSCAFile->text(),
                                                      "PEM files (*.pem *.crt);;All files (*)");
    if (!file.isEmpty()) edTLSCAFile->setText(file);
}

// Writes every box into the option held by Logon_. Connect and FillDatabases call this first, so
// both use what is typed now, not what was loaded.
void TMongoLogonForm::ReadOption() {
    TMongoLogonOption& option = Logon_.GetLogonOption();
    option.Host = S(edServer->text());
    option.Port = edtPort->value();
    option.Database = S(cbbDatabase->currentText());
    option.Username = S(edUsername->text());
    option.Password = S(edPassword->text());
    option.SavePassword = chkSavePassword->isChecked();
    option.AuthDatabase = S(edAuthDatabase->text().trimmed());
    option.ConnectionString = S(edConnectionString->text().trimmed());
    option.UseTLS = chkUseTLS->isChecked();
    option.TLSCAFile = S(edTLSCAFile->text().trimmed());
    option.TLSAllowInvalidCertificates = chkAllowInvalidCertificates->isChecked();
}

void TMongoLogonForm::RefreshStatus() {
    if (Logon_.IsConnected())
        ShowConnectStatus(*lblConnect, "Connected.", TConnectStatus::Success);
    else
        ShowConnectStatus(*lblConnect, "Not Connected", TConnectStatus::Plain);
}

bool TMongoLogonForm::Connect() {
    // A blank server is allowed when a connection string is given; only when both are blank does
    // it warn and skip the attempt.
    if (S(edServer->text()).empty() && edConnectionString->text().trimmed().isEmpty()) {
        ShowMessage(this, "Please input Server.");
        return false;
    }
    ShowConnectStatus(*lblConnect, "Connecting ...", TConnectStatus::Plain);
    // The wait cursor must be restored on each path out: the catch restores it and marks the
    // failure before rethrowing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ReadOption();
        Logon_.GetLogonOption().ApplyToConnection(Logon_.GetConnection());
        Logon_.GetConnection().Connect();
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        ShowConnectStatus(*lblConnect, "Cannot Connect.", TConnectStatus::Failure);
        throw;
    }
    QApplication::restoreOverrideCursor();
    // Connect can return without throwing yet leave the connection closed, and this is reported as
    // a failure without an exception.
    if (!Logon_.IsConnected()) {
        ShowConnectStatus(*lblConnect, "Cannot Connect.", TConnectStatus::Failure);
        return false;
    }
    // Saves the option under the connection's name, marks it as the last server and refills the
    // recent list with that entry selected.
    const std::string name = Logon_.GetConnectionName();
    Logon_.GetLogonOption().SaveToRegistry(name);
    Logon_.GetLogonOption().SetLastServer(name);
    FillRecentConnections(*cbbRecentDatabases, Logon_.GetLogonOption().GetRecentList(), name);
    ShowConnectStatus(*lblConnect, Mode_ == umTest ? "Successful!" : "Connected.", TConnectStatus::Success);
    // Only a standalone logon window closes itself; test and embedded forms stay open to show the
    // status.
    if (Mode_ == umSingleLogon) close();
    return true;
}

void TMongoLogonForm::FillDatabases() {
    ReadOption();
    // A separate probe logon, set up from a copy of the current option but using the admin
    // database, lists the names. The form's own connection is left as it was.
    TMongoLogon probe;
    probe.GetLogonOption() = Logon_.GetLogonOption();
    probe.GetLogonOption().Database = "admin";
    probe.GetLogonOption().ApplyToConnection(probe.GetConnection());
    // If connecting or listing throws, the exception leaves before the combo is cleared, so the
    // old entries stay.
    probe.GetConnection().Connect();
    TMongoDictionary dictionary(&probe.GetConnection());
    const std::vector<std::string> names = dictionary.GetDatabaseNames();
    probe.Disconnect();
    const QString typed = cbbDatabase->currentText();
    cbbDatabase->clear();
    for (const std::string& name : names) cbbDatabase->addItem(Q(name));
    // Keeps the typed name when the server lists it. Otherwise it selects the first name: with
    // "sales" typed and the list ["admin", "local"], "admin" is chosen.
    const int index = cbbDatabase->findText(typed);
    cbbDatabase->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace corvessa
