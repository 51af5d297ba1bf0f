#include "scan/descmon.h"

#include "board/status.h"
#include "chassis/alarm.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/scanner.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tuner/rflevel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NOT_FOUND = 2055;
constexpr u16 PID_ENABLE = 0x2000;
constexpr u16 PID_MASK = 0x1FFF;
constexpr u32 CI_STATE_BIT = 1u << 16;
constexpr u32 BISS_DONE_BITS = (1u << 14) | (1u << 15) | (1u << 16);
constexpr u32 REG_BISS_RESET = 630;
constexpr u32 REG_BISS_TAKE = 631;
constexpr u32 REG_BISS_ADDR = 632;
constexpr u32 REG_BISS_PID = 633;
constexpr u32 REG_BISS_STATUS = 634;
constexpr u32 BISS_CHANNELS = 8;
constexpr u32 ALARM_LOCATION = 6;

std::array<std::array<u8, TSP_MONITOR_SLOTS>, BISS_CHANNELS> s_bissAlarm{};

bool CamOf(u8 index) { return index == 0 || index == 1; }

// Calls fn(channel, program index, ES index) for the CAM's watched streams.
template <typename Fn>
u32 ForEachCamStream(u8 cam, TSParam_st *store, Fn fn)
{
    auto progs = std::make_unique<IndexList_st>();
    auto es = std::make_unique<IndexList_st>();
    const u8 ports = FPGA_GetPortNumber();
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, store, &ts) != 0) continue;
        const u32 rc = TSP_GetInTSProgIndexList(ts, store, progs.get());
        if (rc != 0) {
            log_printf("INFO", "TSP", "[%s:%d]TSP_GetInTSProgIndexList error,enErrCode[%08X],u16InTSIndex[%u]\r\n",
                       __func__, __LINE__, rc, ts);
            continue;
        }
        for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
            const u16 p = progs->aru16Index[i];
            const InputProg_st &prog = std::as_const(store->pInputProgram)[p];
            if (prog.u16ESNumber == 0 || prog.u8CAMIndex != cam) continue;
            if (TSP_GetInProgESPIDIndexList(p, store, es.get()) != 0) continue;
            for (u16 k = 0; k < es->u16IndexListNum; ++k) {
                if (!CamOf(std::as_const(store->pInputPID)[es->aru16Index[k]].u8CAMIndex)) continue;
                const u32 r = fn(ch, p, es->aru16Index[k]);
                if (r != 0) return r;
            }
        }
    }
    return 0;
}

// The program's video stream; the model's look-up falls back to audio, which
// a radio service must not put into a slot.
u16 VideoOf(u16 prog, TSParam_st *store)
{
    u16 i = TSP_INDEX_NONE;
    if (TSP_GetVideoPIDIndex(prog, store, &i) != 0 || i == TSP_INDEX_NONE) return TSP_INDEX_NONE;
    return TSP_GetInputPIDType(i, store) == ES_TYPE_VIDEO ? i : TSP_INDEX_NONE;
}

struct BissSlot_st {
    u16 prog;
    u16 sid;
    u16 pid;
};

void BissAlarm(u8 channel, u8 slot, u32 active)
{
    s_bissAlarm[channel][slot] = static_cast<u8>(active);
    u32 display[2] = {0, 0};
    Tuner_GetWebDisplayChannel(display, channel);
    QXALM_Trigger(TSP_ALARM_BISS_DECRYPT, active, ALARM_LOCATION, Status_GetSlotID(), display[0], display[1], 0, 0,
                  nullptr);
}

}  // namespace

