// Descrambling checks: the CAMs' PID status and the verdicts drawn from it.
#include "descramble/ci_check.h"

#include "board/cardtype.h"
#include "board/event.h"
#include "core/log.h"
#include "descramble/ci.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "devices/fpga.h"
#include "routing/cilut.h"
#include "routing/inlut.h"
#include "routing/outbuild.h"
#include "scan/bitrate.h"
#include "scan/scanreq.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr u32 CAMS = 2;
constexpr u16 NO_CHANNEL = 0xFFFF;
constexpr u32 MODEL_LOCK_MS = 5000;

// Descrambling check state of one CAM.
struct DescramCount_st {
    u32 good = 0;
    u32 failures = 0;
    u32 resendDone = 0;
    u32 reportedFailing = 0;
    u32 noOutput = 0;
    u32 threshold = QXCI_FAIL_THRESHOLD;
    u16 lastNoRateChannel = NO_CHANNEL;
};

// Scrambling check state of one CAM (the CAM card).
struct ScrambCount_st {
    u8 changed = 0;
    u32 failures = 0;
    u32 reportedFailing = 0;
    u32 good = 0;
    u32 reportedWorking = 0;
    u32 rescans = 0;
};

struct PidTables_st {
    CIPidStatus_st current[CAMS]{};
    CIPidStatus_st previous[CAMS]{};
    u8 scrambCount[CAMS]{};
    CIPIDInfo_st scrambList[CAMS][QXCI_CHECK_PIDS]{};
};

// The tables are replaced by the PID status thread and read by the web, the
// LED, the CAT watcher and the monitor: every access copies under this lock.
std::mutex &PidLock()
{
    static std::mutex m;
    return m;
}

PidTables_st &Tables()
{
    static PidTables_st t;
    return t;
}

// Used by the CAM monitor thread alone.
DescramCount_st s_descram[CAMS];
ScrambCount_st s_scramb[CAMS];

u32 ResendCaPmt(u8 cam) { return QXCI_AutoUpdateModule(cam); }

constexpr DescramCheckOps_st REAL_OPS{
    QXCI_IsModuleInited, ResendCaPmt, Bitrate_GetInputBitrateInfo, FPGA_IsCamOutputExist,
    QXCI_ResetCAM,       TSP_SetBypassAndMUXFlag, TSP_SetInputLUT,
};

std::atomic<const DescramCheckOps_st *> &OpsPtr()
{
    static std::atomic<const DescramCheckOps_st *> s_ops{&REAL_OPS};
    return s_ops;
}

const DescramCheckOps_st &Ops() { return *OpsPtr().load(); }

u32 CopyOut(u8 cam, CIPidStatus_st *record, bool old, const char *func)
{
    if (cam >= CAMS || record == nullptr) {
        log_printf("ERROR", "CI", "[%s:%d] Slot[%d]\n\n", func, __LINE__, cam);
        return 1;
    }
    std::lock_guard lk(PidLock());
    *record = old ? Tables().previous[cam] : Tables().current[cam];
    return 0;
}

bool Failing(const CIPidStatus_st &s)
{
    for (u32 i = 0; i < s.u32PIDNum && i < QXCI_CHECK_PIDS; ++i)
        if (s.astPIDInfo[i].u8PIDState != 1) return true;
    return false;
}

u32 PIDCount(const CIPidStatus_st &s) { return s.u32PIDNum < QXCI_CHECK_PIDS ? s.u32PIDNum : QXCI_CHECK_PIDS; }

void Report(u32 event, u8 cam) { (void)Event_Report(event, cam); }

u16 ResetCount(u8 cam) { return std::atomic_ref<u16>(g_u16ResetCount[cam]).load(); }

// True when every listed input carries data; the blocking channel is logged
// once until another one blocks or a reset happens.
bool InputsCarryData(u8 cam, const CIPidStatus_st &s, DescramCount_st &c)
{
    for (u32 i = 0; i < PIDCount(s); ++i) {
        const u16 ch = s.astPIDInfo[i].u16Channel;
        TSBitrate_st rate{};
        const bool known = ch <= 0xFF && Ops().inputBitrate(static_cast<u8>(ch), &rate) == 0;
        if (known && rate.u32EffectiveBitrate != 0) continue;
        if (ch != c.lastNoRateChannel)
            log_printf("ERROR", "CI", "[CAM%d] channel[%u] has no effective bitrate, skip Auto Reset\n", cam, ch);
        c.lastNoRateChannel = ch;
        return false;
    }
    return true;
}

