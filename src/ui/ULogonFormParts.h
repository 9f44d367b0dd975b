// Pieces both logon forms share: the recent-connections box, the connection status label and the
// row of status, Connect and Help under the fields.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace corvessa {

// Lists the recent connection names without signalling a change and selects the entry of
// lastServer, else the first. Returns the selected index, -1 when there is none.
int FillRecentConnections(QComboBox& box, const std::vector<std::string>& recent, const std::string& lastServer);

// How a connection state reads: plain, as a success or as a failure.
enum class TConnectStatus { Plain, Success, Failure };

// Shows a connection state in the label, in the colour of its kind on the palette in use.
void ShowConnectStatus(QLabel& label, const QString& text, TConnectStatus kind);

// The status label, taking the spare width, then Connect and Help.
QHBoxLayout* NewConnectButtonRow(QLabel* status, QPushButton* connect, QPushButton* help);

} // namespace corvessa
