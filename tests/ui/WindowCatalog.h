// Every window of the program and every step of its wizards, made over a logged-on SQLite file and
// MongoDB database with a little data and shown in a state that has something to show, for the
// tests that look at all of them (screen fit, clipped text) and for the README's pictures.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvessa::test {

// Called with a name for the window ("main-window", "wizard-1to1-2-target", ...) and the window,
// shown and laid out at its default size.
using TWindowVisit = std::function<void(const QString& name, QWidget* window)>;

// Shows every window and wizard step in turn and visits each; the windows are gone afterwards.
void VisitEveryWindow(const TWindowVisit& visit);

} // namespace corvessa::test
