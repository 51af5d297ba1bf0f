// Fuzz target: the reassembly slots, driven by a sequence of packets, clears,
// clock steps and whole wire frames read from the input. No slot may ever hold more than its
// 5120 bytes or more than the packets appended to it.
#include "chassis/iplink_frame.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

u64 g_now = 0;
u64 FuzzClock()
{
    return g_now;
}

void CheckSlots()
{
    for (int i = 0; i < static_cast<int>(IPCOMM_TMP_SLOTS); ++i) {
        const IPCommTmpData_st *slot = IPComm_GetTmpData(i);
        if (slot->u8OccupyFlag > 1 || (slot->u8OccupyFlag == 1 && slot->u32Length > IPCOMM_TMP_DATA_LEN)) {
            __builtin_trap();
        }
    }
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = IPLinkFuzzInit();
    (void)ready;
    IPComm_SetTmpDataClock(FuzzClock);
    IPComm_ResetTmpData();
    g_now = 0;
    static const u16 commands[4] = {259, 260, IPCOMM_CMD_UPGRADE, IPCOMM_CMD_IMPORT_PARAM};
    size_t at = 0;
    while (at + 6 <= size) {
        const u8 op = data[at];
        const u8 slot = data[at + 1] % 18;
        const u16 command = commands[data[at + 2] % 4];
        const u32 index = data[at + 3] % 6;
        const u32 count = data[at + 4] % 7;
        const u32 length = (static_cast<u32>(data[at + 5]) * 11) % (IPCOMM_MAX_PAYLOAD + 100);
        at += 6;
        IPCommHead_st head{slot, 0, command, index, count, length};
        if (op % 6 == 5) {
            // A frame as it came off the wire (bytes 4 and 5 its size), parsed
            // and offered to the slots as the server does.
            const size_t n = std::min<size_t>(size - at, ((size_t{data[at - 2]} << 8) | data[at - 1]) % (IPCOMM_MAX_FRAME + 64));
            IPCommData_st rec{};
            if (IPComm_ParseFrame(data + at, static_cast<s32>(n), &rec) == 0) IPComm_OfferToReassembly(&rec);
            at += n;
            CheckSlots();
            continue;
        }
        switch (op % 6) {
        case 0: {  // through the wire form and the parser
            std::array<u8, IPCOMM_MAX_FRAME> frame{};
            std::array<u8, IPCOMM_MAX_PAYLOAD> payload{};
            payload.fill(op);
            u32 written = 0;
            if (IPComm_BuildFrame(slot, command, index, count, payload.data(), length, frame.data(),
                                  static_cast<u32>(frame.size()), &written) == 0) {
                IPCommData_st rec{};
                if (IPComm_ParseData(frame.data(), static_cast<s32>(written), &rec) != 0) {
                    __builtin_trap();
                }
            }
            break;
        }
        case 1: {  // a record as a caller might hand it, length unchecked
            IPCommData_st rec{};
            rec.stHead = head;
            std::memset(rec.au8Data, op, sizeof(rec.au8Data));
            IPComm_CombinePack(&rec);
            break;
        }
        case 2:
            IPComm_ClearTmpData(&head);
            break;
        case 3: {
            const int found = IPComm_FindTmpData(&head);
            if (found >= 0 && (found >= static_cast<int>(IPCOMM_TMP_SLOTS) ||
                               IPComm_GetTmpData(found)->u8OccupyFlag != 1)) {
                __builtin_trap();
            }
            IPComm_FreeTmpData(static_cast<int>(index) - 1);
            break;
        }
        default:
            g_now += static_cast<u64>(length) * 100;
            IPComm_AgeTmpData();
            break;
        }
        CheckSlots();
    }
    return 0;
}

// The IP link server thread keeps the reassembly slots.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
