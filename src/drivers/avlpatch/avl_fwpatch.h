#pragma once
// The scripted firmware patch image of the AVL6882 (format 1) and AVL67X2
// (format 4): the checker that runs over a whole image before any byte goes
// to a chip, and the one interpreter both loaders share. An image comes from
// outside: the interpreter runs only images the checker passed.
#include "core/types.h"

#include <string>

constexpr u32 AVL_PATCH_VARIABLES = 32;
constexpr u32 AVL_PATCH_REG_PARAM = 0x258;
constexpr u32 AVL_PATCH_REG_BOOT = 0x110048;
constexpr u32 AVL_PATCH_REG_ENTRY = 0x110050;
constexpr u32 AVL_PATCH_REG_HOLD = 0x110840;
constexpr u16 AVL_PATCH_REFUSED = 2;
// A whole download, polls and boot waits included, ends within this time
// (the largest image moves in under 10 s on a 100 kHz bus); past it the
// load stops as a failed one.
constexpr u32 AVL_PATCH_DEADLINE_MS = 20000;

// How a loader reaches its chip; every call returns the chip family's status.
struct AvlPatchTarget_st {
    void *ctx;
    u16 (*write)(void *ctx, u32 address, const u8 *data, u32 count);
    u16 (*writeWidth)(void *ctx, u32 width, u32 address, u32 value);
    u16 (*readWidth)(void *ctx, u32 width, u32 address, u32 *value);
    u16 (*command)(void *ctx, u8 code);
    void (*delayMs)(u32 ms);
    u32 holdRegister;
};

// 0 when the image is a sound patch image of that format version (1 or 4):
// its size, format word (and format-4 standard), header (7 + C) + S = B,
// and every command the script can reach reading only inside the image and
// the 32 variables. Nothing else is refused: the length word, format-1
// standard words and a length word that differs from a command's arguments
// are the loader's business. Else AVL_PATCH_REFUSED with the reason in *why
// (when given).
u16 AvlPatch_Check(const u8 *image, u32 size, u32 version, std::string *why);

// Runs a checked image's script; AVL_PATCH_REFUSED as well when the load
// runs past AVL_PATCH_DEADLINE_MS or a data length held in a variable
// reaches past the image (nothing of that block is sent). variables: the 32 script variables (the
// chip object's for format 1, the load's own for format 4).
u16 AvlPatch_Run(const u8 *image, u32 size, u32 version, u32 *variables, const AvlPatchTarget_st &target);
