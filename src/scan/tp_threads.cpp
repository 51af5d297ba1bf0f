#include "scan/tp_threads.h"

#include "board/resource.h"
#include "board/streamid.h"
#include "core/cmd.h"
#include "core/event.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "scan/clearts.h"
#include "scan/merge.h"
#include "scan/monitor_ops.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/siscan.h"
#include "scan/tp_link.h"
#include "scan/tp_monitor.h"
#include "scan/tp_store.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "tuner/tuner.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NOT_FOUND = 2055;
constexpr u32 ERR_EVENT = 1537;
constexpr u32 PID_LOG_MAX = 499;
constexpr u16 PID_SDT = 0x11;
constexpr u16 PID_PSIP = 0x1FFB;

struct ThreadState_st {
    std::array<u8, TBP_CHANNELS> pending{};  // the monitor thread's own
    std::mutex parserLock;
    CmdKept_st parser;
};

ThreadState_st &State()
{
    static ThreadState_st s;
    return s;
}

#define TBP_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// PIDs the rescan accounts for.
struct KnownPids {
    std::unique_ptr<ChannelPIDInfo_st> list = std::make_unique<ChannelPIDInfo_st>();
    KnownPids() { list->u16PIDNum = 0; }
    void Add(u16 pid)
    {
        if (list->u16PIDNum < TSP_PID_LIST_MAX) list->aru16PIDList[list->u16PIDNum++] = pid;
    }
    bool Has(u16 pid) const { return TSP_IsPIDExist(pid, list.get()) == 1; }
};

int Ensure(std::atomic<int> &slot)
{
    if (slot.load() >= 0) return 0;
    const int fd = Event_CreateFd();
    if (fd < 0) return -1;
    int none = -1;
    if (!slot.compare_exchange_strong(none, fd)) ::close(fd);
    return 0;
}

u32 StartDetached(void *(*entry)(void *), const char *what)
{
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, entry, nullptr);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] %s thread create error :%s(errno: %d)\n", __func__, __LINE__, what,
                   std::strerror(rc), rc);
        return TBP_ERR_THREAD;
    }
    log_printf("INFO", "COMM", "[%s:%d] %s create successfully!\n", __func__, __LINE__, what);
    rc = pthread_detach(thread);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] %s thread detach error :%s(errno: %d)\n", __func__, __LINE__, what,
                   std::strerror(rc), rc);
        return TBP_ERR_THREAD;
    }
    log_printf("INFO", "COMM", "[%s:%d] %s pthread detach successfully!\n", __func__, __LINE__, what);
    return 0;
}

u32 ParseSdt(u16 c, u16 ts, TSParam_st *scratch)
{
    TBP_LOG("INFO", "[%s:%d] u16Channel[%d] parse SDT\n", c);
    const u16 n = TBP_CountSdt(c);
    auto sdt = std::make_unique<SDTInfo_st>();
    for (u16 j = 0; j < n; ++j) {
        u32 rc = TBP_CopySdt(c, j, sdt.get());
        if (rc != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] u8SectionNum[%d] TBP_GetSdtIndex error[%08X]\n", c, j, rc);
            break;
        }
        if ((rc = TSP_SetInputSDTInfo(ts, sdt.get(), scratch)) != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputSDTOhterInfo Error,enErrCode[%08X]\n", c, rc);
            break;
        }
    }
    return 0;
}

void ParseNit(u16 c, u16 ts, TSParam_st *scratch)
{
    TBP_LOG("INFO", "[%s:%d] u16Channel[%d] parse NIT\n", c);
    const u16 n = TBP_CountNit(c);
    if (n == 0) return;
    IndexList_st list{};
    u32 rc = TSP_GetUnusedInputTableIndexList(&list, scratch, std::min<u32>(n, TSP_INDEX_LIST_MAX));
    if (rc != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputTableIndexList Error,enErrCode[%08X]\n", c, rc);
        return;
    }
    std::array<u8, TBP_SECTION_MAX> buf{};
    const u16 count = std::min<u16>(n, list.u16IndexListNum);
    for (u16 j = 0; j < count; ++j) {
        if ((rc = TBP_CopyNit(c, j, buf.data(), buf.size())) != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] u8SectionNum[%d] TBP_GetNitIndex error[%08X]\n", c, j, rc);
            return;
        }
        const u16 t = list.aru16Index[j];
        if ((rc = TSP_SetInputNITInfo(ts, scratch, buf.data(), t)) != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputNITInfo Error,enErrCode[%08X]\n", c, rc);
            return;
        }
        scratch->pInputTable[t].u16TSIndex = ts;
        if (j == 0) {
            scratch->pInputTS[ts].u16NITIndex = t;
            TBP_LOG("INFO", "[%s:%d] u16Channel[%d] TS[%d] NIT index:%d\n", c, ts, t);
        }
        scratch->pInputTable[t].u16NextIndex = j + 1 < count ? list.aru16Index[j + 1] : TSP_INDEX_NONE;
    }
}

