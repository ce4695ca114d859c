/*
 * Stands in for the receiving side of the RTP tests and makes their input. Sockets on this side
 * collect datagrams or framed TCP packets, ParseRtp takes a single packet apart, and Depacketise
 * builds on it to put NAL units back together from fragments. In the other direction ffmpeg
 * produces an encoded stream, which is cut into NAL units and from those into access units.
 * Packets travel as plain byte vectors, so the output of one step can be passed to the next or
 * written to a capture file. Setup failures throw, while reads that run out of time return what
 * they have or false.
 */
#include "rtp_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process.h"

namespace rtptest {

// Writes the settings file and makes its folder the working directory. That directory belongs to
// the whole process, so objects whose lifetimes overlap must be destroyed in reverse order to get
// back to the first one. The old directory is stored before the change, as it could not be found
// out afterwards.
SettingsFolder::SettingsFolder(int dummyPktInterval, const std::string& extra) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) previous_ = cwd;
    // extra follows the [rtp] section, so keys at its start belong to that section unless it opens
    // another one.
    dir_.write("HLXPlugin.ini", "[session]\ndummyPktInterval=" + std::to_string(dummyPktInterval) +
                                    "\n[rtp]\ntxSocketSize=4194304\n" + extra);
    if (::chdir(dir_.path().c_str()) != 0) throw std::runtime_error("cannot enter " + dir_.path());
}

// If the old directory could not be read, previous_ is empty and the process stays where it is. A
// failure is only printed, since a destructor must not throw.
SettingsFolder::~SettingsFolder() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) std::perror("chdir");
}

// Binds to a free loopback port. The port is looked up first and bound afterwards, so another
// process can take it in between; hence up to 20 attempts, each with a new port.
UdpCapture::UdpCapture() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A large buffer lets a burst wait in the kernel until the test reads it, as UDP drops what
    // does not fit. SO_RCVBUFFORCE may exceed the system's limit but needs a privilege; without it
    // SO_RCVBUF asks for the same size and is held to that limit.
    const int size = 32 * 1024 * 1024;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    for (int attempt = 0; attempt < 20; ++attempt) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(testsupport::free_udp_port());
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            port_ = ntohs(a.sin_port);
            return;
        }
    }
    throw std::runtime_error("no free UDP port");
}

// For a test that needs a certain address and port. There is one attempt only, because no other
// port would do.
UdpCapture::UdpCapture(const char* address, uint16_t port) : port_(port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const int size = 32 * 1024 * 1024;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_pton returns 1 only for a well-formed address, and the bind is not tried otherwise.
    if (::inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error(std::string("cannot bind ") + address);
}

UdpCapture::~UdpCapture() {
    ::close(socket_);
}

// Reads until no datagram has come for quiet_ms. The wait starts afresh after each one, so the
// call can last much longer than quiet_ms while packets keep coming. An empty datagram is read as
// n == 0 and kept as an empty entry.
std::vector<Bytes> UdpCapture::Drain(int quiet_ms) {
    std::vector<Bytes> out;
    // Larger than the largest UDP datagram, so none is cut off.
    Bytes buffer(70000);
    for (;;) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, quiet_ms) <= 0) return out;
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n < 0) return out;
        out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
}

