#pragma once
// The host's transmit callback. The encoder carries the pointer in FrameConfig
// and never calls it, so only the name is part of the encoder contract.
namespace HLX {
struct ITxCallback;
}  // namespace HLX
