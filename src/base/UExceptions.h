// The root of the program's exception hierarchy and the general-purpose errors that several
// layers raise. Each subsystem derives its own classes (EMongoException, EBSONException, ...)
// from Exception; the message text is part of the behaviour and is shown to users as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace corvessa {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A file could not be opened, read or written. ErrorCode is the errno value behind it.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
    static EInOutError FromErrno(int errorCode, const std::string& fileName);
    int ErrorCode;
};

// A text could not be converted to the value asked for (a number, a date, a Boolean).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A created object is not of the class its user expects.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

} // namespace corvessa
