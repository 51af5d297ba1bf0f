#pragma once
// A bounded cursor over a firmware patch image: big-endian words and bytes
// read within a limit, never past it. The patch loaders of the Availink
// demodulators read their scripts and data areas through it.
#include "core/types.h"

struct AvlPatchCursor_st {
    const u8 *image;
    u32 limit;  // bytes the cursor may read: at most the image size
    u32 pos;    // byte position
};

// A cursor over the first limit bytes of an image of size bytes (limit is
// held to size).
AvlPatchCursor_st AvlPatch_Cursor(const u8 *image, u32 size, u32 limit);
// Each read moves on; false, the cursor and *out unchanged, when it would
// pass the limit.
bool AvlPatch_Read32(AvlPatchCursor_st *cursor, u32 *out);
bool AvlPatch_Read16(AvlPatchCursor_st *cursor, u16 *out);
bool AvlPatch_Read8(AvlPatchCursor_st *cursor, u8 *out);
// count bytes copied out; false (nothing copied) past the limit.
bool AvlPatch_ReadBytes(AvlPatchCursor_st *cursor, u8 *out, u32 count);
// To a word index (wide, so no sum of image words wraps); false, the
// cursor unchanged, beyond the limit. The limit itself is a valid place.
bool AvlPatch_SeekWord(AvlPatchCursor_st *cursor, u64 word);
// The word index of the position (rounded down).
u32 AvlPatch_WordPos(const AvlPatchCursor_st *cursor);
