// AVL6882 patch loader: the shared interpreter over this chip's registers.
#include "drivers/avl6882/avl6882_patch.h"

#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_regs.h"
#include "drivers/avlpatch/avl_fwpatch.h"
#include "drivers/fw_images.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace {

u16 Address(void *c)
{
    return AVL6882_Chip(*static_cast<u8 *>(c))->usI2CAddr;
}

u16 Write(void *c, u32 address, const u8 *data, u32 count)
{
    const u8 port = *static_cast<u8 *>(c);
    // The register layer takes 16-bit sizes: longer blocks go as several.
    constexpr u32 kMax = 61 * 1000;
    std::vector<u8> frame(3 + std::min(kMax, count));
    u16 rc = 0;
    u32 sent = 0;
    do {
        const u32 n = std::min(kMax, count - sent);
        ChunkAddr6882(address + sent, frame.data());
        std::copy_n(data + sent, n, frame.data() + 3);
        rc |= II2C_Write6882(port, Address(c), frame.data(), static_cast<u16>(n + 3));
        sent += n;
    } while (sent < count);
    return rc;
}

u16 WriteWidth(void *c, u32 width, u32 address, u32 value)
{
    const u8 port = *static_cast<u8 *>(c);
    if (width == 4) return II2C_Write32_6882(port, Address(c), address, value);
    if (width == 2) return II2C_Write16_6882(port, Address(c), address, static_cast<u16>(value));
    return II2C_Write8_6882(port, Address(c), address, static_cast<u8>(value));
}

u16 ReadWidth(void *c, u32 width, u32 address, u32 *value)
{
    const u8 port = *static_cast<u8 *>(c);
    if (width == 4) return II2C_Read32_6882(port, Address(c), address, value);
    u16 rc = 0;
    if (width == 2) {
        u16 v = 0;
        rc = II2C_Read16_6882(port, Address(c), address, &v);
        if (rc == 0) *value = v;
    } else {
        u8 v = 0;
        rc = II2C_Read8_6882(port, Address(c), address, &v);
        if (rc == 0) *value = v;
    }
    return rc;
}

u16 Command(void *c, u8 code)
{
    return IBase_SendRxOPWait6882(code, *static_cast<u8 *>(c));
}

void Delay(u32 ms)
{
    AVL6882_IBSP_Delay(ms);
}

u32 CheckV1(std::span<const u8> image)
{
    return AvlPatch_Check(image.data(), static_cast<u32>(image.size()), 1, nullptr) == 0 ? 0 : 1;
}

struct Cache {
    std::mutex lock;
    std::map<u32, std::vector<u8>> loaded;
};

Cache &Images()
{
    static Cache c;
    return c;
}

// Built-in images, read once each from the firmware folder.
const std::vector<u8> *BuiltIn(u32 standard)
{
    std::lock_guard hold(Images().lock);
    auto &loaded = Images().loaded;
    auto it = loaded.find(standard);
    if (it == loaded.end()) {
        std::vector<u8> bytes;
        if (FwImage_Load(AVL6882_PATCH_MANIFEST, AVL6882_PatchName(standard), CheckV1, &bytes) != FW_IMAGE_OK) {
            return nullptr;
        }
        it = loaded.emplace(standard, std::move(bytes)).first;
    }
    return &it->second;
}

}  // namespace

void AVL6882_ForgetPatchImages()
{
    std::lock_guard hold(Images().lock);
    Images().loaded.clear();
}

const char *AVL6882_PatchName(u32 standard)
{
    switch (standard) {
    case 0: return "AVL6882_Patch_DVBCFw";
    case 1: return "AVL6882_Patch_DVBSxFw";
    case 3: return "AVL6882_Patch_ISDBTFw";
    default: return "AVL6882_Patch_DVBTxFw";
    }
}

bool AVL6882_PatchImage(const ChipInternal6882 *chip, const u8 **image, u32 *size)
{
    *image = nullptr;
    *size = 0;
    if (chip->fwSupplied == 1) {
        // Supplied references are ordered DVB-T/T2, DVB-S/S2, ISDB-T, DVB-C.
        static constexpr u32 kSlot[4] = {3, 1, 0, 2};
        const u32 slot = chip->curStandard <= 3 ? kSlot[chip->curStandard] : 0;
        *image = chip->suppliedImages[slot].data;
        *size = chip->suppliedImages[slot].size;
    } else if (const std::vector<u8> *b = BuiltIn(chip->curStandard); b != nullptr) {
        *image = b->data();
        *size = static_cast<u32>(b->size());
    }
    return *image != nullptr;
}

u16 AVL_ParseFwPatch_v0(u8 port, u8)
{
    ChipInternal6882 *chip = AVL6882_Chip(port);
    if (chip == nullptr || chip->familyID != AVL6882_FAMILY_ID) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u8 *image = nullptr;
    u32 size = 0;
    if (!AVL6882_PatchImage(chip, &image, &size)) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 ctx = port;
    const AvlPatchTarget_st target{&ctx, Write, WriteWidth, ReadWidth, Command, Delay, AVL_PATCH_REG_HOLD};
    return AvlPatch_Run(image, size, 1, chip->patchVariables, target);
}

u32 AVL_patch_read32(const u8 *image, u32 *offset, u32 advance)
{
    const u8 *p = image + *offset;
    const u32 v = static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
    if ((advance & 0xFF) != 0) *offset += 4;
    return v;
}

u16 AVL_patch_read16(const u8 *image, u32 *offset, u32 advance)
{
    const u8 *p = image + *offset;
    const u16 v = static_cast<u16>(p[0] << 8 | p[1]);
    if ((advance & 0xFF) != 0) *offset += 2;
    return v;
}

u8 AVL_patch_read8(const u8 *image, u32 *offset, u32 advance)
{
    const u8 v = image[*offset];
    if ((advance & 0xFF) != 0) *offset += 1;
    return v;
}
