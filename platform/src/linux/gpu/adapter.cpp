/*
 * Lists the machine's graphics adapters by reading the numbered card folders of the DRM tree and
 * naming each from its PCI ids. The software adapter is appended after the real ones, so a list
 * exists even without hardware. An override, guarded by its own mutex, can replace the whole list
 * or make enumeration fail. Looking up by index enumerates afresh, so an index is meaningful just
 * as long as the set of cards does not change.
 */
#include "plat/gpu/adapter.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "plat/log_capture.h"

namespace plat::gpu {

// Declared ahead because the caching function above its definition calls it.
static std::string lookup_description(uint32_t vendor_id, uint32_t device_id);

namespace {

std::mutex g_override_mutex;
std::optional<AdapterListOverride> g_override;

// Reads the first word as hexadecimal, with or without the 0x prefix: "0x1a2b" gives 6699. A
// missing file, a word that does not start as a number and a value beyond 32 bits give nothing.
std::optional<uint32_t> read_hex_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Swallows libpci's warnings and debug text, since a failed lookup is handled by the caller
// through an empty name.
void pci_quiet(char*, ...) {}
__attribute__((noreturn)) void pci_fatal(char* message, ...) {
    // libpci calls this only when it cannot go on (memory exhausted).
    std::fprintf(stderr, "libpci: %s\n", message);
    std::abort();
}

// Looks a name up in pci.ids; empty when the id is not listed.
std::string pci_name(int flags, uint32_t vendor_id, uint32_t device_id) {
    static std::mutex mutex;  // libpci's name cache is not thread-safe
    std::lock_guard lock(mutex);
    pci_access* access = pci_alloc();
    if (!access) return {};
    access->warning = pci_quiet;
    access->debug = pci_quiet;
    access->error = pci_fatal;
    char buffer[256];
    // Without PCI_LOOKUP_NO_NUMBERS an unknown id would come back as a number dressed up as a
    // name, and the fallbacks in lookup_description would not be reached.
    const char* name = pci_lookup_name(access, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS,
                                       static_cast<int>(vendor_id), static_cast<int>(device_id));
    std::string result = name ? name : "";
    pci_cleanup(access);
    return result;
}

// Null sends the caller to pci.ids for the vendor's full name.
const char* short_vendor_name(uint32_t vendor_id) {
    switch (vendor_id) {
        case kVendorNvidia:
            return "NVIDIA";
        case kVendorAmd:
            return "AMD";
        case kVendorIntel:
            return "Intel";
        default:
            return nullptr;
    }
}

std::vector<AdapterDesc> current_list() {
    std::vector<AdapterDesc> list = read_drm_adapters();
    list.push_back(software_adapter());
    return list;
}

}  // namespace

AdapterDesc software_adapter() {
    AdapterDesc desc;
    desc.description = "Software Render Adapter";
    desc.software = true;
    return desc;
}

AdapterDesc make_adapter(std::string description, uint32_t vendor_id, uint32_t device_id) {
    AdapterDesc desc;
    desc.description = std::move(description);
    desc.vendor_id = vendor_id;
    desc.device_id = device_id;
    return desc;
}

// The lock is not held during the slow lookup. Two threads may then look up the same new id;
// emplace keeps the first answer, and the second thread returns its own. Entries stay for the life
// of the process.
std::string describe_pci_device(uint32_t vendor_id, uint32_t device_id) {
    // Every lookup parses pci.ids; adapters are enumerated once per encoder
    // session, so keep the answers.
    static std::mutex cache_mutex;
    static std::map<std::pair<uint32_t, uint32_t>, std::string> cache;
    {
        std::lock_guard lock(cache_mutex);
        const auto hit = cache.find({vendor_id, device_id});
        if (hit != cache.end()) return hit->second;
    }
    std::string description = lookup_description(vendor_id, device_id);
    std::lock_guard lock(cache_mutex);
    cache.emplace(std::make_pair(vendor_id, device_id), description);
    return description;
}

std::string lookup_description(uint32_t vendor_id, uint32_t device_id) {
    const char* short_vendor = short_vendor_name(vendor_id);
    std::string vendor = short_vendor ? short_vendor : pci_name(PCI_LOOKUP_VENDOR, vendor_id, 0);
    std::string device = pci_name(PCI_LOOKUP_DEVICE, vendor_id, device_id);
    // pci.ids writes "<chip> [<marketing name>]"; the marketing name is what
    // users (and the vendor checks) know the card by.
    const auto open = device.rfind('[');
    const auto close = device.rfind(']');
    // Takes the text of the last brackets: in "Chip [Card 5]" they sit at 5 and 12, so 6
    // characters from 6 give "Card 5". Empty brackets leave the name as it is.
    if (open != std::string::npos && close != std::string::npos && close > open + 1)
        device = device.substr(open + 1, close - open - 1);
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendor_id, device_id);
    // An unlisted device still gets a distinct name from its ids, padded to four digits: 0x2a and
    // 0x1b under an unknown vendor give "PCI GPU 002a:001b".
    if (device.empty()) return (vendor.empty() ? std::string("PCI") : vendor) + " GPU " + ids;
    if (vendor.empty()) return device;
    return vendor + " " + device;
}

