/*
 * Allocates, copies and frees frame records with their SEIData, reporting lack of memory as null
 * instead of throwing.
 */
#include "plugin/FrameRecord.h"

#include <cstring>
#include <new>

namespace HLX {

uint8_t* AllocateSEIData() noexcept {
    auto* data = new (std::nothrow) uint8_t[kSEISize];
    if (data) std::memset(data, 0, kSEISize);
    return data;
}

void FreeSEIData(uint8_t* data) noexcept {
    delete[] data;
}

FrameConfig* CloneFrameConfig(const FrameConfig& source) noexcept {
    auto* copy = new (std::nothrow) FrameConfig(source);
    if (!copy) return nullptr;
    // Copying the record copied the pointer too; it is cleared so that two records never own one
    // buffer and free it twice.
    copy->SEIData = nullptr;
    if (source.SEIData && source.SEISize > 0) {
        // SEIData is always kSEISize bytes in this plug-in; a smaller size is copied as given.
        const int32_t size = source.SEISize < kSEISize ? source.SEISize : kSEISize;
        // The buffer has full length and starts zeroed, so a source of 16 bytes leaves the last 24
        // zero.
        copy->SEIData = AllocateSEIData();
        if (!copy->SEIData) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->SEIData, source.SEIData, static_cast<size_t>(size));
    }
    return copy;
}

void FreeFrameConfig(FrameConfig* cfg) noexcept {
    if (!cfg) return;
    FreeSEIData(cfg->SEIData);
    delete cfg;
}

}  // namespace HLX
