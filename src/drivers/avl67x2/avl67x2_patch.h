#pragma once
// The AVL67X2 firmware patch loader (format 4).
#include "drivers/avl67x2/avl67x2_regs.h"

// Runs the image's script on the port's chip when the image is a sound
// format-4 image of the chip's current standard; 2 when refused, with
// nothing sent. The size bounds every read of the image.
u16 AVL67X2_ParseFwPatch(u8 port, const u8 *image, u32 size, AVL67X2_ChipData *chip);
