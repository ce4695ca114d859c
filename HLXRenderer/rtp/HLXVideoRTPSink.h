#pragma once
// The encoder's output towards the headset: splits each H.264 or HEVC access unit (or slice)
// into NAL units, sends each as one RTP packet or as fragmentation units on its own stream,
// tags every packet with the frame's metadata and a slice descriptor, and tells the plug-in
// when a frame's transmission begins and ends.
//
// One encoder thread at a time calls a sink; nothing here takes a lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Framecast/IEncOutputSink.h"
#include "rtp/HLXRTPStream.h"
#include "rtp/NalSplitter.h"
#include "rtp/SliceInfo.h"

namespace HLX {

class HLXVideoRTPSink : public IEncOutputSink {
public:
    // codec 1 is HEVC, anything else H.264. mtu is the largest packet in bytes. Over TCP the
    // constructor waits for the headset at headsetAddress (or loopback) to connect.
    HLXVideoRTPSink(uint32_t eye, uint32_t port, int32_t mtu, uint32_t streamingMode, bool forceSPSPPS, uint32_t codec,
                    const char* headsetAddress = nullptr);
    ~HLXVideoRTPSink() override;

    size_t ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* sliceOffsets,
                        uint32_t sliceCount) override;
    size_t ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) override;

    // The creator connects it to the headset and sets the SSRC.
    HLXRTPStream& Stream() { return stream_; }
    // The smallest mtu whose packets carry at least one byte of a fragment.
    static int32_t MinimumMtu();

private:
    struct ParamSetCopy {
        std::vector<uint8_t> bytes;  // the unit without its start code
        uint32_t id = 0;
    };

    static int32_t CheckedMtu(int32_t mtu, uint32_t port);
    void BeginFrame(FrameConfig* cfg);
    // Whether the frame whose first unit (or units) is given can go to the headset: after a new
    // connection only a key frame can; asks the plug-in for one until it comes.
    bool HeadsetCanDecode(bool keyFrame, const FrameConfig* cfg);
    void AskForKeyFrame(const FrameConfig* cfg);
    bool HasRandomAccess(const uint8_t* data) const;
    void EndFrame(FrameConfig* cfg);
    void SendParameterSetCopies(uint32_t timestamp, const FrameConfig* cfg);
    size_t SendRecord(const uint8_t* data, const NalUnitRecord& record, uint32_t timestamp, const FrameConfig* cfg);
    size_t SendNalUnit(const uint8_t* unit, size_t size, uint32_t timestamp, bool marker, const FrameConfig* cfg,
                       bool resend);
    size_t SendFragments(const uint8_t* unit, size_t size, int64_t maxPayload, RTPPacketParts& parts, bool marker);
    void CacheParameterSet(std::vector<ParamSetCopy>& list, bool sps, const uint8_t* unit, size_t size);
    uint32_t NextSliceNumber(uint32_t firstMb, uint32_t sliceType);
    // ProcessSlice: sends the held-back slice, which ends one macroblock before nextFirstMb.
    size_t SendPending(uint32_t nextFirstMb, bool last, uint32_t timestamp, const FrameConfig* cfg);

    std::vector<ParamSetCopy> spsList_;
    std::vector<ParamSetCopy> ppsList_;
    uint32_t port_;
    size_t pendingStartCodeLength_ = 0;
    const uint8_t* pendingData_ = nullptr;
    size_t pendingSize_ = 0;
    HLXRTPStream stream_;
    uint32_t eye_;
    NalSplitter splitter_;
    int32_t mtu_;
    int32_t sliceCounter_ = -1;
    bool forceSPSPPS_;
    uint32_t frameStart_ = 0;
    bool frameOpen_ = false;              // ProcessSlice: between a frame's first call and its last slice
    bool needKeyFrame_ = false;           // a new TCP connection: nothing decodes before a key frame
    bool keyFrameAsked_ = false;          // asked since the last key frame went out
    bool skipFrame_ = false;              // the current frame is not sent
    bool damaged_ = false;                // TCP packets were dropped: the picture is broken
    std::vector<NalUnitRecord> records_;  // reused frame after frame
    uint8_t sliceInfo_[kSliceInfoSize] = {};
};

}  // namespace HLX
