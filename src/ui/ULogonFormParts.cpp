// Pieces both logon forms share.
#include "ui/ULogonFormParts.h"

#include "ui/UAppearance.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace corvessa {

// The signal blocker keeps the box quiet for the whole function, so clearing and refilling it fire
// no handlers. findText gives -1 when lastServer is absent, and max turns that into 0, the first
// entry. An empty list leaves the box empty and returns -1.
int FillRecentConnections(QComboBox& box, const std::vector<std::string>& recent, const std::string& lastServer) {
    const QSignalBlocker quiet(box);
    box.clear();
    for (const std::string& name : recent) box.addItem(QString::fromStdString(name));
    if (recent.empty()) return -1;
    const int index = std::max(box.findText(QString::fromStdString(lastServer)), 0);
    box.setCurrentIndex(index);
    return index;
}

// Plain clears the style sheet, so the label falls back to the palette's normal colour. The other
// two kinds set a colour style from the appearance helpers.
void ShowConnectStatus(QLabel& label, const QString& text, TConnectStatus kind) {
    label.setText(text);
    switch (kind) {
    case TConnectStatus::Plain:
        label.setStyleSheet(QString());
        break;
    case TConnectStatus::Success:
        label.setStyleSheet(TextColorStyle(SuccessTextColor()));
        break;
    case TConnectStatus::Failure:
        label.setStyleSheet(TextColorStyle(ErrorTextColor()));
        break;
    }
}

// The status label gets stretch 1, so it takes all spare width and the two buttons keep their
// natural size after it.
QHBoxLayout* NewConnectButtonRow(QLabel* status, QPushButton* connect, QPushButton* help) {
    auto* row = new QHBoxLayout;
    row->addWidget(status, 1);
    row->addWidget(connect);
    row->addWidget(help);
    return row;
}

} // namespace corvessa
