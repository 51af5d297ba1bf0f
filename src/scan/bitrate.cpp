#include "scan/bitrate.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/streamid.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/bitrate_lock.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

constexpr u32 REG_MODE = 576;
constexpr u32 REG_PID_STREAM = 577;
constexpr u32 REG_RESTART = 579;
constexpr u32 REG_PID_SELECT = 580;
constexpr u32 REG_PID_COUNT = 581;
constexpr u32 REG_PID_STATUS = 582;
constexpr u32 REG_SOURCE = 583;
constexpr u32 REG_TOTAL = 584;
constexpr u32 PID_PRESENT = 0x80;
constexpr u32 PID_CC_MASK = 0x7F;
constexpr u32 PACKET_BITS = 188 * 8;
constexpr u16 PID_LAST = 8190;
constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NOT_FOUND = 2055;
constexpr const char *FPGA_DEBUG_FILE = "/tmp/fpga.debug";
constexpr const char *DDR_AUTO_FILE = "/tmp/ddr.auto";

struct BitrateState_st {
    std::atomic<u32> inputFlag{0};
    std::atomic<u32> outputFlag{0};
    std::atomic<u32> inputPidFlag{0};
    std::atomic<u32> outputPidFlag{0};
    std::atomic<u32> inputChannel{0};
    std::atomic<u32> outputChannel{0};
    // Guards the caches only for a whole-entry copy, never a measurement.
    std::mutex cacheLock;
    TSBitrate_st input[BITRATE_INPUT_CHANNELS]{};
    TSBitrate_st output[BITRATE_OUTPUT_CHANNELS]{};
    TSBitInfo_st inputTS[BITRATE_INPUT_CHANNELS]{};
    TSBitInfo_st outputTS[BITRATE_OUTPUT_CHANNELS]{};
};

BitrateState_st &State()
{
    static auto *s_state = new BitrateState_st();
    return *s_state;
}

void Bump(std::atomic<u32> &counter)
{
    const u32 v = counter.load();
    counter.store(v > BITRATE_COUNTER_WRAP ? 1 : v + 1);
}

bool FileExists(const char *fixedPath)
{
    std::error_code ec;
    return std::filesystem::exists(Path_Resolve(fixedPath), ec);
}

u32 Rd(u32 reg)
{
    u32 v = 0;
    FPGA_REG_Read(reg, &v);
    return v;
}

void Strobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

u32 WantedInputMode()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_CAM:
        return FileExists(DDR_AUTO_FILE) ? 2 : 4;
    case TUNER_TYPE_CAM2:
        return 2;
    default:
        return 0;
    }
}

template <typename T>
void Store(T &slot, const T &value)
{
    std::lock_guard<std::mutex> g(State().cacheLock);
    slot = value;
}

template <typename T>
u32 Load(const T *cache, u32 count, u32 channel, T *out, const char *error)
{
    if (channel >= count || out == nullptr) {
        log_printf("ERROR", "COMM", error, __func__, __LINE__, static_cast<int>(channel));
        return 1;
    }
    std::lock_guard<std::mutex> g(State().cacheLock);
    *out = cache[channel];
    return 0;
}

u8 KindByPID(u16 pid)
{
    const bool atsc = Resource_GetSIMode() == 1;
    const bool dvb = Resource_GetSIMode() == 0;
    switch (pid) {
    case 0x0000:
        return BITRATE_KIND_PAT;
    case 0x0001:
        return BITRATE_KIND_CAT;
    case 0x0010:
        return dvb ? BITRATE_KIND_NIT : BITRATE_KIND_OTHER;
    case 0x0011:
        return dvb ? BITRATE_KIND_SDT : BITRATE_KIND_OTHER;
    case 0x0012:
        return dvb ? BITRATE_KIND_EIT : BITRATE_KIND_OTHER;
    case 0x0014:
        return dvb ? BITRATE_KIND_TDT : BITRATE_KIND_OTHER;
    case 0x1FFB:
        return atsc ? BITRATE_KIND_MGT : BITRATE_KIND_OTHER;
    default:
        return BITRATE_KIND_OTHER;
    }
}

