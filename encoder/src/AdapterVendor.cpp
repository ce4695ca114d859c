/*
 * Walks the adapters from index 0 until one names NVIDIA or a lookup fails, which ends the walk.
 */
#include "AdapterVendor.h"

#include "plat/gpu/adapter.h"

namespace framecast {

bool AdapterListNamesNvidia() {
    plat::gpu::AdapterDesc adapter;
    for (uint32_t index = 0; plat::succeeded(plat::gpu::enum_adapter(index, &adapter)); ++index)
        if (adapter.description.find("NVIDIA") != std::string::npos) return true;
    return false;
}

}  // namespace framecast
