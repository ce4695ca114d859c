/*
 * Keeps the codec choice and GOP state in function-local statics, built on first use.
 */
#include "StreamCodec.h"

namespace framecast {

StreamCodec& ChosenCodec() {
    static StreamCodec codec;
    return codec;
}

std::atomic<int32_t>& GopState() {
    static std::atomic<int32_t> gop{4};
    return gop;
}

}  // namespace framecast
