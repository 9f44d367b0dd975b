// A process-wide object reference that a thread can replace for itself: the object factories,
// which a worker of a run on several connections points at its own connections.
#pragma once

namespace corvessa {

template <class T>
class TThreadOverridable {
public:
    // The calling thread's own object when it has one, else the process's.
    T* Get() const { return ThreadObject_ != nullptr ? ThreadObject_ : ProcessObject_; }
    void SetForProcess(T* object) { ProcessObject_ = object; }
    // Null gives the calling thread the process's object again.
    void SetForThread(T* object) { ThreadObject_ = object; }

private:
    T* ProcessObject_ = nullptr;
    static inline thread_local T* ThreadObject_ = nullptr;
};

} // namespace corvessa
