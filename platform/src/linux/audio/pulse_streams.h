#pragma once
// Streams on the sound server: a record stream that keeps a source running, and a looping
// playback stream on a sink.
#include <memory>
#include <span>
#include <string>

#include "plat/audio/audio_system.h"
#include "pulse_connection.h"

namespace plat::audio {

// A record stream on the source in its own format; what it records is dropped. Null on failure.
std::unique_ptr<CaptureStream> start_pulse_capture(std::shared_ptr<PulseConnection> connection,
                                                   const PulseDevice& source);

// A playback stream on the sink (empty name: the default sink) that loops a buffer of `bytes`.
std::unique_ptr<LoopingBuffer> make_pulse_looping_buffer(std::shared_ptr<PulseConnection> connection,
                                                         const std::string& sink, const PcmFormat& format,
                                                         uint32_t bytes, std::span<const uint32_t> notifyOffsets);

}  // namespace plat::audio
