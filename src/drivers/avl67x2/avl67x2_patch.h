#pragma once
// The AVL67X2 firmware patch loader (format 4).
#include "drivers/avl67x2/avl67x2_regs.h"

#include <vector>

// Runs the image's script on the port's chip when the image is a sound
// format-4 image of the chip's current standard; 2 when refused, with
// nothing sent. The size bounds every read of the image.
u16 AVL67X2_ParseFwPatch(u8 port, const u8 *image, u32 size, AVL67X2_ChipData *chip);

inline constexpr const char *AVL67X2_PATCH_MANIFEST = "avl67x2_manifest.json";

// The image file of a standard: 0 DVB-C, 3 ISDB-T, any other DVB-T/T2.
const char *AVL67X2_PatchName(u32 standard);
// Reads the image of a standard from the firmware folder when it matches
// its manifest and passes the checker; false (out empty) otherwise.
bool AVL67X2_LoadPatchImage(u32 standard, std::vector<u8> *out);
