#pragma once
// Some graphics cards' encoders emit parameter sets only with the first key frame; a headset that
// joins later could never decode. Those cards are named in a setting, and their video sinks then
// re-send the cached parameter sets with every key frame.
#include <string>
#include <vector>

#include "Framecast/PlatformTypes.h"

namespace HLX {

// The comma-separated list split into pieces with every blank removed. Empty pieces stay: an
// empty name matches every card, which is how a list can switch the mode on for all.
std::vector<std::string> SplitCardNames(const std::string& list);

// True when any piece occurs in the adapter description, compared without case; logs
// "Found %s GPU" for every piece that does.
bool MatchesForcedParameterSetCard(const std::vector<std::string>& pieces, const std::string& description);

// Looks up the device's adapter and matches it against the list. The flag keeps its value when
// the adapter cannot be found (logged); it is set when a piece matches and never cleared here.
void DetectForcedParameterSets(ID3D11Device* device, const std::string& list, bool& forced);

}  // namespace HLX
