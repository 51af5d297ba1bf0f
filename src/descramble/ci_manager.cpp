// CAM manager: slot events, module bring-up, resets and the status record.
#include "descramble/ci_manager.h"

#include "board/cardtype.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "chassis/reports.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "descramble/ci.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_check.h"
#include "descramble/ci_mmi.h"
#include "descramble/ci_param.h"
#include "descramble/ci_session.h"
#include "descramble/ci_transport.h"
#include "devices/fpga.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

u8 g_CamResetByOperator[2] = {0, 0};

namespace {

constexpr u32 READY_POLLS = 50;
constexpr u32 READY_POLL_US = 100000;
constexpr u32 CIS_READS = 16;
constexpr u32 CIS_READ_WAIT_US = 2000000;
constexpr u32 CONFIG_ATTEMPTS = 15;
constexpr u32 CONFIG_WAIT_US = 30000;
constexpr u32 CONFIG_FAIL_WAIT_US = 20000;
constexpr u32 CISREAD_CYCLES = 3;
constexpr u32 EVENT_WAIT_US = 100000;
constexpr u32 MONITOR_PERIOD_US = 300000;
constexpr u32 MONITOR_PERIOD_ABS_US = 500000;
constexpr u32 PROCESS_PERIOD_US = 1000000;

struct ManagerState_st {
    QXCIStatus_st status{};
    u16 resetCount[CI_SLOT_COUNT][3]{};
    u32 cisRetry[CI_SLOT_COUNT]{};
    u32 cycle = 0;
};

ManagerState_st &St()
{
    static ManagerState_st s;
    return s;
}

// Held by the monitor around its slot work and by every reset, so a reset
// from the web never runs inside a bring-up. Recursive: the stack asks for
// resets from within the monitor's own call.
std::recursive_mutex &SlotLock()
{
    static std::recursive_mutex m;
    return m;
}

char *Text(QXCIStatus_st &s, u8 cam, u32 which)
{
    return s.text[cam][which];
}

void SetText(u8 cam, u32 which, const char *text)
{
    std::lock_guard lk(QXCI_StatusLock());
    char *t = Text(St().status, cam, which);
    std::memset(t, 0, QXCI_TEXT_LEN);
    std::snprintf(t, QXCI_TEXT_LEN, "%s", text);
}

void CamAlarm(u32 id, u32 active, u8 cam)
{
    QXALM_Trigger(id, active, ALARM_LOC_CAM, Status_GetSlotID(), QXALM_NONE, cam + 1u, 0, 0, nullptr);
}

void SetMenuLevelClosed(u8 cam)
{
    std::lock_guard lk(QXCI_StatusLock());
    g_u8MMI_CurrentMenuLevel[cam] = MMI_LEVEL_CLOSED;
}

}  // namespace

std::mutex &QXCI_StatusLock()
{
    static std::mutex m;
    return m;
}

std::condition_variable &QXCI_MMIContentCond()
{
    static std::condition_variable c;
    return c;
}

QXCIStatus_st QXCI_GetStatusCopy()
{
    std::lock_guard lk(QXCI_StatusLock());
    return St().status;
}

void QXCI_ResetManagerState()
{
    std::lock_guard slk(SlotLock());
    std::lock_guard lk(QXCI_StatusLock());
    St() = ManagerState_st{};
    g_stMMIInfo = MMIInfo_st{};
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_CLOSED;
    g_u8MMI_CurrentMenuLevel[1] = 0;
    g_CamResetByOperator[0] = g_CamResetByOperator[1] = 0;
    for (u32 i = 0; i < CI_SLOT_COUNT; ++i) {
        g_CIMax_CIHandles[i] = CIMaxHandle_st{};
        g_CIMax_CIHandles[i].u8Slot = static_cast<u8>(i);
    }
}

void QXCI_Setup()
{
    {
        std::lock_guard lk(QXCI_StatusLock());
        St().status = QXCIStatus_st{};
        std::snprintf(St().status.text[0][0], QXCI_TEXT_LEN, "EMPTY");
        std::snprintf(St().status.text[1][0], QXCI_TEXT_LEN, "EMPTY");
    }
    QXCI_InitSemphore();
    {
        std::lock_guard slk(SlotLock());
        for (u32 i = 0; i < CI_SLOT_COUNT; ++i) {
            g_CIMax_CIHandles[i].u32State = CIMAX_EMPTY;
            g_CIMax_CIHandles[i].u8InsertedSince = 0;
            g_CIMax_CIHandles[i].u8Slot = static_cast<u8>(i);
        }
    }
    CI_Init();
    QXCI_SYSPowerOffModule(0);
    QXCI_SYSPowerOffModule(1);
    QXCI_CIMaxBitrateInit();
}

