#pragma once
// The AVL6882 firmware patch loader (format 1) and the image reader.
#include "core/types.h"

#include <string>

inline constexpr const char *AVL6882_PATCH_MANIFEST = "avl6882_manifest.json";

// The built-in image file of a standard: 0 DVB-C, 1 DVB-S/S2, 2 DVB-T/T2,
// 3 ISDB-T; any other standard the DVB-T/T2 one.
const char *AVL6882_PatchName(u32 standard);
struct ChipInternal6882;
// The image of the chip object's current standard, supplied or built in;
// false when there is none that passed its checks.
bool AVL6882_PatchImage(const ChipInternal6882 *chip, const u8 **image, u32 *size);
// Drops the images read so far: the next load reads the files again.
void AVL6882_ForgetPatchImages();
// Loads the image of the chip object's current standard (supplied or built
// in) and runs it when it passes the checker; 2 when refused, with nothing
// sent. flag has no effect.
u16 AVL_ParseFwPatch_v0(u8 port, u8 flag);
// The big-endian value at image + *offset; *offset advances when advance's
// low byte is non-zero.
u32 AVL_patch_read32(const u8 *image, u32 *offset, u32 advance);
u16 AVL_patch_read16(const u8 *image, u32 *offset, u32 advance);
u8 AVL_patch_read8(const u8 *image, u32 *offset, u32 advance);
