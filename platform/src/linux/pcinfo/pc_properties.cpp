/*
 * Reports graphics adapters, processor name, memory size and operating system, each from an
 * injected provider if one is set, otherwise from the machine itself. The public getters copy
 * their provider out of a shared, mutex-guarded set and then either call it or fall back to the
 * matching real_ function, which reads /proc, os-release files or system calls. Nothing is cached,
 * so each call reads afresh. Failures surface as empty strings, an empty list or zero, not as
 * errors.
 */
#include "plat/pcinfo/pc_properties.h"

#include "plat/gpu/adapter.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace plat::pcinfo {
namespace {

// An empty function means that the real source is used; one mutex guards all four.
struct Providers {
    std::mutex mutex;
    std::function<std::vector<std::string>()> adapters;
    std::function<std::string()> processor;
    std::function<uint64_t()> memory;
    std::function<OsDescription()> os;
};

Providers& providers() {
    static Providers p;
    return p;
}

// Returns a copy, so the provider runs after the lock is released. A slow provider then blocks
// nobody, and one that calls a setter does not deadlock.
template <typename Function>
Function current(Function Providers::*member) {
    std::lock_guard lock(providers().mutex);
    return providers().*member;
}

template <typename Function>
void replace(Function Providers::*member, Function provider) {
    std::lock_guard lock(providers().mutex);
    providers().*member = std::move(provider);
}

std::string trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Streams to the end instead of asking for a size first, because files under /proc report a size
// of 0. A file that cannot be opened gives an empty string.
std::string read_file(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A value of /etc/os-release, without its quotes.
std::string os_release_value(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The '=' must follow the key directly: looking for ID skips "ID_LIKE=debian", whose next
        // character is '_', and VERSION_ID does not match because the key has to start the line.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
        std::string value = trim(std::string_view(line).substr(key.size() + 1));
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::vector<std::string> real_adapter_names() {
    std::vector<plat::gpu::AdapterDesc> adapters;
    std::vector<std::string> names;
    if (plat::gpu::enumerate_adapters(&adapters) < 0) return names;
    for (const auto& adapter : adapters) names.push_back(adapter.description);
    return names;
}

std::string real_processor_name() {
    return processor_name_from_cpuinfo(read_file("/proc/cpuinfo"));
}

uint64_t real_total_memory() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // totalram counts blocks of mem_unit bytes. Widening before the multiplication keeps the
    // product from overflowing where unsigned long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

OsDescription real_os_description() {
    OsDescription os;
    std::string release = read_file("/etc/os-release");
    // The os-release standard names this second path as the fallback for the first.
    if (release.empty()) release = read_file("/usr/lib/os-release");
    os.productType = os_release_value(release, "ID");
    os.productVersion = os_release_value(release, "VERSION_ID");
    os.prettyName = os_release_value(release, "PRETTY_NAME");
    struct utsname names {};
    // If uname fails, the kernel and architecture fields keep their defaults while the release
    // fields stay filled.
    if (::uname(&names) == 0) {
        os.kernelType = names.sysname;
        for (char& c : os.kernelType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        os.kernelVersion = names.release;
        os.architecture = names.machine;
    }
    return os;
}

bool is_64_bit(const std::string& architecture) {
    for (const char* name : {"x86_64", "aarch64", "arm64", "ppc64le", "ppc64", "riscv64", "s390x", "loongarch64"}) {
        if (architecture == name) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> graphics_adapter_names() {
    const auto provider = current(&Providers::adapters);
    return provider ? provider() : real_adapter_names();
}

std::string processor_name() {
    const auto provider = current(&Providers::processor);
    return provider ? provider() : real_processor_name();
}

uint64_t total_physical_memory() {
    const auto provider = current(&Providers::memory);
    return provider ? provider() : real_total_memory();
}

OsDescription os_description() {
    const auto provider = current(&Providers::os);
    return provider ? provider() : real_os_description();
}

// Windows is graded by its leading version number: "11" gives 3, "10" gives 2, and "8.1" or text
// without a number gives 1. A 64-bit Linux counts as 2, like Windows 10; anything else is 0. The
// comparisons are case-sensitive, which is why real_os_description lowers the kernel name.
int os_level(const OsDescription& os) {
    if (os.productType == "windows") {
        const int version = std::atoi(os.productVersion.c_str());
        if (version > 10) return 3;
        return version == 10 ? 2 : 1;
    }
    if (os.kernelType == "linux" && is_64_bit(os.architecture)) return 2;
    return 0;
}

// Takes the first "model name" line, as the entry repeats for each logical processor. Trimming the
// key removes the tab before the colon: "model name\t: Foo 1" yields "Foo 1".
std::string processor_name_from_cpuinfo(std::string_view cpuinfo) {
    size_t start = 0;
    while (start < cpuinfo.size()) {
        size_t end = cpuinfo.find('\n', start);
        if (end == std::string_view::npos) end = cpuinfo.size();
        const std::string_view line = cpuinfo.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "model name")
            return trim(line.substr(colon + 1));
        // For a last line without a newline, this moves past the end and stops the loop.
        start = end + 1;
    }
    return {};
}

void set_graphics_adapter_provider(std::function<std::vector<std::string>()> provider) {
    replace(&Providers::adapters, std::move(provider));
}
void set_processor_name_provider(std::function<std::string()> provider) {
    replace(&Providers::processor, std::move(provider));
}
void set_total_memory_provider(std::function<uint64_t()> provider) {
    replace(&Providers::memory, std::move(provider));
}
void set_os_description_provider(std::function<OsDescription()> provider) {
    replace(&Providers::os, std::move(provider));
}

}  // namespace plat::pcinfo
