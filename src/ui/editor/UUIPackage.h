// Page packages: a package finds its page's controls on a dialog by their object names and keeps
// references to them (the dialog owns the controls). A bare TPartUIPackage is the empty page.
#pragma once

#include "base/URttiUtil.h"

#include <QWidget>
#include <string>

namespace corvessa {

class TUIPackage : public TObject {
    CORVESSA_CLASS(TUIPackage)

public:
    virtual void Bind(QWidget* form);
};

class TPartUIPackage : public TUIPackage {
    CORVESSA_CLASS(TPartUIPackage)
};

// The form's name as lookup errors quote it: its object name, else its class name.
std::string FormName(const QWidget* form);

// The control of that object name on the form (searched through all descendants), or nothing.
// A control of another widget class fails with the cast-error text.
QWidget* FindNamedControl(QWidget* form, const std::string& name);
std::string WidgetClassName(const QObject* object);

// A required control: a missing one fails with "Can not find '<name>' in '<form>'".
template <typename T> T* FindControl(QWidget* form, const std::string& name) {
    QWidget* control = FindNamedControl(form, name);
    if (control == nullptr) throw Exception("Can not find '" + name + "' in '" + FormName(form) + "'");
    T* cast = qobject_cast<T*>(control);
    if (cast == nullptr)
        throw EInvalidCast(CastErrorText("QWidget", T::staticMetaObject.className(), WidgetClassName(control)));
    return cast;
}

// An optional control: nothing when the form has none of that name.
template <typename T> T* FindOptionalControl(QWidget* form, const std::string& name) {
    return FindNamedControl(form, name) == nullptr ? nullptr : FindControl<T>(form, name);
}

// Casts a package, controller or model to the class a page expects, or fails with
// "Cast Error: <declaredClass> to <expectedClass>, Real type: <its class>". For an interface,
// expectedClass names the concrete class that implements it.
template <typename T> T* CastTo(TObject* object, const std::string& declaredClass, const std::string& expectedClass) {
    if (object == nullptr) return nullptr;
    if (T* cast = dynamic_cast<T*>(object)) return cast;
    throw EInvalidCast(CastErrorText(declaredClass, expectedClass, object->ClassName()));
}

} // namespace corvessa
