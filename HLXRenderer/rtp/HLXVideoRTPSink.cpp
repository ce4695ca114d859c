#include "rtp/HLXVideoRTPSink.h"

#include <algorithm>

#include "HLXUtils/Log.h"
#include "sinks/FrameConfigRelease.h"
#include "sinks/ITxCallback.h"

namespace HLX {
namespace {

constexpr size_t kFuHeaderH264 = 2;  // FU indicator, FU header
constexpr size_t kFuHeaderHevc = 3;  // two-byte payload header, FU header
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr size_t kSeiDataSize = 40;  // the frame metadata the host puts in every frame

uint32_t LowTimestamp(const FrameConfig* cfg) {
    return cfg ? static_cast<uint32_t>(cfg->timestamp) : 0u;
}

unsigned long long FullTimestamp(const FrameConfig* cfg) {
    return cfg ? static_cast<unsigned long long>(cfg->timestamp) : 0ull;
}

}  // namespace

int32_t HLXVideoRTPSink::MinimumMtu() {
    return static_cast<int32_t>(HLXRTPStream::kHeaderReserve + 4 + kSeiDataSize + kSliceInfoSize + kFuHeaderHevc + 1);
}

int32_t HLXVideoRTPSink::CheckedMtu(int32_t mtu, uint32_t port) {
    if (mtu >= MinimumMtu()) return mtu;
    // A packet must hold its headers and at least one byte of a fragment, or a large unit would
    // never get smaller. Such a stream is made invalid rather than sending over-sized packets.
    Log(5, nullptr, "RTPSink(%u) mtu %d is below the %d bytes a packet needs; nothing will be sent", port, mtu,
        MinimumMtu());
    return 0;
}

HLXVideoRTPSink::HLXVideoRTPSink(uint32_t eye, uint32_t port, int32_t mtu, uint32_t streamingMode, bool forceSPSPPS,
                                 uint32_t codec, const char* headsetAddress)
    : port_(port),
      stream_(port, CheckedMtu(mtu, port), streamingMode, headsetAddress),
      eye_(eye),
      splitter_(codec == 1 ? VideoCodec::HEVC : VideoCodec::H264),
      mtu_(stream_.BufferSize()),
      forceSPSPPS_(forceSPSPPS) {
    records_.reserve(64);
}

HLXVideoRTPSink::~HLXVideoRTPSink() = default;

void HLXVideoRTPSink::BeginFrame(FrameConfig* cfg) {
    frameStart_ = 1;
    skipFrame_ = false;
    if (cfg && cfg->txCallback) cfg->txCallback->OnTxBegin(eye_, cfg);
    // A headset that connected again is taken between frames, never inside one.
    if (stream_.TakeNewConnection()) {
        needKeyFrame_ = true;
        keyFrameAsked_ = false;
    }
}

void HLXVideoRTPSink::AskForKeyFrame(const FrameConfig* cfg) {
    if (keyFrameAsked_ || !cfg || !cfg->txCallback) return;
    keyFrameAsked_ = true;
    cfg->txCallback->OnKeyFrameNeeded(eye_);
}

bool HLXVideoRTPSink::HeadsetCanDecode(bool keyFrame, const FrameConfig* cfg) {
    if (keyFrame) {
        needKeyFrame_ = false;
        keyFrameAsked_ = false;
        return true;
    }
    if (!needKeyFrame_) return true;
    AskForKeyFrame(cfg);
    return false;
}

bool HLXVideoRTPSink::HasRandomAccess(const uint8_t* data) const {
    for (const NalUnitRecord& record : records_)
        if (record.size >= splitter_.NalHeaderSize() &&
            splitter_.IsRandomAccess(splitter_.NalType(data + record.offset)))
            return true;
    return false;
}

void HLXVideoRTPSink::EndFrame(FrameConfig* cfg) {
    // Packets that could not go out leave the headset's picture broken until the next key frame.
    // It is asked for once a frame goes out whole again: a key frame sent into a link that still
    // drops would only be lost too.
    if (stream_.TakeLoss()) {
        damaged_ = stream_.IsTcp();
    } else if (damaged_) {
        damaged_ = false;
        keyFrameAsked_ = false;
        AskForKeyFrame(cfg);
    }
    skipFrame_ = false;
    if (cfg && cfg->txCallback) cfg->txCallback->OnTxDone(eye_, cfg);
    sliceCounter_ = -1;
    frameOpen_ = false;
    pendingData_ = nullptr;
    pendingSize_ = 0;
    ReleaseFrameConfig(cfg);
}

uint32_t HLXVideoRTPSink::NextSliceNumber(uint32_t firstMb, uint32_t sliceType) {
    // Slices are numbered alike whether a frame comes whole or slice by slice: P, B and I (HEVC's
    // 0..2) and H.264's whole-picture P and I types (5, 7), which most encoders write.
    constexpr uint32_t kCountedSliceTypes = 0xA7;
    if (firstMb == kUnknownSliceField || sliceType >= 8 || !((kCountedSliceTypes >> sliceType) & 1u))
        return kNoSliceNumber;
    return static_cast<uint32_t>(++sliceCounter_);
}

size_t HLXVideoRTPSink::ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* sliceOffsets,
                                     uint32_t sliceCount) {
    BeginFrame(cfg);
    Log(2, nullptr, "RTPSink(%u) Frame Size = %d, TS = %u (%llu)", port_, static_cast<int>(size), LowTimestamp(cfg),
        FullTimestamp(cfg));
    size_t sent = 0;
    // An empty frame still ends: the plug-in waits for its end before the other eye's next frame,
    // and the record belongs to the sink either way.
    if (data && size > 0) {
        if (sliceOffsets)
            splitter_.SplitBySliceOffsets(data, size, sliceOffsets, sliceCount, records_);
        else
            splitter_.SplitNalUnits(data, size, records_);
        const uint32_t timestamp = LowTimestamp(cfg);
        skipFrame_ = !HeadsetCanDecode(HasRandomAccess(data), cfg);
        // The frame's packets leave together, their payloads read where the encoder put them.
        stream_.BeginBatch();
        if (forceSPSPPS_ && cfg && (cfg->flags & FrameFlags::kKeyFrame)) SendParameterSetCopies(timestamp, cfg);
        for (const NalUnitRecord& record : records_) {
            Log(2, nullptr, "RTPSink(%d) ProcessSample %d", static_cast<int>(eye_), static_cast<int>(record.firstMb));
            sent += SendRecord(data, record, timestamp, cfg);
        }
        stream_.EndBatch();
        Log(3, nullptr, "RTPSink Video: %d TS = %u", static_cast<int>(eye_), timestamp);
    }
    EndFrame(cfg);
    return sent;
}

