// The page view base: event handlers of controls, their registration and silencing.
#include "ui/editor/UDataConvertView.h"

#include "ui/editor/UEditorControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>

namespace corvessa {

// Appends instead of replacing, so saving a name twice keeps both entries and GetHandler returns
// the earlier one; each entry owns its wrapper.
void TNotifyEventMap::SaveHandler(const std::string& name, TNotifyEvent handler) {
    Entries_.emplace_back(name, std::make_unique<TNotifyEventWrapper>(std::move(handler)));
}

// Searches in saving order and returns the first match. Example: handler H disabled twice saves H,
// then the empty handler, under one name, and this returns H. Returns an empty handler when no
// entry has the name.
TNotifyEvent TNotifyEventMap::GetHandler(const std::string& name) const {
    for (const auto& [entryName, wrapper] : Entries_)
        if (entryName == name) return wrapper->Handler();
    return {};
}

// Drops every connection ConnectSignal made, so a control that outlives the view no longer runs a
// lambda holding this view's pointer.
TDataConvertView::~TDataConvertView() {
    for (const auto& connection : Connections_) QObject::disconnect(connection);
}

void TDataConvertView::SetEventHandler(QObject* control, const std::string& eventName, TNotifyEvent handler,
                                       bool connectSignal) {
    const TEventKey key{control, eventName};
    // Checked before the assignment: the signal is connected only the first time a (control,
    // event) pair gets a handler, so replacing a handler later does not add a second connection
    // that would call it twice per signal.
    const bool known = Handlers_.count(key) != 0;
    Handlers_[key] = std::move(handler);
    if (!known && connectSignal) ConnectSignal(control, eventName);
}

// Returns a copy of the stored handler, or an empty one when the pair has no entry; while events
// are disabled the stored handler is the empty one DisableEvents put there.
TNotifyEvent TDataConvertView::EventHandler(QObject* control, const std::string& eventName) const {
    const auto found = Handlers_.find({control, eventName});
    return found == Handlers_.end() ? TNotifyEvent() : found->second;
}

void TDataConvertView::RaiseEvent(QObject* control, const std::string& eventName) {
    const auto found = Handlers_.find({control, eventName});
    // An empty stored handler means the event is silenced, which is how DisableEvents mutes a
    // control without touching its signal connection.
    if (found == Handlers_.end() || !found->second) return;
    // A copy: the handler may replace itself while it runs.
    TNotifyEvent handler = found->second;
    handler(control);
}

void TDataConvertView::ConnectSignal(QObject* control, const std::string& eventName) {
    // The control is passed to connect as the context object, so Qt drops the connection by itself
    // when the control is destroyed.
    auto raise = [this, control, eventName] { RaiseEvent(control, eventName); };
    QMetaObject::Connection connection;
    // Only buttons offer "OnClick"; any other event name or control class leaves the connection
    // empty and ends in the exception below.
    if (eventName == "OnClick") {
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connection = QObject::connect(button, &QAbstractButton::clicked, control, raise);
    } else if (eventName == "OnChange") {
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // An editable combo is watched through its text, so typing raises the event; a
            // non-editable one can change only by index.
            connection = combo->isEditable()
                             ? QObject::connect(combo, &QComboBox::currentTextChanged, control, raise)
                             : QObject::connect(combo, &QComboBox::currentIndexChanged, control, raise);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            connection = QObject::connect(edit, &QLineEdit::textChanged, control, raise);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
            connection = QObject::connect(plain, &QPlainTextEdit::textChanged, control, raise);
        } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
            connection = QObject::connect(text, &QTextEdit::textChanged, control, raise);
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            connection = QObject::connect(spin, &QSpinBox::valueChanged, control, raise);
        } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(control)) {
            connection = QObject::connect(doubleSpin, &QDoubleSpinBox::valueChanged, control, raise);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // toggled fires both when the button is checked and when it is unchecked, unlike
            // clicked, which "OnClick" uses.
            connection = QObject::connect(button, &QAbstractButton::toggled, control, raise);
        } else if (auto* table = qobject_cast<QTableWidget*>(control)) {
            // cellChanged also fires when code changes cell data, so loading a table raises the
            // event unless events are disabled.
            connection = QObject::connect(table, &QTableWidget::cellChanged, control, raise);
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
            connection = QObject::connect(list, &QListWidget::itemChanged, control, raise);
        } else if (auto* radio = qobject_cast<TRadioGroup*>(control)) {
            connection = QObject::connect(radio, &TRadioGroup::Changed, control, raise);
        }
    }
    // An empty connection means no branch matched this event name and control class, for example
    // "OnClick" on a QLineEdit; the message names the event, the object name and the class.
    if (!connection)
        throw Exception("No " + eventName + " event on control '" + control->objectName().toStdString() +
                        "' of class " + control->metaObject()->className());
    // Kept so the destructor can disconnect it.
    Connections_.push_back(connection);
}

void TDataConvertView::RegisterEvent(QObject* control, const std::string& eventName) {
    // The name is objectName + "." + event, e.g. "Kind.OnChange"; repeated registrations are all
    // kept.
    Registered_.push_back({control->objectName().toStdString() + "." + eventName, {control, eventName}});
}

std::vector<std::string> TDataConvertView::RegisteredEvents() const {
    std::vector<std::string> names;
    for (const auto& event : Registered_) names.push_back(event.Name);
    return names;
}

// Only registered events are silenced; every other event keeps calling its handler.
void TDataConvertView::DisableEvents() {
    for (const auto& event : Registered_) {
        // Each call appends, so after nested disabling the first saved entry under a name holds
        // the real handler and later ones hold the empty one.
        SavedHandlers_.SaveHandler(event.Name, EventHandler(event.Key.first, event.Key.second));
        Handlers_[event.Key] = nullptr;
    }
    EventsDisabled_ = true;
}

void TDataConvertView::EnableEvents() {
    // Restores by name through GetHandler, so a handler set with SetEventHandler while events were
    // disabled is overwritten here.
    for (const auto& event : Registered_) Handlers_[event.Key] = SavedHandlers_.GetHandler(event.Name);
    // A flag, not a depth count: one EnableEvents after two DisableEvents reports events as
    // enabled.
    EventsDisabled_ = false;
}

void TDataConvertView::Changed(QObject* sender) {
    if (OnChanged) OnChanged(sender);
}

} // namespace corvessa
