#pragma once
// Descrambling checks: the PID status of both CAMs (refreshed once a second
// on the PID status thread) and the verdicts the CAM monitor draws from it
// every second cycle: CA PMTs resent, managers told, modules reset; on the
// scrambling CAM card the input look-up table follows the state and rescans
// are asked for.
#include "core/types.h"
#include "scan/descmon.h"

struct TSParam_st;
struct TSBitrate_st;

constexpr u32 QXCI_CHECK_PIDS = 64;
constexpr u32 QXCI_ERROR_NO_STORE = 775;
constexpr u32 QXCI_RESEND_INTERVAL = 5;
constexpr u32 QXCI_FAIL_THRESHOLD = 10;
constexpr u32 QXCI_GOOD_THRESHOLD = 10;
constexpr u32 QXCI_NO_OUTPUT_THRESHOLD = 10;
constexpr u32 QXCI_SCRAMB_THRESHOLD = 3;

// The PID status of one CAM: the monitored PIDs and whether each arrives as
// the check wants it (state 1: clear, scrambled on the CAM card).
struct CIPidStatus_st {
    u32 u32PIDNum;
    CIPIDInfo_st astPIDInfo[QXCI_CHECK_PIDS];
};
static_assert(sizeof(CIPidStatus_st) == 2820);

// What the checks act on; tests install doubles (nullptr: the real ones).
struct DescramCheckOps_st {
    u8 (*moduleInited)(u8 cam);                          // QXCI_IsModuleInited
    u32 (*resendCaPmt)(u8 cam);                          // QXCI_UpdateSetting of that CAM
    u32 (*inputBitrate)(u8 channel, TSBitrate_st *out);  // Bitrate_GetInputBitrateInfo
    u8 (*camOutputExist)(u8 cam);                        // FPGA_IsCamOutputExist
    u32 (*resetCam)(u8 cam);                             // QXCI_ResetCAM
    u32 (*setBypassAndMuxFlag)(TSParam_st *store);       // TSP_SetBypassAndMUXFlag
    u32 (*setInputLUT)(TSParam_st *store);               // TSP_SetInputLUT
};
void QXCI_SetDescramCheckOps(const DescramCheckOps_st *ops);

void QXCI_MonitorCIPidStatus();
// Whole copies taken under the PID status lock: 0, or 1 for a CAM above 1
// or no record.
u32 QXCI_GetCIPidStatus(u8 cam, CIPidStatus_st *record);
u32 QXCI_GetOldCIPidStatus(u8 cam, CIPidStatus_st *record);
// A new current status, the old one becoming the previous (as a refresh).
void QXCI_SetCIPidStatus(u8 cam, const CIPidStatus_st &record);

// 1 when CAM cam (0 or 1) reports the PID scrambled in its last list.
u8 QX_CIIsPIDScrambled(u8 cam, u16 pid);
// 1 when the last descrambling check found CAM cam failing.
u8 QX_CIIsDescramFailing(u8 cam);
u32 QXCI_CheckCI_DescramStatus();
u32 QXCI_CheckCI_ScrambStatus();
u32 QX_Check_ScanStatus();
void QX_CISaveScrambPIDInfo(u8 cam, u8 count, const CIPIDInfo_st *entries);

// Tests: statuses, counters and verdicts back to their start.
void QXCI_ResetCheckState();
