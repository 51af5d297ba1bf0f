#pragma once
// Common Interface bus access and physical layer: slot presence, power and
// reset, attribute memory and IO cycles, card-detect events, CIS decode.
#include "core/types.h"

constexpr u32 CI_SLOT_COUNT = 2;
constexpr u32 CI_CIS_SIZE = 336;
constexpr u32 CI_MAX_CONFIG_ENTRIES = 10;
constexpr u32 CI_MAKER_NAME_LEN = 20;
constexpr u32 CI_DETECT_CONFIRM = 15;  // polls before an insertion beside an occupied slot counts

// Module command interface (IO space).
constexpr u32 CI_REG_DATA = 0;
constexpr u32 CI_REG_COMMANDSTATUS = 1;
constexpr u32 CI_REG_SIZE_LOW = 2;
constexpr u32 CI_REG_SIZE_HIGH = 3;
constexpr u8 CI_STATUS_DA = 0x80;
constexpr u8 CI_STATUS_FR = 0x40;
constexpr u8 CI_STATUS_RESERVED = 0x3C;
constexpr u8 CI_CMD_HC = 0x01;
constexpr u8 CI_CMD_SW = 0x02;
constexpr u8 CI_CMD_SR = 0x04;
constexpr u8 CI_CMD_RS = 0x08;

// Card-detect event bits of QXCI_GetINTEvent.
constexpr u32 CI_EVENT_SLOT0_INSERTED = 0x1;
constexpr u32 CI_EVENT_SLOT0_REMOVED = 0x2;
constexpr u32 CI_EVENT_SLOT1_INSERTED = 0x4;
constexpr u32 CI_EVENT_SLOT1_REMOVED = 0x8;

constexpr u32 CI_ERR_BAD_SLOT = 4;
constexpr u32 CI_ERR_REMOVED = 0x800;
constexpr u32 CI_ERR_BAD_PARAMS = 0xC1;

struct CISConfigEntry_st {
    u8 u8ConfigIndex;  // low six bits of TPCE_INDX
    u8 u8DvbFlags;     // bit 0 "DVB_HOST", bit 1 "DVB_CI_MODULE"
};

struct CISInfo_st {
    u32 u32ConfigBase;
    char szMaker[CI_MAKER_NAME_LEN];
    u8 u8EntryCount;
    CISConfigEntry_st astEntries[CI_MAX_CONFIG_ENTRIES];
};

// The CAM manager's per-slot module handle: the fields the stack uses.
struct CIMaxHandle_st {
    u8 u8Slot;
    u8 au8CIS[CI_CIS_SIZE];
    CISInfo_st stCISInfo;
    u32 u32State;         // CIMAX_EMPTY .. CIMAX_READY
    u8 u8InsertedSince;   // 1 from an insertion until the next set-up
};

// Slot states of the CAM manager (2 and 3 are not used).
constexpr u32 CIMAX_EMPTY = 0;
constexpr u32 CIMAX_INSERTED = 1;
constexpr u32 CIMAX_CISREAD = 4;
constexpr u32 CIMAX_READY = 5;
extern CIMaxHandle_st g_CIMax_CIHandles[CI_SLOT_COUNT];

// Slot layer.
u32 QXCI_SYSIsModuleStillPlugged(u8 slot);
u32 QXCI_SYSIORead(u8 slot, u32 address, u8 *byte);
u32 QXCI_SYSIOWrite(u8 slot, u32 address, u8 byte);
u32 QXCI_SYSMEMRead(u8 slot, u32 address);
u32 QXCI_SYSMEMWrite(u8 slot, u32 address, u8 byte);
u32 QXCI_SYSPowerOnModule(u8 slot);
u32 QXCI_SYSPowerOffModule(u8 slot);
u32 QXCI_SYSResetModule(u8 slot);
u32 QXCI_GetINTEvent();
// Tests: forget the reported presence and counters of both slots.
void QXCI_ResetINTEventState();

// Module layer; the handle may be null.
u32 PCMCIA_IsModuleStillPlugged(const CIMaxHandle_st *handle);
u8 PCMCIA_ReadIOMem(const CIMaxHandle_st *handle, u32 address);
u32 PCMCIA_WriteIOMem(const CIMaxHandle_st *handle, u32 address, u8 byte);
u32 PCMCIA_WriteAttribMem(const CIMaxHandle_st *handle, u32 address, u8 byte);
u32 PCMCIA_ResetModule(const CIMaxHandle_st *handle);
u32 PCMCIA_ResetModule2(u8 slot);
u32 PCMCIA_PowerOnModule(u8 slot);
u32 PCMCIA_PowerOffModule(u8 slot);
// Reads CI_CIS_SIZE bytes of attribute memory into the buffer.
void PCMCIA_ReadAttribMem(u8 slot, u8 *buffer);
// 0 decoded, -1 rejected. Never reads past size bytes of cis.
int PCMCIA_ParseAttribMem(const u8 *cis, u32 size, CISInfo_st *record);
u32 PCMCIA_Init();
u32 PCMCIA_EnableTSRouting();

// What the stack asks of the CAM manager. The manager installs its
// operations at start; without them the calls go straight to its functions.
struct CiHostOps_st {
    void (*messageCallback)(u8 slot, const u8 *data, u32 length);  // result dropped
    u32 (*resetCam)(u8 cam);              // QXCI_ResetCAM
    u32 (*statusResetCam)(u8 cam, u8 reason);  // STATUS_ResetCAM
    u8 (*descramState)(u8 slot);          // g_subDescramState: 1 failing
    u8 (*autoResetFlag)(u8 slot);         // QXCI_GetAutoResetFlag
};
// nullptr restores the direct calls.
void CI_SetHostOps(const CiHostOps_st *ops);
const CiHostOps_st &CI_GetHostOps();