void HLXVideoRTPSink::SendParameterSetCopies(uint32_t timestamp, const FrameConfig* cfg) {
    for (const auto* list : {&spsList_, &ppsList_})
        for (const ParamSetCopy& copy : *list) {
            WriteSliceInfo(sliceInfo_, frameStart_, kUnknownSliceField, kUnknownSliceField, kUnknownSliceField,
                           kNoSliceNumber);
            SendNalUnit(copy.bytes.data(), copy.bytes.size(), timestamp, false, cfg, true);
        }
}

size_t HLXVideoRTPSink::SendRecord(const uint8_t* data, const NalUnitRecord& record, uint32_t timestamp,
                                   const FrameConfig* cfg) {
    const uint32_t number = NextSliceNumber(record.firstMb, record.sliceType);
    WriteSliceInfo(sliceInfo_, frameStart_, record.firstMb, record.lastMb, record.sliceType, number);
    const size_t sent = SendNalUnit(data + record.offset, record.size, timestamp, record.marker, cfg, false);
    frameStart_ = 0;
    return sent;
}

void HLXVideoRTPSink::CacheParameterSet(std::vector<ParamSetCopy>& list, bool sps, const uint8_t* unit, size_t size) {
    // One copy per id: a new set of the same id replaces the old one (the encoder changed it),
    // so the list stays as small as the encoder's set of ids however long the run.
    const uint32_t id = ParameterSetId(splitter_.Codec() == VideoCodec::HEVC, sps, unit, size);
    auto it = std::find_if(list.begin(), list.end(), [id](const ParamSetCopy& c) { return c.id == id; });
    if (it == list.end()) it = list.insert(list.end(), ParamSetCopy{{}, id});
    it->bytes.assign(unit, unit + size);
}