void ParseVct(u16 c, u16 ts, TSParam_st *scratch, bool cable)
{
    TBP_LOG("INFO", cable ? "[%s:%d] u16Channel[%d] parse CVCT\n" : "[%s:%d] u16Channel[%d] parse TVCT\n", c);
    const u16 n = cable ? TBP_CountCvct(c) : TBP_CountTvct(c);
    auto vct = std::make_unique<VCTInfo_st>();
    for (u16 j = 0; j < n; ++j) {
        u32 rc = cable ? TBP_CopyCvct(c, j, vct.get()) : TBP_CopyTvct(c, j, vct.get());
        if (rc != 0) {
            if (cable)
                TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] u8SectionNum[%d] TBP_GetCvctIndex error[%08X]\n", c, j, rc);
            else
                TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] u8SectionNum[%d] TBP_GetTvctIndex error[%08X]\n", c, j, rc);
            return;
        }
        rc = TSP_SetInputVCTInfo(ts, cable ? SIP_CVCT_TABLE_ID : SIP_TVCT_TABLE_ID, vct.get(), scratch);
        if (rc != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputVCTInfo TVCT_TID Error,enErrCode[%08X]\n", c, rc);
            return;
        }
    }
}

void AddPmtPids(KnownPids &known, const PMTInfo_st &pmt, u16 pmtPid)
{
    known.Add(pmt.u16PCRPID);
    for (u32 e = 0; e < std::min<u32>(pmt.u8EsNum, MAX_ES_NUM_IN_PMT); ++e) {
        known.Add(pmt.arstEs[e].u16Pid);
        for (u32 k = 0; k < std::min<u32>(pmt.arstEs[e].u8CaSysNum, MAX_CASYS_NUM_IN_PMT); ++k)
            known.Add(pmt.arstEs[e].arstCaSys[k].u16EcmPid);
    }
    for (u32 k = 0; k < std::min<u32>(pmt.u8CaSysNum, MAX_CASYS_NUM_IN_PMT); ++k) known.Add(pmt.arstCaSys[k].u16EcmPid);
    known.Add(pmtPid);
}

}  // namespace

