// Fuzz target: the AVL62X1 firmware patch interpreter over any image, with
// the simulated chip on a bus that records. The loader must end, read only
// within the image (the input buffer is exactly the image), touch only its
// 32 variables, and report a malformed image as a failure.
#include "devices/i2c.h"
#include "drivers/avl62x1/avl62x1_chip.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "sim/i2c_avl62x1.h"
#include "sim/i2c_sim.h"
#include "tests/common/platform_select.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr u8 CHIP = 0x14;

bool Init()
{
    FuzzQuietInit("fuzz_avl62x1_patch");
    // The simulated card with its defaults: frontend 0 on bus 0.
    testcommon::SelectPlatform((FuzzRootHolder() / "no-profile.json").string());
    SimI2c_Reset();
    I2cParams_st *bus = i2c_InitParams(0);
    bus->i2c_OpenBus(bus);
    AVL_IBSP_SetDelayHook([](u32) {});
    return true;
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    (void)ready;
    if (size > 1 << 16) {
        return 0;
    }
    auto model = std::make_shared<SimI2cAvl62x1>();
    SimI2c_Attach(0, CHIP, model);
    SimI2c_ClearJournal();
    const std::vector<u8> image(data, data + size);
    Avl62x1ChipObject chip{};
    chip.usI2CAddr = CHIP;
    chip.pPatchData = image.data();
    chip.uiPatchSize = static_cast<u32>(image.size());
    const u32 rc = IBase_DownloadPatch_AVL62X1(0, &chip);
    // An image shorter than its header can never be loaded.
    if (size < 32 && rc == 0) {
        __builtin_trap();
    }
    return 0;
}

// The Reboot Tuner command brings the chips up again, patch and all, on a
// web server worker: the smallest stack a loader runs on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
