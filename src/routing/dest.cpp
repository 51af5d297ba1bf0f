#include "routing/dest.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>

u8 aru8LUTDestSlot[TSP_DEST_NUM] = {0xFF, 0xFF, 0xFF, 0xFF};
std::atomic<u8> IsCIEITEnableFlag{1};

namespace {

using Mask = u32[TSP_DEST_MASK_WORDS];
constexpr u32 CHANNELS = TSP_DEST_MASK_WORDS * 32;

bool Free(u8 slot) { return slot > TSP_SLOT_MAX; }
bool Bit(const u32 *mask, u16 ch) { return (mask[ch / 32] >> (ch % 32) & 1u) != 0; }
bool AnyBit(const u32 *mask) { return std::any_of(mask, mask + TSP_DEST_MASK_WORDS, [](u32 w) { return w != 0; }); }

// Index of the slot in the record, taken or newly allocated; the slot is
// written into a new entry.
u32 TakeIndex(u8 slot, u8 *slots, u8 *index)
{
    if (TSP_GetDestIndex(slot, slots, index) == 0) return 0;
    const u32 rc = TSP_GetUnusedDestIndex(slots, index);
    if (rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetUnuseDestIndex Error:enErrCode[%08X]\n", rc);
        return TSP_ERR_DEST_FULL;
    }
    slots[*index] = slot;
    return 0;
}

// The record's destination arrays, or nullptr for an index out of range.
struct Fields {
    const u8 *slots = nullptr;
    const Mask *dest = nullptr;
    const Mask *bypass = nullptr;
};

Fields TSFields(u16 i, TSParam_st *p)
{
    if (p == nullptr || i >= p->u32InputTSNumber.load()) return {};
    const InputTS_st &r = std::as_const(p->pInputTS)[i];
    return {r.aru8DestSlot, r.aru32DestChannel, r.aru32BypassChannel};
}
Fields ProgFields(u16 i, TSParam_st *p)
{
    if (p == nullptr || i >= p->u32InputProgramNumber.load()) return {};
    const InputProg_st &r = std::as_const(p->pInputProgram)[i];
    return {r.aru8DestSlot, r.aru32DestChannel, nullptr};
}
Fields PIDFields(u16 i, TSParam_st *p)
{
    if (p == nullptr || i >= p->u32InputPIDNumber.load()) return {};
    const InputPID_st &r = std::as_const(p->pInputPID)[i];
    return {r.aru8DestSlot, r.aru32DestChannel, nullptr};
}

u8 ChannelPredicate(const char *func, const Fields &f, const char *name, u16 index, u8 slot, u16 channel)
{
    if (f.slots == nullptr || slot > TSP_SLOT_MAX || channel >= CHANNELS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:%s[%u],u8Slot[%u],u16Channel[%u]\n", func, __LINE__, name,
                   index, slot, channel);
        return 0;
    }
    u8 at = 0;
    const u32 rc = TSP_GetDestIndex(slot, f.slots, &at);
    if (rc != 0) {
        if (rc != TSP_ERR_NOT_EXIST)
            log_printf("INFO", "TSP", "[%s:%d] TSP_GetDestIndex error,enErrCode[%08X]\n", func, __LINE__, rc);
        return 0;
    }
    return Bit(f.dest[at], channel) ? 1 : 0;
}

u8 SlotPredicate(const char *func, const Fields &f, const char *name, u16 index, u8 slot)
{
    if (f.slots == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:%s[%u]\n", func, __LINE__, name, index);
        return 0;
    }
    u8 at = 0;
    return TSP_GetDestIndex(slot, f.slots, &at) == 0 ? 1 : 0;
}

// Some channel of the slot's entry is in the channel row and, when bypass is
// true, in the bypass row too (false: not in it).
u8 BypassOrMux(const char *func, u16 i, TSParam_st *p, u8 slot, bool bypass)
{
    const Fields f = TSFields(i, p);
    if (f.slots == nullptr || slot > TSP_SLOT_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:u16InTSIndex[%u],u8Slot[%u]\n", func, __LINE__, i, slot);
        return 0;
    }
    u8 at = 0;
    if (TSP_GetDestIndex(slot, f.slots, &at) != 0) return 0;
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
        const u32 by = bypass ? f.bypass[at][w] : ~f.bypass[at][w];
        if ((f.dest[at][w] & by) != 0) return 1;
    }
    return 0;
}

}  // namespace