void DescramFailing(u8 cam, const CIPidStatus_st &s, DescramCount_st &c)
{
    c.good = 0;
    ++c.failures;
    if (c.resendDone == 0 && c.failures % QXCI_RESEND_INTERVAL == 0) {
        log_printf("INFO", "CI", "CAM[%d]:Des failed! Start Resend capmt!\n", cam);
        c.resendDone = 1;
        (void)Ops().resendCaPmt(cam);
        log_printf("INFO", "CI", "CAM[%d]:Des failed! End Resend capmt!\n", cam);
    }
    if (c.failures <= c.threshold) return;
    c.failures = 0;
    if (c.reportedFailing == 0) {
        c.reportedFailing = 1;
        log_printf("ERROR", "CI", "CAM[%d]:Des failed more than [%u] times,active alarm\n", cam, c.threshold);
        Report(SNMP_EVENT_CAM_DESCRAMBLE_FAIL, cam);
    }
    if (QXCI_GetAutoResetFlag(cam) == 0) return;
    if (!InputsCarryData(cam, s, c)) return;
    c.lastNoRateChannel = NO_CHANNEL;
    const u16 limit = QXCI_CIparmGetMaxResetNumber(cam);
    if (limit != 0 && ResetCount(cam) >= limit) return;
    log_printf("ERROR", "CI", "[CAM%d]Auto Reset CAM!(%d, %d)\n", cam, static_cast<int>(c.failures),
               static_cast<int>(c.threshold));
    (void)Ops().resetCam(cam);
    std::atomic_ref<u16>(g_u16ResetCount[cam]).fetch_add(1);
}

void DescramGood(u8 cam, DescramCount_st &c)
{
    c.resendDone = 0;
    c.failures = 0;
    if (++c.good <= QXCI_GOOD_THRESHOLD) return;
    if (c.reportedFailing != 0) {
        c.reportedFailing = 0;
        log_printf("INFO", "CI", "Des normal more than 10 times,relieve alarm\n");
        Report(SNMP_EVENT_CAM_DESCRAMBLE_OK, cam);
    }
    c.good = 0;
    c.threshold = QXCI_FAIL_THRESHOLD;
    std::atomic_ref<u16>(g_u16ResetCount[cam]).store(0);
}

void CheckOutput(u8 cam, DescramCount_st &c)
{
    if (Ops().camOutputExist(cam) != 0) {
        c.noOutput = 0;
        return;
    }
    if (++c.noOutput <= QXCI_NO_OUTPUT_THRESHOLD) return;
    c.noOutput = 0;
    if (QXCI_GetAutoResetFlag(cam) == 0) return;
    log_printf("ERROR", "CI", "[CAM%d]Auto Reset CAM! Cam output is 0.\n", cam);
    (void)Ops().resetCam(cam);
}

void AskRescan(u8 channel, u8 cam)
{
    TSScan_flag2[channel].store(1);
    TSP_SetOneSlotScanFlag(channel);
    log_printf("INFO", "CI", "[CAM%d]:Send auto scan flag\r\n", cam);
}

// Writes the bypass and mux flags and the input table again; false when the
// TS model stayed busy (the change is then tried on the next check).
bool RewriteInputLUT(TSParam_st *store)
{
    const bool take = !TSP_MutexHeldByCaller();
    if (take && !TSP_MutexLockFor(MODEL_LOCK_MS)) {
        log_printf("ERROR", "CI", "[%s:%d] TS model busy, input table not rewritten\r\n", __func__, __LINE__);
        return false;
    }
    u32 rc = Ops().setBypassAndMuxFlag(store);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    if ((rc = Ops().setInputLUT(store)) != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    if (take) TSP_MutexUnlock();
    return true;
}

}  // namespace

void QXCI_SetDescramCheckOps(const DescramCheckOps_st *ops)
{
    OpsPtr().store(ops != nullptr ? ops : &REAL_OPS);
}

u32 QXCI_GetCIPidStatus(u8 cam, CIPidStatus_st *record) { return CopyOut(cam, record, false, __func__); }

u32 QXCI_GetOldCIPidStatus(u8 cam, CIPidStatus_st *record) { return CopyOut(cam, record, true, __func__); }

void QXCI_SetCIPidStatus(u8 cam, const CIPidStatus_st &record)
{
    if (cam >= CAMS) return;
    std::lock_guard lk(PidLock());
    Tables().previous[cam] = Tables().current[cam];
    Tables().current[cam] = record;
    if (Tables().current[cam].u32PIDNum > QXCI_CHECK_PIDS) Tables().current[cam].u32PIDNum = QXCI_CHECK_PIDS;
}

void QX_CISaveScrambPIDInfo(u8 cam, u8 count, const CIPIDInfo_st *entries)
{
    if (cam >= CAMS || entries == nullptr) return;
    std::lock_guard lk(PidLock());
    Tables().scrambCount[cam] = count < QXCI_CHECK_PIDS ? count : static_cast<u8>(QXCI_CHECK_PIDS);
    std::memcpy(Tables().scrambList[cam], entries, sizeof(Tables().scrambList[cam]));
}

u8 QX_CIIsPIDScrambled(u8 cam, u16 pid)
{
    if (cam >= CAMS) return 0;
    std::lock_guard lk(PidLock());
    for (u32 i = 0; i < Tables().scrambCount[cam]; ++i) {
        const CIPIDInfo_st &e = Tables().scrambList[cam][i];
        if (e.u8PIDState != 0 && e.u16PID == pid) return 1;
    }
    return 0;
}

