// The by-name class registry: objects are created from qualified names "UModule.TClass", as the
// session factory composes them, and checked against the class their user expects.
#pragma once

#include "base/UExceptions.h"

#include <functional>
#include <memory>
#include <string>

namespace corvessa {

// Base of every class that is created by name or named in a cast error.
class TObject {
public:
    virtual ~TObject() = default;
    virtual std::string ClassName() const = 0;
};

// Gives a class its name, both on the type (for registration) and on its objects.
#define CORVESSA_CLASS(Name)                                                                                  \
public:                                                                                                       \
    static constexpr const char* StaticClassName() { return #Name; }                                          \
    std::string ClassName() const override { return #Name; }

// "Cast Error: <declared> to <expected>, Real type: <actual>"
std::string CastErrorText(const std::string& declaredClass, const std::string& expectedClass,
                          const std::string& actualClass);

// Returns object as a T, or raises EInvalidCast with the cast-error text.
template <typename T> T* CheckedCast(TObject* object, const std::string& declaredClass) {
    if (object == nullptr) return nullptr;
    if (T* cast = dynamic_cast<T*>(object)) return cast;
    throw EInvalidCast(CastErrorText(declaredClass, T::StaticClassName(), object->ClassName()));
}

// The qualified name of a class by the naming rule of this program: "U" + name + ".T" + name.
std::string QualifiedClassName(const std::string& name);

class TRttiUtil {
public:
    using Creator = std::function<std::unique_ptr<TObject>()>;

    template <typename T> static void RegisterClass(const std::string& moduleName) {
        Register(moduleName + "." + T::StaticClassName(), [] { return std::make_unique<T>(); });
    }
    static void Register(const std::string& qualifiedName, Creator creator);
    static bool IsRegistered(const std::string& qualifiedName);

    // A new object of the named class; an unknown name logs and raises
    // "Can not find class type: <name>".
    static std::unique_ptr<TObject> CreateObject(const std::string& qualifiedName);

    // CreateObject, then the cast-error check against T (declaredClass names the base the caller
    // holds the object as).
    template <typename T>
    static std::unique_ptr<T> CreateObjectAs(const std::string& qualifiedName, const std::string& declaredClass) {
        std::unique_ptr<TObject> object = CreateObject(qualifiedName);
        T* cast = CheckedCast<T>(object.get(), declaredClass);
        object.release();
        return std::unique_ptr<T>(cast);
    }
};

} // namespace corvessa
