/*
 * Ties this card to the EIT boards of the chassis: it writes their address into the input LUT's
 * destination entries, tells them how many input TS with EIT are muxed onward, and sends the list
 * of output programs. The count and the list are built afresh from the TS model each time, so no
 * copy of the routing is kept here. The CI enable flag, shared with the input LUT code, decides
 * who owns destination index 3 on CI cards; a switch stores the flag first and rewrites the
 * hardware tables after it. The settings saver and the output TS look-up are replaceable function
 * pointers held in atomics.
 */
#include "routing/eitlink.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "core/log.h"
#include "devices/netif.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "routing/outstore.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Supplies the function name and line itself, so a format has to begin with [%s:%d] and the caller
// passes only what follows. __VA_OPT__ drops the comma when there is nothing more to pass.
#define EIT_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u8 CARD_SLOTS = 16;  // the back board is never an EIT board
constexpr u16 EIT_PID = 0x12;
constexpr u32 INPUT_CHANNELS = 8;
constexpr u32 ERR_PARAM = 2050;
// These two indexes are also bit positions: the input LUT code flags the EIT destination with 0x08
// (1 << 3) on CI cards and 0x80 (1 << 7) on the others. Index and mask must change together.
constexpr u8 CI_EIT_INDEX = 3;
constexpr u8 EIT_INDEX = 7;

std::atomic<u32 (*)()> g_saveCIParam{nullptr};

// The pointer is loaded once into a local, so the null check and the call use the same value even
// if the saver is taken away in between. The saver's result is dropped.
void SaveCIParam()
{
    u32 (*save)() = g_saveCIParam.load();
    if (save == nullptr) {
        EIT_LOG("DEBUG", "[%s:%d] no CI settings saver installed: the EIT flag is not saved\n");
        return;
    }
    (void)save();
}

bool IsCICard() { return Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }

// A board of the EIT type with its EIT switched off counts as absent, so every caller here treats
// it like an empty slot.
bool IsEitBoard(u8 slot)
{
    const Resource_st *r = Resource_GetHandle(slot);
    return r != nullptr && r->u8BoardType == RESOURCE_BOARD_TYPE_EIT && r->u8EITEnable != 0;
}

// For each occupied LUT slot the TS-wide mux is tried first, then the programs of the TS one by
// one; the first hit ends the search. *valid is zeroed before the search, so a miss also leaves a
// defined answer.
u32 IfValidInputMux(TSParam_st *store, u16 ts, u8 *valid)
{
    if (store == nullptr || valid == nullptr) return ERR_PARAM;
    *valid = 0;
    IndexList_st progs{};
    // A failed program list is not passed on as an error: the inner loop is skipped and the answer
    // rests on the TS-wide mux alone.
    const bool haveProgs = TSP_GetInTSProgIndexList(ts, store, &progs) == 0;
    for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 slot = aru8LUTDestSlot[i];
        // Free indexes hold 17 or 255, both above 16, so this one compare skips them while the
        // back board (16) still counts.
        if (slot > TSP_SLOT_MAX) continue;
        if (TSP_IfInputTSMuxes2DestSlot(ts, store, slot) == 1) {
            *valid = 1;
            return 0;
        }
        for (u32 k = 0; haveProgs && k < progs.u16IndexListNum; ++k) {
            if (TSP_IfInputProgOutputs2DestSlot(progs.aru16Index[k], store, slot) == 1) {
                *valid = 1;
                return 0;
            }
        }
    }
    return 0;
}

// Looks only through the TS's other-PID list and compares u16NewPID, not u16PID: a PID remapped to
// 0x12 counts, one remapped away from it does not. A list that cannot be read counts as no EIT.
bool CarriesEit(TSParam_st &store, u16 ts)
{
    IndexList_st pids{};
    if (TSP_GetInTSOtherPIDIndexList(ts, &store, &pids) != 0) return false;
    for (u32 k = 0; k < pids.u16IndexListNum; ++k) {
        const u16 i = pids.aru16Index[k];
        // The list holds plain indexes, so each is checked against the current record count before
        // it is used on the array.
        if (i >= store.u32InputPIDNumber.load()) continue;
        if (std::as_const(store.pInputPID)[i].u16NewPID == EIT_PID) return true;
    }
    return false;
}

