// Shared pieces of the window tests: the Qt application, answers to message boxes, a way to act
// on a modal dialog while it runs, and a logged-on SQLite file and MongoDB database with the
// factories published as the application publishes them.
#pragma once

#include "destination/UMongoConvertObjectFactory.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UDBConvertObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UDialogs.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace corvessa {
class TMainForm;
}

namespace corvessa::test {

// The size of the offscreen screen every window test runs on.
inline constexpr int TestScreenWidth = 1280;
inline constexpr int TestScreenHeight = 800;

// Records every message box text and answers confirmations with ConfirmAnswer, while alive.
class TDialogRecorder {
public:
    TDialogRecorder();
    ~TDialogRecorder();
    QStringList Messages;
    QStringList Confirmations;
    bool ConfirmAnswer = true;
    QString LastMessage() const { return Messages.isEmpty() ? QString() : Messages.last(); }
};

// Points the MongoDB logon of the factory at the test server's database and connects.
void ConnectMongo(TMongoObjectFactory& factory, const std::string& database);

// Logs the factory on to the SQLite file as the logon form does.
void ConnectSqlite(TDBObjectFactory& factory, const std::string& file);

// Runs action on the next modal dialog once it is shown (the modal loop keeps running meanwhile).
void WhenModal(std::function<void(QWidget* dialog)> action);

// A SQLite file made by the test (filled with sql) and a database of its own on the shared
// MongoDB test server, both connected through the four factories, which are published in the
// global stores (GetDBObjectFactory and the others) while the object lives.
class TLoggedOnPair {
public:
    explicit TLoggedOnPair(const std::string& sql = {}, const std::string& mongoPrefix = "ui");
    ~TLoggedOnPair();
    TLoggedOnPair(const TLoggedOnPair&) = delete;
    TLoggedOnPair& operator=(const TLoggedOnPair&) = delete;

    // The main window over the two connections, logged on (commands enabled, trees filled);
    // made on first call.
    TMainForm& MainWindow();

    SqliteTestDatabase Sqlite;
    const std::string MongoDatabase;
    TDBObjectFactory DB{"Sqlite"};
    TMongoObjectFactory Mongo;
    TDBConvertObjectFactory DBConvert{&DB.GetConnection()};
    TMongoConvertObjectFactory MongoConvert{&Mongo.GetConnection(), &Mongo.GetDictionary()};

private:
    std::unique_ptr<TMainForm> MainWindow_;
};

// Finds a child by object name or fails the test with that name.
template <typename T> T* Child(QObject* parent, const QString& name) {
    T* child = parent->findChild<T*>(name);
    if (!child) throw std::runtime_error("no child " + name.toStdString());
    return child;
}

} // namespace corvessa::test
