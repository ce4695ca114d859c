/*
 * Decides from a list of card names whether the device's encoder needs its parameter sets re-sent.
 * The list is split into pieces, the adapter description is fetched from the device, and each
 * piece is searched for in it as a substring.
 */
#include "plugin/ForcedParameterSets.h"

#include <algorithm>
#include <cctype>

#include "HLXUtils/Log.h"
#include "plat/gpu/device.h"
#include "plugin/HostGraphics.h"

namespace HLX {

namespace {

std::string Lowered(std::string text) {
    // The character goes through unsigned char because tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<std::string> SplitCardNames(const std::string& list) {
    // Starting with one piece means an empty list still yields one empty piece, and a trailing
    // comma adds another: "a, b," gives "a", "b" and "".
    std::vector<std::string> pieces(1);
    for (char c : list) {
        if (c == ',')
            pieces.emplace_back();
        else if (c != ' ')
            pieces.back().push_back(c);
    }
    return pieces;
}

bool MatchesForcedParameterSetCard(const std::vector<std::string>& pieces, const std::string& description) {
    const std::string lowered = Lowered(description);
    bool found = false;
    for (const auto& piece : pieces) {
        if (lowered.find(Lowered(piece)) == std::string::npos) continue;
        Log(2, nullptr, "Found %s GPU", piece.c_str());
        found = true;
    }
    return found;
}

void DetectForcedParameterSets(ID3D11Device* device, const std::string& list, bool& forced) {
    plat::gpu::Device* gpu = AsGpuDevice(device);
    if (!gpu) {
        Log(5, nullptr, "Failed to get IDXGIDevice query interface");
        return;
    }
    plat::gpu::AdapterDesc adapter;
    if (plat::failed(gpu->GetAdapterDesc(&adapter))) {
        Log(5, nullptr, "Failed to get Adapter interface");
        return;
    }
    if (MatchesForcedParameterSetCard(SplitCardNames(list), adapter.description)) forced = true;
}

}  // namespace HLX