u8 TSP_IsLegalSlot(u8 u8Slot) { return u8Slot <= TSP_SLOT_MAX ? 1 : 0; }

u32 TSP_GetBoardName(u8 u8Slot, char *pu8BoardName, u32 u32Length)
{
    if (pu8BoardName == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:pu8BoardName[%p]\n", static_cast<void *>(pu8BoardName));
        return TSP_ERR_PARAM;
    }
    const u32 len = std::min(u32Length, TSP_BOARD_NAME_LEN);
    if (u8Slot > TSP_SLOT_MAX) std::memset(pu8BoardName, 0, len);
    // The resource table always copies a whole descriptor; the caller's
    // buffer may be shorter.
    u8 name[RESOURCE_NAME_LEN] = {};
    const u32 rc = Resource_getBoardDescriptor(u8Slot, name);
    if (rc == 0) std::memcpy(pu8BoardName, name, len);
    return rc;
}

u32 TSP_GetDestIndex(u8 u8Slot, const u8 *aru8DestSlot, u8 *pu8DestIndex)
{
    if (aru8DestSlot == nullptr || pu8DestIndex == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:aru8DestSlot[%p],pu8DestIndex[%p]\n", static_cast<const void *>(aru8DestSlot),
               static_cast<void *>(pu8DestIndex));
        return TSP_ERR_PARAM;
    }
    for (u8 i = 0; i < TSP_DEST_NUM; ++i) {
        if (aru8DestSlot[i] == u8Slot) {
            *pu8DestIndex = i;
            return 0;
        }
    }
    *pu8DestIndex = TSP_DEST_NUM;
    return TSP_ERR_NOT_EXIST;
}

u32 TSP_GetUnusedDestIndex(const u8 *aru8DestSlot, u8 *pu8UnusedDestIndex)
{
    if (aru8DestSlot == nullptr || pu8UnusedDestIndex == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:aru8DestSlot[%p],pu8UnusedDestIndex[%p]\n",
               static_cast<const void *>(aru8DestSlot), static_cast<void *>(pu8UnusedDestIndex));
        return TSP_ERR_PARAM;
    }
    // Index 3 carries the EIT board's stream on the CI cards.
    const bool eitReserved = (Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1) && IsCIEITEnableFlag.load() != 0;
    const u8 count = eitReserved ? 3 : 4;
    for (u8 i = 0; i < count; ++i) {
        if (Free(aru8DestSlot[i])) {
            *pu8UnusedDestIndex = i;
            return 0;
        }
    }
    return TSP_ERR_DEST_FULL;
}

u32 TSP_GetDestSlotInfoIndex(u8 u8Slot, const DestInfo *pstDest, u8 *pu8DestSlotInfoIndex)
{
    if (pstDest == nullptr || pu8DestSlotInfoIndex == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:pstDest[%p],pu8DestSlotInfoIndex[%p]\n", static_cast<const void *>(pstDest),
               static_cast<void *>(pu8DestSlotInfoIndex));
        return TSP_ERR_PARAM;
    }
    const u8 n = std::min<u8>(pstDest->u8DestNum, TSP_DEST_NUM);
    for (u8 i = 0; i < n; ++i) {
        if (pstDest->arstDest[i].u8DestSlot == u8Slot) {
            *pu8DestSlotInfoIndex = i;
            return 0;
        }
    }
    *pu8DestSlotInfoIndex = TSP_DEST_SLOT_INFO_NONE;
    return TSP_ERR_NOT_EXIST;
}

