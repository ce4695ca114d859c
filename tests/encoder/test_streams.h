#pragma once
// Small H.264 and HEVC elementary streams made by ffmpeg for the tests, cut
// into frames the way an encoder hands them over.
#include <cstdint>
#include <string>
#include <vector>

namespace fctest {

using Bytes = std::vector<uint8_t>;

// Encodes `frames` frames of a test pattern to an Annex B file (4-byte start
// codes, parameter sets before every IDR, no SEI, one slice, no B-frames).
// Returns false and fills error when ffmpeg fails.
bool MakeElementaryStream(const std::string& path, bool hevc, int frames, int gop, std::string& error,
                          const std::string& size = "256x256");

// Reads a file whole.
Bytes ReadFile(const std::string& path);

// Cuts an Annex B stream into access units: each ends after its picture's slice
// NAL (one slice per picture).
std::vector<Bytes> SplitAccessUnits(const Bytes& stream, bool hevc);

// Builds an Annex B frame from NAL units (each gets a 4-byte start code).
Bytes AnnexB(const std::vector<Bytes>& nals);

// A NAL unit of `size` bytes whose first bytes are `header` and whose body holds
// no start-code emulation.
Bytes MakeNal(std::vector<uint8_t> header, size_t size);

}  // namespace fctest
