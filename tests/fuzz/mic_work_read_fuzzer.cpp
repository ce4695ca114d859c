// Any HLXPlugin.ini text: the bridge's quick per-datagram read of MicWork either gives what the
// shared ini reader gives, or says it cannot tell (and the bridge then asks the shared reader).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "LiveSettingRead.h"
#include "plat/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int32_t quick = 0;
    if (!micbridge::readProfileIntFromText(text, "LUMO", "MicWork", 0, &quick)) return 0;
    plat::IniFile ini;
    ini.parse(text);
    const int32_t shared = ini.get_int("LUMO", "MicWork", 0);
    if (quick != shared) {
        std::fprintf(stderr, "quick read %d, shared reader %d\n", quick, shared);
        std::abort();
    }
    return 0;
}
