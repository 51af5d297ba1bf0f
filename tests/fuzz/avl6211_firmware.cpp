// Fuzz target of the AVL6211 firmware loader: any image is walked record by
// record within its bytes; with no bus open every transfer fails fast, so
// only the walk over the image is exercised.
#include "drivers/avl6211/avl6211_chip.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DvbSxChipObject chip{};
    chip.usI2CAddr = AVL6211_ADDR_EVEN;
    // Port 4 is on a bit-banged bus, which is never started here.
    AVL_DVBSx_IBase_DownloadFirmware(4, std::span<const u8>(data, size), &chip);
    return 0;
}
