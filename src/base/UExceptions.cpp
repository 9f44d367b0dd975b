/*
 * Builds an I/O error's message from its errno code, the system's text for that code and the file
 * name.
 */
#include "base/UExceptions.h"

#include <cstring>

namespace corvessa {

EInOutError EInOutError::FromErrno(int errorCode, const std::string& fileName) {
    return EInOutError(errorCode, "I/O error " + std::to_string(errorCode) + ": " + std::strerror(errorCode) +
                                      " (\"" + fileName + "\")");
}

} // namespace corvessa
