#pragma once
#include <memory>

namespace micbridge {

// A module-wide owner that the C++ runtime leaves alone at process exit. When the process ends,
// the runtime's static destructors run before the library's own unload step, and that step still
// ends the session, logs and frees the devices: what it reaches must outlive those destructors.
// reset() (called by the unload step) frees the object.
template <class T>
class KeptPointer {
public:
    constexpr KeptPointer() = default;
    KeptPointer(const KeptPointer&) = delete;
    KeptPointer& operator=(const KeptPointer&) = delete;

    KeptPointer& operator=(std::unique_ptr<T> owned) {
        delete ptr_;
        ptr_ = owned.release();
        return *this;
    }
    void reset() { *this = nullptr; }

    T* get() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

}  // namespace micbridge
