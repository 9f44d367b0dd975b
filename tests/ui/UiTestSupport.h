// Shared pieces of the window tests: the Qt application, answers to message boxes, and a way to
// act on a modal dialog while it runs.
#pragma once

#include "ui/UDialogs.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace corvessa {
class TMongoObjectFactory;
}

namespace corvessa::test {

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

// Runs action on the next modal dialog once it is shown (the modal loop keeps running meanwhile).
void WhenModal(std::function<void(QWidget* dialog)> action);

// Finds a child by object name or fails the test with that name.
template <typename T> T* Child(QObject* parent, const QString& name) {
    T* child = parent->findChild<T*>(name);
    if (!child) throw std::runtime_error("no child " + name.toStdString());
    return child;
}

} // namespace corvessa::test
