/*
 * Keeps one map from qualified class name to creator function. Register fills it (RegisterClass
 * builds the name as module + "." + class), and IsRegistered and CreateObject read it.
 */
#include "base/URttiUtil.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"

#include <map>

namespace corvessa {

namespace {
struct TCaseInsensitiveLess {
    // Ordering by CompareText makes names that differ only in ASCII case one key of the map.
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

std::map<std::string, TRttiUtil::Creator, TCaseInsensitiveLess>& Classes() {
    static std::map<std::string, TRttiUtil::Creator, TCaseInsensitiveLess> classes;
    return classes;
}
} // namespace

std::string CastErrorText(const std::string& declaredClass, const std::string& expectedClass,
                          const std::string& actualClass) {
    return "Cast Error: " + declaredClass + " to " + expectedClass + ", Real type: " + actualClass;
}

std::string QualifiedClassName(const std::string& name) {
    // Example: "Table" gives "UTable.TTable".
    return "U" + name + ".T" + name;
}

void TRttiUtil::Register(const std::string& qualifiedName, Creator creator) {
    // A second registration of the same name, in any case, replaces the first creator.
    Classes()[qualifiedName] = std::move(creator);
}

bool TRttiUtil::IsRegistered(const std::string& qualifiedName) { return Classes().count(qualifiedName) != 0; }

std::unique_ptr<TObject> TRttiUtil::CreateObject(const std::string& qualifiedName) {
    const auto found = Classes().find(qualifiedName);
    if (found == Classes().end()) {
        const std::string message = "Can not find class type: " + qualifiedName;
        // The message goes to the global logger's appenders before the exception leaves.
        TLog::Global().Error(message);
        throw Exception(message);
    }
    return found->second();
}

} // namespace corvessa
