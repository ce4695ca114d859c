/*
 * Passes text as an argument, not as the format, so percent signs stay literal.
 */
#include "FramecastLog.h"

#include "HLXUtils/Log.h"

namespace framecast {

void LogText(int level, const char* text) {
    Log(level, "LumoFramecast", "%s", text ? text : "");
}

}  // namespace framecast
