#pragma once
// The chassis resource table: 17 records of 1024 bytes, one per hardware slot
// (0-15 the cards, 16 the back board). The record is also the payload of
// chassis-link command 257 and is sent and stored unchanged.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 RESOURCE_SLOT_COUNT = 17;
constexpr u32 RESOURCE_BACKBOARD_SLOT = 16;
constexpr u32 RESOURCE_NAME_LEN = 20;
constexpr u32 RESOURCE_BOARD_NAME_COUNT = 13;
constexpr u32 RESOURCE_SOFT_VERSION_DEFAULT = 0x140714;

// Multi-byte numbers little-endian; an IPv4 address is a u32 whose most
// significant byte is the first dotted part. Reserved bytes are zero.
#pragma pack(push, 1)
struct Resource_st {
    u8 reserved0[272];
    u8 u8SlotID;                          // 272
    u8 u8BoardType;                       // 273
    u8 au8MacAddr[6];                     // 274
    u32 u32SoftVersion;                   // 280
    u32 u32LogicVersion;                  // 284
    u32 u32HWVersion;                     // 288
    u32 u32IPAddr;                        // 292
    u8 u8BoardDescriptor[RESOURCE_NAME_LEN];  // 296
    u8 reserved316[24];
    u8 u8PortNum;                         // 340
    u8 reserved341;
    u8 u8BoardClass;                      // 342: 3 or 4 = output card
    u8 reserved343;
    u16 u16InputChannelNum;               // 344
    u16 u16OutputChannelNum;              // 346
    u8 au8OutputChannelStatus[256];       // 348
    u32 u32Reserved604;                   // 604: 200
    u8 u8ErrorCodeLanguage;               // 608
    u8 u8UpgradeLevel;                    // 609
    u8 u8Capability610;                   // 610
    u8 u8PidRoutingSupport;               // 611
    u8 reserved612[4];
    u8 au8CustomerNo[10];                 // 616
    u8 u8OutputVlanTag;                   // 626
    u8 u8ConnectServiceClosed;            // 627
    u8 reserved628[3];
    u8 u8Capability631;                   // 631
    u32 u32SoftBuildVersion;              // 632
    u8 reserved636[8];
    u16 u16TrapEnable0;                   // 644
    u16 u16TrapEnable1;                   // 646
    u32 u32TrapIPAddr0;                   // 648
    u32 u32TrapIPAddr1;                   // 652
    u8 u8EITEnable;                       // 656
    u8 u8Capability657;                   // 657
    u8 reserved658[65];
    char acSoftVersionTag[RESOURCE_NAME_LEN];       // 723
    char acSoftBuildVersionTag[RESOURCE_NAME_LEN];  // 743
    u8 reserved763[261];
};
#pragma pack(pop)
static_assert(sizeof(Resource_st) == 1024);
static_assert(std::is_trivially_copyable_v<Resource_st>);
static_assert(offsetof(Resource_st, u8SlotID) == 272);
static_assert(offsetof(Resource_st, u8BoardType) == 273);
static_assert(offsetof(Resource_st, au8MacAddr) == 274);
static_assert(offsetof(Resource_st, u32SoftVersion) == 280);
static_assert(offsetof(Resource_st, u32LogicVersion) == 284);
static_assert(offsetof(Resource_st, u32HWVersion) == 288);
static_assert(offsetof(Resource_st, u32IPAddr) == 292);
static_assert(offsetof(Resource_st, u8BoardDescriptor) == 296);
static_assert(offsetof(Resource_st, u8PortNum) == 340);
static_assert(offsetof(Resource_st, u8BoardClass) == 342);
static_assert(offsetof(Resource_st, u16InputChannelNum) == 344);
static_assert(offsetof(Resource_st, u16OutputChannelNum) == 346);
static_assert(offsetof(Resource_st, au8OutputChannelStatus) == 348);
static_assert(offsetof(Resource_st, u32Reserved604) == 604);
static_assert(offsetof(Resource_st, u8ErrorCodeLanguage) == 608);
static_assert(offsetof(Resource_st, u8UpgradeLevel) == 609);
static_assert(offsetof(Resource_st, u8Capability610) == 610);
static_assert(offsetof(Resource_st, u8PidRoutingSupport) == 611);
static_assert(offsetof(Resource_st, au8CustomerNo) == 616);
static_assert(offsetof(Resource_st, u8OutputVlanTag) == 626);
static_assert(offsetof(Resource_st, u8ConnectServiceClosed) == 627);
static_assert(offsetof(Resource_st, u8Capability631) == 631);
static_assert(offsetof(Resource_st, u32SoftBuildVersion) == 632);
static_assert(offsetof(Resource_st, u16TrapEnable0) == 644);
static_assert(offsetof(Resource_st, u16TrapEnable1) == 646);
static_assert(offsetof(Resource_st, u32TrapIPAddr0) == 648);
static_assert(offsetof(Resource_st, u32TrapIPAddr1) == 652);
static_assert(offsetof(Resource_st, u8EITEnable) == 656);
static_assert(offsetof(Resource_st, u8Capability657) == 657);
static_assert(offsetof(Resource_st, acSoftVersionTag) == 723);
static_assert(offsetof(Resource_st, acSoftBuildVersionTag) == 743);

