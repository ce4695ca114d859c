// HLXPlugin.ini of any content as Framecast reads it (its [LUMO] keys and the rest): read
// without fault, and the values that pick senders and ports come out in their ranges.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EncoderSettings.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_scratch_folder() + "/HLXPlugin.ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const framecast::EncoderSettings s = framecast::ReadEncoderSettings(path);
    if (s.tcp != 0 && s.tcp != 1) std::abort();
    if (s.tcpchannel != 1 && s.tcpchannel != 2) std::abort();
    if (s.portl == 0 || s.portr == 0) std::abort();
    if (s.dstip.size() > 255) std::abort();
    return 0;
}