// Returns as soon as count datagrams are there, or with fewer when timeout_ms is over. Unlike in
// Drain the time limit covers the whole call. Datagrams beyond count stay in the socket for the
// next call.
std::vector<Bytes> UdpCapture::Receive(size_t count, int timeout_ms) {
    std::vector<Bytes> out;
    Bytes buffer(70000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{socket_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the remaining time decides
        // whether to go on.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n >= 0) out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// Tries to connect to the loopback port until timeout_ms is over. The caller owns the returned
// socket; -1 means that no attempt succeeded.
int ConnectTcp(uint16_t port, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // A new socket for each attempt, because one whose connect has failed cannot be relied on
        // for another.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        // The server is not listening yet: wait for the next try without spinning a core.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 5);
    }
    return -1;
}

namespace {
// Collects exactly size bytes, since a TCP read may return fewer. timeout_ms applies to each wait,
// not to the whole read. A closed connection (n == 0) gives false just as an error does.
bool ReadExactly(int socket, uint8_t* out, size_t size, int timeout_ms) {
    size_t got = 0;
    while (got < size) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        const ssize_t n = ::recv(socket, out + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool ReadFramedPacket(int socket, Bytes& packet, int timeout_ms) {
    uint8_t length[2];
    if (!ReadExactly(socket, length, 2, timeout_ms)) return false;
    // The prefix has its low byte first: AA 05 gives 0x05AA = 1450. If the read below fails,
    // packet keeps this size with only part of its bytes filled in.
    packet.resize(length[0] | (length[1] << 8));
    return ReadExactly(socket, packet.data(), packet.size(), timeout_ms);
}

// Reads word i, 0 to 3, of the slice info in the last 16 bytes of the extension. With a 56-byte
// extension word 0 starts at byte 40. Counting from the end works as long as no padding follows
// the slice info. An extension that is too short gives 0.
uint32_t RtpPacket::SliceWord(int i) const {
    if (extension.size() < 16) return 0;
    const uint8_t* w = extension.data() + extension.size() - 16 + 4 * i;
    return (uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3];
}

// valid is set only at the end, so a datagram that is cut short comes back with the fields read so
// far and valid still false. The payload is taken to start right after the header or extension; a
// list of contributing sources is not expected.
RtpPacket ParseRtp(const Bytes& d) {
    RtpPacket p;
    if (d.size() < 12) return p;
    p.firstByte = d[0];
    p.marker = (d[1] & 0x80) != 0;
    p.payloadType = d[1] & 0x7F;
    p.sequence = static_cast<uint16_t>((d[2] << 8) | d[3]);
    p.timestamp = (uint32_t{d[4]} << 24) | (uint32_t{d[5]} << 16) | (uint32_t{d[6]} << 8) | d[7];
    p.ssrc = (uint32_t{d[8]} << 24) | (uint32_t{d[9]} << 16) | (uint32_t{d[10]} << 8) | d[11];
    size_t at = 12;
    if (d[0] & 0x10) {
        if (d.size() < 16) return p;
        p.extensionProfile = static_cast<uint16_t>((d[12] << 8) | d[13]);
        p.extensionWords = static_cast<uint16_t>((d[14] << 8) | d[15]);
        // Fourteen extension words put the payload at 16 + 56 = 72. The size check that follows
        // must come before the copy, which would otherwise run past the end.
        at = 16 + 4u * p.extensionWords;
        if (d.size() < at) return p;
        p.extension.assign(d.begin() + 16, d.begin() + static_cast<long>(at));
    }
    p.payload.assign(d.begin() + static_cast<long>(at), d.end());
    p.valid = true;
    return p;
}

// Rebuilds NAL units from datagrams in the order given, without comparing sequence numbers. Each
// result keeps the parsed first packet and the number of packets it took. inFragment tells whether
// the last entry of out is still open for more data.
std::vector<ReceivedNal> Depacketise(const std::vector<Bytes>& datagrams, bool hevc) {
    std::vector<ReceivedNal> out;
    bool inFragment = false;
    for (const Bytes& d : datagrams) {
        if (d.empty()) continue;  // keep-alive
        RtpPacket p = ParseRtp(d);
        if (!p.valid || p.payload.empty()) continue;
        // H.264 has the type in the low 5 bits of the first byte, HEVC in the 6 bits above the
        // lowest one. Types 28 and 49 mark a fragment of a larger unit.
        const uint8_t type = hevc ? (p.payload[0] >> 1) & 0x3F : p.payload[0] & 0x1F;
        const bool fu = hevc ? type == 49 : type == 28;
        if (!fu) {
            out.push_back({p.payload, p, 1});
            inFragment = false;
            continue;
        }
        // The NAL header, one byte or two for HEVC, plus the fragment header, which is therefore
        // the last of these bytes.
        const size_t headerSize = hevc ? 3 : 2;
        if (p.payload.size() < headerSize) continue;
        const uint8_t fuHeader = p.payload[headerSize - 1];
        if (fuHeader & 0x80) {
            Bytes unit;
            if (hevc) {
                // The fragment header has the real type, and the other header bits come from the
                // packet. For type 19 that is 0x13 << 1 = 0x26; the second header byte is
                // unchanged.
                unit = {static_cast<uint8_t>((p.payload[0] & 0x81) | ((fuHeader & 0x3F) << 1)), p.payload[1]};
            } else {
                // Top three bits from the packet, type from the fragment header: 0x7C and 0x85
                // give 0x60 | 0x05 = 0x65.
                unit = {static_cast<uint8_t>((p.payload[0] & 0xE0) | (fuHeader & 0x1F))};
            }
            // Starts at 0 packets because the code below also runs for this first fragment, adding
            // its data and counting it.
            out.push_back({unit, p, 0});
            inFragment = true;
        }
        // A fragment whose start was not seen is dropped; without this check its data would be
        // added to an unrelated unit, or out could be empty.
        if (!inFragment) continue;
        out.back().unit.insert(out.back().unit.end(), p.payload.begin() + static_cast<long>(headerSize),
                               p.payload.end());
        ++out.back().packets;
        if (fuHeader & 0x40) inFragment = false;
    }
    return out;
}

namespace {
// Writes the first bytes of v as they lie in memory, so a 2-byte field gets the low half of the
// value on a little-endian machine.
void Put(std::FILE* f, uint32_t v, int bytes) {
    std::fwrite(&v, static_cast<size_t>(bytes), 1, f);  // host order: the magic number tells the reader
}
}  // namespace

// Writes the datagrams as a pcap file that network tools can open. The file header gives format
// version 2.4, a capture limit of 65535 bytes and the link type. Since packets of that type begin
// with the IP header, one has to be made up for each datagram.
void WritePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t src_port, uint16_t dst_port) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    Put(f, 0xa1b2c3d4, 4);
    Put(f, 2, 2);
    Put(f, 4, 2);
    Put(f, 0, 4);
    Put(f, 0, 4);
    Put(f, 65535, 4);
    Put(f, 101, 4);  // raw IPv4
    // Counts up by one per packet, so the records have distinct, rising times and keep their
    // order.
    uint32_t usec = 0;
    for (const auto& d : datagrams) {
        // 20 bytes of IPv4 header and 8 of UDP. A 174-byte datagram gives an IP length of 202 and
        // a UDP length of 182, both stored with the high byte first. The zero UDP checksum means
        // that none was computed.
        const size_t total = 28 + d.size();
        const uint8_t header[28] = {0x45,
                                    0,
                                    static_cast<uint8_t>(total >> 8),
                                    static_cast<uint8_t>(total),
                                    0,
                                    0,
                                    0x40,
                                    0,
                                    64,
                                    17,
                                    0,
                                    0,
                                    127,
                                    0,
                                    0,
                                    1,
                                    127,
                                    0,
                                    0,
                                    1,
                                    static_cast<uint8_t>(src_port >> 8),
                                    static_cast<uint8_t>(src_port),
                                    static_cast<uint8_t>(dst_port >> 8),
                                    static_cast<uint8_t>(dst_port),
                                    static_cast<uint8_t>((8 + d.size()) >> 8),
                                    static_cast<uint8_t>(8 + d.size()),
                                    0,
                                    0};
        Put(f, 0, 4);
        Put(f, usec++, 4);
        // Captured length and original length; they are equal because nothing is cut off.
        Put(f, static_cast<uint32_t>(total), 4);
        Put(f, static_cast<uint32_t>(total), 4);
        std::fwrite(header, 1, sizeof header, f);
        std::fwrite(d.data(), 1, d.size(), f);
    }
    std::fclose(f);
}

// Encodes ffmpeg's test picture to path and returns the file's bytes. If ffmpeg fails, the result
// is empty and error holds its output; on success error is left as it was.
Bytes MakeSlicedStream(const std::string& path, bool hevc, int frames, int slices, int gop, std::string& error,
                       const std::string& size) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + size + ":rate=30",
                                     "-frames:v",
                                     std::to_string(frames),
                                     "-pix_fmt",
                                     "yuv420p"};
    // In both branches keyint equals min-keyint and scene cuts are off, so key frames come every
    // gop frames. Without B-frames the coded order is the display order. For HEVC, repeat-headers
    // puts the parameter sets before each key frame.
    if (hevc) {
        argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                 "log-level=error:info=0:bframes=0:open-gop=0:repeat-headers=1:ctu=64:keyint=" +
                                     std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
                                     ":scenecut=0:slices=" + std::to_string(slices),
                                 "-f", "hevc"});
    } else {
        // One thread and no sliced threads, so that the slices setting alone decides how a frame
        // is divided. The filter takes out NAL units of type 6, SEI.
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                                 "bframes=0:sliced-threads=0:threads=1:scenecut=0:keyint=" + std::to_string(gop) +
                                     ":min-keyint=" + std::to_string(gop) + ":slices=" + std::to_string(slices),
                                 "-bsf:v", "filter_units=remove_types=6", "-f", "h264"});
    }
    argv.push_back(path);
    const auto r = testsupport::run_process(argv, 120000);
    if (r.exit_code != 0) {
        error = r.output;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns the units without start codes and, if asked, the offset of each unit's start code, index
// for index. For 00 00 00 01 67 00 00 01 68 the units are 67 and 68 and the offsets 0 and 5.
std::vector<Bytes> NalUnits(const Bytes& s, std::vector<size_t>* startOffsets) {
    std::vector<Bytes> out;
    std::vector<size_t> begins, codeStarts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero before the three-byte code belongs to a four-byte one. Counting it here keeps
            // it out of the end of the previous unit.
            codeStarts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            begins.push_back(i + 3);
            // Together with the loop's own step this goes on at the first byte after the start
            // code.
            i += 2;
        }
    for (size_t k = 0; k < begins.size(); ++k) {
        const size_t end = k + 1 < begins.size() ? codeStarts[k + 1] : s.size();
        out.emplace_back(s.begin() + static_cast<long>(begins[k]), s.begin() + static_cast<long>(end));
    }
    if (startOffsets) *startOffsets = codeStarts;
    return out;
}

