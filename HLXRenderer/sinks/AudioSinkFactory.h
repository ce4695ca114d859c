#pragma once
// Which sink the audio path's packets go to: a WAV file when the plug-in writes files (or audio
// mode 1 asks for one), else RTP towards the headset once its address is known.
#include <functional>
#include <string>

#include "audio/HLXAudioPath.h"

namespace HLX {

struct AudioSinkChoice {
    std::string sink;        // session/sink: "rtp" or "file"
    uint32_t audioMode = 1;  // 1 writes a file; otherwise the RTP stream's mode (0 TCP server, else UDP)
    uint32_t audioPort = 6000;
    // The headset's address as the pose receiver knows it; empty while it is unknown.
    std::function<std::string()> headsetAddress;
    std::string settingsFile = ".\\HLXPlugin.ini";  // audio/mtu and audio/audioWindow, read when making
};

// A factory for HLXAudioPath. It makes nothing (and is asked again at the next packet) while an
// RTP sink has no headset address.
HLXAudioPath::SinkFactory MakeAudioSinkFactory(AudioSinkChoice choice);

}  // namespace HLX
