#pragma once
// Common Interface host and CAM manager: start-up, CI settings
// ("CI_param.json"), the CAM paths and the three CI threads.
#include "core/types.h"

extern u8 g_CatSameSystemIdEn;
extern u8 TSScan_flag1;

void QXCI_CAMMaxBitrateDefault();
void QXCI_ClearTSBypass2CAMFlag(u8 cam);
// 1 when a monitored PID of the slot is not descrambled.
u8 QXCI_IfThisCiSlotStatusError(u8 slot);
u32 QXCI_parameterInit();
u32 QXCI_restoreCIparam();
u32 QXCI_saveCIparam();
void QXCI_SetTSBypass2CAM(u8 cam, u32 streamId);
void QXCI_SetTSBypass2CAMFlag(u8 cam);
// Start-up: both slots empty, modules powered off, CAM bit-rate limits loaded.
void QXCI_Setup();
// Thread entries: CAM monitor, CI PID status, CAT change watcher.
void *QXCI_TaskMonitoring(void *arg);
void *QXCI_TaskProcess(void *arg);
void *QXCI_TaskChangeCAT(void *arg);
