// Fuzz target: what the table parser sends and what the FPGA's capture
// datagrams hold. Input: a selector byte, then the bytes. Selector even: one
// queue message through the framing check and, when it passes, the table
// dispatcher into the section store; odd: one capture datagram through the
// record splitter. A message that passes must be exactly its data size
// plus seven bytes long, and the store never holds more sections of a
// table than one message can name.
#include "scan/scanreq.h"
#include "scan/tp_link.h"
#include "scan/tp_store.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <memory>

namespace {

bool FuzzInit()
{
    FuzzSimCardInit("tp-fuzz");
    // Nothing is forwarded: no queue is made outside the root's names.
    IsAutoScanFlag = 0;
    return TBP_InitTableInfo() == 0;
}

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzInit();
    static auto msg = std::make_unique<TBPMsg_st>();
    if (!ready || size < 1) return 0;
    const u8 *bytes = data + 1;
    const u32 length = static_cast<u32>(size - 1);
    if ((data[0] & 1) == 0) {
        if (TBP_ParseMsg(bytes, length, msg.get()) != 0) return 0;
        Check(msg->u16DataSize + 7u == length);
        TBP_ParseSection(msg.get());
        for (u16 c = 0; c < TBP_CHANNELS; ++c) {
            Check(TBP_CountSdt(c) <= 256 && TBP_CountNit(c) <= 256);
            Check(TBP_CountTvct(c) <= 256 && TBP_CountCvct(c) <= 256);
        }
    } else {
        Check(TRF_HandleDatagram(bytes, length) <= TRF_DATAGRAM_MAX / TRF_CAPTURE_RECORD);
    }
    return 0;
}

// The table parser's threads take its messages and the capture datagrams.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
