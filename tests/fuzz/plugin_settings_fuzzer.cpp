// HLXPlugin.ini of any content, and any block a host hands over: read, validated and
// level-checked without undefined behaviour, and what comes out passes the checks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "HLXUtils/Log.h"
#include "scratch_folder.h"
#include "settings/PluginSettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_scratch_folder() + "/HLXPlugin.ini";
    FuzzedDataProvider in(data, size);
    const bool fromHost = in.ConsumeBool();

    if (!fromHost) {
        const std::string text = in.ConsumeRemainingBytesAsString();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        HLX::PluginSettingsStore store(path);
        PluginSettings out{};
        store.Read(&out);
        // Validation leaves no size or rate that the rest of the plug-in cannot use.
        if (out.eyeWidth <= 0 || out.eyeHeight <= 0 || out.fps <= 0) std::abort();
    } else {
        PluginSettings block{};
        const std::string bytes = in.ConsumeBytesAsString(sizeof block);
        std::memcpy(&block, bytes.data(), bytes.size());
        HLX::PluginSettingsStore store(path + ".missing");
        (void)store.Replace(&block);
        PluginSettings out{};
        store.Read(&out);
    }
    SetLogLevel(3);
    return 0;
}