// The candidates of a web view while it is built.
struct ViewBuild_st {
    TSBitInfo_st work;
    PIDBitrateInfo_st cand[BITRATE_PID_MAX];
    u16 pids[BITRATE_PID_MAX];
    u16 order[BITRATE_PID_MAX];
    u16 n = 0;

    bool Full() const { return n >= BITRATE_PID_MAX; }
    void Push(const PIDBitrateInfo_st &e)
    {
        cand[n] = e;
        pids[n] = e.u16PID;
        ++n;
    }
};

// Adds one candidate when its PID is measured; 0 also when it is not.
u32 AddCandidate(ViewBuild_st &b, const InputProg_st *prog, u16 pid, u8 kind, u32 *failed)
{
    if (b.Full()) return 0;
    PIDBitrateInfo_st e{};
    const u32 rc = prog != nullptr ? TSP_GetProgPIDBitrateInfo(prog, pid, &b.work, &e)
                                   : TSP_GetTSPIDBitrateInfo(pid, &b.work, &e);
    if (rc == ERR_NOT_FOUND) return 0;
    if (rc != 0) {
        *failed = 1;
        return rc;
    }
    e.u8PIDType = kind;
    b.Push(e);
    return 0;
}

u32 AddProgram(ViewBuild_st &b, TSParam_st *ts, u16 channel, u16 tsIndex, u16 progIndex)
{
    const InputProg_st &prog = std::as_const(ts->pInputProgram)[progIndex];
    u32 failed = 0;
    auto add = [&](u16 pid, u8 kind) -> u32 {
        const u32 rc = AddCandidate(b, &prog, pid, kind, &failed);
        if (failed != 0)
            log_printf("ERROR", "TSP",
                       "[%s:%d]TSP_GetProgPIDBitrateInfo error:u16Channel[%u],u16InTSIndex[%u],Prog[%u][%u]\r\n",
                       __func__, __LINE__, channel, tsIndex, progIndex, prog.u16ServiceID);
        return rc;
    };
    u32 rc = 0;
    if (prog.u16PCRIndex != 0xFFFF && (rc = add(prog.u16PCRPID, BITRATE_KIND_PCR)) != 0) return rc;
    if ((rc = add(prog.u16PMTPID, BITRATE_KIND_PMT)) != 0) return rc;

    auto es = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetInProgESPIDIndexList(progIndex, ts, es.get())) != 0) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]TSP_GetInProgESPIDIndexList error:u16Channel[%u],u16InTSIndex[%u],Prog[%u][%u]\r\n",
                   __func__, __LINE__, channel, tsIndex, progIndex, prog.u16ServiceID);
        return rc;
    }
    auto ecm = std::make_unique<IndexList_st>();
    for (u16 i = 0; i < es->u16IndexListNum; ++i) {
        const u16 esIndex = es->aru16Index[i];
        const InputPID_st &pid = std::as_const(ts->pInputPID)[esIndex];
        if ((rc = add(pid.u16PID, TSP_GetInputPIDType(esIndex, ts))) != 0) return rc;
        if ((rc = TSP_GetInPIDESECMPIDIndexList(esIndex, ts, ecm.get())) != 0) {
            log_printf("ERROR", "TSP",
                       "[%s:%d]TSP_GetInPIDESECMPIDIndexList error:u16Channel[%u],u16InTSIndex[%u],Prog[%u][%u],"
                       "Es[%u][%u]\r\n",
                       __func__, __LINE__, channel, tsIndex, progIndex, prog.u16ServiceID, esIndex, pid.u16PID);
            return rc;
        }
        for (u16 k = 0; k < ecm->u16IndexListNum; ++k) {
            const u16 ecmPid = std::as_const(ts->pInputPID)[ecm->aru16Index[k]].u16PID;
            if ((rc = add(ecmPid, BITRATE_KIND_ESECM)) != 0) return rc;
        }
    }
    if ((rc = TSP_GetInProgPSECMPIDIndexList(progIndex, ts, ecm.get())) != 0) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]TSP_GetInProgPSECMPIDIndexList error:u16Channel[%u],u16InTSIndex[%u],Prog[%u][%u]\r\n",
                   __func__, __LINE__, channel, tsIndex, progIndex, prog.u16ServiceID);
        return rc;
    }
    for (u16 k = 0; k < ecm->u16IndexListNum; ++k) {
        const u16 ecmPid = std::as_const(ts->pInputPID)[ecm->aru16Index[k]].u16PID;
        if ((rc = add(ecmPid, BITRATE_KIND_PSECM)) != 0) return rc;
    }
    return 0;
}

