#pragma once
// The encoder's keys of HLXPlugin.ini, read afresh at every Initialize.
#include <cstdint>
#include <string>

namespace framecast {

struct EncoderSettings {
    int32_t bitrate = 30000000;           // [codec] target bit rate in bit/s
    int32_t maxBitrate = 50000000;        // [codec]
    int32_t codegop = 4;                  // [LUMO] GOP state: forced IDR once this many frames passed
    int32_t coderatecontrol = 1;          // [LUMO]
    int32_t fixedFoveatedEncode = 0;      // [LUMO] FixedFoveatedEncode
    int32_t hevc = 0;                     // [LUMO] HEVC: 1 selects HEVC
    int32_t slices = 0;                   // [LUMO] SLICES
    int32_t cutx = 480;                   // [PICTURE]
    int32_t cuty = 480;                   // [PICTURE]
    int32_t crc = 0;                      // [LUMO] 1 puts a CRC into every RTP packet
    int32_t bigpicture = 0;               // [LUMO]
    std::string dstip = "192.168.1.100";  // [NET] read, not used
    int32_t eyeWidth = 1920;              // [session]
    int32_t eyeHeight = 1920;             // [session]
    int32_t fps = 0;                      // [session]
    int32_t rtpSlices = 0;                // [LUMO] RTPSLICES: 1 also splits on 3-byte start codes
    int32_t tcp = 0;                      // [LUMO] 1 sends over TCP instead of RTP over UDP
    uint16_t portl = 29702;               // [LUMO] left eye's destination port
    uint16_t portr = 29704;               // [LUMO] right eye's destination port
    int32_t tcpchannel = 1;               // [LUMO] 1 one shared TCP connection, 2 one per eye
    int32_t outfile = 0;                  // [Function] 1 writes each eye's bitstream to a file
};

// Reads the settings; a missing file or key gives the default. Values that would
// reach a sender that was never created are normalised: tcp is 0 or 1,
// tcpchannel 1 or 2, ports within 1..65535.
EncoderSettings ReadEncoderSettings(const std::string& iniPath);

// Where the settings live: the library's own path with every "Framecast.so"
// removed and "HLXPlugin.ini" appended.
std::string SettingsPathForLibrary(const std::string& libraryPath);

// The process-wide record the sessions refill and the send threads read.
EncoderSettings& ProcessEncoderSettings();

}  // namespace framecast
