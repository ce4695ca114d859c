/*
 * Produces 16-bit stereo sample bytes, from a WAV file or a sine generator, and wraps blocks of
 * them in RTP datagrams. ReadMicWav and MakeTone both yield interleaved little-endian bytes, the
 * layout from which a caller can cut the 960-byte blocks that Next takes. The packetizer carries
 * its sequence number and time stamp from one call to the next, so one object serves one stream
 * and is called in sending order.
 */
#include "mic_stream.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace headset_sim {

namespace {

uint32_t Le32(const uint8_t* p) {
    // p[3] is made unsigned before the shift, since a byte of 0x80 or more would otherwise land in
    // the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

MicPacketizer::MicPacketizer(uint32_t ssrc, uint16_t firstSequence, uint32_t firstTimestamp)
    : ssrc_(ssrc), sequence_(firstSequence), timestamp_(firstTimestamp) {}

// payload carries no length, so it must point to at least 960 readable bytes.
std::array<uint8_t, kMicDatagramBytes> MicPacketizer::Next(const uint8_t* payload) {
    std::array<uint8_t, kMicDatagramBytes> d{};
    d[0] = 0x80;  // version 2, no padding, extension or CSRCs
    d[1] = 97;
    d[2] = static_cast<uint8_t>(sequence_ >> 8);
    d[3] = static_cast<uint8_t>(sequence_);
    for (int i = 0; i < 4; ++i) {
        d[4 + i] = static_cast<uint8_t>(timestamp_ >> (24 - 8 * i));
        d[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
    }
    std::memcpy(d.data() + 12, payload, kMicPayloadBytes);
    ++sequence_;
    // The time stamp counts frames, not bytes: 960 / (2 * 2) adds 240 per datagram. It and the
    // sequence wrap as unsigned values, 65535 going to 0.
    timestamp_ += kMicPayloadBytes / (2 * kMicChannels);
    return d;
}

bool ReadMicWav(const std::string& path, std::vector<uint8_t>& pcm, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    bool formatOk = false, formatSeen = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(file.data() + at + 4);
        const std::size_t body = at + 8;
        // Comparing with the bytes left, instead of adding size to body, cannot wrap; the loop
        // condition keeps body within the file.
        if (size > file.size() - body) {
            error = path + " has a chunk that runs past its end";
            return false;
        }
        // The reads below reach byte 15 of the chunk, hence the minimum of 16.
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
            formatSeen = true;
            const uint8_t* f = file.data() + body;
            formatOk =
                Le16(f) == 1 && Le16(f + 2) == kMicChannels && Le32(f + 4) == kMicSampleRate && Le16(f + 14) == 16;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            if (!formatSeen || !formatOk) {
                error = path + ": the microphone stream takes 16-bit stereo PCM at 48000 Hz";
                return false;
            }
            pcm.assign(file.begin() + body, file.begin() + body + size);
            return true;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }
    error = path + " has no sample data";
    return false;
}

std::vector<uint8_t> MakeTone(double frequency, double seconds, double amplitude) {
    const std::size_t frames = static_cast<std::size_t>(seconds * kMicSampleRate);
    std::vector<uint8_t> pcm(frames * kMicChannels * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / kMicSampleRate);
        // Amplitude is a fraction of full scale and must stay within -1 to 1 to fit int16_t; 0.3
        // peaks at 9830.
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        for (int c = 0; c < kMicChannels; ++c) {
            pcm[(i * kMicChannels + c) * 2] = static_cast<uint8_t>(s & 0xFF);
            pcm[(i * kMicChannels + c) * 2 + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        }
    }
    return pcm;
}

}  // namespace headset_sim