u32 AddTSLevel(ViewBuild_st &b, TSParam_st *ts, u16 channel, u16 tsIndex, bool emm)
{
    auto list = std::make_unique<IndexList_st>();
    const u32 rc = emm ? TSP_GetInTSEMMPIDIndexList(tsIndex, ts, list.get())
                       : TSP_GetInTSOtherPIDIndexList(tsIndex, ts, list.get());
    if (rc != 0) {
        log_printf("ERROR", "TSP",
                   emm ? "[%s:%d]TSP_GetInTSEMMPIDIndexList:u16InTSIndex[%u]\r\n"
                       : "[%s:%d]TSP_GetInTSOtherPIDIndexList:u16InTSIndex[%u]\r\n",
                   __func__, __LINE__, tsIndex);
        return rc;
    }
    for (u16 i = 0; i < list->u16IndexListNum; ++i) {
        const u16 pid = std::as_const(ts->pInputPID)[list->aru16Index[i]].u16PID;
        u32 failed = 0;
        const u32 r = AddCandidate(b, nullptr, pid, emm ? static_cast<u8>(BITRATE_KIND_EMM) : KindByPID(pid), &failed);
        if (failed != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetTSPIDBitrateInfo error:u16Channel[%u],u16InTSIndex[%u]\r\n",
                       __func__, __LINE__, channel, tsIndex);
            return r;
        }
    }
    return 0;
}

u32 StartThread(void *(*entry)(void *), const char *createOk, const char *detachOk, const char *createErr,
                const char *detachErr)
{
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, entry, nullptr) != 0) {
        log_printf("ERROR", "GPIO", createErr, __func__, __LINE__);
        return BITRATE_THREAD_FAILED;
    }
    log_printf("INFO", "GPIO", createOk, __func__, __LINE__);
    if (pthread_detach(thread) != 0) {
        log_printf("ERROR", "GPIO", detachErr, __func__, __LINE__);
        return BITRATE_THREAD_FAILED;
    }
    log_printf("INFO", "GPIO", detachOk, __func__, __LINE__);
    return 0;
}

void *Bitrate_Refresh(void *)
{
    for (;;) {
        Timer_sleep(1);
        Bitrate_RefreshCycle();
    }
    return nullptr;
}

void *Bitrate_ResetFlag(void *)
{
    BitrateExpiry_st state{};
    for (;;) {
        Bitrate_ResetFlagCycle(&state);
        Timer_sleep(12);
    }
    return nullptr;
}

}  // namespace

// ---- Request counters and monitored channels ----

void Bitrate_SetMonitorInputFlag() { Bump(State().inputFlag); }
void Bitrate_SetMonitorOutputFlag() { Bump(State().outputFlag); }
void Bitrate_SetMonitorInputPidFlag() { Bump(State().inputPidFlag); }
void Bitrate_SetMonitorOutputPidFlag() { Bump(State().outputPidFlag); }
void Bitrate_ResetMonitorInputFlag() { State().inputFlag = 0; }
void Bitrate_ResetMonitorOutputFlag() { State().outputFlag = 0; }
void Bitrate_ResetMonitorInputPidFlag() { State().inputPidFlag = 0; }
void Bitrate_ResetMonitorOutputPidFlag() { State().outputPidFlag = 0; }
void Bitrate_ResetState()
{
    BitrateState_st &s = State();
    for (auto *f : {&s.inputFlag, &s.outputFlag, &s.inputPidFlag, &s.outputPidFlag, &s.inputChannel, &s.outputChannel})
        f->store(0);
    std::lock_guard lk(s.cacheLock);
    for (auto &r : s.input) r = TSBitrate_st{};
    for (auto &r : s.output) r = TSBitrate_st{};
    for (auto &r : s.inputTS) r = TSBitInfo_st{};
    for (auto &r : s.outputTS) r = TSBitInfo_st{};
}