// Cuts a stream into frames, start codes included. A new one begins at the first parameter set,
// delimiter, H.264 SEI or first slice that follows a slice. In SPS, PPS, first slice, second
// slice, first slice, the cut is before the fifth unit.
std::vector<Bytes> AccessUnits(const Bytes& stream, bool hevc) {
    std::vector<size_t> offsets;
    const auto units = NalUnits(stream, &offsets);
    std::vector<Bytes> out;
    size_t auStart = 0;
    bool sawSlice = false;
    for (size_t k = 0; k < units.size(); ++k) {
        const Bytes& u = units[k];
        const uint32_t type = hevc ? (u[0] >> 1) & 0x3F : u[0] & 0x1F;
        const bool slice = hevc ? type <= 21 : (type >= 1 && type <= 5);
        // first_mb_in_slice == 0 / first_slice_segment_in_pic_flag: the top bit after the header.
        const bool firstSlice = slice && (u[hevc ? 2 : 1] & 0x80);
        const bool prefix = hevc ? (type >= 32 && type <= 35) : (type >= 6 && type <= 9);
        // sawSlice keeps the units ahead of a frame's first slice together with it; without it
        // each parameter set would become a frame of its own.
        if (sawSlice && (prefix || firstSlice)) {
            out.emplace_back(stream.begin() + static_cast<long>(auStart),
                             stream.begin() + static_cast<long>(offsets[k]));
            auStart = offsets[k];
            sawSlice = false;
        }
        sawSlice = sawSlice || slice;
    }
    // No later unit closes the last frame, so it is added here. An empty stream therefore gives
    // one empty entry.
    out.emplace_back(stream.begin() + static_cast<long>(auStart), stream.end());
    return out;
}

// Takes the text after the last comma of each line that is neither empty nor a # comment. A line
// without a comma is kept whole, since rfind's npos plus 1 is 0. A file that cannot be opened
// gives an empty list.
std::vector<std::string> FrameHashes(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Looks the port up in Linux's table of IPv4 UDP sockets, where the local address ends in a colon
// and four upper-case hex digits: port 8080 is :1F90. Sockets bound over IPv6 are listed in
// another table and not found here.
bool UdpPortBound(uint16_t port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    std::ifstream in("/proc/net/udp");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        // The colon is part of the comparison, so only the port field can match. The table's
        // heading row fails it as well.
        if (local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
    return false;
}

}  // namespace rtptest
