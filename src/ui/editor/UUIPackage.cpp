// Page packages and the lookup of named controls.
#include "ui/editor/UUIPackage.h"

#include <QMetaObject>

namespace corvessa {

// The base package binds nothing, so a package class that does not override Bind leaves the form
// as it is.
void TUIPackage::Bind(QWidget*) {}

std::string FormName(const QWidget* form) {
    if (form == nullptr) return "";
    const QString name = form->objectName();
    // A form with an empty object name falls back to its Qt class name, so a lookup error still
    // says which form it was.
    return name.isEmpty() ? form->metaObject()->className() : name.toStdString();
}

std::string WidgetClassName(const QObject* object) {
    return object->metaObject()->className();
}

QWidget* FindNamedControl(QWidget* form, const std::string& name) {
    if (form == nullptr) return nullptr;
    // findChild searches every descendant, not only direct children, and returns the first widget
    // with that object name, whatever its class.
    return form->findChild<QWidget*>(QString::fromStdString(name));
}

} // namespace corvessa
