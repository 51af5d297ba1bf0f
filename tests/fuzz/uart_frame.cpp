// Fuzz target: the serial-link frame parser of the card and the back-board
// peer's stream parser. Input: the card's own slot, then the bytes of one
// read. A frame the card accepts must be exactly what the writer makes of the
// parsed record.
#include "chassis/uartcomm.h"
#include "core/log.h"
#include "core/platform.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tools/backboard/serial_peer.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A root of its own and every log level off: parsing is all that runs.
bool FuzzInit() { return FuzzQuietInit("uart-fuzz"); }

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzInit();
    (void)ready;
    if (size < 1 || size > UARTCOMM_FRAME_MAX + 64) {
        return 0;
    }
    const u8 ownSlot = data[0];
    const u8 *bytes = data + 1;
    const u32 n = static_cast<u32>(size - 1);

    UartCommFrame_st frame;
    std::memset(&frame, 0xA5, sizeof frame);
    const u32 result = UartComm_ParseData(bytes, n, ownSlot, &frame);
    if (result != 0) {
        if (result != 1283 && result != 1284 && result != 1285) {
            __builtin_trap();
        }
    } else {
        // The frame starts at the first head; the bytes before it were noise.
        const u32 head = UartComm_FindHeader(bytes, n);
        const u32 whole = head < n ? n - head : 0;
        const u32 length = frame.u16DataLen;
        if (length > UARTCOMM_DATA_MAX || length + UARTCOMM_FRAME_EXTRA != whole || frame.u8SlotID != ownSlot) {
            __builtin_trap();
        }
        std::array<u8, UARTCOMM_FRAME_MAX> out{};
        const u32 written = UartComm_BuildFrame(frame.u8SlotID, frame.u8Cmd, frame.au8Data,
                                                static_cast<u16>(length), out.data(), out.size());
        if (written != whole || std::memcmp(out.data(), bytes + head, whole) != 0 || frame.u32Crc == 0xA5A5A5A5u) {
            __builtin_trap();
        }
    }

    // The peer takes the same bytes as a stream, in two pieces.
    backboard::SerialPeer_st peer;
    peer.config.time = 1;
    std::lock_guard hold(peer.lock);
    const u32 half = n / 2;
    peer.pending.assign(bytes, bytes + half);
    backboard::SerialPeer_HandlePendingLocked(peer);
    peer.pending.insert(peer.pending.end(), bytes + half, bytes + n);
    for (const auto &reply : backboard::SerialPeer_HandlePendingLocked(peer)) {
        if (reply.size() < UARTCOMM_FRAME_EXTRA) {
            __builtin_trap();
        }
    }
    if (peer.pending.size() > n || (result == 0 && peer.requests.empty())) {
        __builtin_trap();
    }
    return 0;
}

// The serial link thread parses the frames (the back-board peer's threads
// have the same default).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
