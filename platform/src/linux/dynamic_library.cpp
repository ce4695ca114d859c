/*
 * Owns one handle from the dynamic loader and keeps the text of the last failure, and finds the
 * files that loaded code came from. Opening replaces what was held before, and symbols are valid
 * while the library stays open.
 */
#include "plat/dynamic_library.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

namespace plat {

DynamicLibrary::~DynamicLibrary() { close(); }

// The source is left with a null handle, so its destructor does not unload the library.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test a self-move would close the handle it is about to take.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& path) {
    close();
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here and not at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "unknown error";
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) {
    if (!handle_) {
        error_ = "library not open";
        return nullptr;
    }
    // Clears any older message, so the one read below belongs to this lookup.
    dlerror();
    void* sym = dlsym(handle_, name);
    if (!sym) {
        const char* e = dlerror();
        error_ = e ? e : std::string("symbol not found: ") + name;
    }
    return sym;
}

std::string module_path_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    // The main program may be reported by its bare name or not at all.
    if (path.empty() || path.find('/') == std::string::npos) return program_path();
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

std::string program_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so the length comes from its result.
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace plat
