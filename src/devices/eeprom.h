#pragma once
// The board-identity EEPROM (512 bytes, bus 1, address 0x50) through its
// driver file, and the compact tag-length-value image of the identity.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 EEPROM_SIZE = 512;
constexpr u32 EEPROM_TEXT_LEN = 20;
constexpr u32 EEPROM_IMAGE_MAX = 94;
inline constexpr const char *EEPROM_FILE_PATH = "/sys/devices/soc0/amba/e0005000.i2c/i2c-1/1-0050/eeprom";
// The board pin of the write protection: 1 protects, 0 releases.
constexpr u32 PIN_EEPROM_PROTECT = 19;

// Texts are zero-padded; one of exactly 20 characters has no terminator.
struct EEPROMInfo_st {
    char BoardID[EEPROM_TEXT_LEN];
    char SerialNum[EEPROM_TEXT_LEN];
    char Rev[EEPROM_TEXT_LEN];
    u16 Assembly;
    char BCS[EEPROM_TEXT_LEN];
};
static_assert(sizeof(EEPROMInfo_st) == 82);
static_assert(offsetof(EEPROMInfo_st, Assembly) == 60);
static_assert(offsetof(EEPROMInfo_st, BCS) == 62);
static_assert(std::is_trivially_copyable_v<EEPROMInfo_st>);

// 0, 1 null argument, 3 read failed.
u32 EEPROM_GetHardAuthorization(EEPROMInfo_st *info);
// 0, 1 null argument, 3 packing gave nothing or the write failed.
u32 EEPROM_SetHardAuthorization(const EEPROMInfo_st *info);
// 1 when the EEPROM can be read; sets the write protection first.
u32 IsSupportEEPROM();
// Drives the write-protection pin (level not 0 writes 1).
void PIN_SetEEPROMProtect(u32 level);
// From offset 0, at most EEPROM_SIZE bytes: 0, 1 null buffer, 2 no EEPROM
// file, 3 read failed.
u32 EEPROM_Read(u8 *buffer, u32 length);
// From offset 0, at most EEPROM_SIZE bytes, protection released meanwhile:
// 0, 1 null data or no EEPROM file, 3 not everything was stored.
u32 EEPROM_Write(const u8 *data, u32 length);
// image: EEPROM_SIZE bytes; *length the image size (at most EEPROM_IMAGE_MAX).
void EEPROM_CompressData(const EEPROMInfo_st *info, u8 *image, s32 *length);
// image: EEPROM_SIZE bytes.
void EEPROM_UncompressData(const u8 *image, EEPROMInfo_st *info);
