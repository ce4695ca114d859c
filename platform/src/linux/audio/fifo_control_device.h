#pragma once
// The virtual microphone's control device on Linux: the FIFO that the sound server's pipe source
// reads. The control codes map onto it: check that it is a FIFO that still has its reader, report
// whether the source runs, take the access value, and write one block of audio.
//
// Like a sound card's driver, the device gives its recorders silence while no audio comes: a pipe
// source only produces samples that are written into its FIFO (a recorder of it would otherwise
// wait forever), so a feeder writes silence, a 10 ms block for every 10 ms of the clock, while no
// block has come for a moment.
#include <functional>
#include <memory>
#include <string>

#include "plat/audio/audio_system.h"

namespace plat::audio {

// Opens the FIFO for writing without waiting; null with the reason when its folder is not this
// user's private one, the FIFO is missing, not this user's, or nobody reads it. sourceRunning
// answers the running query.
std::unique_ptr<ControlDevice> open_fifo_control(const std::string& path, std::function<bool()> sourceRunning,
                                                 std::string& reason);

}  // namespace plat::audio
