// Views of the session editor pages: the change events a view raises from its controls, and the
// switch that silences them while a controller loads values into the controls.
//
// A control's event (for example "OnChange" of a combo box) calls the handler the view set for it.
// DisableEvents saves each registered event's handler and clears it; EnableEvents puts back the
// first handler ever saved under that event's name, so nested disabling restores the original.
#pragma once

#include "base/URttiUtil.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QMetaObject>

class QObject;

namespace corvessa {

// An event handler; sender is the control that raised it (or nothing).
using TNotifyEvent = std::function<void(QObject* sender)>;

class TNotifyEventWrapper {
public:
    explicit TNotifyEventWrapper(TNotifyEvent handler) : Handler_(std::move(handler)) {}
    const TNotifyEvent& Handler() const { return Handler_; }

private:
    TNotifyEvent Handler_;
};

// Saved handlers by event name ("control.event"), in saving order; owns its wrappers.
class TNotifyEventMap {
public:
    void SaveHandler(const std::string& name, TNotifyEvent handler);
    // The handler of the first entry of that name; empty when there is none.
    TNotifyEvent GetHandler(const std::string& name) const;
    size_t Count() const { return Entries_.size(); }

private:
    std::vector<std::pair<std::string, std::unique_ptr<TNotifyEventWrapper>>> Entries_;
};

class TDataConvertView : public TObject {
    CORVESSA_CLASS(TDataConvertView)

public:
    TDataConvertView() = default;
    TDataConvertView(const TDataConvertView&) = delete;
    TDataConvertView& operator=(const TDataConvertView&) = delete;
    ~TDataConvertView() override;

    // Called by Changed; the view's controller sets it.
    TNotifyEvent OnChanged;

    // Sets the handler that the control's event calls. The first time an event of a control gets
    // a handler, the control's signal for it is connected: "OnChange" is the control's natural
    // change signal (text, index, check state, value or cell edits), "OnClick" is clicked().
    // With connectSignal false nothing is connected; the caller raises the event with RaiseEvent.
    void SetEventHandler(QObject* control, const std::string& eventName, TNotifyEvent handler,
                         bool connectSignal = true);
    // The handler the event calls now (empty when none or while disabled).
    TNotifyEvent EventHandler(QObject* control, const std::string& eventName) const;
    // Calls the event's current handler, when set, with the control as sender.
    void RaiseEvent(QObject* control, const std::string& eventName);

    // Adds control name + "." + eventName to the events that DisableEvents silences.
    void RegisterEvent(QObject* control, const std::string& eventName);
    void DisableEvents();
    void EnableEvents();
    bool EventsDisabled() const { return EventsDisabled_; }
    // The registered events' names, in registration order.
    std::vector<std::string> RegisteredEvents() const;

    // Calls OnChanged when it is set.
    void Changed(QObject* sender);
    // A page view checks its controls and shows the page's message; true in the base.
    virtual bool Validate() { return true; }

private:
    using TEventKey = std::pair<QObject*, std::string>;
    struct TRegisteredEvent {
        std::string Name;
        TEventKey Key;
    };
    std::map<TEventKey, TNotifyEvent> Handlers_;
    std::vector<QMetaObject::Connection> Connections_;
    std::vector<TRegisteredEvent> Registered_;
    TNotifyEventMap SavedHandlers_;
    bool EventsDisabled_ = false;

    void ConnectSignal(QObject* control, const std::string& eventName);
};

// Runs f with the view's events disabled, re-enabling them afterwards even when f fails. A null
// view just runs f.
template <typename F> void WithEventsDisabled(TDataConvertView* view, F&& f) {
    if (view == nullptr) {
        f();
        return;
    }
    view->DisableEvents();
    try {
        f();
    } catch (...) {
        view->EnableEvents();
        throw;
    }
    view->EnableEvents();
}

} // namespace corvessa
