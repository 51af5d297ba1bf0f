#include "routing/eitlink.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/ipclient.h"
#include "chassis/ipserver.h"
#include "core/log.h"
#include "devices/netif.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <array>
#include <utility>

namespace {

#define EIT_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u8 CARD_SLOTS = 16;  // the back board is never an EIT board
constexpr u16 EIT_PID = 0x12;
constexpr u32 INPUT_CHANNELS = 8;
constexpr u32 ERR_PARAM = 2050;
constexpr u8 CI_EIT_INDEX = 3;
constexpr u8 EIT_INDEX = 7;

std::atomic<u32 (*)()> g_saveCIParam{nullptr};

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

bool IsEitBoard(u8 slot)
{
    const Resource_st *r = Resource_GetHandle(slot);
    return r != nullptr && r->u8BoardType == RESOURCE_BOARD_TYPE_EIT && r->u8EITEnable != 0;
}

u32 IfValidInputMux(TSParam_st *store, u16 ts, u8 *valid)
{
    if (store == nullptr || valid == nullptr) return ERR_PARAM;
    *valid = 0;
    IndexList_st progs{};
    const bool haveProgs = TSP_GetInTSProgIndexList(ts, store, &progs) == 0;
    for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 slot = aru8LUTDestSlot[i];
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

bool CarriesEit(TSParam_st &store, u16 ts)
{
    IndexList_st pids{};
    if (TSP_GetInTSOtherPIDIndexList(ts, &store, &pids) != 0) return false;
    for (u32 k = 0; k < pids.u16IndexListNum; ++k) {
        const u16 i = pids.aru16Index[k];
        if (i >= store.u32InputPIDNumber.load()) continue;
        if (std::as_const(store.pInputPID)[i].u16NewPID == EIT_PID) return true;
    }
    return false;
}

u8 CountEitTS(TSParam_st &store)
{
    u8 count = 0;
    for (u16 c = 0; c < INPUT_CHANNELS; ++c) {
        u16 ts = TSP_INDEX_NONE;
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

u32 TSP_SetEitBoardInputLUTIPInfo()
{
    const u8 index = IsCICard() ? CI_EIT_INDEX : EIT_INDEX;
    const u16 port = static_cast<u16>(TSP_EIT_PORT_BASE + Status_GetSlotID());
    for (u8 s = 0; s < CARD_SLOTS; ++s) {
        if (!IsEitBoard(s)) continue;
        std::array<u8, 6> mac{};
        Resource_getMACAddress(s, mac.data());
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
    const std::array<u8, 4> payload{count, 0, 0, 0};
    for (u8 s = 0; s < CARD_SLOTS; ++s) {
        if (!IsEitBoard(s)) continue;
        // A failed send is not retried; the next apply sends the count again.
        if (IPComm_SendData2Slot(s, IPCOMM_SEND_EIT_TSNUM, payload.data(), payload.size()) == 0)
            EIT_LOG("INFO", "[%s:%d]IPComm_SendData2Slot success, InputEitTSMuxNum [%d]\r\n", static_cast<int>(count));
    }
    return 0;
}

u32 TSP_SetCIEITEnableFlag(u8 u8Flag)
{
    if (u8Flag != 1) {
        if (IsCIEITEnableFlag.load() == 0) return 0;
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
    u8 slot = QXSYS_HWSlot2UISlot(QXSYS_GetTqvType(), aru8LUTDestSlot[CI_EIT_INDEX]);
    if (slot < 16) ++slot;
    return slot;
}