u32 Bitrate_GetMonitorInputFlag() { return State().inputFlag; }
u32 Bitrate_GetMonitorOutputFlag() { return State().outputFlag; }
u32 Bitrate_GetMonitorInputPidFlag() { return State().inputPidFlag; }
u32 Bitrate_GetMonitorOutputPidFlag() { return State().outputPidFlag; }

void Bitrate_SetMonitorInputChannel(u32 channel)
{
    if (channel < FPGA_GetPortNumber() && channel < BITRATE_INPUT_CHANNELS) State().inputChannel = channel;
}

void Bitrate_SetMonitorOutputChannel(u32 channel)
{
    const Resource_st *self = Resource_getSelfHandle();
    if (self != nullptr && channel < self->u16OutputChannelNum && channel < BITRATE_OUTPUT_CHANNELS)
        State().outputChannel = channel;
}

u32 Bitrate_GetMonitorInputChannel() { return State().inputChannel; }
u32 Bitrate_GetMonitorOutputChannel() { return State().outputChannel; }

// ---- Cache readers ----

u32 Bitrate_GetInputBitrateInfo(u8 channel, TSBitrate_st *out)
{
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), BITRATE_INPUT_CHANNELS);
    return Load(State().input, ports, channel, out,
                "[%s:%d] Channel[%d] error or pstInputBitrate_stat is NULL\n\n");
}

u32 Bitrate_GetOutputBitrateInfo(u32 channel, TSBitrate_st *out)
{
    return Load(State().output, BITRATE_OUTPUT_CHANNELS, channel, out,
                "[%s:%d] Channel[%d] error or pstOutputBitrate_stat is NULL\n\n");
}

u32 Bitrate_GetInputTSInfo(u32 channel, TSBitInfo_st *out)
{
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), BITRATE_INPUT_CHANNELS);
    return Load(State().inputTS, ports, channel, out, "[%s:%d] Channel[%d] error or pstInputTS_stat is NULL\n\n");
}

u32 Bitrate_GetOutputTSInfo(u32 channel, TSBitInfo_st *out)
{
    return Load(State().outputTS, BITRATE_OUTPUT_CHANNELS, channel, out,
                "[%s:%d] Channel[%d] error or pstOutputTS_stat is NULL\n\n");
}

u32 Bitrate_GetInputPidBitrate(u16 channel, u16 pid)
{
    auto info = std::make_unique<TSBitInfo_st>();
    if (Bitrate_GetInputTSInfo(channel, info.get()) != 0) return 0;
    u16 index = 0;
    if (TSP_GetPIDBitrateInfoIndex(pid, info.get(), &index) != 0) return 0;
    return info->arstPIDBitrateInfo[index].u32Bitrate;
}

// ---- Threads ----

u32 Bitrate_TaskMonitoring()
{
    return StartThread(Bitrate_Refresh, "[%s:%d] Bitrate_Refresh create successfully!\n\n",
                       "[%s:%d] Bitrate_Refresh pthread detach successfully!\n\n",
                       "[%s:%d] Bitrate_Refresh thread create error\n\n",
                       "[%s:%d] Bitrate_Refresh thread detach error \n\n");
}

u32 Bitrate_TaskResetFlag()
{
    return StartThread(Bitrate_ResetFlag, "[%s:%d] Bitrate_MonitorPID create successfully!\n\n",
                       "[%s:%d] Bitrate_MonitorPID pthread detach successfully!\n\n",
                       "[%s:%d] Bitrate_MonitorPID thread create error\n\n",
                       "[%s:%d] Bitrate_MonitorPID thread detach error \n\n");
}

namespace {

std::atomic<BitrateOutputPidViewFn> g_outputPidView{nullptr};

void OutputPidView(u16 channel, TSBitInfo_st *info)
{
    const BitrateOutputPidViewFn fn = g_outputPidView.load();
    if (fn == nullptr) {
        LOG_AT("DEBUG", "TSP", "no output PID view installed: channel %u left empty\n", channel);
        return;
    }
    (void)fn(channel, info);
}

}  // namespace

void Bitrate_SetOutputPidView(BitrateOutputPidViewFn fn) { g_outputPidView.store(fn); }

