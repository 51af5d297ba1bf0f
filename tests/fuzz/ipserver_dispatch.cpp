// Fuzz target: the server's handling of one whole frame, from each kind of
// sender (the back board at its current and its fallback address, a card at
// its table and at its fallback address, a stranger), or raw bytes. The
// first input byte picks the sender; a sound frame is built from the rest
// so that the dispatch behind the parser is reached. Work for the worker is
// queued, never run; replies go to a socket pair and are drained.
#include "board/resource.h"
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "peer/ipserver.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr u8 OWN_SLOT = 2;
constexpr u32 Loop(u32 rest) { return 0x7F000000u | rest; }

bool Setup()
{
    FuzzSimCardInit("ipserver-dispatch-fuzz");
    Status_SetSlotID(OWN_SLOT);
    return true;
}

void ResetTable()
{
    Resource_Reset();
    for (u8 s = 0; s < RESOURCE_SLOT_COUNT; ++s) {
        Resource_GetHandle(s)->u32IPAddr = s == 16 ? Loop(10) : Loop(11 + s);
    }
    Resource_GetHandle(7)->u32IPAddr = 0;  // a slot known only by its fallback
}

struct Sender {
    u32 address;
    u8 slot;
};
// Back board current, back board fallback, card 5 from its table address,
// card 7 from its fallback address, a stranger.
constexpr std::array<Sender, 5> kSenders = {{
    {Loop(10), 16}, {Loop(0x100 + 10), 16}, {Loop(16), 5}, {Loop(0x100 + 18), 7}, {Loop(99), 5},
}};

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size < 1) return 0;
    ResetTable();
    IPComm_ResetTmpData();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    const u8 pick = data[0];
    std::array<u8, IPCOMM_MAX_FRAME> frame{};
    u32 length = 0;
    if (pick % 6 == 5 || size < 6) {
        // Raw bytes as they might arrive.
        const Sender &who = kSenders[pick / 6 % kSenders.size()];
        const u32 n = static_cast<u32>(std::min<size_t>(size - 1, frame.size()));
        std::memcpy(frame.data(), data + 1, n);
        IPComm_ServeFrame(sv[0], who.address, frame.data(), n);
    } else {
        const Sender &who = kSenders[pick % 6];
        const u16 command = static_cast<u16>(data[1] | data[2] << 8);
        const u32 index = data[3] % 5;
        const u32 count = data[4] % 6;
        const u32 payloadLength = static_cast<u32>(std::min<size_t>(size - 5, IPCOMM_MAX_PAYLOAD));
        if (IPComm_BuildFrame(who.slot, command, index, count, data + 5, payloadLength, frame.data(),
                              static_cast<u32>(frame.size()), &length) == 0) {
            IPComm_ServeFrame(sv[0], who.address, frame.data(), length);
        }
    }
    std::array<u8, 4096> drain{};
    while (recv(sv[1], drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}

// Frames are served on the IP link server thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
