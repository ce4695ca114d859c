#pragma once
// The virtual microphone's control device on Linux: the FIFO that the sound server's pipe source
// reads. The control codes map onto it: check that it is a FIFO, report whether the source runs,
// take the access value, and write one block of audio.
#include <functional>
#include <memory>
#include <string>

#include "plat/audio/audio_system.h"

namespace plat::audio {

// Opens the FIFO for writing without waiting; null when it is missing or nobody reads it.
// sourceRunning answers the running query.
std::unique_ptr<ControlDevice> open_fifo_control(const std::string& path, std::function<bool()> sourceRunning);

}  // namespace plat::audio
