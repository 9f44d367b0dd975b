// The radio group control of the wizard dialogs.
#include "ui/editor/UEditorControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvessa {

// Group and layout are children of the box, so Qt deletes them with it. idToggled fires for the
// button losing the check and for the one gaining it; only the gaining one emits Changed, so a
// switch emits it once.
TRadioGroup::TRadioGroup(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), Group_(new QButtonGroup(this)), Layout_(new QVBoxLayout(this)) {
    connect(Group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit Changed();
    });
}

// Old buttons are removed and deleted first; new button ids equal item positions, so ItemIndex
// indexes Items().
void TRadioGroup::SetItems(const QStringList& items) {
    for (QAbstractButton* button : Group_->buttons()) {
        Group_->removeButton(button);
        delete button;
    }
    Items_ = items;
    for (int index = 0; index < items.size(); ++index) {
        auto* button = new QRadioButton(items[index], this);
        Group_->addButton(button, index);
        Layout_->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const {
    return Group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = Group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // An index with no button, e.g. -1, unchecks the current one instead. An exclusive group
    // cannot uncheck its checked button, so exclusivity is briefly lifted. Changed is emitted by
    // hand because no button became checked.
    if (QAbstractButton* checked = Group_->checkedButton()) {
        Group_->setExclusive(false);
        checked->setChecked(false);
        Group_->setExclusive(true);
        emit Changed();
    }
}

} // namespace corvessa
