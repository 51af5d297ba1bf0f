#include "tsmodel/classify.h"

#include "core/log.h"
#include "core/timer.h"
#include "board/streamid.h"
#include "devices/bitrate_lock.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

constexpr u32 kPIDBitRateStreamReg = 577;
constexpr u32 kEmptyDescriptorLimit = 4;

// One walk over a descriptor loop; match decides on each descriptor (tag,
// length, body bytes available). Four empty descriptors end it: a loop of
// zero padding would otherwise be walked byte pair by byte pair.
template <typename Match>
u8 WalkDescriptors(const u8 *pDesc, u32 u32Length, Match match)
{
    u32 empty = 0;
    for (u32 pos = 0; pos < u32Length;) {
        const u8 tag = pDesc[pos];
        const u8 len = pos + 1 < u32Length ? pDesc[pos + 1] : 0;
        if (len == 0 && ++empty >= kEmptyDescriptorLimit) return 0;
        // Only the bytes inside the loop belong to the descriptor.
        const u32 avail = pos + 2 <= u32Length ? std::min<u32>(len, u32Length - pos - 2) : 0;
        if (match(tag, len, pDesc + pos + 2, avail)) return 1;
        pos += u32{len} + 2;
    }
    return 0;
}

u8 CheckRegistration(const u8 *pDesc, u32 u32Length, std::array<u32, 2> ids)
{
    if (pDesc == nullptr || u32Length == 0) return 0;
    return WalkDescriptors(pDesc, u32Length, [&](u8 tag, u8 len, const u8 *body, u32 avail) {
        if (tag != 0x05 || len <= 3 || avail < 4) return false;
        const u32 id = u32{body[0]} << 24 | u32{body[1]} << 16 | u32{body[2]} << 8 | body[3];
        return id == ids[0] || id == ids[1];
    });
}

} // namespace

u8 TSP_CheckDescriptorTag(const u8 *pDesc, u32 u32Length, u8 u8Tag)
{
    if (pDesc == nullptr || u32Length == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pDesc[%p],Length[%u]\n", __func__, __LINE__,
                   static_cast<const void *>(pDesc), u32Length);
        return 0;
    }
    return WalkDescriptors(pDesc, u32Length, [&](u8 tag, u8, const u8 *, u32) { return tag == u8Tag; });
}

u8 TSP_CheckAC3Desc(const u8 *pDesc, u32 u32Length)
{
    if (TSP_CheckDescriptorTag(pDesc, u32Length, 0x6A) || TSP_CheckDescriptorTag(pDesc, u32Length, 0x7A)) return 1;
    return CheckRegistration(pDesc, u32Length, {0x41432D33u, 0x45414333u});  // "AC-3", "EAC3"
}

u8 TSP_CheckDRADesc(const u8 *pDesc, u32 u32Length)
{
    if (TSP_CheckDescriptorTag(pDesc, u32Length, 0xA0)) return 1;
    return CheckRegistration(pDesc, u32Length, {0x44524131u, 0x44524131u});  // "DRA1"
}

u8 TSP_CheckTeletextDesc(const u8 *pDesc, u32 u32Length) { return TSP_CheckDescriptorTag(pDesc, u32Length, 0x56); }
u8 TSP_CheckSubtitleDesc(const u8 *pDesc, u32 u32Length) { return TSP_CheckDescriptorTag(pDesc, u32Length, 0x59); }
u8 TSP_CheckAITDesc(const u8 *pDesc, u32 u32Length) { return TSP_CheckDescriptorTag(pDesc, u32Length, 0x6F); }

u8 TSP_GetPIDType(u8 u8StreamType, const u8 *pDesc, u16 u16Length)
{
    switch (u8StreamType) {
    case 0x01: case 0x02: case 0x10: case 0x1B: case 0x1E: case 0x24: case 0x42: case 0x80:
        return ES_TYPE_VIDEO;
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x81: case 0x83: case 0x84: case 0xA1:
        return ES_TYPE_AUDIO;
    case 0x05:
        if (pDesc != nullptr && u16Length != 0 && TSP_CheckAITDesc(pDesc, u16Length)) return ES_TYPE_AIT;
        return ES_TYPE_DATA;
    case 0x06:
        if (pDesc == nullptr || u16Length == 0) return ES_TYPE_DATA;
        // Order matters: a stream with AC-3 and teletext descriptors is audio.
        if (TSP_CheckAC3Desc(pDesc, u16Length) || TSP_CheckDRADesc(pDesc, u16Length)) return ES_TYPE_AUDIO;
        if (TSP_CheckTeletextDesc(pDesc, u16Length)) return ES_TYPE_TELETEXT;
        if (TSP_CheckSubtitleDesc(pDesc, u16Length)) return ES_TYPE_SUBTITLE;
        return ES_TYPE_DATA;
    default:
        return ES_TYPE_DATA;
    }
}

u8 TSP_GetInputPIDType(u16 u16PIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16PIDIndex >= pstParamTS->u32InputPIDNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstParamTS[%p],u16PIDIndex[%u]\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), u16PIDIndex);
        return ES_TYPE_DATA;
    }
    const InputPID_st &pid = std::as_const(pstParamTS->pInputPID)[u16PIDIndex];
    const u16 len = std::min<u16>(pid.u16ESInfoLength, TSP_DESC_FIELD_LEN);
    return TSP_GetPIDType(pid.u8StreamType, pid.aru8ESInfo, len);
}

u8 TSP_GetOutputPIDType(u16 u16PIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16PIDIndex >= pstParamTS->u32OutputPIDNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstParamTS[%p],u16PIDIndex[%u]\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), u16PIDIndex);
        return ES_TYPE_DATA;
    }
    const OutputPID_st &pid = std::as_const(pstParamTS->pOutputPID)[u16PIDIndex];
    const u16 len = std::min<u16>(pid.u16ESInfoLength, TSP_DESC_FIELD_LEN);
    return TSP_GetPIDType(pid.u8StreamType, pid.aru8ESInfo, len);
}

void TSP_SetStreamIDBeforeGetPIDBitrate(u16 u16Channel)
{
    const u16 streamID = TSP_InputChannel2StreamID(u16Channel);
    std::lock_guard<std::mutex> guard(Bitrate_GetMutex());
    u32 current = 0;
    FPGA_REG_Read(kPIDBitRateStreamReg, &current);
    if ((current & 0xFFFF) == streamID) return;
    FPGA_REG_Write(kPIDBitRateStreamReg, streamID);
    // The counter needs a full measuring period on the new stream.
    Timer_sleep(2);
}

u32 TSP_GetPIDBitRate(u16 u16PID) { return FPGA_GetPIDBitRate(u16PID); }
