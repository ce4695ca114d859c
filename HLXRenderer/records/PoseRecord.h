#pragma once
// The 56-byte pose that hosts exchange with the plug-in (GetHMDPose, SetTexture) is the same
// record the encoder plug-in's pose cache takes: one definition, owned by the encoder contract.
#include "Framecast/PoseRecord.h"