u32 TSP_GetDestInfo(const u8 *aru8DestSlot, const u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    const u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS], DestInfo *pstDest)
{
    if (pstDest == nullptr || aru8DestSlot == nullptr || aru32DestChannel == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:pstDest[%p],aru8DestSlot[%p],aru32DestChannel[%p]\n",
               static_cast<void *>(pstDest), static_cast<const void *>(aru8DestSlot),
               static_cast<const void *>(aru32DestChannel));
        return TSP_ERR_PARAM;
    }
    *pstDest = DestInfo{};
    for (u32 j = 0; j < TSP_DEST_NUM; ++j) {
        const u8 s = aru8DestSlot[j];
        if (s > TSP_SLOT_MAX || Resource_IsOutputBoard(s) != 1) continue;
        DestEntry_st &e = pstDest->arstDest[pstDest->u8DestNum];
        e.u8DestSlot = s;
        std::memcpy(e.aru32DestChannel, aru32DestChannel[j], sizeof(e.aru32DestChannel));
        if (aru32BypassChannel != nullptr)
            std::memcpy(e.aru32BypassChannel, aru32BypassChannel[j], sizeof(e.aru32BypassChannel));
        if (!AnyBit(e.aru32DestChannel)) continue;  // left unnumbered, overwritten by the next
        const u32 rc = TSP_GetBoardName(s, e.acBoardName, TSP_BOARD_NAME_LEN);
        if (rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_GetBoardName Error:enErrCode[%08X]\n", rc);
            return rc;
        }
        ++pstDest->u8DestNum;
    }
    return 0;
}

namespace {
u32 Expand(const char *func, const char *name, u16 index, TSParam_st *p, DestInfo *out, const Fields &f)
{
    if (out == nullptr || f.slots == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstParamTS[%p],%s[%u],pstDest[%p]\n", func, __LINE__,
                   static_cast<void *>(p), name, index, static_cast<void *>(out));
        return TSP_ERR_PARAM;
    }
    *out = DestInfo{};
    const u32 rc = TSP_GetDestInfo(f.slots, f.dest, f.bypass, out);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] TSP_GetDestInfo Error:enErrCode[%08X]\n", func, __LINE__, rc);
    return rc;
}
}  // namespace

u32 TSP_GetTSDestInfo(u16 u16InTSIndex, TSParam_st *pstParamTS, DestInfo *pstDest)
{
    return Expand(__func__, "u16InTSIndex", u16InTSIndex, pstParamTS, pstDest, TSFields(u16InTSIndex, pstParamTS));
}

u32 TSP_GetProgDestInfo(u16 u16InProgIndex, TSParam_st *pstParamTS, DestInfo *pstDest)
{
    return Expand(__func__, "u16InProgIndex", u16InProgIndex, pstParamTS, pstDest,
                  ProgFields(u16InProgIndex, pstParamTS));
}

u32 TSP_GetPIDDestInfo(u16 u16InPIDIndex, TSParam_st *pstParamTS, DestInfo *pstDest)
{
    return Expand(__func__, "u16InPIDIndex", u16InPIDIndex, pstParamTS, pstDest, PIDFields(u16InPIDIndex, pstParamTS));
}

u32 TSP_AddDestSlot(const DestEntry_st *pstDestInfo, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS])
{
    if (pstDestInfo == nullptr || aru8DestSlot == nullptr || aru32DestChannel == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:pstDestInfo[%p],aru8DestSlot[%p],aru32DestChannel[%p]\n",
               static_cast<const void *>(pstDestInfo), static_cast<void *>(aru8DestSlot),
               static_cast<void *>(aru32DestChannel));
        return TSP_ERR_PARAM;
    }
    if (pstDestInfo->u8DestSlot > TSP_SLOT_MAX) {
        LOG_AT("ERROR", "TSP", "Input Error:u8DestSlot[%u]\n", pstDestInfo->u8DestSlot);
        return TSP_ERR_PARAM;
    }
    u8 at = 0;
    const u32 rc = TakeIndex(pstDestInfo->u8DestSlot, aru8DestSlot, &at);
    if (rc != 0) return rc;
    std::memcpy(aru32DestChannel[at], pstDestInfo->aru32DestChannel, sizeof(Mask));
    if (aru32BypassChannel != nullptr) std::memcpy(aru32BypassChannel[at], pstDestInfo->aru32BypassChannel, sizeof(Mask));
    return 0;
}

