// Fuzz target: MMI objects from a module through the MMI resource and the
// CAM manager's message handler into the record the web reads.
// Input: byte 0 the operator's menu level (bit 0: open), then a run of
// (length, bytes), each one APDU on the MMI session.
#include "descramble/ci_manager.h"
#include "descramble/ci_mmi.h"
#include "descramble/ci_resources.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/ci_fuzz_init.h"

#include <cstdint>
#include <cstring>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    CiSlot_st *r = CiFuzzRecord();
    r->astSessions[1] = {1, CI_TCID, 1, &MMI};
    r->u16MmiSession = 1;
    g_u8MMI_CurrentMenuLevel[0] = (data[0] & 1) ? MMI_LEVEL_OPEN : MMI_LEVEL_CLOSED;
    size_t at = 1;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        const std::vector<u8> apdu(data + at, data + at + n);
        at += n;
        MMI_Data(r, 1, apdu.data(), static_cast<u32>(apdu.size()));
        CiFuzzCheck(r);
        const MMIInfo_st m = QXCI_MMI_GetMenuInfo();
        if (m.acText[MMI_TEXT_AREA - 1] != '\0') __builtin_trap();
        if (m.u8ItemNum > MMI_TEXT_COUNT - 3) __builtin_trap();
        for (u32 i = 0; i < MMI_TEXT_COUNT; ++i)
            if (m.au16Offset[i] >= MMI_TEXT_AREA) __builtin_trap();
        for (u32 i = 0; i < CI_TX_QUEUE; ++i) r->au16TxLength[i] = 0;
        r->astSessions[1] = {1, CI_TCID, 1, &MMI};
        r->u16MmiSession = 1;
    }
    return 0;
}

// The CAM monitor thread runs all module traffic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