void Bitrate_RefreshCycle()
{
    if (FileExists(FPGA_DEBUG_FILE)) return;
    BitrateState_st &s = State();
    if (s.outputFlag == 0) {
        const u32 ports = std::min<u32>(FPGA_GetPortNumber(), BITRATE_INPUT_CHANNELS);
        for (u32 ch = 0; ch < ports; ++ch) {
            TSBitrate_st rate{};
            TSP_SendInputTSStatus(static_cast<u8>(ch), &rate);
            Store(s.input[ch], rate);
        }
        const u32 mon = s.inputChannel;
        if (s.inputFlag != 0 && s.inputPidFlag != 0 && mon < ports) {
            auto info = std::make_unique<TSBitInfo_st>();
            TSP_GetChannelBitrateInfo(static_cast<u16>(mon), info.get());
            Store(s.inputTS[mon], *info);
        }
    }
    const bool ipOutput = Tuner_IsDVBS2FTA01() || Tuner_IsDVBS2CI01() || Tuner_IsABSCI();
    if (ipOutput && s.inputFlag == 0) {
        for (u32 ch = 0; ch < BITRATE_OUTPUT_CHANNELS; ++ch) {
            TSBitrate_st rate{};
            TSP_SendOutputTSIPStatus(static_cast<u8>(ch), &rate);
            Store(s.output[ch], rate);
        }
        const u32 mon = s.outputChannel;
        if (s.outputFlag != 0 && s.outputPidFlag != 0 && mon < BITRATE_OUTPUT_CHANNELS) {
            auto info = std::make_unique<TSBitInfo_st>();
            OutputPidView(static_cast<u16>(mon), info.get());
            Store(s.outputTS[mon], *info);
        }
    }
}

void Bitrate_ResetFlagCycle(BitrateExpiry_st *state)
{
    if (state == nullptr) return;
    BitrateState_st &s = State();
    std::atomic<u32> *counters[4] = {&s.inputFlag, &s.outputFlag, &s.inputPidFlag, &s.outputPidFlag};
    for (u32 i = 0; i < 4; ++i) {
        const u32 now = counters[i]->load();
        // Nobody bumped it for a whole interval: the page is gone.
        if (now == state->aru32Seen[i]) counters[i]->store(0);
        state->aru32Seen[i] = now;
    }
}

// ---- Measurements ----

u32 TSP_SendInputTSStatus(u8 channel, TSBitrate_st *out)
{
    if (out == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input error\r\n\n", __func__, __LINE__);
        return ERR_ARG;
    }
    const u32 mode = WantedInputMode();
    {
        std::lock_guard<std::mutex> g(Bitrate_GetMutex());
        if (Rd(REG_MODE) != mode) {
            FPGA_REG_Write(REG_MODE, mode);
            Strobe(REG_RESTART);
            Timer_sleep(2);  // the counters restart in the new mode
        }
    }
    *out = {};
    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2FTA)
        FPGA_getFTATunerBitRate(channel, &out->u32TotalBitrate, &out->u32EffectiveBitrate);
    else
        FPGA_getTunerBitRate(channel, &out->u32TotalBitrate, &out->u32EffectiveBitrate);
    return 0;
}

u32 TSP_SendOutputTSIPStatus(u8 channel, TSBitrate_st *out)
{
    if (out == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Output error\r\n\n", __func__, __LINE__);
        return ERR_ARG;
    }
    *out = {};
    FPGA_GetChannelBitRate(channel, &out->u32TotalBitrate, &out->u32EffectiveBitrate);
    return 0;
}

