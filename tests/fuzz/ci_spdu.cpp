// Fuzz target: SPDUs from a module with the session table already holding
// every resource, so the APDU decoders of each one are reached.
// Input: a run of (length, bytes), each one SPDU.
#include "descramble/ci_resources.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/ci_fuzz_init.h"

#include <cstdint>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    CiSlot_st *r = CiFuzzRecord();
    const CIResource *open[] = {&ResMgr, &AppInfo, &CaSupport, &DateTime, &Authentication, &AppInfoV2};
    u16 nr = 1;
    for (const CIResource *res : open) {
        r->astSessions[nr] = {1, CI_TCID, nr, res};
        ++nr;
    }
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        const std::vector<u8> spdu(data + at, data + at + n);
        at += n;
        Parse_SPDU(r, spdu.data(), static_cast<u32>(spdu.size()));
        CiFuzzCheck(r);
        for (u32 i = 0; i < CI_TX_QUEUE; ++i) r->au16TxLength[i] = 0;
    }
    return 0;
}

// The CAM monitor thread runs all module traffic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
