#pragma once
// The bridge's entry points behind the library's exports.

namespace micbridge {

// Starts the one session; false when it did not start completely (the caller still ends it).
bool MicAudioBegin(void** window, int port, const char* iniPath);
// Ends the session if there is one; always true.
bool MicAudioEnd();

// Library load: opens logmic.txt. Library unload: ends a session still running and frees
// everything the bridge holds, so nothing of it runs after the unload.
void onLibraryLoad();
void onLibraryUnload();

}  // namespace micbridge
