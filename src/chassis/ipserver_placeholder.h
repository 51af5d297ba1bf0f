#pragma once
// Placeholders of the IP-link services and of the upgrade transfer that the
// chassis-link server dispatches to, until those modules are built: each logs
// "<name> is not available yet" and fails.
#include "core/types.h"

// Link services.
u32 IPComm_ChangeIP(u8 senderSlot, const u8 *payload);
u32 IPComm_GetAndSetParam();
u32 FTP_SendBackUpPara();
void IPComm_SendEITInfo();
void IPComm_RecycleBeforeReboot();
u32 IPComm_RebootSubboard();
// text: the test command line, zero-terminated.
u32 NetWorkQualityTest(const char *text);
void debgPrint();

// Upgrade transfer and installation.
extern u8 g_isFtpUpgrading;
u32 upgrade_RecieveFile(const u8 *data, u32 length);
u32 upgrade_UpgradeSystem(const char *path, u8 strip);
u32 upgrade_FTPUpgradeMode();
u32 SubUpgrade_TimeoutStart();
// The state byte of the upgrade progress record (2 = download failed).
u8 upgrade_GetProgressState();
