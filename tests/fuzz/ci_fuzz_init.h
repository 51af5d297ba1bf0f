#pragma once
// Shared set-up of the CI stack's fuzz targets: quiet log, the registry
// filled and one slot record as a running module has it, with no bus.
#include "descramble/ci_session.h"
#include "descramble/ci_transport.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstring>

inline CiSlot_st *CiFuzzRecord()
{
    static const bool ready = FuzzQuietInit("ci-fuzz") && CI_Init() == 1;
    (void)ready;
    CiSlot_st *r = &CiSlot[0];
    std::memset(static_cast<void *>(r), 0, sizeof(*r));
    r->u16BufferSize = CI_MAX_BUFFER;
    return r;
}

// Nothing the module sent may leave a length past its buffer.
inline void CiFuzzCheck(const CiSlot_st *r)
{
    if (r->s32LinkLength < 0 || r->s32LinkLength > static_cast<s32>(CI_RX_BUFFER)) __builtin_trap();
    if (r->s32TpduLength < 0 || r->s32TpduLength > static_cast<s32>(CI_TPDU_BUFFER)) __builtin_trap();
    if (r->u16CaSystemCount > CI_MAX_CA_SYSTEMS) __builtin_trap();
    if (r->szAppName[CI_APP_NAME_MAX] != '\0') __builtin_trap();
    for (u32 i = 0; i < CI_TX_QUEUE; ++i)
        if (r->au16TxLength[i] > r->u16BufferSize) __builtin_trap();
    for (u32 i = 0; i < CI_MAX_SESSIONS; ++i)
        if (r->astSessions[i].u8InUse && r->astSessions[i].pResource == nullptr) __builtin_trap();
}