void CIMAX_PCMCIAModuleInserted(CIMaxHandle_st *h)
{
    if (h == nullptr) return;
    h->u32State = CIMAX_INSERTED;
    h->u8InsertedSince = 1;
}

void CIMAX_PCMCIAModuleRemoved(CIMaxHandle_st *h)
{
    if (h == nullptr) return;
    if (h->u32State == CIMAX_READY) CI_ModuleRemoved(h, h->u8Slot);
    h->u32State = CIMAX_EMPTY;
}

void QXCI_InsertCAM(u8 cam)
{
    if (cam > 1) {
        log_printf("ERROR", "CI", "[QXCI_InsertCAM] BAD PARAMS!!\r\n");
        return;
    }
    std::lock_guard slk(SlotLock());
    log_printf("INFO", "CI", "[QXCI_InsertCAM] CAM%d inserted!!\r\n", cam);
    SetText(cam, 0, "Inserted...");
    {
        std::lock_guard lk(QXCI_StatusLock());
        St().status.inserted[cam] = 1;
    }
    CIMAX_PCMCIAModuleInserted(&g_CIMax_CIHandles[cam]);
    QXCI_SYSPowerOffModule(cam);
    Timer_usleep(1);
    QXCI_SYSPowerOnModule(cam);
    Timer_usleep(1);
    PCMCIA_ResetModule2(cam);
    SetMenuLevelClosed(cam);
}

void QXCI_RemoveCAM(u8 cam)
{
    if (cam > 1) {
        log_printf("ERROR", "CI", "[QXCI_RemoveCAM] BAD PARAMS!!\r\n");
        return;
    }
    std::lock_guard slk(SlotLock());
    log_printf("INFO", "CI", "[QXCI_RemoveCAM] CAM%d removed!!\r\n", cam);
    CIMAX_PCMCIAModuleRemoved(&g_CIMax_CIHandles[cam]);
    {
        std::lock_guard lk(QXCI_StatusLock());
        St().status.inserted[cam] = 0;
    }
    QXCI_SYSPowerOffModule(cam);
    QXCI_clearStatus(cam);
    SetMenuLevelClosed(cam);
}

void QXCI_clearStatus(u8 cam)
{
    if (cam > 1) return;
    std::lock_guard lk(QXCI_StatusLock());
    QXCIStatus_st &s = St().status;
    s.inserted[cam] = 0;
    s.initialised[cam] = 0;
    std::memset(s.text[cam], 0, sizeof(s.text[cam]));
    std::snprintf(s.text[cam][0], QXCI_TEXT_LEN, "EMPTY");
    s.caSysIdNum[cam] = 0;
    std::memset(s.caSysId[cam], 0, sizeof(s.caSysId[cam]));
}

u32 QXCI_ResetCAM(u8 cam)
{
    if (cam >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[%s] AUTO RESET CAM%d... \r\n", __func__, cam);
        return QXCI_ERROR_PARAMS;
    }
    std::lock_guard slk(SlotLock());
    if (g_CIMax_CIHandles[cam].u32State == CIMAX_EMPTY) {
        log_printf("INFO", "CI", "[%s] No CAM%d! Don't need to reset! \r\n", __func__, cam);
        return QXCI_ERROR_NO_INSERT;
    }
    log_printf("INFO", "CI", "[QXCI_ResetCAM] CAM%d Reset\r\n", cam);
    g_CIMax_CIHandles[cam].u32State = CIMAX_EMPTY;
    QXCI_clearStatus(cam);
    QXCI_InsertCAM(cam);
    return 0;
}

u32 QXCI_ResetCAMbyWeb(u8 cam)
{
    const u32 r = QXCI_ResetCAM(cam);
    if (r == 0) {
        CamAlarm(ALARM_CAM_RESET_BY_OPERATOR, 1, cam);
        std::lock_guard lk(QXCI_StatusLock());
        g_CamResetByOperator[cam] = 1;
    }
    return r;
}