u32 TBP_ParseSI(u16 c)
{
    TSParam_st *scratch = TSP_GetTempTSInfo(0);
    if (scratch == nullptr || c >= TBP_CHANNELS) return ERR_ARG;
    TSP_ClearTSInfo(scratch);
    IndexList_st one{};
    u32 rc = TSP_GetUnusedInputTSIndexList(&one, scratch, 1);
    if (rc != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    const u16 ts = one.aru16Index[0];
    TSP_InitInputTS(ts, c, scratch);

    auto pids = std::make_unique<ChannelPIDInfo_st>();
    pids->u16PIDNum = 0;
    TBP_GetAllPIDInChannel(c & 0xFF, pids.get());
    u32 n = std::min<u32>(pids->u16PIDNum, TSP_PID_LIST_MAX);
    if (n == 0) {
        TBP_LOG("INFO", "[%s:%d] u16Channel[%d]No PID\n", c);
        return TBP_ERR_NO_PID;
    }
    if (n <= PID_LOG_MAX) {
        for (u32 i = 0; i < n; ++i)
            TBP_LOG("DEBUG", "[%s:%d] u16Channel[%d] aru16PIDList[%u][%u]\n", c, i, pids->aru16PIDList[i]);
    } else {
        TBP_LOG("DEBUG", "[%s:%d] u16Channel[%d] too many pids[%d]\n", c, n);
    }
    if (pids->aru16PIDList[n - 1] == TSP_NULL_PID) pids->u16PIDNum = static_cast<u16>(--n);
    KnownPids known;

    TBP_LOG("INFO", "[%s:%d] u16Channel[%d] parse PAT\n", c);
    auto pat = std::make_unique<PATInfo_st>();
    if ((rc = TBP_CopyPat(c, pat.get())) != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TBP_GetPatIndex error[%08X]\n", c, rc);
        return rc;
    }
    if (pat->u16ProgramNum == 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] no pat\n", c);
        return ERR_NOT_FOUND;
    }
    if ((rc = TSP_SetInputPATInfo(ts, pat.get(), scratch)) != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputPATInfo Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    known.Add(0);

    TBP_LOG("INFO", "[%s:%d] u16Channel[%d] parse CAT\n", c);
    auto cat = std::make_unique<CATInfo_st>();
    if (TBP_CopyCat(c, cat.get()) == 0) {
        if ((rc = TSP_SetInputCATInfo(ts, cat.get(), scratch)) != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputCATInfo Error,enErrCode[%08X]\n", c, rc);
            return rc;
        }
        for (u32 i = 0; i < std::min<u32>(cat->u16CaSysNum, SIP_CAT_ENTRY_MAX); ++i) known.Add(cat->arstCaSys[i].u16EmmPid);
    }

    if (Resource_GetSIMode() == 0) {
        ParseSdt(c, ts, scratch);
        known.Add(PID_SDT);
        ParseNit(c, ts, scratch);
    } else {
        ParseVct(c, ts, scratch, false);
        ParseVct(c, ts, scratch, true);
        known.Add(PID_PSIP);
    }

    IndexList_st progs{};
    if ((rc = TSP_GetInTSProgIndexList(ts, scratch, &progs)) != 0) {
        TBP_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error,u32Ret[%08X]\r\n", rc);
        return rc;
    }
    auto pmt = std::make_unique<PMTInfo_st>();
    for (u16 k = 0; k < progs.u16IndexListNum; ++k) {
        const u16 p = progs.aru16Index[k];
        const InputProg_st &prog = scratch->pInputProgram[p];
        const u16 sid = prog.u16ServiceID;
        const u16 pmtPid = prog.u16PMTPID;
        rc = TBP_CopyPmt(c, sid, pmt.get());
        if (rc == 0) {
            TBP_LOG("INFO", "[%s:%d] u16Channel[%d] Prog[%u],u16ServiceID[0x%x],PMT[0x%x] Exist\n", c, p, sid, pmtPid);
            if ((rc = TSP_SetInputPMTInfo(p, pmt.get(), scratch)) == 0)
                AddPmtPids(known, *pmt, pmtPid);
            else
                TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputPMTInfo Error,enErrCode[%08X]\n", c, rc);
            continue;
        }
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] u16ServiceID[%d] TBP_GetPmtIndex error[%08X]\n", c, sid, rc);
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] Prog[%u],u16ServiceID[0x%x],PMT[0x%x] is not Exist\n", c, p, sid, pmtPid);
        if ((rc = TSP_DelInValidInputProgram(scratch, p)) != 0) {
            TBP_LOG("ERROR", "[%s:%d]TSP_DelInValidInputProgram Error,enErrCode[%08X],u16PMTPID[%u],u16ServiceID[%u]\r\n",
                    rc, pmtPid, sid);
            return rc;
        }
    }

    u32 others = 0;
    for (u32 i = 0; i < n; ++i) {
        const u16 pid = pids->aru16PIDList[i] & 0x1FFF;
        if (known.Has(pid)) continue;
        if (others >= TSP_SCAN_OTHER_PIDS) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] Scan TS otherPID number bigger than 50\n", c);
            break;
        }
        if ((rc = TSP_SetInputOtherPIDInfo(ts, pid, scratch)) == 0)
            ++others;
        else
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_SetInputOtherPIDInfo Error,enErrCode[%08X]\n", c, rc);
    }
    return 0;
}

