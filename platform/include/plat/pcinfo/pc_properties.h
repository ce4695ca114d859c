#pragma once
// The PC's properties that the PC check rates: graphics adapters, processor,
// memory and operating system. Each comes from a provider that tests can replace.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::pcinfo {

struct OsDescription {
    std::string productType;     // "windows", or the distribution's id ("debian")
    std::string productVersion;  // "10", "12"
    std::string prettyName;      // "Debian GNU/Linux 12 (bookworm)"
    std::string kernelType;      // "linux", "winnt"
    std::string kernelVersion;   // "6.1.0-18-amd64"
    std::string architecture;    // "x86_64"
};

// The graphics adapters' names in enumeration order; empty when none is found.
std::vector<std::string> graphics_adapter_names();
// The processor's product name; empty when unknown.
std::string processor_name();
// Installed physical memory in bytes; 0 when unknown.
uint64_t total_physical_memory();
OsDescription os_description();

// The operating-system level of the PC check: Windows above 10 rates 3, Windows 10
// rates 2, older Windows 1. The table knows only Windows; a 64-bit Linux is rated
// like Windows 10 so the check does not reject the system the program runs on.
// Anything else rates 0.
int os_level(const OsDescription& os);

// The first "model name" of /proc/cpuinfo text, without surrounding blanks.
std::string processor_name_from_cpuinfo(std::string_view cpuinfo);

// Test seams: an empty function restores the real source.
void set_graphics_adapter_provider(std::function<std::vector<std::string>()> provider);
void set_processor_name_provider(std::function<std::string()> provider);
void set_total_memory_provider(std::function<uint64_t()> provider);
void set_os_description_provider(std::function<OsDescription()> provider);

}  // namespace plat::pcinfo
