#pragma once
// Which hardware encoder back-end the PC's adapters call for.
namespace framecast {

// True when any adapter's description contains "NVIDIA" (in that case); false
// also when the adapters cannot be listed.
bool AdapterListNamesNvidia();

}  // namespace framecast