u32 TSP_SetCIMonitorPID(TSParam_st *store)
{
    if (store == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(store));
        return ERR_ARG;
    }
    TSP_ScopedModelLock lock;
    auto list = std::make_unique<ChannelPIDInfo_st>();
    for (u8 cam = 0; cam < 2; ++cam) {
        list->u16PIDNum = 0;
        ForEachCamStream(cam, store, [&](u16, u16, u16 e) -> u32 {
            const u16 pid = std::as_const(store->pInputPID)[e].u16NewPID;
            if (list->u16PIDNum < TSP_MONITOR_SLOTS && TSP_IsPIDExist(pid, list.get()) == 0)
                list->aru16PIDList[list->u16PIDNum++] = pid;
            return 0;
        });
        for (u32 i = 0; i < TSP_MONITOR_SLOTS; ++i) {
            const u32 addr = cam * TSP_MONITOR_SLOTS + i;
            if (i < list->u16PIDNum) {
                const u16 pid = list->aru16PIDList[i];
                FPGA_SetCIMonitorPID(addr, static_cast<u16>(pid | PID_ENABLE));
                log_printf("INFO", "TSP", "[%s] CAM%d addr[%d] descrmber PID is 0x%x\r\n", __func__, cam,
                           static_cast<int>(i), pid);
            } else {
                FPGA_SetCIMonitorPID(addr, 0);
                log_printf("INFO", "TSP", "[%s] CAM%d addr[%d] is disable\r\n", __func__, cam, static_cast<int>(i));
            }
        }
    }
    return 0;
}

u32 TSP_GetCIPIDInfo(u8 cam, CIPIDInfo_st *info, u8 *count, TSParam_st *store)
{
    if (info == nullptr || count == nullptr || store == nullptr || cam > 1) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]Input Error:arstPIDInfo[%p],pu8PIDNum[%p],pstParamTS[%p],u8CAMIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<void *>(info), static_cast<void *>(count), static_cast<void *>(store), cam);
        return ERR_ARG;
    }
    TSP_ScopedModelLock lock;
    u8 n = 0;
    u32 rc = ForEachCamStream(cam, store, [&](u16 ch, u16 p, u16 e) -> u32 {
        if (n >= TSP_MONITOR_SLOTS) return 0;
        const InputProg_st &prog = std::as_const(store->pInputProgram)[p];
        const InputPID_st &pid = std::as_const(store->pInputPID)[e];
        CIPIDInfo_st &r = info[n];
        r = CIPIDInfo_st{};
        r.u16Channel = ch;
        r.u16ServiceID = prog.u16ServiceID;
        std::memcpy(r.acServiceName, prog.arServiceName, sizeof r.acServiceName);
        r.u16PID = pid.u16PID;
        r.u16NewPID = pid.u16NewPID;
        r.u8PIDType = TSP_GetInputPIDType(e, store);
        u16 outTS = TSP_INDEX_NONE;
        u32 err = TSP_GetCamOutputTSIndex(cam, store, &outTS);
        if (err != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetOutputTSIndex Error:enErrCode[%X],u8CAMIndex[%u]\r\n", __func__,
                       __LINE__, err, cam);
            return err;
        }
        u16 outProg = TSP_INDEX_NONE;
        err = TSP_GetOutputProgIndexBySrcProgIndex(p, outTS, store, &outProg);
        if (err == ERR_NOT_FOUND) return 0;  // not on the CAM path: the record is reused
        if (err != 0) {
            log_printf("ERROR", "TSP",
                       "[%s:%d]TSP_GetOutputProgIndexBySrcProg Error:enErrCode[%X],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                       __func__, __LINE__, err, p, outTS);
            return err;
        }
        r.u8ProgChangeFlag = std::as_const(store->pOutputProgram)[outProg].u8PMTChangeFlag;
        ++n;
        return 0;
    });
    if (rc != 0) return rc;
    *count = n;
    std::vector<u16> reported;
    for (u32 i = 0; i < TSP_MONITOR_SLOTS; ++i) {
        u32 status = 0;
        FPGA_GetCIPIDInfo(cam * TSP_MONITOR_SLOTS + i, &status);
        if ((status & CI_STATE_BIT) != 0 && (status & PID_MASK) != 0) reported.push_back(status & PID_MASK);
    }
    for (u8 k = 0; k < n; ++k)
        info[k].u8PIDState =
            std::find(reported.begin(), reported.end(), info[k].u16NewPID) != reported.end() ? 1 : 0;
    return 0;
}

