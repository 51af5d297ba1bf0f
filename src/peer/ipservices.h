#pragma once
// Services on the IP link to the back board: parameter import and backup,
// the address change, reboot, the resource announce, the upgrade-progress
// report, the network test and its tool.
#include "core/types.h"

#include <string>

struct UpgradeProFlag;

// Announces this card's resource record to the back board, up to 21 sends
// a second apart; 0, or the last send's code when every send failed.
u32 IPComm_SendResToBackBoard();
// Unpacks the network test tool "/ombrix_app//app/iperf3.tar" under the root;
// 0, or 1 when it is missing or refused (only the tool's own files, no
// absolute path, no "..", no link leaving the root).
u32 Iperf3SoftwareInit();

// Parameter import (516): fetches "/var/volatile/%dconf.tar" from the back
// board and applies what passes its checks; 0 or 1.
u32 IPComm_GetAndSetParam();
// Parameter backup (517); 0 or the failing code.
u32 FTP_SendBackUpPara();
// Applies an older image of at least 2,570,240 bytes; 0 or 4.
u32 IPComm_WriteParaFile(const u8 *data, u32 length);
// Address change (514) from the back board (slot 16): payload of four u32,
// little-endian: back board, own address, netmask, gateway. 0, or 4 when the
// sender, the payload or an address is refused (nothing changed).
u32 IPComm_ChangeIP(u8 senderSlot, const u8 *payload);
// The address check of the change alone: 0 when the card may take the
// payload's addresses, 4 (logged) when not.
u32 IPComm_CheckChangeIP(const u8 *payload);
u32 IPComm_UpdateInputLUTIP(u32 backboard);
// Stops logging and unmounts the data partition; then the reboot.
void IPComm_RecycleBeforeReboot();
u32 IPComm_RebootSubboard();
// Sends the progress record (3847) when its state differs from *lastState,
// which takes the new state; after 21 failed sends u8SendOk becomes 0. 0.
u32 IPComm_SendUpProFlagToBackBoard(UpgradeProFlag *record, u8 *lastState);
// Network test (3846): text is the tool's command line, zero-terminated.
// 0 ran; 4 no text, or a line naming another program or an option outside
// the tool's client options (nothing runs).
u32 NetWorkQualityTest(const char *text);
// Prints the debug buffer of command 258 on the console.
void debgPrint();

// Where the unpacked tool lies (fixed path), "" before Iperf3SoftwareInit.
std::string IPComm_GetIperf3Path();