u32 TSP_AddDestChannel(u8 u8Slot, u16 u16Channel, u8 u8BypassFlag, u8 *aru8DestSlot,
                       u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS], u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS])
{
    if (aru8DestSlot == nullptr || aru32DestChannel == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:aru8DestSlot[%p],aru32DestChannel[%p]\n", static_cast<void *>(aru8DestSlot),
               static_cast<void *>(aru32DestChannel));
        return TSP_ERR_PARAM;
    }
    // A channel beyond the mask, or a free mark as the slot, would write
    // outside the record's meaning.
    if (u16Channel >= CHANNELS || u8Slot > TSP_SLOT_MAX) {
        LOG_AT("ERROR", "TSP", "Input Error:u8Slot[%u],u16Channel[%u]\n", u8Slot, u16Channel);
        return TSP_ERR_PARAM;
    }
    u8 at = 0;
    const u32 rc = TakeIndex(u8Slot, aru8DestSlot, &at);
    if (rc != 0) return rc;
    const u32 bit = 1u << (u16Channel % 32);
    aru32DestChannel[at][u16Channel / 32] |= bit;
    if (aru32BypassChannel != nullptr) {
        if (u8BypassFlag != 0)
            aru32BypassChannel[at][u16Channel / 32] |= bit;
        else
            aru32BypassChannel[at][u16Channel / 32] &= ~bit;
    }
    return 0;
}

u32 TSP_DelDestChannel(u8 u8Slot, u16 u16Channel, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                       u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS])
{
    if (aru8DestSlot == nullptr || aru32DestChannel == nullptr || u16Channel >= CHANNELS) {
        LOG_AT("ERROR", "TSP", "Input Error:aru8DestSlot[%p],aru32DestChannel[%p],u16Channel[%u]\n",
               static_cast<void *>(aru8DestSlot), static_cast<void *>(aru32DestChannel), u16Channel);
        return TSP_ERR_PARAM;
    }
    u8 at = 0;
    if (TSP_GetDestIndex(u8Slot, aru8DestSlot, &at) != 0) {
        LOG_AT("ERROR", "TSP", "DestSlot(u8Slot[%u]) not found\n", u8Slot);
        return TSP_ERR_NOT_EXIST;
    }
    const u32 bit = 1u << (u16Channel % 32);
    aru32DestChannel[at][u16Channel / 32] &= ~bit;
    if (aru32BypassChannel != nullptr) aru32BypassChannel[at][u16Channel / 32] &= ~bit;
    if (!AnyBit(aru32DestChannel[at])) {
        aru8DestSlot[at] = TSP_SLOT_FREED_BY_ROUTING;
        if (aru32BypassChannel != nullptr) std::memset(aru32BypassChannel[at], 0, sizeof(Mask));
    }
    return 0;
}

u32 TSP_DelDestSlot(u8 u8Slot, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS])
{
    if (aru8DestSlot == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:aru8DestSlot[%p]\n", static_cast<void *>(aru8DestSlot));
        return TSP_ERR_PARAM;
    }
    u8 at = 0;
    if (TSP_GetDestIndex(u8Slot, aru8DestSlot, &at) != 0) {
        LOG_AT("ERROR", "TSP", "DestSlot(u8Slot[%u]) not found\n", u8Slot);
        return TSP_ERR_NOT_EXIST;
    }
    aru8DestSlot[at] = TSP_SLOT_FREED_BY_ROUTING;
    if (aru32DestChannel != nullptr) std::memset(aru32DestChannel[at], 0, sizeof(Mask));
    if (aru32BypassChannel != nullptr) std::memset(aru32BypassChannel[at], 0, sizeof(Mask));
    return 0;
}

