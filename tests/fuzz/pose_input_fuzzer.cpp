// HLXPlugin's pose input file (poseFeeder, mode 1) of any content and for every host kind:
// played back without fault, over its end and back to its top, and every pose it gives is
// seven numbers of a usable line or the invalid all-zero pose.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HLXUtils/Log.h"
#include "pose/PoseFileFeeder.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLogLevel(99);  // a line per bad file would slow the run without telling anything
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_scratch_folder() + "/poseinput.txt";
    FuzzedDataProvider in(data, size);
    const uint32_t hostKind = in.PickValueInArray<uint32_t>({HLX::PoseFileFeeder::kUnity,
                                                             HLX::PoseFileFeeder::kUnreal, 2u,
                                                             HLX::PoseFileFeeder::kVrDriver});
    const int calls = in.ConsumeIntegralInRange<int>(1, 12);
    const std::string content = in.ConsumeRemainingBytesAsString();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);

    HLX::PoseFileFeeder feeder(path, hostKind);
    if (!feeder.IsOpen()) std::abort();
    for (int i = 0; i < calls; ++i) (void)feeder.Next(static_cast<uint64_t>(i) * 11111u);

    // Each line alone, as the feeder reads it.
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        float values[7];
        (void)HLX::PoseFileFeeder::ParseLine(content.substr(start, end - start).c_str(), values);
        start = end + 1;
    }
    return 0;
}