u32 STATUS_ResetCAM(u8 cam, u8 reason)
{
    if (cam > 1) return QXCI_ERROR_PARAMS;
    std::lock_guard slk(SlotLock());
    u16 *c = St().resetCount[cam];
    if (reason < 3) ++c[reason];
    log_printf("ERROR", "CI",
               "[STATUS_ResetCAM] slot%d reset for %d,Pes count:%d,Init count:%d,communication count:%d\r\n", cam,
               reason, c[0], c[1], c[2]);
    g_CIMax_CIHandles[cam].u32State = CIMAX_EMPTY;
    QXCI_InsertCAM(cam);
    return 0;
}

u16 QXCI_GetResetCount(u8 cam, u8 reason)
{
    std::lock_guard slk(SlotLock());
    return cam < CI_SLOT_COUNT && reason < 3 ? St().resetCount[cam][reason] : 0;
}

u32 QXCI_GetCisRetryCount(u8 cam)
{
    std::lock_guard slk(SlotLock());
    return cam < CI_SLOT_COUNT ? St().cisRetry[cam] : 0;
}

void CIMax_CheckSlot(CIMaxHandle_st *h, u8 cam)
{
    if (h == nullptr || cam >= CI_SLOT_COUNT) return;
    std::lock_guard slk(SlotLock());
    switch (h->u32State) {
    case CIMAX_INSERTED: {
        bool ready = false;
        for (u32 i = 0; i < READY_POLLS && !ready; ++i) {
            ready = FPGA_isCiReady(cam) != 0;
            if (!ready) Timer_usleep(READY_POLL_US);
        }
        if (ready) {
            log_printf("INFO", "CI", "[CIMax_CheckSlot] slot[%d] CI_READY ok.\r\n", cam);
        } else {
            log_printf("ERROR", "CI", "[CIMax_CheckSlot] slot[%d] wait CI_READY timeout\r\n", cam);
        }
        for (u32 k = 0; k < CIS_READS; ++k) {
            Timer_usleep(CIS_READ_WAIT_US);
            PCMCIA_ReadAttribMem(cam, h->au8CIS);
            if (PCMCIA_ParseAttribMem(h->au8CIS, CI_CIS_SIZE, &h->stCISInfo) != 0) continue;
            h->u32State = CIMAX_CISREAD;
            for (u32 j = 0; j < CONFIG_ATTEMPTS; ++j) {
                const u32 ok = CI_CheckConfig(h, &h->stCISInfo, cam);
                Timer_usleep(CONFIG_WAIT_US);
                if (ok != 0) {
                    h->u32State = CIMAX_READY;
                    return;
                }
                log_printf("ERROR", "CI", "[CIMax_CheckSlot] CHECK CONFIG FAILURE!!!! \r\n");
                Timer_usleep(CONFIG_FAIL_WAIT_US);
            }
            return;
        }
        STATUS_ResetCAM(cam, 1);
        break;
    }
    case CIMAX_CISREAD:
        ++St().cisRetry[cam];
        log_printf("INFO", "CI", "[CIMax_CheckSlot] CIMAX_CISREAD (retry times%d)\r\n", St().cisRetry[cam]);
        if (St().cisRetry[cam] >= CISREAD_CYCLES) {
            St().cisRetry[cam] = 0;
            h->u32State = CIMAX_EMPTY;
            STATUS_ResetCAM(cam, 1);
        }
        break;
    case CIMAX_READY:
        CI_CheckSlot(h, cam);
        break;
    default:
        log_printf("ERROR", "CI", "[CIMax_CheckSlot] never into here!! Or error!!!!\r\n");
        break;
    }
}

u8 QXCI_IsModuleInserted(u8 cam)
{
    if (cam >= CI_SLOT_COUNT) return 0;
    std::lock_guard slk(SlotLock());
    return g_CIMax_CIHandles[cam].u32State != CIMAX_EMPTY ? 1 : 0;
}

u8 QXCI_IsModuleInited(u8 cam)
{
    if (cam >= CI_SLOT_COUNT) return 0;
    std::lock_guard lk(QXCI_StatusLock());
    return St().status.initialised[cam];
}

