// Finds text that a window shows cut short at its present size: labels narrower than their
// text, header sections and table cells narrower than their caption or value, combo boxes,
// buttons and check boxes smaller than their text needs.
#pragma once

#include <QStringList>

class QWidget;

namespace corvessa::test {

// One line per clipped text of the visible widgets in window, naming the widget, the text and
// the room it has; empty when every text shows whole.
QStringList ClippedTexts(QWidget* window);

} // namespace corvessa::test
