// The top-level elements of an encoded BSON document read in place, without decoding their values:
// each element's name and its whole bytes (type byte, name, value), for comparing and hashing
// documents as the server sent them.
#pragma once

#include <string_view>

namespace corvessa {

struct TBSONRawElement {
    std::string_view Name;
    std::string_view Bytes; // the whole element: type byte, name and its NUL, value
};

class TBSONElementReader {
public:
    // Raises EBSONException when the bytes are not framed as one document.
    explicit TBSONElementReader(std::string_view document);
    // The next element; false after the last. Raises EBSONException for an element of an unknown
    // type or one that runs past the document's end.
    bool Next(TBSONRawElement& element);

private:
    std::string_view Document_;
    size_t Offset_ = 4;
};

// The document's top-level element of that name; false when it has none.
bool FindBSONElement(std::string_view document, std::string_view name, TBSONRawElement& element);

} // namespace corvessa
