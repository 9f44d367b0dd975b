// The window's lists of a run choice (the load type, the rows type): filled from the choice list
// in its order, so that an entry's position is its choice.
#pragma once

#include "engine/ULoadTypes.h"

#include <QString>
#include <QStringList>

#include <span>

namespace corvessa {

template <typename T> QStringList ChoiceCaptions(std::span<const TChoice<T>> choices) {
    QStringList captions;
    for (const TChoice<T>& choice : choices)
        captions << QString::fromUtf8(choice.Caption);
    return captions;
}

// The choice at position index; None when index is no position (nothing is chosen).
template <typename T> T ChoiceAt(std::span<const TChoice<T>> choices, int index) {
    return index >= 0 && index < static_cast<int>(choices.size()) ? choices[static_cast<size_t>(index)].Value
                                                                  : T::None;
}

// The position of value; -1 for None.
template <typename T> int ChoiceIndex(std::span<const TChoice<T>> choices, T value) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].Value == value) return static_cast<int>(i);
    return -1;
}

} // namespace corvessa