void TSP_GetChannelBitrateInfo(u16 channel, TSBitInfo_st *out)
{
    if (out == nullptr || channel >= FPGA_GetPortNumber()) return;
    u32 mode = 0;
    {
        std::lock_guard<std::mutex> g(Bitrate_GetMutex());
        mode = Rd(REG_MODE);
    }
    u16 stream = TSP_InputChannel2StreamID(channel);
    if (mode == 3 && channel < 2) {
        // The model lock is never taken under the bit-rate lock.
        TSP_MutexLock();
        TSParam_st *ts = TSP_GetTSParamHandle();
        u16 tsIndex = 0xFFFF;
        if (TSP_GetInputTSIndex(channel, ts, &tsIndex) == 0 &&
            std::as_const(ts->pInputTS)[tsIndex].u8CAMIndex >= 3)
            stream = static_cast<u16>(250 + channel);
        TSP_MutexUnlock();
    }
    {
        std::lock_guard<std::mutex> g(Bitrate_GetMutex());
        if ((Rd(REG_PID_STREAM) & 0xFFFF) != stream) {
            FPGA_REG_Write(REG_PID_STREAM, stream);
            Timer_sleep(1);  // the counters settle on the new stream
        }
        FPGA_REG_Write(REG_SOURCE, stream);
        std::memset(out, 0, sizeof(*out));
        out->u32TotalBitrate = Rd(REG_TOTAL) * PACKET_BITS;
    }
    u16 n = 0;
    for (u32 pid = 0; pid <= PID_LAST; ++pid) {
        u32 status = 0;
        u32 count = 0;
        {
            // One select-and-read sequence at a time; a web clear may come between two.
            std::lock_guard<std::mutex> g(Bitrate_GetMutex());
            FPGA_REG_Write(REG_PID_SELECT, pid);
            status = Rd(REG_PID_STATUS);
            if ((status & PID_PRESENT) != 0) count = Rd(REG_PID_COUNT);
        }
        if ((status & PID_PRESENT) == 0) continue;
        PIDBitrateInfo_st &e = out->arstPIDBitrateInfo[n++];
        e.u8CCErrorNum = static_cast<u8>(status & PID_CC_MASK);
        e.u32Bitrate = count * PACKET_BITS;
        e.u16PID = static_cast<u16>(pid);
        if (n >= BITRATE_PID_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d]too many PID\r\n", __func__, __LINE__);
            break;
        }
    }
    out->u16PIDNum = n;
}

u32 TSP_GetPIDBitrateInfoIndex(u16 pid, const TSBitInfo_st *info, u16 *index)
{
    if (info == nullptr || index == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstTSBitrateInfo[%p],pu16Index[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(info), static_cast<void *>(index));
        return ERR_ARG;
    }
    const u16 n = std::min<u16>(info->u16PIDNum, BITRATE_PID_MAX);
    for (u16 i = 0; i < n; ++i) {
        if (info->arstPIDBitrateInfo[i].u16PID == pid) {
            *index = i;
            return 0;
        }
    }
    return ERR_NOT_FOUND;
}

namespace {

u32 ClaimPID(u16 pid, TSBitInfo_st *work, PIDBitrateInfo_st *out)
{
    u16 index = 0;
    const u32 rc = TSP_GetPIDBitrateInfoIndex(pid, work, &index);
    if (rc == ERR_NOT_FOUND) return rc;
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPIDIndexInTSBitrateInfo error:enErrCode[%X],u16PID[%u]\r\n",
                   __func__, __LINE__, rc, pid);
        return rc;
    }
    PIDBitrateInfo_st &entry = work->arstPIDBitrateInfo[index];
    out->u32Bitrate = entry.u32Bitrate;
    out->u8CCErrorNum = entry.u8CCErrorNum;
    out->u16PID = pid;
    ++entry.u16Count;
    return 0;
}

}  // namespace

u32 TSP_GetProgPIDBitrateInfo(const InputProg_st *prog, u16 pid, TSBitInfo_st *work, PIDBitrateInfo_st *out)
{
    if (prog == nullptr || work == nullptr || out == nullptr) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]Input Error:pstInProg[%p],pstTSBitrateInfo[%p],pstPIDBitrateInfo[%p]\r\n", __func__,
                   __LINE__, static_cast<const void *>(prog), static_cast<void *>(work), static_cast<void *>(out));
        return ERR_ARG;
    }
    *out = {};
    const u32 rc = ClaimPID(pid, work, out);
    if (rc != 0) return rc;
    out->u16ServiceID = prog->u16ServiceID;
    const u8 len = std::min<u8>(prog->u8ServiceNameLen, sizeof(out->acServiceName));
    std::memcpy(out->acServiceName, prog->arServiceName, len);
    out->u8ServiceNameLen = len;
    return 0;
}

