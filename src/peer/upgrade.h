#pragma once
// Software upgrade: the package header and its checks, installation of the
// payload, the FTP transfer from the back board and the progress record that
// the back board follows (IP command 3847).
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 UPGRADE_HEADER_LEN = 256;
constexpr u32 UPGRADE_MAGIC = 0x99999999;
constexpr u32 UPGRADE_MACHINE_TYPE = 26;
constexpr u32 UPGRADE_VERSION_TEXT_LEN = 28;
constexpr u32 UPGRADE_TAG_MAX = 19;
constexpr u16 UPGRADE_PROGRESS_CMD = 3847;
constexpr u32 UPGRADE_PROGRESS_LEN = 40;
constexpr u32 UPGRADE_TIMEOUT_SEC = 240;
constexpr u32 UPGRADE_FTP_TRIES = 7;
// A payload is held in memory whole; nothing larger is taken.
constexpr u32 UPGRADE_PAYLOAD_MAX = 64u * 1024u * 1024u;

// Progress states of u8CurUpgradeProFlag.
constexpr u8 UPGRADE_PRO_IDLE = 0;
constexpr u8 UPGRADE_PRO_FAILED = 2;
constexpr u8 UPGRADE_PRO_DOWNLOADING = 3;
constexpr u8 UPGRADE_PRO_INSTALLED = 10;

// Error code of the progress record when the download never gave a file.
constexpr u32 UPGRADE_ERR_DOWNLOAD = 2565;

constexpr const char *UPGRADE_FILE = "/var/volatile/upgradefile";
constexpr const char *UPGRADE_WORK_DIR = "/var/volatile/upgrade";
constexpr const char *UPGRADE_WORK_LINK = "/var/upgrade";
constexpr const char *UPGRADE_VERSION_FILE = "/ombrix_data/upgradeVersion.json";
constexpr const char *UPGRADE_NAND_ID_FILE = "/ombrix_app/NandManufacturerID.txt";
constexpr const char *UPGRADE_JFFS2_DIR = "/tmp/jffs2";

// The package header as the card reads it: every number little-endian in the
// file, held here in host order (UpgradeHeader_Parse).
#pragma pack(push, 1)
struct UpgradeHeader_st {
    u32 u32Magic;                              // 0
    u8 reserved4[8];
    u32 u32BoardType;                          // 12
    u8 reserved16[8];
    u32 u32DataLen;                            // 24
    u8 reserved28[4];
    u32 u32Crc;                                // 32
    u8 reserved36[24];
    char acVersion[UPGRADE_VERSION_TEXT_LEN];  // 60: "V<big>.<mid>.<min>.<tag>"
    u32 u32MachineType;                        // 88
    u8 reserved92[164];
};
#pragma pack(pop)
static_assert(sizeof(UpgradeHeader_st) == UPGRADE_HEADER_LEN);
static_assert(std::is_trivially_copyable_v<UpgradeHeader_st>);
static_assert(offsetof(UpgradeHeader_st, u32Magic) == 0);
static_assert(offsetof(UpgradeHeader_st, u32BoardType) == 12);
static_assert(offsetof(UpgradeHeader_st, u32DataLen) == 24);
static_assert(offsetof(UpgradeHeader_st, u32Crc) == 32);
static_assert(offsetof(UpgradeHeader_st, acVersion) == 60);
static_assert(offsetof(UpgradeHeader_st, u32MachineType) == 88);

// The progress record, sent whole as the payload of IP command 3847
// (little-endian on the wire, UpgradeProFlag_Encode).
#pragma pack(push, 1)
struct UpgradeProFlag {
    u8 u8SlotID;             // 0
    u8 reserved1[3];
    u32 u32MinVersion;       // 4: big << 16 | mid << 8 | min, 0 when no minimum was hit
    u32 u32ErrCode;          // 8
    u16 u16Cmd;              // 12: 3847
    u8 u8CurUpgradeProFlag;  // 14: the state
    u8 u8Ten;                // 15: 10
    u8 u8SendOk;             // 16: 0 after a report did not reach the back board
    u8 u8One;                // 17: 1
    u8 reserved18[2];
    u32 u32SoftVersion;      // 20
    u32 u32LogicVersion;     // 24
    u32 u32Reserved28;       // 28
    u32 u32Reserved32;       // 32
    u8 u8BoardType;          // 36
    u8 reserved37[3];
};
#pragma pack(pop)
static_assert(sizeof(UpgradeProFlag) == UPGRADE_PROGRESS_LEN);
static_assert(std::is_trivially_copyable_v<UpgradeProFlag>);
static_assert(offsetof(UpgradeProFlag, u32MinVersion) == 4);
static_assert(offsetof(UpgradeProFlag, u32ErrCode) == 8);
static_assert(offsetof(UpgradeProFlag, u16Cmd) == 12);
static_assert(offsetof(UpgradeProFlag, u8CurUpgradeProFlag) == 14);
static_assert(offsetof(UpgradeProFlag, u8SendOk) == 16);
static_assert(offsetof(UpgradeProFlag, u32SoftVersion) == 20);
static_assert(offsetof(UpgradeProFlag, u32LogicVersion) == 24);
static_assert(offsetof(UpgradeProFlag, u8BoardType) == 36);

