#pragma once
// Shared by the RTP tests: a settings file in a folder of the test's own, receivers that keep
// what the stream put on the wire, an RTP reader and depacketiser, and small encoded streams.
#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace rtptest {

using Bytes = std::vector<uint8_t>;

// Runs the test inside a temporary folder holding HLXPlugin.ini (the stream reads it from the
// current folder), and goes back to the previous folder when it ends.
class SettingsFolder {
public:
    // The keep-alive is off unless asked for: it would add empty datagrams to every capture.
    explicit SettingsFolder(int dummyPktInterval = 0, const std::string& extra = "");
    ~SettingsFolder();
    const testsupport::TempDir& dir() const { return dir_; }

private:
    testsupport::TempDir dir_;
    std::string previous_;
};

// A UDP receiver on 127.0.0.1 that keeps every datagram (empty ones too).
class UdpCapture {
public:
    UdpCapture();
    // Binds address:port with address reuse: a stream that sends from the port it sends to can
    // reach a receiver on 127.0.0.2 with the same port.
    UdpCapture(const char* address, uint16_t port);
    ~UdpCapture();
    UdpCapture(const UdpCapture&) = delete;
    UdpCapture& operator=(const UdpCapture&) = delete;
    uint16_t port() const { return port_; }
    // Reads until no datagram came for quiet_ms.
    std::vector<Bytes> Drain(int quiet_ms = 200);
    // Reads until count datagrams came or timeout_ms passed.
    std::vector<Bytes> Receive(size_t count, int timeout_ms);

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port, retrying until a server listens there (or timeout_ms passes);
// -1 on failure.
int ConnectTcp(uint16_t port, int timeout_ms);
// Reads one framed packet (two length bytes, least significant first, then the packet).
bool ReadFramedPacket(int socket, Bytes& packet, int timeout_ms);

struct RtpPacket {
    bool valid = false;
    uint8_t firstByte = 0;
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint16_t extensionProfile = 0;
    uint16_t extensionWords = 0;
    Bytes extension;
    Bytes payload;
    // The slice descriptor's four words (the extension's last 16 bytes).
    uint32_t SliceWord(int i) const;
};
RtpPacket ParseRtp(const Bytes& datagram);

struct ReceivedNal {
    Bytes unit;
    RtpPacket first;  // the packet that carried its first byte
    size_t packets = 0;
};
// Reassembles single-unit packets and fragmentation units into NAL units.
std::vector<ReceivedNal> Depacketise(const std::vector<Bytes>& datagrams, bool hevc);

// Writes datagrams as a raw-IPv4 capture file for tshark.
void WritePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t src_port, uint16_t dst_port);

// An Annex-B stream of frames with `slices` slices each, made by ffmpeg (no SEI, no B-frames,
// parameter sets before every IDR). Empty with error set when ffmpeg fails.
Bytes MakeSlicedStream(const std::string& path, bool hevc, int frames, int slices, int gop, std::string& error,
                       const std::string& size = "256x256");
// The NAL units of an Annex-B stream (without start codes), and each unit's start-code offset.
std::vector<Bytes> NalUnits(const Bytes& stream, std::vector<size_t>* startOffsets = nullptr);
// Cuts the stream into access units: a new one begins at a parameter set or access-unit
// delimiter after a slice, or at a slice that starts a picture.
std::vector<Bytes> AccessUnits(const Bytes& stream, bool hevc);

// The framemd5 hashes ffmpeg writes for a file.
std::vector<std::string> FrameHashes(const std::string& framemd5Path);
bool UdpPortBound(uint16_t port);

}  // namespace rtptest