// The number of a DRM card's folder ("card0"); nothing for any other name.
static std::optional<unsigned long> card_number(const std::string& name) {
    constexpr std::string_view prefix = "card";
    // At least one digit and at most nine: 999999999 fits in 32 bits, so the sum below cannot
    // overflow.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    unsigned long number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

std::vector<AdapterDesc> read_drm_adapters(const std::string& drm_root) {
    std::vector<std::pair<unsigned long, AdapterDesc>> found;
    // With the error code a missing folder gives an empty loop in place of an exception, and so an
    // empty list.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(drm_root, ec)) {
        const std::string name = entry.path().filename().string();
        const auto number = card_number(name);
        if (!number) continue;  // connectors such as card0-HDMI-A-1
        const auto device = entry.path() / "device";
        const auto vendor_id = read_hex_file(device / "vendor");
        const auto device_id = read_hex_file(device / "device");
        // Both ids are required; the subsystem and revision values below fall back to 0.
        if (!vendor_id || !device_id) continue;
        AdapterDesc desc;
        desc.vendor_id = *vendor_id;
        desc.device_id = *device_id;
        // The subsystem device goes in the high half and its vendor in the low half: 0x1234 and
        // 0x5678 make 0x12345678.
        desc.subsys_id = (read_hex_file(device / "subsystem_device").value_or(0) << 16) |
                         read_hex_file(device / "subsystem_vendor").value_or(0);
        desc.revision = read_hex_file(device / "revision").value_or(0);
        desc.description = describe_pci_device(desc.vendor_id, desc.device_id);
        found.emplace_back(*number, std::move(desc));
    }
    // Directory order is unspecified, so the number decides. Comparing numbers and not names puts
    // card2 before card10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AdapterDesc> result;
    result.reserve(found.size());
    for (auto& item : found) result.push_back(std::move(item.second));
    return result;
}

// Passing nullopt brings the real adapters back. Callers that already received a list keep their
// copy.
void set_adapter_list_override(std::optional<AdapterListOverride> list) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(list);
}

HRESULT enumerate_adapters(std::vector<AdapterDesc>* out) {
    if (!out) return E_POINTER;
    {
        // The lock covers just the override; the scope ends before the real enumeration, which
        // reads files.
        std::lock_guard lock(g_override_mutex);
        if (g_override) {
            if (g_override->enumeration_fails) return E_FAIL;
            *out = g_override->adapters;
            return S_OK;
        }
    }
    *out = current_list();
    return S_OK;
}

// Callers can count upwards until kErrorNotFound, which marks the end of the list. The output is
// written on success alone.
HRESULT enum_adapter(uint32_t index, AdapterDesc* out) {
    if (!out) return E_POINTER;
    std::vector<AdapterDesc> list;
    const HRESULT hr = enumerate_adapters(&list);
    if (failed(hr)) return hr;
    if (index >= list.size()) return kErrorNotFound;
    *out = list[index];
    return S_OK;
}

}  // namespace plat::gpu
