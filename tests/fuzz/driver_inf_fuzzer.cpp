// Sndsetup's tlkvad.inf of any content: read without fault, and a file taken as valid names
// only the two sound-server modules the installer may load, without arguments.
#include <cstdlib>
#include <string>

#include "plat/audio/driver_inf.h"
#include "plat/audio/virtual_audio_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::audio::DriverInf inf;
    std::string reason;
    if (!plat::audio::parse_driver_inf(text, inf, reason)) {
        if (reason.empty()) std::abort();
        return 0;
    }
    if (inf.sourceModule != plat::audio::kSourceModule || inf.sinkModule != plat::audio::kSinkModule) std::abort();
    if (inf.className.empty() || inf.classGuid.empty()) std::abort();
    return 0;
}
