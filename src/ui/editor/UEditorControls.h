// Controls of the wizard dialogs that Qt does not have as such: a radio group with an item index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

namespace corvessa {

// A titled group of radio buttons, one per item; ItemIndex is the checked one (-1 for none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TRadioGroup(const QString& title, QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const { return Items_; }
    int ItemIndex() const;
    void SetItemIndex(int index);

signals:
    // The checked item changed, by the user or by SetItemIndex.
    void Changed();

private:
    QButtonGroup* Group_;
    QVBoxLayout* Layout_;
    QStringList Items_;
};

} // namespace corvessa