u32 QXCI_GetCIStatus(u8 cam, CIStatus_st *rec, const void *store)
{
    if (cam >= CI_SLOT_COUNT || rec == nullptr || store == nullptr) {
        log_printf("ERROR", "CI", "[%s]:Input error,u8Slot[%u],pstCIStatus[%p],pstParamTS[%p]\r\n", __func__, cam,
                   static_cast<void *>(rec), store);
        return QXCI_ERROR_INPUT;
    }
    std::memset(static_cast<void *>(rec), 0, sizeof(*rec));
    // Copied before the status lock: the PID status has a lock of its own.
    CIPidStatus_st p{};
    (void)QXCI_GetCIPidStatus(cam, &p);
    std::lock_guard lk(QXCI_StatusLock());
    const QXCIStatus_st &s = St().status;
    rec->u8Inserted = s.inserted[cam];
    rec->u8Initialised = s.initialised[cam];
    rec->u8CaSysIdNum = static_cast<u8>(s.caSysIdNum[cam]);
    std::memcpy(rec->szText, s.text[cam][0], QXCI_TEXT_LEN);
    std::memcpy(rec->szText2, s.text[cam][1], QXCI_TEXT_LEN);
    rec->szText[QXCI_TEXT_LEN - 1] = '\0';
    rec->szText2[QXCI_TEXT_LEN - 1] = '\0';
    std::memcpy(rec->au16CaSysId, s.caSysId[cam], sizeof(rec->au16CaSysId));
    rec->u8PIDNum = static_cast<u8>(p.u32PIDNum);
    std::memcpy(rec->astPID, p.astPIDInfo, sizeof(rec->astPID));
    return 0;
}

u8 QXCI_IfThisCiSlotStatusError(u8 cam)
{
    if (cam >= CI_SLOT_COUNT) return 0;
    CIPidStatus_st p{};
    (void)QXCI_GetCIPidStatus(cam, &p);
    const bool scrambling = Tuner_GetTunerType() == TUNER_TYPE_CAM;
    for (u32 i = 0; i < p.u32PIDNum && i < QXCI_MAX_PIDS; ++i) {
        const bool error = scrambling ? p.astPIDInfo[i].u8PIDState != 0 : p.astPIDInfo[i].u8PIDState == 0;
        if (error) return 1;
    }
    return 0;
}

u32 QXCI_GUIParseCIInfo(const u8 *data)
{
    if (data == nullptr) {
        log_printf("ERROR", "CI", "[CI] Line:%d, bad params!\r\n", __LINE__);
        return QXCI_ERROR_PARAMS;
    }
    const u8 cam = data[2];
    if (cam >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[CI] Line:%d,  bad params!\r\n", __LINE__);
        return QXCI_ERROR_PARAMS;
    }
    char line[64];
    switch (data[1]) {
    case 0: {
        {
            std::lock_guard lk(QXCI_StatusLock());
            QXCIStatus_st &s = St().status;
            s.initialised[cam] = 0;
            std::memset(s.text[cam], 0, sizeof(s.text[cam]));
            std::snprintf(s.text[cam][0], QXCI_TEXT_LEN, "EMPTY");
            std::snprintf(s.text[cam][1], QXCI_TEXT_LEN, "NULL ");
            s.caSysIdNum[cam] = 0;
            std::memset(s.caSysId[cam], 0, sizeof(s.caSysId[cam]));
        }
        std::snprintf(line, sizeof(line), "CI MODULE(%d) EMPTY", cam);
        break;
    }
    case 1:
        SetText(cam, 0, "Initializing...");
        std::snprintf(line, sizeof(line), "CI MODULE(%d) INSERTED", cam);
        break;
    case 2: {
        char name[CI_APP_NAME_MAX + 1] = {};
        std::memcpy(name, CiSlot[cam].szAppName, CI_APP_NAME_MAX);
        char maker[CI_MAKER_NAME_LEN + 1] = {};
        std::memcpy(maker, g_CIMax_CIHandles[cam].stCISInfo.szMaker, CI_MAKER_NAME_LEN);
        SetText(cam, 0, name);  // cut to 19 characters
        SetText(cam, 1, maker);
        std::snprintf(line, sizeof(line), "CI MODULE(%d) NAME(%.19s)", cam, name);
        break;
    }
    case 3: {
        const CiSlot_st &r = CiSlot[cam];
        const u16 n = r.u16CaSystemCount < QXCI_MAX_CA_SYSTEMS ? r.u16CaSystemCount : QXCI_MAX_CA_SYSTEMS;
        {
            std::lock_guard lk(QXCI_StatusLock());
            QXCIStatus_st &s = St().status;
            s.initialised[cam] = 1;
            s.caSysIdNum[cam] = n;
            std::memset(s.caSysId[cam], 0, sizeof(s.caSysId[cam]));
            std::memcpy(s.caSysId[cam], r.au16CaSystemIds, n * sizeof(u16));
        }
        log_printf("INFO", "CI", "slot[%d] CA Systems ID num %d\r\n", cam, n);
        for (u32 i = 0; i < n; ++i) log_printf("INFO", "CI", "wCASystemIDs[%d] 0x%04x \r\n", i, r.au16CaSystemIds[i]);
        if (Tuner_GetTunerType() != TUNER_TYPE_CAM) QXCI_AutoUpdateModule(cam);
        std::snprintf(line, sizeof(line), "CI MODULE(%d) CA OK", cam);
        break;
    }
    default:
        log_printf("ERROR", "CI", "[QXCI_GUIParseMessage] unknown msg: %d\r\n", data[1]);
        return 0;
    }
    QXCI_GUIMessageBox(line);
    log_printf("INFO", "CI", "%s\r\n", line);
    return 0;
}