// A channel adds at most one, so the result lies in 0..8. To count, its TS must be valid, carry
// EIT and be muxed to a slot of the LUT; a failure on one channel does not stop the others.
u8 CountEitTS(TSParam_st &store)
{
    u8 count = 0;
    for (u16 c = 0; c < INPUT_CHANNELS; ++c) {
        u16 ts = TSP_INDEX_NONE;
        // Both tests are needed before ts is used as an array index: the look-up can fail, or
        // succeed and leave no TS.
        if (TSP_GetInputTSIndex(c, &store, &ts) != 0 || ts == TSP_INDEX_NONE) continue;
        if (std::as_const(store.pInputTS)[ts].u8Valid != 1 || !CarriesEit(store, ts)) continue;
        u8 valid = 0;
        if (IfValidInputMux(&store, ts, &valid) != 0) {
            EIT_LOG("ERROR", "[%s:%d]Input[%d] Error:pstParamTS[%p]\r\n", static_cast<int>(c),
                    static_cast<void *>(&store));
            continue;
        }
        if (valid == 1) ++count;
    }
    return count;
}

}  // namespace

void TSP_SetCIEITFlagSaver(u32 (*save)()) { g_saveCIParam.store(save); }

u8 TSP_IsEitBoardExist()
{
    for (u8 s = 0; s < CARD_SLOTS; ++s)
        if (IsEitBoard(s)) return 1;
    return 0;
}

// The port is 1234 plus this card's own slot, so cards in different slots use different ports:
// slot 5 gives 1239. Index 3 serves the CI cards and index 7 all others.
u32 TSP_SetEitBoardInputLUTIPInfo()
{
    const u8 index = IsCICard() ? CI_EIT_INDEX : EIT_INDEX;
    const u16 port = static_cast<u16>(TSP_EIT_PORT_BASE + Status_GetSlotID());
    for (u8 s = 0; s < CARD_SLOTS; ++s) {
        if (!IsEitBoard(s)) continue;
        std::array<u8, 6> mac{};
        Resource_getMACAddress(s, mac.data());
        // A board without a valid MAC gets the default one for its slot, so the entry is not
        // written with an unusable address.
        if (BMN_IsVaildMacAddress(mac.data()) != 1) BMN_InitDefaultMacAddress(s, mac.data());
        const u32 rc = TSP_SetInputLUTIPInfo(index, Resource_getBoardIPAddress(s), port, mac.data());
        if (rc != 0) {
            EIT_LOG("ERROR", "[%s:%d]TSP_SetInputLUTIPInfo Error:enErrCode[%08X]\r\n", rc);
            return rc;
        }
    }
    return 0;
}

u32 TSP_IfValidInputMux(u16 u16InTSIndex, u8 *pu8Valid)
{
    return IfValidInputMux(TSP_GetTSParamHandle(), u16InTSIndex, pu8Valid);
}

// Returns 0 in all cases; a null pointer is ignored and a missing store reads as a count of 0.
// Callers cannot tell "no store" from "no EIT" here.
u32 TSP_GetValidInEitTSNum(u8 *pu8Num)
{
    if (pu8Num == nullptr) return 0;
    TSParam_st *store = TSP_GetTSParamHandle();
    *pu8Num = store == nullptr ? 0 : CountEitTS(*store);
    return 0;
}

u32 TSP_SendInputTSNum2EITBoard(TSParam_st *store)
{
    if (store == nullptr) return ERR_PARAM;
    const u8 count = CountEitTS(*store);
    // The count sits in the first of four bytes and the rest stay zero: three TS give 03 00 00 00.
    const std::array<u8, 4> payload{count, 0, 0, 0};
    for (u8 s = 0; s < CARD_SLOTS; ++s) {
        if (!IsEitBoard(s)) continue;
        // A failed send is not retried; the next apply sends the count again.
        if (IPComm_SendData2Slot(s, IPCOMM_SEND_EIT_TSNUM, payload.data(), payload.size()) == 0)
            EIT_LOG("INFO", "[%s:%d]IPComm_SendData2Slot success, InputEitTSMuxNum [%d]\r\n", static_cast<int>(count));
    }
    return 0;
}