void TSP_BissDescrambStatusMonitor()
{
    TSParam_st *store = TSP_GetTSParamHandle();
    const u8 ports = std::min<u8>(FPGA_GetPortNumber(), BISS_CHANNELS);
    auto progs = std::make_unique<IndexList_st>();
    for (u8 ch = 0; ch < ports; ++ch) {
        std::vector<BissSlot_st> slots;
        {
            TSP_ScopedModelLock lock;
            u16 ts = TSP_INDEX_NONE;
            if (TSP_GetInputTSIndex(ch, store, &ts) != 0) continue;
            const u32 rc = TSP_GetInTSProgIndexList(ts, store, progs.get());
            if (rc != 0) {
                log_printf("INFO", "TSP", "[%s:%d]TSP_GetOutTSProgIndexList error,enErrCode[%08X],u16OutTSIndex[%u]\r\n",
                           __func__, __LINE__, rc, ts);
                continue;
            }
            for (u16 i = 0; i < progs->u16IndexListNum && slots.size() < TSP_MONITOR_SLOTS; ++i) {
                const u16 p = progs->aru16Index[i];
                const u16 video = VideoOf(p, store);
                if (video == TSP_INDEX_NONE) continue;
                slots.push_back({p, std::as_const(store->pInputProgram)[p].u16ServiceID,
                                 std::as_const(store->pInputPID)[video].u16NewPID});
            }
        }
        FPGA_REG_Write(REG_BISS_RESET, 3);
        FPGA_REG_Write(REG_BISS_RESET, 0);
        for (u32 i = 0; i < slots.size(); ++i) {
            FPGA_REG_Write(REG_BISS_ADDR, ch * TSP_MONITOR_SLOTS + i);
            FPGA_REG_Write(REG_BISS_PID, static_cast<u32>(slots[i].pid | PID_ENABLE));
            FPGA_REG_Write(REG_BISS_TAKE, 0);
            FPGA_REG_Write(REG_BISS_TAKE, 1);
            FPGA_REG_Write(REG_BISS_TAKE, 0);
        }
        Timer_sleep(2);
        std::vector<u32> status(slots.size(), 0);
        for (u32 i = 0; i < slots.size(); ++i) {
            FPGA_REG_Write(REG_BISS_ADDR, ch * TSP_MONITOR_SLOTS + i);
            FPGA_REG_Read(REG_BISS_STATUS, &status[i]);
        }
        TSP_ScopedModelLock lock;
        for (u32 i = 0; i < slots.size(); ++i) {
            // The program may have gone or changed during the wait.
            const BissSlot_st &s = slots[i];
            if (s.prog >= store->u32InputProgramNumber.load()) continue;
            InputProg_st &p = store->pInputProgram[s.prog];
            if (p.u8Valid != 1 || p.u16ServiceID != s.sid) continue;
            const u16 video = VideoOf(s.prog, store);
            if (video == TSP_INDEX_NONE || std::as_const(store->pInputPID)[video].u16NewPID != s.pid) continue;
            const bool done = (status[i] & BISS_DONE_BITS) == BISS_DONE_BITS;
            p.u32BissDescrambleFlag = done ? 1 : 0;
            const bool failing = p.u8BissId != 0 && !done;
            if (failing && s_bissAlarm[ch][i] == 0)
                BissAlarm(ch, static_cast<u8>(i), 1);
            else if (!failing && s_bissAlarm[ch][i] == 1)
                BissAlarm(ch, static_cast<u8>(i), 0);
            log_printf("DEBUG", "BISS",
                       "u32IndexAddr[%x], video_PID:0x%x, DescramblePIDStatus:0x%x, u16ProgIndex:%d, BissDescrambFlag:%d\r\n",
                       ch * TSP_MONITOR_SLOTS + i, s.pid, status[i], s.prog, static_cast<int>(p.u32BissDescrambleFlag));
        }
    }
}

void TSP_ResetBissAlarms()
{
    for (auto &channel : s_bissAlarm) channel.fill(0);
}

u8 TSP_GetBissAlarmFlag(u8 channel, u8 slot)
{
    return channel < BISS_CHANNELS && slot < TSP_MONITOR_SLOTS ? s_bissAlarm[channel][slot] : 0;
}
