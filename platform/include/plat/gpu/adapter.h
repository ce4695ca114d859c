#pragma once
// Graphics adapters of the PC.
//
// On Linux the adapters are the DRM cards in /sys/class/drm/card<N>/device,
// described by their PCI ids (names from the system's pci.ids through libpci).
// A software adapter always comes last, as on systems that offer a software
// renderer beside the hardware. Tests replace the whole list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/hresult.h"

namespace plat::gpu {

inline constexpr uint32_t kVendorNvidia = 0x10de;
inline constexpr uint32_t kVendorAmd = 0x1002;
inline constexpr uint32_t kVendorIntel = 0x8086;

// Returned by enum_adapter past the last adapter.
inline constexpr HRESULT kErrorNotFound = static_cast<HRESULT>(0x887A0002u);

struct AdapterDesc {
    std::string description;  // readable name, e.g. "NVIDIA GeForce GTX 1060 6GB"
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t subsys_id = 0;  // subsystem device id << 16 | subsystem vendor id
    uint32_t revision = 0;
    bool software = false;
};

// The software adapter that ends every real list.
AdapterDesc software_adapter();

// Every adapter in enumeration order (the test list when one is installed).
// Fails only when enumeration itself fails (a test can ask for that).
HRESULT enumerate_adapters(std::vector<AdapterDesc>* out);
// One adapter by index; kErrorNotFound past the end.
HRESULT enum_adapter(uint32_t index, AdapterDesc* out);

// The hardware adapters under a sysfs DRM folder, ordered by card number.
// Entries without readable PCI ids are skipped.
std::vector<AdapterDesc> read_drm_adapters(const std::string& drm_root = "/sys/class/drm");

// Readable description from PCI ids: the short vendor name and the marketing
// name from pci.ids ("AMD Radeon RX Vega 56/64"); falls back to the ids when the
// device is not listed ("NVIDIA GPU 10de:1c03").
std::string describe_pci_device(uint32_t vendor_id, uint32_t device_id);

// Test hook: while installed, enumeration reports exactly this list (or fails).
struct AdapterListOverride {
    std::vector<AdapterDesc> adapters;
    bool enumeration_fails = false;
};
void set_adapter_list_override(std::optional<AdapterListOverride> list);

// Installs a list for the lifetime of a scope.
class ScopedAdapterList {
public:
    explicit ScopedAdapterList(std::vector<AdapterDesc> adapters, bool enumeration_fails = false) {
        set_adapter_list_override(AdapterListOverride{std::move(adapters), enumeration_fails});
    }
    ~ScopedAdapterList() { set_adapter_list_override(std::nullopt); }
    ScopedAdapterList(const ScopedAdapterList&) = delete;
    ScopedAdapterList& operator=(const ScopedAdapterList&) = delete;
};

// A hardware adapter with only a description and vendor, for test lists.
AdapterDesc make_adapter(std::string description, uint32_t vendor_id, uint32_t device_id = 0);

}  // namespace plat::gpu
