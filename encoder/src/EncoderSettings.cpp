/*
 * Fills the encoder settings from an ini file and works out that file's path from the library's
 * own. Reading starts from a default-constructed record and passes each current value as the
 * fallback for its key, so a missing key keeps its default. Ports, tcp and tcpchannel are also
 * forced into their valid values.
 */
#include "EncoderSettings.h"

#include "plat/ini_file.h"

namespace framecast {
namespace {

constexpr size_t kMaxTextLength = 255;  // private-profile text reads stop at 256 bytes

// The check runs on the 32-bit value, before narrowing: 70000 would otherwise wrap to 4464.
uint16_t PortOrDefault(int32_t value, uint16_t fallback) {
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : fallback;
}

}  // namespace

EncoderSettings ReadEncoderSettings(const std::string& iniPath) {
    EncoderSettings s;
    plat::IniFile ini(iniPath);
    // A file that cannot be loaded is no error; the caller gets the defaults.
    if (!ini.load()) return s;
    s.bitrate = ini.get_int("codec", "bitrate", s.bitrate);
    s.maxBitrate = ini.get_int("codec", "maxBitrate", s.maxBitrate);
    s.codegop = ini.get_int("LUMO", "codegop", s.codegop);
    s.coderatecontrol = ini.get_int("LUMO", "coderatecontrol", s.coderatecontrol);
    s.fixedFoveatedEncode = ini.get_int("LUMO", "FixedFoveatedEncode", s.fixedFoveatedEncode);
    s.hevc = ini.get_int("LUMO", "HEVC", s.hevc);
    s.slices = ini.get_int("LUMO", "SLICES", s.slices);
    s.cutx = ini.get_int("PICTURE", "cutx", s.cutx);
    s.cuty = ini.get_int("PICTURE", "cuty", s.cuty);
    s.crc = ini.get_int("LUMO", "crc", s.crc);
    s.bigpicture = ini.get_int("LUMO", "bigpicture", s.bigpicture);
    s.dstip = ini.get_string("NET", "dstip", s.dstip).substr(0, kMaxTextLength);
    s.eyeWidth = ini.get_int("session", "eyeWidth", s.eyeWidth);
    s.eyeHeight = ini.get_int("session", "eyeHeight", s.eyeHeight);
    s.fps = ini.get_int("session", "fps", s.fps);
    s.rtpSlices = ini.get_int("LUMO", "RTPSLICES", s.rtpSlices);
    // Any nonzero number counts as 1.
    s.tcp = ini.get_int("LUMO", "tcp", s.tcp) != 0 ? 1 : 0;
    s.portl = PortOrDefault(ini.get_int("LUMO", "portl", s.portl), EncoderSettings{}.portl);
    s.portr = PortOrDefault(ini.get_int("LUMO", "portr", s.portr), EncoderSettings{}.portr);
    // Only 2 selects 2; values such as 0 or 3 become 1.
    s.tcpchannel = ini.get_int("LUMO", "tcpchannel", s.tcpchannel) == 2 ? 2 : 1;
    s.outfile = ini.get_int("Function", "outfile", s.outfile);
    return s;
}

std::string SettingsPathForLibrary(const std::string& libraryPath) {
    static const std::string kLibraryName = "Framecast.so";
    std::string path = libraryPath;
    // The search resumes at the cut itself, because the text behind it has moved there. For
    // example, "/opt/app/Framecast.so" becomes "/opt/app/", and the ini name is then appended.
    for (size_t at = path.find(kLibraryName); at != std::string::npos; at = path.find(kLibraryName, at))
        path.erase(at, kLibraryName.size());
    return path + "HLXPlugin.ini";
}

// Built with defaults on first use; callers get a reference to the one shared record, and no lock
// guards its fields.
EncoderSettings& ProcessEncoderSettings() {
    static EncoderSettings settings;
    return settings;
}

}  // namespace framecast
