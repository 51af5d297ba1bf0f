// Fuzz target: link-layer packets from a module, reassembled and decoded as
// TPDUs, SPDUs and APDUs. Input: a run of (length high, length low, bytes).
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/ci_fuzz_init.h"

#include <cstdint>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    CiSlot_st *r = CiFuzzRecord();
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        const std::vector<u8> packet(data + at, data + at + n);
        at += n;
        if (packet.size() > CI_RX_BUFFER) continue;  // Read_CI_T never decodes these
        r->u8ChainPending = static_cast<u8>(Parse_CI_T_Packet(r, packet.data(), static_cast<u32>(packet.size())));
        CiFuzzCheck(r);
        // Keep the queue from filling, as the writer would.
        for (u32 i = 0; i < CI_TX_QUEUE; ++i) r->au16TxLength[i] = 0;
    }
    return 0;
}

// The CAM monitor thread runs all module traffic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