u8 TSP_IfInputTSOutputs2DestChannel(u16 u16InTSIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS)
{
    return ChannelPredicate(__func__, TSFields(u16InTSIndex, pstParamTS), "u16InTSIndex", u16InTSIndex, u8Slot,
                            u16Channel);
}

u8 TSP_IfInputProgOutputs2DestChannel(u16 u16InProgIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS)
{
    return ChannelPredicate(__func__, ProgFields(u16InProgIndex, pstParamTS), "u16InProgIndex", u16InProgIndex, u8Slot,
                            u16Channel);
}

u8 TSP_IfInputPIDOutputs2DestChannel(u16 u16InPIDIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS)
{
    return ChannelPredicate(__func__, PIDFields(u16InPIDIndex, pstParamTS), "u16InPIDIndex", u16InPIDIndex, u8Slot,
                            u16Channel);
}

u8 TSP_IfInputTSOutputs2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot)
{
    return SlotPredicate(__func__, TSFields(u16InTSIndex, pstParamTS), "u16InTSIndex", u16InTSIndex, u8Slot);
}

u8 TSP_IfInputProgOutputs2DestSlot(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8Slot)
{
    return SlotPredicate(__func__, ProgFields(u16InProgIndex, pstParamTS), "u16InProgIndex", u16InProgIndex, u8Slot);
}

u8 TSP_IfInputPIDOutputs2DestSlot(u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8Slot)
{
    return SlotPredicate(__func__, PIDFields(u16InPIDIndex, pstParamTS), "u16InPIDIndex", u16InPIDIndex, u8Slot);
}

u8 TSP_IfInputTSBypasses2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot)
{
    return BypassOrMux(__func__, u16InTSIndex, pstParamTS, u8Slot, true);
}

u8 TSP_IfInputTSMuxes2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot)
{
    return BypassOrMux(__func__, u16InTSIndex, pstParamTS, u8Slot, false);
}

u8 TSP_IsThereAnyPIDThatOutputs2DestSlot(u8 u8Slot, TSParam_st *pstParamTS)
{
    if (u8Slot > TSP_SLOT_MAX || pstParamTS == nullptr) {
        LOG_AT("ERROR", "TSP", "Input Error:u8Slot[%u],pstParamTS[%p]\n", u8Slot, static_cast<void *>(pstParamTS));
        return 0;
    }
    using ListFn = u32 (*)(u16, TSParam_st *, IndexList_st *);
    struct Kind {
        ListFn list;
        u8 (*routed)(u16, TSParam_st *, u8);
        const char *name;
    };
    static constexpr Kind kinds[] = {
        {TSP_GetInTSProgIndexList, TSP_IfInputProgOutputs2DestSlot, "TSP_GetInTSProgIndexList"},
        {TSP_GetInTSEMMPIDIndexList, TSP_IfInputPIDOutputs2DestSlot, "TSP_GetInTSEMMPIDIndexList"},
        {TSP_GetInTSOtherPIDIndexList, TSP_IfInputPIDOutputs2DestSlot, "TSP_GetInTSOtherPIDIndexList"},
    };
    const u8 ports = FPGA_GetPortNumber();
    IndexList_st list{};
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = 0;
        const u32 rc = TSP_GetInputTSIndex(ch, pstParamTS, &ts);
        if (rc == TSP_ERR_NOT_EXIST) continue;
        if (rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_GetInputTSIndex Error:enErrCode[%08X],u16Channel[%u]\n", rc, ch);
            return 0;
        }
        if (TSP_IfInputTSOutputs2DestSlot(ts, pstParamTS, u8Slot) == 1) return 1;
        for (const Kind &k : kinds) {
            const u32 lrc = k.list(ts, pstParamTS, &list);
            if (lrc != 0) {
                LOG_AT("ERROR", "TSP", "%s Error:enErrCode[%08X],u16InTSIndex[%u]\n", k.name, lrc, ts);
                return 0;
            }
            for (u32 i = 0; i < list.u16IndexListNum; ++i)
                if (k.routed(list.aru16Index[i], pstParamTS, u8Slot) == 1) return 1;
        }
    }
    return 0;
}
