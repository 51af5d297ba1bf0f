#pragma once
// CAM manager: the two Common Interface slots, module bring-up and resets,
// the status record the web shows, the stack's notifications and the CI
// threads' cycles.
#include "core/types.h"
#include "descramble/capmt.h"
#include "descramble/ci_phys.h"
#include "scan/descmon.h"

constexpr u32 QXCI_TEXT_LEN = 20;
constexpr u32 QXCI_MAX_CA_SYSTEMS = 32;
constexpr u32 QXCI_MAX_PIDS = 64;
constexpr u32 QXCI_ERROR_PARAMS = 193;
constexpr u32 QXCI_ERROR_NO_INSERT = 197;
constexpr u32 QXCI_ERROR_INPUT = 4;
constexpr const char *CI_DEBUG_MARKER_FILE = "/tmp/fpga.debug";

struct QXCIStatus_st {
    u8 inserted[2];
    u8 initialised[2];
    char text[2][2][QXCI_TEXT_LEN];  // per slot: status text, second text
    u16 caSysIdNum[2];
    u16 caSysId[2][QXCI_MAX_CA_SYSTEMS];
};
static_assert(sizeof(QXCIStatus_st) == 216);

static_assert(sizeof(CIPIDInfo_st) == 44);

struct CIStatus_st {
    u8 u8Inserted;
    u8 u8Initialised;
    u8 u8CaSysIdNum;
    u8 u8PIDNum;
    char szText[QXCI_TEXT_LEN];
    char szText2[QXCI_TEXT_LEN];
    u16 au16CaSysId[QXCI_MAX_CA_SYSTEMS];
    CIPIDInfo_st astPID[QXCI_MAX_PIDS];
};
static_assert(sizeof(CIStatus_st) == 2924);

extern u8 g_CamResetByOperator[2];

// A whole copy taken under the CI status lock.
QXCIStatus_st QXCI_GetStatusCopy();

void QXCI_InsertCAM(u8 cam);
void QXCI_RemoveCAM(u8 cam);
void QXCI_clearStatus(u8 cam);
u32 QXCI_ResetCAMbyWeb(u8 cam);
void CIMax_CheckSlot(CIMaxHandle_st *handle, u8 cam);
void CIMAX_PCMCIAModuleInserted(CIMaxHandle_st *handle);
void CIMAX_PCMCIAModuleRemoved(CIMaxHandle_st *handle);
u8 QXCI_IsModuleInserted(u8 cam);
u8 QXCI_IsModuleInited(u8 cam);
// The store is the TS model store the PID status belongs to; it is only
// checked for presence here.
u32 QXCI_GetCIStatus(u8 cam, CIStatus_st *record, const void *store);
// Reset counters by reason (0 Pes, 1 Init, 2 communication) and the CIS retry count.
u16 QXCI_GetResetCount(u8 cam, u8 reason);
u32 QXCI_GetCisRetryCount(u8 cam);

// One cycle of the module monitor (without its sleep), and its period.
void QXCI_MonitorCycle();
u32 QXCI_MonitorPeriodUs();
// One cycle of the CAM PID status poll.
void QXCI_ProcessCycle();

// Notifications of the stack.
int QXCI_GUIParseMessage(u8 slot, const u8 *data, u32 length);
u32 QXCI_GUIParseCIInfo(const u8 *data);
u32 QXCI_GUIParseMenu(u8 slot, const u8 *data, u32 length);
u32 QXCI_GUIParseEnquiry(u8 slot, const u8 *data, u32 length);
u32 QXCI_GUIMessageBox(const char *text);
u32 QXCI_AutoUpdateModule(u8 cam);

// Tests: the manager's state back to its start.
void QXCI_ResetManagerState();
