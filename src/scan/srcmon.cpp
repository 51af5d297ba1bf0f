/*
 * Runs a background loop that sleeps on an event descriptor and makes one refresh pass per
 * wake-up. A pass first checks the RF input bytes on DVB-S2 cards, then takes the TSP mutex and
 * works from the live TS model: collect the programs to descramble, apply them, serve the flagged
 * slots, write the look-up table, store the configuration. Other threads reach the loop through
 * two atomics, the slot flags and the event descriptor, so a flag has to be set before the event
 * is posted. The hardware and link work goes through the TSP_MonitorOps() table, while the input
 * alarm state sits in one function-local static.
 */
#include "scan/srcmon.h"

#include "board/cardtype.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "core/event.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/monitor_ops.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tuner/rflevel.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

std::array<std::atomic<u8>, TSP_DEST_SLOTS> s_destSlotFlag{};
std::atomic<int> s32MonitorEventFd{-1};

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_THREAD = 1537;
constexpr u32 ALARM_LOCATION = 6;
constexpr u32 INPUT_CHANNELS = 8;
constexpr u8 CAM_DESCRAMBLED_MAX = 1;  // CAM indexes 0 and 1

// Per input channel, the byte seen at the last check and whether the alarm is currently raised (1)
// or not (0).
struct SourceState_st {
    std::array<u8, INPUT_CHANNELS> value{};
    std::array<u8, INPUT_CHANNELS> alarm{};
};

SourceState_st &State()
{
    static SourceState_st s;
    return s;
}

bool IsDvbS2Card()
{
    const u32 type = Tuner_GetTunerType();
    return type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA;
}

// Raises (1) or clears (0) the input alarm. The channel is reported by its web display numbers;
// the pair starts at zero, so the trigger never gets uninitialised values.
void Alarm(u8 channel, u32 active)
{
    u32 display[2] = {0, 0};
    Tuner_GetWebDisplayChannel(display, channel);
    QXALM_Trigger(TSP_ALARM_INPUT_OVERFLOW, active, ALARM_LOCATION, Status_GetSlotID(), display[0], display[1], 0, 0,
                  nullptr);
}

}  // namespace

void TSP_ResetSourceMonitorState()
{
    State() = SourceState_st{};
    // The event lives for the process; counts posted before a reset are old.
    const int fd = s32MonitorEventFd.load();
    // The zero timeout makes poll return at once, so the blocking read is entered only when a
    // count is waiting. With no event yet (fd -1) the loop is skipped.
    pollfd p{fd, POLLIN, 0};
    while (fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0 && Event_Read(fd) == 0) p.revents = 0;
}

// A channel of 8 or more reads as 0 instead of running past the array.
u8 TSP_GetInputSourceAlarm(u8 channel) { return channel < INPUT_CHANNELS ? State().alarm[channel] : 0; }

// Walks input channel, then its TS index, then that TS's programs, and copies the ones with a
// usable CAM index. The model is read without locking here; TSP_SourceMonitorPass holds the TSP
// mutex round the call.
u32 TSP_GetPromDesInfo(CamPromInfo_st *pstCamPromInfo)
{
    if (pstCamPromInfo == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,pstCamPromInfo[%p]\n", __func__, __LINE__,
                   static_cast<void *>(pstCamPromInfo));
        return ERR_ARG;
    }
    *pstCamPromInfo = CamPromInfo_st{};
    TSParam_st *live = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    u32 leftOut = 0;
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = 0;
        u32 rc = TSP_GetInputTSIndex(ch, live, &ts);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] Channel[%d] TSP_GetInputTSIndex Error,enErrCode[0x%x]\n", __func__,
                       __LINE__, ch, rc);
            // A channel without a TS index is passed over and the others still count, whereas a
            // failing program list below ends the whole collection.
            continue;
        }
        IndexList_st progs{};
        rc = TSP_GetInTSProgIndexList(ts, live, &progs);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetInTSProgIndexList Error,u16InTSIndex[%u]\r\n\n", __func__,
                       __LINE__, ts);
            return rc;
        }
        for (u16 k = 0; k < progs.u16IndexListNum; ++k) {
            const InputProg_st &p = live->pInputProgram[progs.aru16Index[k]];
            // Index 0 or 1 is kept; 2 and above, up to 255, means the program is not listed.
            if (p.u8CAMIndex > CAM_DESCRAMBLED_MAX) continue;
            if (pstCamPromInfo->u16CAMCount >= TSP_DESPROG_MAX) {
                ++leftOut;
                continue;
            }
            // The count is both the next free entry and the final length. u8ProgType keeps the 0
            // from the reset above.
            DescrambleProgInfo &e = pstCamPromInfo->arstDescrambleProgInfoList[pstCamPromInfo->u16CAMCount++];
            e.u16ServiceID = p.u16ServiceID;
            e.u16InChannel = ch;
            e.u8CAMIndex = p.u8CAMIndex;
        }
    }
    // The list holds 100 programs; the rest stay as they are set now.
    if (leftOut != 0)
        log_printf("WARNING", "TSP", "[%s:%d] Descramble program list full, %u programs left out\n", __func__,
                   __LINE__, leftOut);
    return 0;
}

