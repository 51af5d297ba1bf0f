// Feeds received frames to the ARP reply check: the target address comes
// first, then the frame. An accepted frame must hold every field the check
// names, and the MAC handed back must be the sender's.
#include "routing/tsiparp.h"
#include "tests/fuzz/fuzz_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static int OneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    const u8 *target = data;
    const u8 *frame = data + 4;
    const u32 length = static_cast<u32>(size - 4);
    u8 mac[6] = {};
    if (ARP_ParseReply(frame, length, target, mac) != 1) return 0;
    const u8 fields[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
    if (length < ARP_REPLY_MIN_LEN || std::memcmp(frame + 12, fields, sizeof(fields)) != 0 ||
        std::memcmp(frame + 28, target, 4) != 0 || std::memcmp(frame + 22, mac, 6) != 0)
        std::abort();
    return 0;
}

// Replies are read on the ARP request thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
