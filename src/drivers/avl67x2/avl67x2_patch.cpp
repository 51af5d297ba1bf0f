// AVL67X2 patch loader: the shared interpreter over this chip's registers.
#include "drivers/avl67x2/avl67x2_patch.h"

#include "drivers/avlpatch/avl_fwpatch.h"
#include "drivers/fw_images.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

namespace {

struct Ctx {
    u8 port;
    AVL67X2_ChipData *chip;
};

u16 Write(void *c, u32 address, const u8 *data, u32 count)
{
    auto *x = static_cast<Ctx *>(c);
    std::vector<u8> frame(3 + count);
    AVL67X2_ChunkAddr(address, frame.data());
    std::copy(data, data + count, frame.begin() + 3);
    u16 rc = 0;
    // The register layer takes 16-bit sizes: longer blocks go as several.
    constexpr u32 kMax = 60000;
    for (u32 sent = 0; sent < count || (count == 0 && sent == 0);) {
        const u32 n = std::min(kMax, count - sent);
        AVL67X2_ChunkAddr(address + sent, frame.data() + sent);
        rc |= AVL67X2_I2CWrite(x->port, x->chip->usI2CAddr, frame.data() + sent, static_cast<u16>(n + 3));
        sent += n;
        if (n == 0) break;
    }
    return rc;
}

u16 WriteWidth(void *c, u32 width, u32 address, u32 value)
{
    auto *x = static_cast<Ctx *>(c);
    const u16 a = x->chip->usI2CAddr;
    if (width == 4) return AVL67X2_I2CWrite32(x->port, a, address, value);
    if (width == 2) return AVL67X2_I2CWrite16(x->port, a, address, static_cast<u16>(value));
    return AVL67X2_I2CWrite8(x->port, a, address, static_cast<u8>(value));
}

u16 ReadWidth(void *c, u32 width, u32 address, u32 *value)
{
    auto *x = static_cast<Ctx *>(c);
    const u16 a = x->chip->usI2CAddr;
    if (width == 4) return AVL67X2_I2CRead32(x->port, a, address, value);
    u16 rc = 0;
    if (width == 2) {
        u16 v = 0;
        rc = AVL67X2_I2CRead16(x->port, a, address, &v);
        if (rc == 0) *value = v;
    } else {
        u8 v = 0;
        rc = AVL67X2_I2CRead8(x->port, a, address, &v);
        if (rc == 0) *value = v;
    }
    return rc;
}

u16 Command(void *c, u8 code)
{
    auto *x = static_cast<Ctx *>(c);
    return AVL67X2_IBaseSendRxOPWait(x->port, code, x->chip);
}

void Delay(u32 ms)
{
    AVL67X2_IBSP_Delay(ms);
}

}  // namespace

u16 AVL67X2_ParseFwPatch(u8 port, const u8 *image, u32 size, AVL67X2_ChipData *chip)
{
    if (port >= AVL67X2_PORTS || chip == nullptr || image == nullptr || size < 12) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 offset = 0;
    const u32 format = AVL67X2_PatchRead32(image, &offset);
    if ((format & 0xFF) != 4) {
        std::printf("<<AVL67X2>>: Patch file incompatible with parser.\n");
        return AVL67X2_EC_GENERAL_FAIL;
    }
    const u32 length = AVL67X2_PatchRead32(image, &offset);
    const u32 standard = AVL67X2_PatchRead32(image, &offset);
    if (standard != chip->eCurrentMode) {
        std::printf("<<AVL67X2>>: Wrong patch file(file length is 0x%x) was selected. please download the correct "
                    "patch file based on which demod mode is selected.\n",
                    length);
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Variables belong to this load only, so two ports never share them.
    std::array<u32, AVL_PATCH_VARIABLES> variables{};
    Ctx ctx{port, chip};
    const AvlPatchTarget_st target{&ctx, Write, WriteWidth, ReadWidth, Command, Delay, AVL_PATCH_REG_HOLD};
    return AvlPatch_Run(image, size, 4, variables.data(), target);
}

const char *AVL67X2_PatchName(u32 standard)
{
    switch (standard) {
    case 0: return "AVL67X2_Patch_DVBCFw";
    case 3: return "AVL67X2_Patch_ISDBTFw";
    default: return "AVL67X2_Patch_DVBTxFw";
    }
}

bool AVL67X2_LoadPatchImage(u32 standard, std::vector<u8> *out)
{
    const FwImageCheckFn check = [](std::span<const u8> image) -> u32 {
        return AvlPatch_Check(image.data(), static_cast<u32>(image.size()), 4, nullptr) == 0 ? 0 : 1;
    };
    return FwImage_Load(AVL67X2_PATCH_MANIFEST, AVL67X2_PatchName(standard), check, out) == FW_IMAGE_OK;
}
