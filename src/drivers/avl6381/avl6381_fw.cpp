// AVL6381 firmware images, checked whole before any byte reaches a chip.
#include "drivers/avl6381/avl6381_fw.h"

#include "drivers/fw_images.h"

#include <array>
#include <mutex>
#include <vector>

namespace {

struct FwState {
    std::mutex lock;
    bool loaded = false;
    std::array<std::vector<u8>, AVL6381_IMAGES> images;
};

FwState &St()
{
    static FwState s;
    return s;
}

u32 Be32(const u8 *p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

u32 Check(std::span<const u8> image)
{
    return AVL6381_CheckImage(image);
}

}  // namespace

const char *AVL6381_ImageName(AVL6381Image image)
{
    switch (image) {
    case AVL6381Image::Dtmb: return "AVL6381_FwData_DTMB";
    case AVL6381Image::Dvbc: return "AVL6381_FwData_DVBC";
    case AVL6381Image::Freeze: return "AVL6381_freezeData_DTMB";
    }
    return "";
}

u32 AVL6381_CheckImage(std::span<const u8> image, u32 *records)
{
    u32 n = 0;
    if (records != nullptr) {
        *records = 0;
    }
    if (image.size() < AVL6381_FW_HEADER) {
        return 1;
    }
    size_t at = AVL6381_FW_HEADER;
    for (;;) {
        if (image.size() - at < AVL6381_FW_RECORD_HEAD) {
            return 1;  // no end record
        }
        const u32 length = Be32(&image[at]);
        if (length == 0) {
            break;
        }
        if (length > AVL6381_FW_RECORD_MAX || length > image.size() - at - AVL6381_FW_RECORD_HEAD) {
            return 1;
        }
        at += AVL6381_FW_RECORD_HEAD + length;
        ++n;
    }
    if (records != nullptr) {
        *records = n;
    }
    return 0;
}

u32 AVL6381_LoadFirmware()
{
    FwState &s = St();
    std::lock_guard hold(s.lock);
    u32 refused = 0;
    for (u32 i = 0; i < AVL6381_IMAGES; ++i) {
        if (s.loaded) {
            refused += s.images[i].empty() ? 1 : 0;
            continue;
        }
        if (FwImage_Load(AVL6381_FW_MANIFEST, AVL6381_ImageName(static_cast<AVL6381Image>(i)), Check,
                         &s.images[i]) != FW_IMAGE_OK) {
            ++refused;
        }
    }
    s.loaded = true;
    return refused;
}

void AVL6381_ForgetFirmware()
{
    FwState &s = St();
    std::lock_guard hold(s.lock);
    s.loaded = false;
    for (auto &i : s.images) {
        i.clear();
    }
}

std::span<const u8> AVL6381_FirmwareImage(AVL6381Image image)
{
    FwState &s = St();
    std::lock_guard hold(s.lock);
    const u32 i = static_cast<u32>(image);
    return i < AVL6381_IMAGES ? std::span<const u8>(s.images[i]) : std::span<const u8>();
}
