#pragma once
// The bridge's client of the virtual audio device: waits for the device, makes its capture side
// the default recording device, opens and prepares its control channel, and writes each block of
// microphone audio into it. The control channel and the capture stream, once ready, are kept
// until the library is unloaded and serve every later session - or until the device fails them
// (its sound server restarted, or it was installed again): a failed write drops both, and the
// receive thread opens the device again once it is back (KeepVirtualMicrophone).
#include <optional>
#include <string>

#include "plat/audio/audio_system.h"

namespace plat {
class Event;
}

namespace micbridge {

// 1 when the control channel is ready (also when it already was), else 0.
int tryInitMicrophone();
// Nonzero when the block was written; only blocks of exactly 1920 bytes are taken. A block the
// device refuses drops the kept channel and capture stream.
int tryWriteToMicrophone(const void* pcm, int length);
// A block the device did not take: the first of an outage is recorded ("vac write error" in
// logmic.txt) and logged; the rest of the outage is not.
void NoteMicrophoneWriteFailed();

// The receive thread's care of the device while the session runs, at most once a second: a kept
// channel that lost its reader is dropped; a missing one is opened again, and the device made the
// default recording device again ("vac init ok" in logmic.txt). True when it looked this time
// and the device is open (the moment for the player's own care).
bool KeepVirtualMicrophone();

// The receive thread's first step: device search (up to six tries a second apart, cut short
// when `stop` is set), default switch, driver start and its record in logmic.txt. Returns 1.
int PrepareVirtualMicrophone(plat::Event* stop);

bool FindVirtualDevice();
void SetDefaultMicDevice();
bool SetDefaultEndpointAllRoles(const std::string& endpointId);
std::optional<plat::audio::CaptureEndpoint> FindCaptureEndpoint();

// Closes the control channel and ends the capture stream (the library is being unloaded).
void releaseVirtualMicrophone();

}  // namespace micbridge
