#pragma once
// Loading shared libraries at run time.
#include <string>

namespace plat {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens the library at this path; false with error() set on failure.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // Address of an exported symbol or nullptr (error() then says why).
    void* symbol(const char* name);
    template <typename Fn>
    Fn function(const char* name) { return reinterpret_cast<Fn>(symbol(name)); }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Full path of the shared object (or program) that holds this address, empty if unknown.
std::string module_path_of(const void* address);

// Full path of the running program.
std::string program_path();

}  // namespace plat
