#pragma once
// Parameter archive: the export "param_new.conf" and the older fixed-offset
// image "param.conf", packed as "/var/volatile/%dconf.tar" (gzip tar) for the
// back board; the quiet-time backup task and the factory reset.
#include "board/paramjson.h"
#include "core/types.h"
#include "snapshot/oiddata.h"

#include <cstddef>
#include <string>
#include <type_traits>

constexpr u32 PARAM_HEADER_MAGIC = 0x50415241;      // "ARAP" in file order
constexpr u32 PARAM_HEADER_END_MAGIC = 0x54454E44;  // "DNET" in file order
constexpr u32 PARAM_HEADER_LEN = 128;
constexpr u32 PARAM_EXPORT_CRC_INIT = 0x04C11DB7;

// Head of "param_new.conf"; on file every field little-endian
// (ParamFileHeader_Encode / ParamFileHeader_Decode).
struct ParamFileHeader_st {
    u32 u32Magic;          // 0
    u8 u8BoardType;        // 4
    u8 au8Reserved5[3];    // 5
    u32 u32DataLen;        // 8: the three lengths together
    u32 u32OidJsonLen;     // 12
    u32 u32CIParamLen;     // 16
    u32 u32OidDataLen;     // 20
    u8 au8Reserved24[96];  // 24
    u32 u32CRC;            // 120: over the data that follows the header
    u32 u32EndMagic;       // 124
};
static_assert(sizeof(ParamFileHeader_st) == PARAM_HEADER_LEN);
static_assert(std::is_trivially_copyable_v<ParamFileHeader_st>);
static_assert(offsetof(ParamFileHeader_st, u8BoardType) == 4);
static_assert(offsetof(ParamFileHeader_st, u32DataLen) == 8);
static_assert(offsetof(ParamFileHeader_st, u32OidJsonLen) == 12);
static_assert(offsetof(ParamFileHeader_st, u32CIParamLen) == 16);
static_assert(offsetof(ParamFileHeader_st, u32OidDataLen) == 20);
static_assert(offsetof(ParamFileHeader_st, u32CRC) == 120);
static_assert(offsetof(ParamFileHeader_st, u32EndMagic) == 124);

void ParamFileHeader_Encode(const ParamFileHeader_st &header, u8 *bytes);
void ParamFileHeader_Decode(const u8 *bytes, ParamFileHeader_st *header);

// The older image ST_BACKUPPARA and its regions.
constexpr u32 PARAM_BACKUP_LEN = 2570240;
constexpr u32 PARAM_BACKUP_TS_OFFSET = 0;
constexpr u32 PARAM_BACKUP_TS_MAX = 2457600;
constexpr u32 PARAM_BACKUP_TUNER_OFFSET = 2457600;
constexpr u32 PARAM_BACKUP_TUNER_MAX = 2048;
constexpr u32 PARAM_BACKUP_BISS_FLAG_OFFSET = 2459648;
constexpr u32 PARAM_BACKUP_BISS_OFFSET = 2459649;
constexpr u32 PARAM_BACKUP_SCANTIME_OFFSET = 2559991;
constexpr u32 PARAM_BACKUP_CI_OFFSET = 2559995;
constexpr u32 PARAM_BACKUP_CI_LEN = 4;
constexpr u32 PARAM_BACKUP_TSIP_OFFSET = 2560000;
constexpr u32 PARAM_TS_HEAD_LEN = 256;

// Files of the export and of the archive, fixed paths.
constexpr const char *PARAM_OID_JSON_FILE = "/ombrix_data/oid.json";
constexpr const char *PARAM_CI_JSON_FILE = "/ombrix_data/CI_param.json";
constexpr const char *PARAM_OID_DATA_FILE = OIDDATA_FILE;
constexpr const char *PARAM_ARCHIVE_DIR = "/var/volatile/";
constexpr const char *PARAM_EXPORT_MEMBER = "param_new.conf";
constexpr const char *PARAM_IMAGE_MEMBER = "param.conf";
// The biggest member an archive may hold (the export has no fixed size).
constexpr u32 PARAM_ARCHIVE_MEMBER_MAX = 16u * 1024u * 1024u;

// "%dconf.tar" of a slot, and its fixed path in "/var/volatile/".
std::string PARAM_ArchiveName(u8 slot);
std::string PARAM_ArchivePath(u8 slot);

// The tuner file of a card type and its size in the older image; nullptr
// and 0 for the card types without one.
const char *PARAM_TunerFileOfType(u32 cardType, u32 *size);

// Export: fills the header and the data buffer from the three files; 0, 8 no
// memory, or the failing file-status result (6 missing).
u32 PARAM_InitConfigPara(ParamFileHeader_st *header);
// Packs header and data as "param_new.conf" into the slot's archive; 0 or 1.
u32 PARAM_CompressConfigFile(const ParamFileHeader_st *header);

// Older image: gathers it into a zeroed PARAM_BACKUP_LEN buffer; 0.
u32 PARAM_BackUpPara(u8 *image);
// Packs it as "param.conf" into the slot's archive; 0 or 1.
u32 PARAM_CompressBackUpPara(const u8 *image);
// Writes the image's files back and sets the scan time. The image is outside
// input: a "ts.config" that does not fit its region or fails its CRC, or a
// null image, gives 4 and nothing is written; 0 otherwise.
u32 PARAM_WriteParaFile(const u8 *image);
// Length of the live model's "ts.config" image, also stored through out.
u32 PARAM_GetTSDataLen(u32 *out);
// Length of a "ts.config" image from its first 256 bytes; 0xFFFFFFFF when it
// would not fit 32 bits.
u32 PARAM_ParseTSIndex(const u8 *head);

// Secure unpacking of an archive from the back board into folder (a fixed
// path): only regular files named "param.conf" or "param_new.conf" (each at
// most once, at most PARAM_ARCHIVE_MEMBER_MAX bytes); an absolute path, "..",
// a link, any other type or name refuses the whole archive, logged, and
// nothing is written (4). 0 unpacked; 1 not readable as a gzip tar.
// found: bit 0 param.conf, bit 1 param_new.conf.
u32 PARAM_UnpackArchive(const char *archivePath, const char *folder, u32 *found);
// Packs one member from memory into archivePath (fixed path, replaced whole).
u32 PARAM_PackArchive(const char *archivePath, const char *member, const u8 *data, u32 length);

// Quiet-time backup: one pass (waits for 300 quiet seconds, then backs up
// when a setting changed); the task loops over it. Nothing starts the task.
void BackupParamToBB_Cycle(u8 slot);
// The backup itself, when a setting changed since the last one: the image is
// packed, renamed "%dtempconf.tar", put to the back board, and 3844 tells it.
void BackupParamToBB_Once(u8 slot);
void *BackupParamToBBTask(void *arg);

// Factory reset of all settings.
void PARAM_Default();