size_t HLXVideoRTPSink::SendNalUnit(const uint8_t* unit, size_t size, uint32_t timestamp, bool marker,
                                    const FrameConfig* cfg, bool resend) {
    if (size < splitter_.NalHeaderSize() || skipFrame_) return 0;
    const uint32_t type = splitter_.NalType(unit);
    if (!resend && forceSPSPPS_) {
        if (splitter_.IsSps(type)) CacheParameterSet(spsList_, true, unit, size);
        if (splitter_.IsPps(type)) CacheParameterSet(ppsList_, false, unit, size);
    }
    RTPPacketParts parts;
    parts.timestamp = timestamp;
    const bool haveSei = cfg && cfg->SEIData && cfg->SEISize > 0;
    parts.extensionPart1 = haveSei ? cfg->SEIData : nullptr;
    parts.extensionPart1Size = haveSei ? static_cast<size_t>(cfg->SEISize) : 0;
    parts.extensionPart2 = sliceInfo_;
    parts.extensionPart2Size = sizeof sliceInfo_;
    const int64_t maxPayload = HLXRTPStream::MaxPayload(mtu_, parts);
    if (static_cast<int64_t>(size) <= maxPayload || !stream_.IsValid()) {
        // Within the limit, or a stream that skips every send with its own message.
        parts.marker = marker;
        parts.payload = unit;
        parts.payloadSize = size;
        return stream_.SendPacket(parts);
    }
    return SendFragments(unit, size, maxPayload, parts, marker);
}

size_t HLXVideoRTPSink::SendFragments(const uint8_t* unit, size_t size, int64_t maxPayload, RTPPacketParts& parts,
                                      bool marker) {
    const bool hevc = splitter_.Codec() == VideoCodec::HEVC;
    const size_t fuHeaderSize = hevc ? kFuHeaderHevc : kFuHeaderH264;
    if (maxPayload <= static_cast<int64_t>(fuHeaderSize)) {
        // Only an oversized frame metadata block gets here: no fragment would carry a byte.
        Log(5, nullptr, "%s : dropping the packet since payloadSize(%d) > maxPayloadSize (%d)", stream_.Name(),
            static_cast<int>(size), static_cast<int>(maxPayload));
        return 0;
    }
    uint8_t fuHeader[kFuHeaderHevc];
    uint8_t type;
    if (hevc) {
        fuHeader[0] = 49 << 1;
        fuHeader[1] = 0x01;
        type = (unit[0] >> 1) & 0x3F;
    } else {
        fuHeader[0] = static_cast<uint8_t>((unit[0] & 0xE0) | 28);
        type = unit[0] & 0x1F;
    }
    const size_t chunk = static_cast<size_t>(maxPayload) - fuHeaderSize;
    const size_t headerSize = splitter_.NalHeaderSize();
    size_t sent = 0;
    for (size_t at = headerSize; at < size;) {
        const size_t length = std::min(chunk, size - at);
        const bool first = at == headerSize;
        const bool last = at + length == size;
        fuHeader[fuHeaderSize - 1] = static_cast<uint8_t>(type | (first ? kFuStart : 0) | (last ? kFuEnd : 0));
        parts.payloadHeader = fuHeader;
        parts.payloadHeaderSize = fuHeaderSize;
        parts.payload = unit + at;
        parts.payloadSize = length;
        parts.marker = last && marker;
        sent += stream_.SendPacket(parts);
        at += length;
    }
    return sent;
}

