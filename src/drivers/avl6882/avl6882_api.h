#pragma once
// The AVL6882 chip interface: boot in a start-up standard, standard switch
// with its patch, lock and figures through the running standard's
// operations, sleep and wake, GPIO and versions. Port last; 16-bit status
// (0 success, 2 bad port or failure, 4 I2C, 16 busy, 64 asleep).
#include "core/types.h"
#include "drivers/avl6882/avl6882_ops.h"

struct AVL6882VersionInfo {
    u32 chipVersion;
    u8 apiMajor;
    u8 apiMinor;
    u16 apiBuild;
    u8 fwMajor;
    u8 fwMinor;
    u16 fwBuild;
};

u16 AVL6882_Initialize(u32 startupStandard, u8 port);
u16 AVL6882_GetChipID(u8 port, u32 *id);
u16 AVL6882_GetLockStatus(u8 *locked, u8 port);
// SQI, SSI (AGC, 16 bits), SNR and PER: ops header.
u16 AVL6882_SetMode(u32 standard, u8 port);
u16 AVL6882_Sleep(u8 port);
u16 AVL6882_Wakeup(u8 port);
u16 AVL6882_SetGPIO(u32 pin, u32 value, u8 port);
u16 AVL6882_GetGPIOValue(u32 pin, u32 *value, u8 port);
u16 AVL6882_GetVersion(AVL6882VersionInfo *info, u8 port);
// Keeps a supplied patch image of a standard (0 DVB-C .. 3 ISDB-T) when it
// passes the patch checker; 2 otherwise, nothing kept.
u16 AVL6882_SupplyPatch(u32 standard, const u8 *image, u32 size, u8 port);