u32 TBP_CompareTsInfo(u16 c)
{
    TSParam_st *scratch = TSP_GetTempTSInfo(0);
    if (scratch == nullptr) return ERR_ARG;
    u16 newTS = 0;
    const u32 rc = TSP_GetInputTSIndex(c, scratch, &newTS);
    if (rc != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    return TSP_MergeScanResult(c, scratch, newTS, true);
}

u32 TBP_Copy2TsInfo(u16 c)
{
    TSParam_st *scratch = TSP_GetTempTSInfo(0);
    if (scratch == nullptr) return ERR_ARG;
    TSP_ScopedModelLock model;
    u16 newTS = 0;
    u32 rc = TSP_GetInputTSIndex(c, scratch, &newTS);
    if (rc != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    TSParam_st *live = TSP_GetTSParamHandle();
    u16 liveTS = 0;
    rc = TSP_GetInputTSIndex(c, live, &liveTS);
    if (rc == 0) return 0;
    if (rc != ERR_NOT_FOUND) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    IndexList_st one{};
    if ((rc = TSP_GetUnusedInputTSIndexList(&one, live, 1)) != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    if ((rc = TSP_CopyInputTS(one.aru16Index[0], live, newTS, scratch)) != 0) {
        TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_CopyInputTS Error,enErrCode[%08X]\n", c, rc);
        return rc;
    }
    return TSP_MonitorOps().StoreTSConfiguration();
}

u32 TBP_UpdateTsInfo(u16 c)
{
    TBP_LOG("INFO", "[%s:%d] u16Channel[%d] TBP_UpdateTsInfo start\n", c);
    if (TSP_IsNeedToScanTS(c) == 1) {
        TSP_AutoScanMutexLock();
        u32 rc = TBP_ParseSI(c);
        if (rc != 0) {
            // A failed rescan is not merged: the merge would empty the channel.
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TBP_ParseSI error[0x%x]\n", c, rc);
        } else if ((rc = TBP_CompareTsInfo(c)) != 0) {
            TBP_LOG("ERROR", "[%s:%d] u16Channel[%d] TBP_CompareTsInfo error[0x%x]\n", c, rc);
        }
        TSP_ResetOneSlotScanFlag(static_cast<u8>(c));
        Tuner_ClearLockFreqChangeFlag(static_cast<u8>(c));
        TSP_SetClearTSFlag(static_cast<u8>(c), 0);
        TSP_AutoScanMutexUnlock();
    } else if (TSP_GetAutoScanFlag() != 0) {
        TBP_MonitorPMT(c);
    }
    TSP_MonitorOps().BissCheckAndUpdate();
    return 0;
}

u32 TBP_CreateEvents()
{
    for (auto &fd : TSEventFd)
        if (Ensure(fd) != 0) return ERR_EVENT;
    return Ensure(HeartbeatEventFd) != 0 ? ERR_EVENT : 0;
}

void TBP_ClearPending() { State().pending.fill(0); }

u32 TBP_MonitorCycle(u32 timeoutMs)
{
    std::array<pollfd, TBP_CHANNELS> fds{};
    for (u32 c = 0; c < TBP_CHANNELS; ++c) fds[c] = {TSEventFd[c].load(), POLLIN, 0};
    const int ready = Timer_Poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) TBP_LOG("ERROR", "[%s:%d] select TSEventFd error\n");
        return 0;
    }
    ThreadState_st &st = State();
    if (ready > 0) {
        for (u16 c = 0; c < TBP_CHANNELS; ++c) {
            if ((fds[c].revents & POLLIN) == 0) continue;
            st.pending[c] = 1;
            Event_Read(fds[c].fd);
            TBP_LOG("INFO", "[%s:%d] u16Channel[%d] Event_Read\n", c);
        }
        return 0;
    }
    u32 runs = 0;
    for (u16 c = 0; c < TBP_CHANNELS; ++c) {
        if (st.pending[c] == 0) continue;
        st.pending[c] = 0;
        TBP_UpdateTsInfo(c);
        ++runs;
    }
    return runs;
}

u32 TBP_MonitorWait() { return TBP_MonitorCycle(TBP_MONITOR_QUIET_MS); }

void *TBP_MonitorServer(void *)
{
    TBP_CreateEvents();
    TBP_ClearPending();
    for (;;) TBP_MonitorWait();
}

u32 TBP_MonitorServerStart() { return StartDetached(TBP_MonitorServer, "Monitor"); }

void TBP_StartParser()
{
    ThreadState_st &st = State();
    {
        std::lock_guard lk(st.parserLock);
        // Only the parser this card started is stopped: nothing found by name.
        Cmd_Stop(&st.parser);
        Cmd_Start({Path_Resolve(TBP_PARSER_PROGRAM)}, &st.parser);
    }
    Timer_sleep(TBP_PARSER_SETTLE_S);
    const u8 ports = FPGA_GetPortNumber();
    for (u16 i = 0; i < ports; ++i) TBF_SendStreamConfig(TSP_InputChannel2StreamID(i));
}

void TBP_StopParser()
{
    ThreadState_st &st = State();
    std::lock_guard lk(st.parserLock);
    Cmd_Stop(&st.parser);
}

bool TBP_HeartbeatCycle(u32 timeoutMs)
{
    pollfd p{HeartbeatEventFd.load(), POLLIN, 0};
    const int ready = Timer_Poll(&p, 1, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) TBP_LOG("ERROR", "[%s:%d] select HeartbeatEventFd error\n");
        return false;
    }
    if (ready > 0) {
        Event_Read(p.fd);
        return false;
    }
    TBP_LOG("ERROR", "[%s:%d] Heartbeat timeout\n");
    TBP_StartParser();
    return true;
}

bool TBP_HeartbeatWait() { return TBP_HeartbeatCycle(TBP_HEARTBEAT_TIMEOUT_MS); }

void *TBP_HeartbeatCheck_Service(void *)
{
    TBP_CreateEvents();
    TBP_StartParser();
    for (;;) TBP_HeartbeatWait();
}

u32 TBP_HeartbeatCheck_Start() { return StartDetached(TBP_HeartbeatCheck_Service, "SubBoard Heartbeat check"); }

u32 TBP_LinkBringUp()
{
    u32 rc = TBP_InitTableInfo();
    if (rc != 0) return rc;
    TBP_InitParams();
    TRF_InitParams();
    // The receive thread signals these from its first message on.
    if ((rc = TBP_CreateEvents()) != 0) return rc;
    if ((rc = TBP_MonitorServerStart()) != 0) return rc;
    if ((rc = TBP_HeartbeatCheck_Start()) != 0) return rc;
    if ((rc = TBP_ServerStart(TBP_GetRecvMsgQParams())) != 0) return rc;
    return TRF_ServerStart();
}
