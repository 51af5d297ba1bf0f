// Fuzz target: the patch image checker and both loaders over any image, with
// the boot-loader model on a bus that records. The first input byte picks
// the loader (odd: format 4 on the AVL67X2, even: format 1 on the AVL6882).
// A load must end, read only within the image (the buffer is exactly the
// image), and an image the checker refuses must send nothing.
#include "core/timer.h"
#include "devices/i2c.h"
#include "drivers/avl67x2/avl67x2_patch.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_patch.h"
#include "drivers/avlpatch/avl_fwpatch.h"
#include "sim/i2c_avlboot.h"
#include "sim/i2c_sim.h"
#include "tests/common/platform_select.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr u8 CHIP = 0x15;

bool Init()
{
    FuzzQuietInit("fuzz_avl_fwpatch");
    testcommon::SelectPlatform((FuzzRootHolder() / "no-profile.json").string());
    SimI2c_Reset();
    I2cParams_st *bus = i2c_InitParams(1);
    bus->i2c_OpenBus(bus);
    Timer_SetTestClock(true);  // waits cost no real time
    InitSemaphore6882(0);
    return true;
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    (void)ready;
    if (size < 1 || size > 1 << 16) {
        return 0;
    }
    const bool v4 = (data[0] & 1) != 0;
    const std::vector<u8> image(data + 1, data + size);
    auto model = std::make_shared<SimI2cAvlBoot>(0x68624955, 0x108000, 11);
    SimI2c_Attach(1, CHIP, model);
    SimI2c_ClearJournal();
    const u32 n = static_cast<u32>(image.size());
    const bool sound = AvlPatch_Check(image.data(), n, v4 ? 4 : 1, nullptr) == 0;
    u16 rc = 0;
    if (v4) {
        static AVL67X2_ChipData chip{};
        static const bool made = AVL67X2_InitSemaphore(&chip) == 0;
        (void)made;
        chip.usI2CAddr = CHIP;
        chip.eCurrentMode = n >= 12 ? image[11] : 0;
        rc = AVL67X2_ParseFwPatch(0, image.data(), n, &chip);
    } else {
        ChipInternal6882 *chip = AVL6882_Chip(0);
        chip->familyID = AVL6882_FAMILY_ID;
        chip->curStandard = n >= 12 ? image[11] : 0;
        chip->fwSupplied = 1;
        for (auto &s : chip->suppliedImages) {
            s = {image.data(), n};
        }
        rc = AVL_ParseFwPatch_v0(0, 0);
    }
    if (!sound && (rc != 2 || !SimI2c_Journal(1).empty())) {
        __builtin_trap();
    }
    return 0;
}

// The Reboot Tuner command (and a standard change from the web) brings the
// chips up again, patch and all, on a web server worker: the smallest stack
// a loader runs on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