// Model name of each card type, zero-padded.
extern const char boardName[RESOURCE_BOARD_NAME_COUNT][RESOURCE_NAME_LEN];
// 1: the satellite adapter drives the newer demodulator.
extern u8 g_isSupport6261;

// Board types and classes that callers test.
constexpr u8 RESOURCE_BOARD_TYPE_DEFAULT = 17;
constexpr u8 RESOURCE_BOARD_TYPE_CAM = 20;
constexpr u8 RESOURCE_BOARD_TYPE_EIT = 0x41;
constexpr u32 RESOURCE_NO_EIT_SLOT = 17;

// Version files (JSON) and the edition setting (one word: empty, "zelvoran"
// or "brevano"), fixed paths.
constexpr const char *RESOURCE_PACKAGE_FILE = "/ombrix_app/app/upgrade.json";
constexpr const char *RESOURCE_VERSION_FILE = "/ombrix_data/upgradeVersion.json";
constexpr const char *RESOURCE_EDITION_FILE = "/ombrix_app/app/edition";
constexpr u32 RESOURCE_VERSION_FILE_MAX = 1024;
constexpr u32 RESOURCE_CUSTOMER_LEN = 10;

// Accessors: a slot above 16 gives 4 (or no record).
Resource_st *Resource_GetHandle(u8 slot);
Resource_st *Resource_getSelfHandle();
u32 Resource_getBoardType(u8 slot);
u32 Resource_getMACAddress(u8 slot, u8 *mac);
u32 Resource_getBoardIPAddress(u8 slot);
u32 Resource_getBoardDescriptor(u8 slot, u8 *name);
u32 Resource_getBoardPortNum(u8 slot);
u32 Resource_getInputChannelNum(u8 slot);
u32 Resource_getOutputChannelNum(u8 slot);
u32 Resource_getOutputChannelStatus(u8 slot, u8 channel);
u32 Resource_IsOutputBoard(u8 slot);
u32 Resource_GetEITBoardSlot();
u32 Resource_GetSIMode();
u32 IsZelvoranCustom();
u32 IsBrevanoCustom();
// 1 once the back board's own record has been applied (the LED thread waits).
u8 Resource_IsBackBoardSettingApplied();

// Writers and services.
u32 Resource_Init(u8 slot);
void Resource_ConfigureBoardType(u8 slot, u32 cardType);
void Resource_ConfigureFta01(u8 slot);
// Descriptor changes by the chips found when the tuners are initialised.
void Resource_UpdateBoardDescriptorForR850(u8 anyPortHasR850);
void Resource_UpdateBoardDescriptorForAvl67X2(u32 chipType, u32 workMode);
void Resource_SetSelfMac(const u8 *mac);
// Gives the card its MAC address at start-up (after the PHY and the slot):
// the board's own, or the fallback of this card's slot; to "eth0" (with the
// link wait unless the PHY is a YT8521), this card's record and the FPGA.
void IP_setMac();
void Resource_setSelfIpAddr(u32 address);
void Resource_setBackBoardIpAddr(u32 address);
// A received command-257 record (1024 bytes); refused ones change nothing.
void Resource_setSlotResource(u8 senderSlot, const u8 *record);
void Resource_Refresh();
void Resource_Print(u8 slot);
void Resource_SetErrorCodeLanguage();
// 1 when read (the "BoardName" text copied when present), 0 on failure.
u32 Resource_GetSubboardName(char *name, u32 size);
// The version readers give 1 on success and 0 on failure; tags need 20 bytes.
u32 Resource_GetSoftVersion(u32 *version);
u32 Resource_GetSoftBuildVersion(u32 *version);
u32 Resource_GetSoftVersionTag(char *tag);
u32 Resource_GetSoftBuildVersionTag(char *tag);
void Resource_SetOutputVlanTagId(const Resource_st *backBoard);
void Resource_SetConnectService(const Resource_st *backBoard);
void Resource_SetSnmpIpVlanTag(const Resource_st *backBoard);
u32 Board_RebootSubBoard();

// What the table asks of the layers above it, installed at start-up: a
// received record updates the input look-up table and the EIT board link,
// the reboot goes over the chassis link, and the J.83B card's SI mode
// follows the scan standard. Until one is installed each operation does
// nothing and logs that it is not installed; the reboot then fails with 4,
// the scan standard reads 0.
struct ResourceOps_st {
    // A card's new address or MAC: its entries of the input look-up table.
    u32 (*UpdateInputLUTInfo)(u8 slot, u32 address, const u8 *mac);
    // The EIT board changed: the input look-up table of the live store, and
    // on a CAM card the EIT information and the CAM mux again.
    u32 (*SetInputLUT)();
    void (*SendEITInfo)();
    u32 (*MuxProcessCAM)();
    // After every back-board record: the input TS count to the EIT board.
    u32 (*SendInputTSNum2EITBoard)();
    // The reboot: the command to the back board, then the link's clean-up
    // and the reboot itself.
    u32 (*SendCmd2Slot)(u8 slot, u32 command);
    void (*RecycleBeforeReboot)();
    u32 (*RebootSubboard)();
    // 0 DVB SI, 1 ATSC PSIP.
    u8 (*GetScanStandard)();
};
// Every field set; the record outlives its use. nullptr restores the defaults.
void Resource_SetOps(const ResourceOps_st *ops);

// Tests: the table, the EIT slot and the flags as at start.
void Resource_Reset();
