#pragma once
// Every line of the encoder plug-in goes through here: one tag, one finished text.
#include <string>

namespace framecast {

// Levels: 1 progress of the operations, 2 dropped output, 4 forced IDR and GOP
// changes, 5 encoder surface and worker failures, 6 everything else.
void LogText(int level, const char* text);
inline void LogText(int level, const std::string& text) {
    LogText(level, text.c_str());
}

}  // namespace framecast
