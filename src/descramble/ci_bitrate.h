#pragma once
// CI settings the web and SNMP change, and the maximum bit-rate of each CAM:
// a CI bus clock divider, stored in "ci.config", and on CAM cards the input
// rate shaper.
#include "core/types.h"

constexpr const char *CI_BITRATE_FILE = "/ombrix_data/ci.config";
constexpr u32 CI_BITRATE_SETTINGS = 9;  // settings 0 to 8

void QXCI_CIparmSet(u32 reconstructCAdesc, u32 caPmtVerUse);
u32 QXCI_getReconstructCAdescFlag();
u32 QXCI_getCAPMTverUse();
u8 QXCI_GetCopyCaDescriptorFlag();
void QXCI_SetCopytCaDescriptorFlag(u8 flag);
// A flag that changes clears that CAM's reset count.
void QXCI_CIparmSetAutoReset(u8 flag0, u8 flag1);
u8 QXCI_GetAutoResetFlag(u8 cam);
void QXCI_SetCatAutoUpdate(u8 flag0, u8 flag1);
u8 QXCI_GetCatAutoUpdate(u8 cam);
void QXCI_SetCatAutoUpdateTime(u16 period0, u16 period1);
u16 QXCI_GetCatAutoUpdateTime(u8 cam);
// Only the low byte of each limit counts; a changed limit clears that CAM's count.
void QXCI_CIparmSetMaxResetNumber(u32 limit0, u32 limit1);
u16 QXCI_CIparmGetMaxResetNumber(u8 cam);
u16 QXCI_CIparmGetResetCount(u8 cam);

// Divider and constant rate of a setting (a setting above 8 as setting 3).
u32 QXCI_BitrateDivider(u32 setting);
u32 QXCI_BitrateConstRate(u32 setting);
// 4 for a CAM above 1, else 0.
u32 TSMUX_CI_SetMaxBitrate(u8 cam, u32 setting);
u32 TSMUX_CI_GetMaxBitrate(u8 cam);
void QXCI_CAMMaxBitrateDefault();
u32 QXCI_GetMaxConstRate(u8 port);
void QXCI_SetDDrRate();
u32 QXCI_SaveCIMaxBitrate();
// 1 when "ci.config" cannot be read (the clocks stay), else 0.
u32 QXCI_CIMaxBitrateInit();
