#pragma once
// Loads the microphone bridge library at run time and starts and ends its session.
//
// Beamdesk does not link the bridge: it may be missing, and the desk program then simply runs
// without the headset microphone. Once loaded the library stays loaded for the rest of the
// process, because the bridge's own threads may outlive the session calls.
#include <string>

namespace plat {
class DynamicLibrary;
}

class MicbridgeLoader {
public:
    // The window handle type the bridge expects (a native window id as a pointer-sized value).
    using WindowHandle = void*;
    // The bridge's exports; the window handle is passed by address.
    using BeginFunction = bool (*)(WindowHandle* window, int port, const char* iniPath);
    using EndFunction = bool (*)();

    // Loads the library. A bare file name is looked up in the program's own folder (the system
    // loader would not search there), a name with a folder is used as given. On failure writes
    // the debug message "mic dll load failed!" and gives false; nothing later reaches the library.
    bool load(const std::string& path);

    // Calls the bridge's MicAudioBegin with the address of a copy of `window`, `port` and
    // `iniPath`; false without calling anything when the library or the export is missing.
    bool begin(WindowHandle window, int port, const char* iniPath);

    // Calls the bridge's MicAudioEnd; false when the library or the export is missing.
    bool end();

private:
    BeginFunction beginFn = nullptr;
    EndFunction endFn = nullptr;
    plat::DynamicLibrary* module = nullptr;  // owned by a process-wide list, never unloaded
};