// Compares each channel's byte with the one from the previous call: a change raises the alarm, an
// unchanged byte clears it. Starting from 0, a byte of 5 raises it on the first call, and 5 again
// on the second clears it.
void TSP_RFInputSourceMonitor()
{
    // The state arrays have 8 entries, so a larger port count is cut to that.
    const u8 ports = std::min<u8>(FPGA_GetPortNumber(), INPUT_CHANNELS);
    u32 low = 0, high = 0;
    FPGA_REG_Read(TSP_REG_INPUT_BYTES_LOW, &low);
    // On the other card types high stays 0, which makes the loop skip channels 4 to 7.
    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2FTA) FPGA_REG_Read(TSP_REG_INPUT_BYTES_HIGH, &high);
    SourceState_st &s = State();
    for (u8 c = 0; c < ports; ++c) {
        const u32 word = c <= 3 ? low : high;
        // A zero word leaves the remembered bytes and alarms of its four channels as they were.
        if (word == 0) continue;
        // Four channels share a word, lowest channel in the lowest byte: channel 6 takes bits 16
        // to 23 of high, as 6 & 3 is 2.
        const u8 v = static_cast<u8>(word >> (8 * (c & 3)));
        if (v != s.value[c]) {
            // A byte that keeps changing triggers the alarm once, not on every pass.
            if (s.alarm[c] == 0) {
                s.alarm[c] = 1;
                Alarm(c, 1);
            }
        } else if (s.alarm[c] == 1) {
            s.alarm[c] = 0;
            Alarm(c, 0);
        }
        s.value[c] = v;
    }
}

void TSP_SourceMonitorPass()
{
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    // Runs ahead of the lock because it uses registers and the remembered bytes, not the TS model.
    if (IsDvbS2Card()) TSP_RFInputSourceMonitor();
    TSP_MutexLock();
    TSParam_st *live = TSP_GetTSParamHandle();
    CamPromInfo_st list{};
    const u32 rc = TSP_GetPromDesInfo(&list);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetPromDesInfo Error:enErrCode[%X]\n", __func__, __LINE__, rc);
        // Leaving here keeps the slot flags set, so a later pass still finds them.
        TSP_MutexUnlock();
        return;
    }
    if (list.u16CAMCount != 0) {
        // Cancel all, then set the listed anew from the current model.
        ops.ProcessDescramble(list.arstDescrambleProgInfoList, 0, live);
        ops.ProcessDescramble(list.arstDescrambleProgInfoList, list.u16CAMCount, live);
    } else {
        log_printf("INFO", "TSP", "[%s:%d] No Program Set Des. u16CAMCount = %d\n", __func__, __LINE__, 0);
    }
    const u8 own = Status_GetSlotID();
    for (u8 slot = 0; slot < TSP_DEST_SLOTS; ++slot) {
        // Reading and clearing in one step means a flag set again during the mux run stays for the
        // next pass.
        if (s_destSlotFlag[slot].exchange(0) != 1) continue;
        if (slot == own) {
            ops.MuxProcess();
            continue;
        }
        const u32 sent = ops.SendCmd2Slot(slot, IPCOMM_CMD_TSP_MUX);
        if (sent != 0)
            log_printf("ERROR", "TSP", "[%s:%d] IPComm_SendCmd2Slot error,enErrCode[%u]\r\n\n", __func__, __LINE__,
                       sent);
        else
            log_printf("INFO", "TSP", "[%s:%d] Send TSP MUX PROCESS command to u16DestSlot[%d] success!\n", __func__,
                       __LINE__, slot);
    }
    // Reached whether or not a slot was flagged. A failure is logged and the configuration is
    // still stored, both under the lock.
    if (ops.SetInputLUT(live) != 0) log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error\r\n", __func__, __LINE__);
    if (ops.StoreTSConfiguration() != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_StoreTSConfiguration Error\r\n", __func__, __LINE__);
    TSP_MutexUnlock();
}

int TSP_SourceMonitorCycle()
{
    const int rc = Event_Read(s32MonitorEventFd.load());
    log_printf("INFO", "TSP", "[%s:%d] Event_Read Successfully, enErrCode[%X]\n", __func__, __LINE__, rc);
    // The pass runs even when the read failed; the routine then pauses before the next cycle.
    TSP_SourceMonitorPass();
    return rc;
}

void *TSP_SourceMonitorRoutine(void *)
{
    for (;;) {
        // A descriptor that keeps failing must not turn the loop into a spin.
        if (TSP_SourceMonitorCycle() != 0) Timer_sleep(1);
    }
    return nullptr;
}

u32 TSP_CreateMonitorEvent()
{
    if (s32MonitorEventFd.load() >= 0) return 0;
    const int fd = Event_CreateFd();
    if (fd < 0) {
        log_printf("ERROR", "GPIO", "[%s:%d] Source_Monitor event create error\n\n", __func__, __LINE__);
        return ERR_THREAD;
    }
    // The first of two callers keeps its descriptor.
    int none = -1;
    // The caller that loses the race closes its own descriptor and still returns 0, since a usable
    // event exists.
    if (!s32MonitorEventFd.compare_exchange_strong(none, fd)) close(fd);
    return 0;
}

u32 TSP_SourceMonitoring()
{
    // Created before the thread runs, so a signal posted meanwhile is kept.
    if (TSP_CreateMonitorEvent() != 0) return ERR_THREAD;
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, TSP_SourceMonitorRoutine, nullptr) != 0) {
        log_printf("ERROR", "GPIO", "[%s:%d] Source_Monitor thread create error\n\n", __func__, __LINE__);
        return ERR_THREAD;
    }
    log_printf("INFO", "GPIO", "[%s:%d] Source_Monitor thread create successfully!\n\n", __func__, __LINE__);
    // Nobody joins this endless thread, so it is detached.
    if (pthread_detach(thread) != 0) {
        log_printf("ERROR", "GPIO", "[%s:%d] Source_Monitor thread detach error \n\n", __func__, __LINE__);
        return ERR_THREAD;
    }
    log_printf("INFO", "GPIO", "[%s:%d] Source_Monitor thread detach successfully!\n\n", __func__, __LINE__);
    return 0;
}