u8 QX_CIIsDescramFailing(u8 cam)
{
    return cam < CAMS ? g_subDescramState[cam].load() : 0;
}

void QXCI_MonitorCIPidStatus()
{
    TSParam_st *store = TSP_GetTSParamHandle();
    const u32 type = Tuner_GetTunerType();
    for (u8 cam = 0; cam < CAMS; ++cam) {
        CIPidStatus_st fresh{};
        u8 n = 0;
        if (store != nullptr) {
            if (type == TUNER_TYPE_CAM) {
                if (TSP_GetOutputPIDInfo_Scramble(cam, fresh.astPIDInfo, &n, store) == 0)
                    QX_CISaveScrambPIDInfo(cam, n, fresh.astPIDInfo);
            } else if (type == TUNER_TYPE_CAM2) {
                (void)TSP_GetInputPIDInfo_Descramble(cam, fresh.astPIDInfo, &n, store);
            } else {
                (void)TSP_GetCIPIDInfo(cam, fresh.astPIDInfo, &n, store);
            }
        }
        fresh.u32PIDNum = n;
        QXCI_SetCIPidStatus(cam, fresh);
    }
}

u32 QXCI_CheckCI_DescramStatus()
{
    if (TSP_GetTSParamHandle() == nullptr) {
        log_printf("ERROR", "CI", "web_GetTSPrama return null!\n");
        return QXCI_ERROR_NO_STORE;
    }
    for (u8 cam = 0; cam < CAMS; ++cam) {
        if (Ops().moduleInited(cam) == 0) continue;
        CIPidStatus_st s{};
        (void)QXCI_GetCIPidStatus(cam, &s);
        DescramCount_st &c = s_descram[cam];
        const bool failing = Failing(s);
        g_subDescramState[cam].store(failing ? 1 : 0);
        if (failing) {
            DescramFailing(cam, s, c);
        } else {
            DescramGood(cam, c);
        }
        CheckOutput(cam, c);
    }
    return 0;
}

u32 QXCI_CheckCI_ScrambStatus()
{
    TSParam_st *store = TSP_GetTSParamHandle();
    if (store == nullptr) {
        log_printf("ERROR", "CI", "web_GetTSPrama return null!\n");
        return QXCI_ERROR_NO_STORE;
    }
    for (u8 cam = 0; cam < CAMS; ++cam) {
        if (Ops().moduleInited(cam) == 0) continue;
        CIPidStatus_st now{}, before{};
        (void)QXCI_GetCIPidStatus(cam, &now);
        (void)QXCI_GetOldCIPidStatus(cam, &before);
        ScrambCount_st &c = s_scramb[cam];
        if (now.u32PIDNum != before.u32PIDNum) c.changed = 1;
        for (u32 i = 0; i < QXCI_CHECK_PIDS; ++i)
            if (now.astPIDInfo[i].u8PIDState != before.astPIDInfo[i].u8PIDState) c.changed = 1;
        const bool failing = Failing(now);
        g_subDescramState[cam].store(failing ? 1 : 0);
        if (c.changed != 0 && RewriteInputLUT(store)) {
            c.changed = 0;
            log_printf("INFO", "CI", "[CAM%d]:Scramb Change. Reflash InputLut\r\n", cam);
        }
        if (failing) {
            c.good = 0;
            c.reportedWorking = 0;
            if (++c.failures > QXCI_SCRAMB_THRESHOLD) {
                c.failures = 0;
                if (c.reportedFailing == 0) {
                    c.reportedFailing = 1;
                    Report(SNMP_EVENT_CAM_DESCRAMBLE_FAIL, cam);
                }
            }
            continue;
        }
        c.failures = 0;
        c.reportedFailing = 0;
        if (++c.good <= QXCI_SCRAMB_THRESHOLD) continue;
        c.good = 0;
        if (c.reportedWorking == 0) {
            c.reportedWorking = 1;
            Report(SNMP_EVENT_CAM_DESCRAMBLE_OK, cam);
        }
        if (TSInfoModify_flag[cam].load() != 0 && ++c.rescans > QXCI_SCRAMB_THRESHOLD) {
            AskRescan(cam, cam);
            c.rescans = 0;
        }
    }
    return 0;
}

u32 QX_Check_ScanStatus()
{
    for (u8 ch = 0; ch < CAMS; ++ch) {
        if (std::atomic_ref<u8>(TSScan_flag1).load() != 0 && TSInfoModify_flag[ch].load() != 0) AskRescan(ch, ch);
    }
    return 0;
}

void QXCI_ResetCheckState()
{
    {
        std::lock_guard lk(PidLock());
        Tables() = PidTables_st{};
    }
    for (u8 cam = 0; cam < CAMS; ++cam) {
        s_descram[cam] = DescramCount_st{};
        s_scramb[cam] = ScrambCount_st{};
        g_subDescramState[cam].store(0);
    }
}
