/*
 * Encodes test video with ffmpeg and converts between a byte stream and its NAL units.
 * SplitAccessUnits takes the bytes that ReadFile loads and rebuilds each picture through AnnexB,
 * so three-byte start codes come out as four-byte ones. The hevc flag must match the stream,
 * because the two codecs keep the unit type in different bits.
 */
#include "test_streams.h"

#include <fstream>
#include <iterator>

#include "process.h"

namespace fctest {

bool MakeElementaryStream(const std::string& path, bool hevc, int frames, int gop, std::string& error,
                          const std::string& size) {
    std::vector<std::string> argv = {"ffmpeg",       "-nostdin",
                                     "-hide_banner", "-loglevel",
                                     "error",        "-y",
                                     "-f",           "lavfi",
                                     "-i",           "testsrc2=size=" + size + ":rate=25",
                                     "-frames:v",    std::to_string(frames),
                                     "-pix_fmt",     "yuv420p"};
    const std::string g = std::to_string(gop);
    if (hevc) {
        // The filter drops access unit delimiters (35) and SEI (39, 40); the H.264 branch does the
        // same with 9 and 6.
        argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                 "info=0:open-gop=0:bframes=0:keyint=" + g + ":min-keyint=" + g +
                                     ":repeat-headers=1:log-level=error",
                                 "-bsf:v", "filter_units=remove_types=35|39|40", "-f", "hevc"});
    } else {
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", g, "-keyint_min", g,
                                 "-x264-params", "sliced-threads=0:repeat-headers=1:threads=1", "-bsf:v",
                                 "filter_units=remove_types=6|9", "-f", "h264"});
    }
    // ffmpeg applies options to the output named after them, so the path goes last.
    argv.push_back(path);
    const auto r = testsupport::run_process(argv, 60000);
    error = r.output;
    return r.exit_code == 0;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<Bytes> SplitAccessUnits(const Bytes& s, bool hevc) {
    auto startCodeAt = [&](size_t at) -> size_t {
        // Without this longer match, the first zero of 00 00 00 01 would stay on the end of the
        // previous NAL.
        if (at + 3 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 0 && s[at + 3] == 1) return 4;
        if (at + 2 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1) return 3;
        return 0;
    };
    std::vector<Bytes> units;
    std::vector<Bytes> nals;
    size_t i = 0;
    while (i < s.size() && startCodeAt(i) == 0) ++i;
    while (i < s.size()) {
        const size_t nalStart = i + startCodeAt(i);
        size_t next = nalStart;
        while (next < s.size() && startCodeAt(next) == 0) ++next;
        // Stops at a start code with nothing behind it, so the header read below stays in bounds.
        if (nalStart >= next) break;
        nals.emplace_back(s.begin() + static_cast<long>(nalStart), s.begin() + static_cast<long>(next));
        const uint8_t header = s[nalStart];
        // HEVC 0x26 gives type 19, a slice, while 0x40 gives 32, a parameter set that waits for
        // the next slice. H.264 0x65 gives 5, a slice.
        const bool vcl = hevc ? ((header >> 1) & 0x3F) < 32 : ((header & 0x1F) >= 1 && (header & 0x1F) <= 5);
        if (vcl) {
            units.push_back(AnnexB(nals));
            nals.clear();
        }
        i = next;
    }
    // Units after the last slice still come out, as a final entry without a picture.
    if (!nals.empty()) units.push_back(AnnexB(nals));
    return units;
}

Bytes AnnexB(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

Bytes MakeNal(std::vector<uint8_t> header, size_t size) {
    Bytes nal = std::move(header);
    // Filler bytes stay between 0x10 and 0xE9, so no zero can begin a start code.
    for (size_t i = nal.size(); i < size; ++i) nal.push_back(static_cast<uint8_t>(0x10 + (i * 7) % 0xE0));
    nal.resize(size);
    return nal;
}

}  // namespace fctest