u32 TSP_GetTSPIDBitrateInfo(u16 pid, TSBitInfo_st *work, PIDBitrateInfo_st *out)
{
    if (work == nullptr || out == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstTSBitrateInfo[%p],pstPIDBitrateInfo[%p]\r\n", __func__,
                   __LINE__, static_cast<void *>(work), static_cast<void *>(out));
        return ERR_ARG;
    }
    return ClaimPID(pid, work, out);
}

void TSP_SortPIDList(u16 *pids, u16 n, u16 *order)
{
    if (pids == nullptr || order == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pu16PIDList[%p],pu16IndexList[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pids), static_cast<void *>(order));
        return;
    }
    for (u16 i = 0; i < n; ++i) order[i] = i;
    // Exchange of neighbours only on a strict order: equal PIDs keep theirs.
    for (u16 pass = 0; pass + 1 < n; ++pass) {
        for (u16 i = 0; i + 1 < n - pass; ++i) {
            if (pids[i] > pids[i + 1]) {
                std::swap(pids[i], pids[i + 1]);
                std::swap(order[i], order[i + 1]);
            }
        }
    }
}

u32 TSP_GetTSBitrateInfo(u16 channel, TSBitInfo_st *out)
{
    if (out == nullptr || channel >= FPGA_GetPortNumber()) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstTSBitrateInfo[%p],u16Channel[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(out), channel);
        return ERR_ARG;
    }
    auto b = std::make_unique<ViewBuild_st>();
    if (Bitrate_GetInputTSInfo(channel, &b->work) != 0) return ERR_ARG;
    for (u16 i = 0; i < BITRATE_PID_MAX; ++i) b->work.arstPIDBitrateInfo[i].u16Count = 0;

    TSParam_st *ts = TSP_GetTSParamHandle();
    u16 tsIndex = 0xFFFF;
    u32 rc = TSP_GetInputTSIndex(channel, ts, &tsIndex);
    if (rc != 0 && rc != ERR_NOT_FOUND) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInputTSIndex error:u16Channel[%u]\r\n", __func__, __LINE__,
                   channel);
        return rc;
    }
    if (rc == 0) {
        auto progs = std::make_unique<IndexList_st>();
        if ((rc = TSP_GetInTSProgIndexList(tsIndex, ts, progs.get())) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSProgIndexList:u16InTSIndex[%u]\r\n", __func__, __LINE__,
                       tsIndex);
            return rc;
        }
        for (u16 i = 0; i < progs->u16IndexListNum && !b->Full(); ++i)
            if ((rc = AddProgram(*b, ts, channel, tsIndex, progs->aru16Index[i])) != 0) return rc;
        if ((rc = AddTSLevel(*b, ts, channel, tsIndex, true)) != 0) return rc;
        if ((rc = AddTSLevel(*b, ts, channel, tsIndex, false)) != 0) return rc;
    }
    // Measured but not in the model.
    const u16 measured = std::min<u16>(b->work.u16PIDNum, BITRATE_PID_MAX);
    for (u16 i = 0; i < measured && !b->Full(); ++i) {
        const PIDBitrateInfo_st &w = b->work.arstPIDBitrateInfo[i];
        if (w.u16Count != 0) continue;
        PIDBitrateInfo_st e = w;
        e.u8PIDType = KindByPID(w.u16PID);
        b->Push(e);
    }

    std::memset(out, 0, sizeof(*out));
    out->u16PIDNum = b->n;
    out->u32TotalBitrate = b->work.u32TotalBitrate;
    out->u8Valid = 1;
    TSP_SortPIDList(b->pids, b->n, b->order);
    for (u16 i = 0; i < b->n; ++i) {
        out->arstPIDBitrateInfo[i] = b->cand[b->order[i]];
        out->arstPIDBitrateInfo[i].u16Count = 1;
    }
    for (u16 i = 0; i < b->n;) {
        u16 j = i + 1;
        while (j < b->n && out->arstPIDBitrateInfo[j].u16PID == out->arstPIDBitrateInfo[i].u16PID) ++j;
        out->arstPIDBitrateInfo[i].u16Count = static_cast<u16>(j - i);
        i = j;
    }
    return 0;
}

void TSP_ClearPIDCC()
{
    std::lock_guard<std::mutex> g(Bitrate_GetMutex());
    Strobe(REG_RESTART);
}