// Header image: bytes (256) to record and back, little-endian.
void UpgradeHeader_Parse(const u8 *bytes, UpgradeHeader_st *header);
void UpgradeHeader_Encode(const UpgradeHeader_st &header, u8 *bytes);
// Progress record to its 40-byte wire image.
void UpgradeProFlag_Encode(const UpgradeProFlag &record, u8 *bytes);
// A copy of the progress record as it stands.
UpgradeProFlag upgrade_GetProgress();

// Flags: an FTP upgrade runs; the time-out window is open; the upgrade timed out.
extern u8 g_isFtpUpgrading;
u8 upgrade_IsSendTimeOut();
u8 upgrade_IsUpgradeTimeOut();

// Fills the progress record from this card's resource record.
void FTP_UpgradeProfileInit();

// The entry points the chassis-link server calls have C linkage, so that they
// link beside its stand-ins until it includes this header.

// Installs an upgrade file (a fixed path); strip 1 for a web upload.
// 0 installed, else the code of the failing step. A package is refused
// before anything is unpacked when its header, CRC or archive is not right.
u32 upgrade_UpgradeSystem(const char *path, u8 strip);
// Removes the web's multipart wrapping in place: 0, 4, 7, 8, 10.
u32 upgrade_DelNetHeader(const char *path);
// Checks and installs: 0, 1 (install script failed), 4, 5, 7, 8, 9, 18, 2567, 2568.
u32 upgrade_CheckUpgrade(const char *path);
// Hardware minimum versions: 0 or 2568.
u32 upgrade_CheckCompatibility(u32 boardType, u32 version);
u32 upgrade_CheckCompatibilityEthPhyYT8521(u32 boardType, u32 version);
u32 upgrade_CheckCompatibilityNandS34ML02G1(u32 boardType, u32 version);
// Writes the version file from a header; 0, or the writer's code.
u32 storeVersionFromHeader(const UpgradeHeader_st &header);

// Transfer and reporting.
// The packet road: writes the whole file to UPGRADE_FILE; 0, 4 (no data) or 6.
u32 upgrade_RecieveFile(const u8 *data, u32 length);
// Fetches UPGRADE_FILE from the back board by FTP (up to 7 tries); 0.
u32 upgrade_FTPUpgradeMode();
// 0 present, 4 null path, 7 missing or own slot record missing.
u32 upgrade_CheckFile(const char *path);
// Starts the progress reporter thread: 0, or 1282.
u32 SubUpgrade_TimeoutStart();
// The reporter's thread body and its one cycle (false once the upgrade has
// ended); elapsedSec counts from the reporter's start.
void *Send_SubUpgradeProccessStatus(void *arg);
bool upgrade_ReporterCycle(u32 elapsedSec);
// Starts a reporter's bookkeeping (last state sent) as the thread does.
void upgrade_ReporterBegin();
// The time-out rule.
void upgradeCheckSubTimeout(u32 elapsedSec);
// Compares the version file with the header; repairs it on the second partition.
void upgrade_CheckSoftVersionModify(const UpgradeHeader_st &header);
// The state byte of the progress record.
u8 upgrade_GetProgressState();
// 1 while a reporter thread runs.
u8 upgrade_IsReporterRunning();

// The member check and unpack of a package's archive alone (fuzzing): 0, 4
// for a missing argument, 9 for a refused archive or a failed unpack (which
// leaves folder empty). folder is a fixed path.
u32 upgrade_UnpackPackageMembers(const u8 *data, u32 size, const char *folder);

// Tests: the record, flags and settings as at start; false skips the
// settling waits of the installation and of report retries.
void upgrade_Reset();
void upgrade_SetWaitsEnabled(bool enabled);
