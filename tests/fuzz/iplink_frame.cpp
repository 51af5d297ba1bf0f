// Fuzz target: the IP-link frame parser. A frame it accepts must be exactly
// what the writer makes of the parsed record (but the padding and the
// reserved byte, which the CRC covers as sent).
#include "chassis/iplink_frame.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <array>
#include <cstdint>
#include <cstring>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = IPLinkFuzzInit();
    (void)ready;
    if (size > IPCOMM_RECV_BUF_LEN) {
        return 0;
    }
    IPCommData_st rec;
    std::memset(&rec, 0xA5, sizeof(rec));
    const u32 result = IPComm_ParseFrame(data, static_cast<s32>(size), &rec);
    if (result != 0) {
        if (result != IPCOMM_ERR_RECV && result != IPCOMM_ERR_CRC) {
            __builtin_trap();
        }
        if (size < IPCOMM_MIN_FRAME && rec.stHead.u8SlotID != 0xA5) {
            __builtin_trap();  // a short receive leaves the record alone
        }
        return 0;
    }
    const u32 length = rec.stHead.u32Length;
    if (length > IPCOMM_MAX_PAYLOAD || IPComm_FrameSize(length) != size || rec.stHead.u8Reserved != 0) {
        __builtin_trap();
    }
    for (u32 i = length; i < IPCOMM_MAX_PAYLOAD; ++i) {
        if (rec.au8Data[i] != 0) {
            __builtin_trap();
        }
    }
    std::array<u8, IPCOMM_MAX_FRAME> out{};
    u32 written = 0;
    if (IPComm_BuildFrame(rec.stHead.u8SlotID, rec.stHead.u16CMD, rec.stHead.u32curPacket, rec.stHead.u32TotalPacket,
                          rec.au8Data, length, out.data(), static_cast<u32>(out.size()), &written) != 0 ||
        written != size) {
        __builtin_trap();
    }
    if (out[0] != data[0] || std::memcmp(out.data() + 2, data + 2, IPCOMM_HEAD_LEN - 2 + length) != 0) {
        __builtin_trap();
    }
    if (data[1] == 0 && std::memcmp(out.data() + size - IPCOMM_CRC_LEN, data + size - IPCOMM_CRC_LEN, 4) != 0) {
        __builtin_trap();
    }
    return 0;
}

// Frames are parsed on the IP link server thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
