// Bounded big-endian reads over a patch image.
#include "drivers/avlpatch/avl_patch_cursor.h"

#include <cstring>

namespace {

bool Fits(const AvlPatchCursor_st *c, u64 count)
{
    return c != nullptr && c->image != nullptr && static_cast<u64>(c->pos) + count <= c->limit;
}

}  // namespace

AvlPatchCursor_st AvlPatch_Cursor(const u8 *image, u32 size, u32 limit)
{
    return {image, image == nullptr ? 0 : (limit < size ? limit : size), 0};
}

bool AvlPatch_Read32(AvlPatchCursor_st *cursor, u32 *out)
{
    if (out == nullptr || !Fits(cursor, 4)) {
        return false;
    }
    const u8 *p = cursor->image + cursor->pos;
    *out = static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
    cursor->pos += 4;
    return true;
}

bool AvlPatch_Read16(AvlPatchCursor_st *cursor, u16 *out)
{
    if (out == nullptr || !Fits(cursor, 2)) {
        return false;
    }
    const u8 *p = cursor->image + cursor->pos;
    *out = static_cast<u16>(p[0] << 8 | p[1]);
    cursor->pos += 2;
    return true;
}

bool AvlPatch_Read8(AvlPatchCursor_st *cursor, u8 *out)
{
    if (out == nullptr || !Fits(cursor, 1)) {
        return false;
    }
    *out = cursor->image[cursor->pos++];
    return true;
}

bool AvlPatch_ReadBytes(AvlPatchCursor_st *cursor, u8 *out, u32 count)
{
    if ((out == nullptr && count != 0) || !Fits(cursor, count)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(out, cursor->image + cursor->pos, count);
    }
    cursor->pos += count;
    return true;
}

bool AvlPatch_SeekWord(AvlPatchCursor_st *cursor, u64 word)
{
    if (cursor == nullptr || word > cursor->limit / 4) {
        return false;
    }
    cursor->pos = static_cast<u32>(word * 4);
    return true;
}

u32 AvlPatch_WordPos(const AvlPatchCursor_st *cursor)
{
    return cursor != nullptr ? cursor->pos / 4 : 0;
}