u32 QXCI_MonitorPeriodUs()
{
    return Tuner_IsABSCI() ? MONITOR_PERIOD_ABS_US : MONITOR_PERIOD_US;
}

void QXCI_MonitorCycle()
{
    const u32 events = QXCI_GetINTEvent();
    static constexpr u32 kInserted[2] = {CI_EVENT_SLOT0_INSERTED, CI_EVENT_SLOT1_INSERTED};
    static constexpr u32 kRemoved[2] = {CI_EVENT_SLOT0_REMOVED, CI_EVENT_SLOT1_REMOVED};
    std::unique_lock slk(SlotLock());
    for (u8 cam = 0; cam < CI_SLOT_COUNT; ++cam) {
        if (events & kInserted[cam]) {
            QXCI_InsertCAM(cam);
            status_reportAlarm(0, 1, cam);
            CamAlarm(ALARM_CAM_REMOVE, 0, cam);
            Timer_usleep(EVENT_WAIT_US);
        }
        if (events & kRemoved[cam]) {
            QXCI_RemoveCAM(cam);
            status_reportAlarm(1, 1, cam);
            CamAlarm(ALARM_CAM_REMOVE, 1, cam);
            Timer_usleep(EVENT_WAIT_US);
        }
    }
    for (u8 cam = 0; cam < CI_SLOT_COUNT; ++cam)
        if (g_CIMax_CIHandles[cam].u32State != CIMAX_EMPTY) CIMax_CheckSlot(&g_CIMax_CIHandles[cam], cam);
    slk.unlock();
    if (++St().cycle % 2 == 0) {
        if (Tuner_GetTunerType() == TUNER_TYPE_CAM) {
            QXCI_CheckCI_ScrambStatus();
        } else {
            if (Tuner_GetTunerType() == TUNER_TYPE_CAM2) QX_Check_ScanStatus();
            QXCI_CheckCI_DescramStatus();
        }
    }
    for (u8 cam = 0; cam < CI_SLOT_COUNT; ++cam) {
        bool clear = false;
        {
            std::lock_guard lk(QXCI_StatusLock());
            if (g_CamResetByOperator[cam] && St().status.initialised[cam]) {
                g_CamResetByOperator[cam] = 0;
                clear = true;
            }
        }
        if (clear) CamAlarm(ALARM_CAM_RESET_BY_OPERATOR, 0, cam);
    }
}

void *QXCI_TaskMonitoring(void *)
{
    QXCI_restoreCIparam();
    for (;;) {
        Timer_usleep(QXCI_MonitorPeriodUs());
        QXCI_MonitorCycle();
    }
    return nullptr;
}

void QXCI_ProcessCycle()
{
    std::error_code ec;
    if (std::filesystem::exists(Path_Resolve(CI_DEBUG_MARKER_FILE), ec)) return;
    QXCI_MonitorCIPidStatus();
}

void *QXCI_TaskProcess(void *)
{
    for (;;) {
        Timer_usleep(PROCESS_PERIOD_US);
        QXCI_ProcessCycle();
    }
    return nullptr;
}
