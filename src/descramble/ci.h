#pragma once
// Common Interface host and CAM manager: start-up, CI settings
// ("CI_param.json"), the CAM paths and the three CI threads.
#include "core/types.h"
#include "descramble/capmt.h"

#include <atomic>

void QXCI_CAMMaxBitrateDefault();
// 1 when a monitored PID of the slot is not descrambled.
u8 QXCI_IfThisCiSlotStatusError(u8 slot);
u32 QXCI_parameterInit();
u32 QXCI_restoreCIparam();
u32 QXCI_saveCIparam();
// CAM manager, CI settings and descrambling checks the stack calls.
// -1 for no data or a length below 1, else QXCI_GUIParseMessage's result.
int QXCI_MessageCallback(u8 slot, const u8 *data, u32 length);
u32 QXCI_ResetCAM(u8 cam);
u32 STATUS_ResetCAM(u8 cam, u8 reason);
u8 QXCI_GetAutoResetFlag(u8 slot);
// Per slot: 1 while descrambling fails; written by the CAM monitor, read by
// the transport layer and the input look-up table.
extern std::atomic<u8> g_subDescramState[2];
// Start-up: both slots empty, modules powered off, CAM bit-rate limits loaded.
void QXCI_Setup();
// Thread entries: CAM monitor, CI PID status, CAT change watcher.
void *QXCI_TaskMonitoring(void *arg);
void *QXCI_TaskProcess(void *arg);
void *QXCI_TaskChangeCAT(void *arg);