// Any value but 1 means off. Switching off has no preconditions, while switching on needs an EIT
// board and a free index 3; both are checked even if the flag is already 1.
u32 TSP_SetCIEITEnableFlag(u8 u8Flag)
{
    if (u8Flag != 1) {
        if (IsCIEITEnableFlag.load() == 0) return 0;
        // Must come before TSP_SetInputLUT, which reads the flag: with 0 it writes index 3 as an
        // ordinary destination and leaves out the pairs that sent PID 0x12 there. A failure of
        // that rewrite is only logged, and the flag stays off.
        IsCIEITEnableFlag.store(0);
        const u32 rc = TSP_SetInputLUT(TSP_GetTSParamHandle());
        if (rc != 0) EIT_LOG("ERROR", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", rc);
        SaveCIParam();
        EIT_LOG("INFO", "[%s:%d] Set CI EITEnable flag success\n");
        return 0;
    }
    if (TSP_IsEitBoardExist() != 1) return 2;
    if (TSP_isDestSlotForEIT_Unused() != 1) return 3;
    if (IsCIEITEnableFlag.load() != 1) {
        // Set before the apply, because the input LUT code leaves index 3 alone only while the
        // flag is 1. With the old value the apply would overwrite the EIT entry written on the
        // next line.
        IsCIEITEnableFlag.store(1);
        TSP_SetEitBoardInputLUTIPInfo();
        TSP_InputApply();
        SaveCIParam();
    }
    EIT_LOG("INFO", "[%s:%d] Set CI EITEnable flag success\n");
    return 1;
}

u8 TSP_GetCIEITEnableFlag()
{
    return IsCIEITEnableFlag.load();
}

u8 TSP_isDestSlotForEIT_Unused()
{
    return aru8LUTDestSlot[CI_EIT_INDEX] > TSP_SLOT_MAX ? 1 : 0;
}

// Tells whether EIT could be switched on now, not whether it is on; the flag itself is not looked
// at.
u8 TSP_isEnableEIT_CI01()
{
    if (TSP_IsEitBoardExist() != 1) {
        EIT_LOG("INFO", "[%s:%d] EitBoard is not exist.\r\n\n");
        return 0;
    }
    if (TSP_isDestSlotForEIT_Unused() != 1) {
        EIT_LOG("INFO", "[%s:%d] EitBoard muxchannel is used.\r\n\n");
        return 0;
    }
    return 1;
}

u8 TSP_DestSlotNeedClearForEIT()
{
    // The table holds a hardware slot, which is first mapped to the user's numbering. Results
    // 0..15 then move up by one, so a mapped 4 is returned as 5; values from 16 up pass unchanged.
    u8 slot = QXSYS_HWSlot2UISlot(QXSYS_GetTqvType(), aru8LUTDestSlot[CI_EIT_INDEX]);
    if (slot < 16) ++slot;
    return slot;
}

namespace {

constexpr u16 CMD_EIT_INFO = 278;
constexpr u32 CMD_EIT_DONE = 279;

#pragma pack(push, 1)
// The layout sent to the board, packed so that no padding shifts a field. Entries are
// value-initialised, so the reserved bytes go out as zero.
struct EITProgEntry_st {
    u8 u8Valid;              // 0: 1
    u8 u8Reserved1;
    u8 u8SrcSlot;            // 2
    u8 u8Reserved3;
    u8 u8OutSlot;            // 4
    u8 u8InPort;             // 5
    u16 u16SrcChannel;       // 6
    u16 u16Reserved8;
    u16 u16OutChannel;       // 10
    u16 u16StreamID;         // 12
    u16 u16OutTSIndex;       // 14
    u16 u16EntryNumber;      // 16
    u16 u16SrcProgIndex;     // 18
    u16 u16Reserved20;
    u16 u16SrcServiceID;     // 22
    u16 u16OutServiceID;     // 24
    u16 u16TSID;             // 26
    u16 u16ONID;             // 28
    u8 u8ServiceNameLen;     // 30
    u8 u8ProviderNameLen;    // 31
    char arServiceName[32];  // 32
    char arProviderName[32];  // 64
    u8 u8NextSDTVersion;     // 96
    // Fills the entry up to its fixed length: 97 + 83 = 180 bytes.
    u8 au8Reserved97[83];
};
#pragma pack(pop)
// EncodeEntry writes the 16-bit fields at literal offsets, so a moved field would be sent from the
// wrong place; these asserts turn that into a build error.
static_assert(sizeof(EITProgEntry_st) == IPCOMM_EIT_ENTRY_LEN);
static_assert(std::is_trivially_copyable_v<EITProgEntry_st>);
static_assert(offsetof(EITProgEntry_st, u8SrcSlot) == 2);
static_assert(offsetof(EITProgEntry_st, u8OutSlot) == 4);
static_assert(offsetof(EITProgEntry_st, u8InPort) == 5);
static_assert(offsetof(EITProgEntry_st, u16SrcChannel) == 6);
static_assert(offsetof(EITProgEntry_st, u16OutChannel) == 10);
static_assert(offsetof(EITProgEntry_st, u16StreamID) == 12);
static_assert(offsetof(EITProgEntry_st, u16OutTSIndex) == 14);
static_assert(offsetof(EITProgEntry_st, u16EntryNumber) == 16);
static_assert(offsetof(EITProgEntry_st, u16SrcProgIndex) == 18);
static_assert(offsetof(EITProgEntry_st, u16SrcServiceID) == 22);
static_assert(offsetof(EITProgEntry_st, u16OutServiceID) == 24);
static_assert(offsetof(EITProgEntry_st, u16TSID) == 26);
static_assert(offsetof(EITProgEntry_st, u16ONID) == 28);
static_assert(offsetof(EITProgEntry_st, u8ServiceNameLen) == 30);
static_assert(offsetof(EITProgEntry_st, arServiceName) == 32);
static_assert(offsetof(EITProgEntry_st, arProviderName) == 64);
static_assert(offsetof(EITProgEntry_st, u8NextSDTVersion) == 96);

std::atomic<IPCommTSLookupFn> g_eitTSLookup{nullptr};

void PutLe16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// The entry image, little-endian whatever the host.
void EncodeEntry(const EITProgEntry_st &e, u8 *out)
{
    // Copies single bytes and names as they are, then the lines below overwrite each used 16-bit
    // field in fixed byte order. A new 16-bit field needs its own line here.
    std::memcpy(out, &e, sizeof(e));
    PutLe16(out + 6, e.u16SrcChannel);
    PutLe16(out + 10, e.u16OutChannel);
    PutLe16(out + 12, e.u16StreamID);
    PutLe16(out + 14, e.u16OutTSIndex);
    PutLe16(out + 16, e.u16EntryNumber);
    PutLe16(out + 18, e.u16SrcProgIndex);
    PutLe16(out + 22, e.u16SrcServiceID);
    PutLe16(out + 24, e.u16OutServiceID);
    PutLe16(out + 26, e.u16TSID);
    PutLe16(out + 28, e.u16ONID);
}

}  // namespace

void IPComm_SetEITTSLookup(IPCommTSLookupFn fn)
{
    g_eitTSLookup = fn;
}

// Builds the whole list in memory first, channel by channel, then sends it as 278 and closes with
// 279. Channels without a TS, with a bypassed TS or with a failing look-up are passed over, so one
// bad channel does not hold back the rest.
void IPComm_SendEITInfo()
{
    const Resource_st *self = Resource_getSelfHandle();
    // Without a record of this card there are no channels to walk; the list is then empty but is
    // still sent, with a count of 0.
    const u16 channels = self != nullptr ? self->u16OutputChannelNum : 0;
    IPCommTSLookupFn lookup = g_eitTSLookup.load();
    if (lookup == nullptr) {
        lookup = TSP_GetOutputTSIndexByTS_CAM;
    }
    TSParam_st *store = TSP_GetTSParamHandle();
    auto list = std::make_unique<IndexList_st>();
    // Sized for the largest list, 4 + 500 * 180 = 90004 bytes, so the entry writes below stay
    // inside it as long as count is capped.
    std::vector<u8> message(4 + IPCOMM_EIT_ENTRIES_MAX * IPCOMM_EIT_ENTRY_LEN, 0);
    u32 count = 0;
    for (u16 channel = 0; channel < channels; ++channel) {
        u16 tsIndex = 0xFFFF;
        const u32 code = lookup(channel, &tsIndex);
        if (code != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS return error[0x%x]\r\n\n", __func__, __LINE__,
                       code);
            continue;
        }
        const TSParam_st &live = *store;
        const OutputTS_st *found = tsIndex == 0xFFFF ? nullptr : live.pOutputTS.Get(tsIndex);
        if (found == nullptr || found->u8BypassFlag != 0) {
            continue;
        }
        const OutputTS_st &ts = *found;
        *list = IndexList_st{};
        const u32 lr = TSP_GetOutTSProgIndexList(tsIndex, store, list.get());
        if (lr != 0) {
            log_printf("ERROR", "COMM", "[%s:%d] TS[%d] TSP_GetOutTSProgIndexList fail error[0x%x]\n", __func__,
                       __LINE__, static_cast<int>(tsIndex), lr);
            continue;
        }
        // Checked for the whole TS before any of its programs is added, so a TS is listed
        // completely or not at all. With 490 entries and 12 more programs the walk stops at 490;
        // later channels are dropped too, and the 490 are still sent.
        if (count + list->u16IndexListNum > IPCOMM_EIT_ENTRIES_MAX) {
            log_printf("ERROR", "COMM", "[%s:%d] u32OutputEITNumber out of range[%d]!\n", __func__, __LINE__,
                       static_cast<int>(IPCOMM_EIT_ENTRIES_MAX));
            break;
        }
        for (u16 i = 0; i < list->u16IndexListNum; ++i) {
            const OutputProg_st *prog = live.pOutputProgram.Get(list->aru16Index[i]);
            // count does not advance for a missing program, so the entries stay contiguous and
            // their numbers have no gaps.
            if (prog == nullptr) {
                continue;
            }
            const OutputProg_st &p = *prog;
            EITProgEntry_st e{};
            e.u8Valid = 1;
            e.u8SrcSlot = p.u8SourceSlotID;
            e.u8OutSlot = p.u8OutSlot;
            e.u8InPort = p.u8InPort;
            e.u16SrcChannel = p.u16SourceChannelID;
            e.u16OutChannel = p.u16ChannelID;
            e.u16StreamID = p.u16StreamID;
            e.u16OutTSIndex = tsIndex;
            // Equals the entry's zero-based position in the message and runs on across TS.
            e.u16EntryNumber = static_cast<u16>(count);
            e.u16SrcProgIndex = p.u16ProgramID;
            e.u16SrcServiceID = p.u16SrcServiceID;
            e.u16OutServiceID = p.u16ServiceID;
            e.u16TSID = ts.u16TSID;
            e.u16ONID = ts.u16OrgNetworkID;
            e.u8ServiceNameLen = std::min<u8>(p.u8ServiceNameLen, TSP_NAME_LEN);
            e.u8ProviderNameLen = std::min<u8>(p.u8ProviderNameLen, TSP_NAME_LEN);
            std::memcpy(e.arServiceName, p.arServiceName, sizeof(e.arServiceName));
            std::memcpy(e.arProviderName, p.arProviderName, sizeof(e.arProviderName));
            // Counts modulo 32, as the SDT version is a 5-bit field: 31 is followed by 0.
            e.u8NextSDTVersion = static_cast<u8>((ts.u8SDTVersion + 1) % 32);
            EncodeEntry(e, message.data() + 4 + count * IPCOMM_EIT_ENTRY_LEN);
            ++count;
        }
    }
    const u32 slot = Resource_GetEITBoardSlot();
    if (slot >= RESOURCE_NO_EIT_SLOT) {
        log_printf("ERROR", "COMM", "[%s:%d] Resource_GetEITBoardSlot error, EIT board is not exist.\n", __func__,
                   __LINE__);
        return;
    }
    // The count as four little-endian bytes: 500 is F4 01 00 00. The upper two can stay zero
    // because the cap keeps the count far below 65536.
    message[0] = static_cast<u8>(count);
    message[1] = static_cast<u8>(count >> 8);
    message[2] = 0;
    message[3] = 0;
    // Only the filled part of the buffer is sent: 3 entries make 4 + 540 = 544 bytes.
    const u32 length = 4 + count * IPCOMM_EIT_ENTRY_LEN;
    u32 r = IPComm_SendData2Slot(static_cast<u8>(slot), CMD_EIT_INFO, message.data(), length);
    if (r != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] IPComm_SendData2Slot error[0x%x]\n", __func__, __LINE__, r);
        return;
    }
    // Sent only after the list went out, so the board gets no closing command for a list that
    // failed.
    r = IPComm_SendCmd2Slot(static_cast<u8>(slot), CMD_EIT_DONE);
    if (r != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] IPComm_SendCmd2Slot error[0x%x]\n", __func__, __LINE__, r);
    }
}
