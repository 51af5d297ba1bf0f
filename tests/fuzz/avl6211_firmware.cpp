// Fuzz target of the AVL6211 firmware loader: any image is walked record by
// record within its bytes; with no bus open every transfer fails fast, so
// only the walk over the image is exercised.
#include "drivers/avl6211/avl6211_chip.h"
#include "tests/fuzz/fuzz_thread.h"

#include <cstddef>
#include <cstdint>
#include <span>

static int OneInput(const uint8_t *data, size_t size)
{
    DvbSxChipObject chip{};
    chip.usI2CAddr = AVL6211_ADDR_EVEN;
    // Port 4 is on a bit-banged bus, which is never started here.
    AVL_DVBSx_IBase_DownloadFirmware(4, std::span<const u8>(data, size), &chip);
    return 0;
}

// The Reboot Tuner command brings the chips up again, firmware and all, on a
// web server worker: the smallest stack a loader runs on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
