// Fuzz target: the AVL6381 firmware image check. An image it accepts has
// every record within the image and not longer than 65,532 bytes, and
// walking its records by hand ends on a zero length inside the image.
#include "drivers/avl6381/avl6381_fw.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <cstdlib>
#include <span>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("avl6381-image-fuzz");
    (void)ready;
    const std::span<const u8> image(data, size);
    u32 records = 0;
    if (AVL6381_CheckImage(image, &records) != 0) {
        return 0;
    }
    size_t at = AVL6381_FW_HEADER;
    u32 walked = 0;
    for (;;) {
        if (at + AVL6381_FW_RECORD_HEAD > size) std::abort();
        const u32 length = static_cast<u32>(data[at]) << 24 | static_cast<u32>(data[at + 1]) << 16 |
                           static_cast<u32>(data[at + 2]) << 8 | data[at + 3];
        if (length == 0) break;
        if (length > AVL6381_FW_RECORD_MAX || at + AVL6381_FW_RECORD_HEAD + length > size) std::abort();
        at += AVL6381_FW_RECORD_HEAD + length;
        ++walked;
    }
    if (walked != records) std::abort();
    return 0;
}

// The Reboot Tuner command brings the chips up again, firmware and all, on a
// web server worker: the smallest stack the check runs on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