size_t HLXVideoRTPSink::SendPending(uint32_t nextFirstMb, bool last, uint32_t timestamp, const FrameConfig* cfg) {
    const uint8_t* unitWithStartCode = pendingData_ - pendingStartCodeLength_;
    const size_t sizeWithStartCode = pendingSize_ + pendingStartCodeLength_;
    size_t sent = 0;
    if (pendingSize_ >= splitter_.NalHeaderSize() && splitter_.IsParameterSet(splitter_.NalType(pendingData_))) {
        // Parameter sets delivered together with a slice: each unit goes in a packet of its own,
        // as a depacketiser expects, and the slice among them is numbered like any other.
        splitter_.SplitNalUnits(unitWithStartCode, sizeWithStartCode, records_);
        for (size_t i = 0; i < records_.size(); ++i) {
            NalUnitRecord& record = records_[i];
            const bool lastRecord = i + 1 == records_.size();
            if (lastRecord && record.firstMb != kUnknownSliceField && nextFirstMb != kUnknownSliceField)
                record.lastMb = nextFirstMb - 1;
            record.marker = last && lastRecord;
            sent += SendRecord(unitWithStartCode, record, timestamp, cfg);
        }
        return sent;
    }
    NalUnitRecord record{pendingStartCodeLength_, pendingSize_, last};
    const SliceFields fields = splitter_.ReadSliceFields(pendingData_, pendingSize_);
    record.firstMb = fields.firstMb;
    record.sliceType = fields.sliceType;
    if (fields.firstMb != kUnknownSliceField && nextFirstMb != kUnknownSliceField) record.lastMb = nextFirstMb - 1;
    return SendRecord(unitWithStartCode, record, timestamp, cfg);
}

size_t HLXVideoRTPSink::ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) {
    Log(2, nullptr, "RTPSink(%d) Slice Size = %d, TS = %u (%llu)", static_cast<int>(eye_), static_cast<int>(size),
        LowTimestamp(cfg), FullTimestamp(cfg));
    const uint32_t timestamp = LowTimestamp(cfg);
    const size_t startCode = data ? NalSplitter::StartCodeLength(data, size) : 0;
    if (startCode == 0 || startCode >= size) {
        if (data && size > 0) Log(5, nullptr, "There is no start-code at the begin of the NAL unit");
        // Nothing of this call can be sent; a last slice still ends the frame, so the held-back
        // slice goes out, the plug-in hears the end and the record is released.
        if (lastSlice) {
            if (pendingData_) SendPending(kUnknownSliceField, true, timestamp, cfg);
            if (frameOpen_) {
                Log(3, nullptr, "RTPSink Video: %d TS = %u", static_cast<int>(eye_), timestamp);
                EndFrame(cfg);
            } else {
                ReleaseFrameConfig(cfg);
            }
        }
        return data && size > 0 ? size : 0;
    }
    const uint8_t* unit = data + startCode;
    const size_t unitSize = size - startCode;
    if (!frameOpen_) {
        frameOpen_ = true;
        BeginFrame(cfg);
        // A key frame's first slice is the picture's own or comes behind its parameter sets.
        const uint32_t type = unitSize >= splitter_.NalHeaderSize() ? splitter_.NalType(unit) : 0;
        skipFrame_ = !HeadsetCanDecode(splitter_.IsRandomAccess(type) || splitter_.IsParameterSet(type), cfg);
    }
    // The held-back slice lies in the encoder's previous buffer, valid until this call returns.
    if (pendingData_) {
        stream_.BeginBatch();
        SendPending(splitter_.ReadSliceFields(unit, unitSize).firstMb, false, timestamp, cfg);
        stream_.EndBatch();
    }

    pendingData_ = unit;
    pendingSize_ = unitSize;
    pendingStartCodeLength_ = startCode;
    if (!lastSlice) return size;

    stream_.BeginBatch();
    SendPending(kUnknownSliceField, true, timestamp, cfg);
    stream_.EndBatch();
    Log(3, nullptr, "RTPSink Video: %d TS = %u", static_cast<int>(eye_), timestamp);
    EndFrame(cfg);
    return size;
}

}  // namespace HLX
