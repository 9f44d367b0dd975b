// The two run choices a session file stores as words: how a destination takes the rows (the load
// type: append to the collection, replace it, or upsert or merge each row by its key) and which source rows a run converts (all, or a
// part). Inside the program each is an enum; its word is read and written at the session-file
// boundary, and one list of choices, in the order the window shows them, feeds the window.
#pragma once

#include <span>
#include <string>

namespace corvessa {

// None: the file gives no load type, or a word that is no choice. It appends, as Append does.
// Upsert: the document with the row's key is replaced, or inserted when there is none. Merge: the
// row's fields are set on the document with its key, or it is inserted when there is none.
enum class TLoadType { None, Append, Replace, Upsert, Merge };
// None: the file gives no rows type, or a word that is no choice. Every row is converted, as with All.
enum class TLoadRowsType { None, All, Part };

template <typename T> struct TChoice {
    T Value;
    const char* Name;    // the word in the session file
    const char* Caption; // the text in the window
};

std::span<const TChoice<TLoadType>> LoadTypeChoices();         // Append, Replace, Upsert, Merge
std::span<const TChoice<TLoadRowsType>> LoadRowsTypeChoices(); // All, Part

// The choice whose name equals text without regard to case; None for any other text.
TLoadType LoadTypeFromText(const std::string& text);
TLoadRowsType LoadRowsTypeFromText(const std::string& text);
// The choice's name; empty for None.
std::string LoadTypeText(TLoadType type);
std::string LoadRowsTypeText(TLoadRowsType type);

} // namespace corvessa
