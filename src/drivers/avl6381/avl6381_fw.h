#pragma once
// AVL6381 firmware images: AVL6381_FwData_DTMB, AVL6381_FwData_DVBC and
// AVL6381_freezeData_DTMB, files of the firmware folder listed in
// "avl6381_manifest.json". Format: a 4-byte header, then records {u32
// big-endian length L, u32 big-endian chip address, L bytes}, ended by a
// record of length 0; bytes after it are ignored. An image is used only
// after the whole of it was checked.
#include "core/types.h"

#include <span>

inline constexpr const char *AVL6381_FW_MANIFEST = "avl6381_manifest.json";
constexpr u32 AVL6381_FW_HEADER = 4;
constexpr u32 AVL6381_FW_RECORD_HEAD = 8;
constexpr u32 AVL6381_FW_RECORD_MAX = 65532;  // L + 3 address bytes fit in 16 bits

enum class AVL6381Image : u8 { Dtmb = 0, Dvbc = 1, Freeze = 2 };
constexpr u32 AVL6381_IMAGES = 3;

const char *AVL6381_ImageName(AVL6381Image image);
// 0 when every record lies within the image, no record is longer than
// 65,532 bytes and a zero-length record ends it; else 1. *records: the
// records before the end.
u32 AVL6381_CheckImage(std::span<const u8> image, u32 *records = nullptr);
// Loads and checks the three images once (again after AVL6381_ForgetFirmware);
// the count of refused ones.
u32 AVL6381_LoadFirmware();
void AVL6381_ForgetFirmware();
// A checked image; empty when it was refused or never loaded.
std::span<const u8> AVL6381_FirmwareImage(AVL6381Image image);
