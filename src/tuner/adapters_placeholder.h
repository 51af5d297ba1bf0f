#pragma once
// Stand-ins for the per-standard tuner adapters until they land: no parameter
// records or files, one lock request per port, and the lock, status and
// change test passed to the port's front-end record. With the built-in
// record no port ever locks.
#include "core/types.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_tx.h"

struct TunerStatus;
struct TunerLockRequest_st;

// The port's working lock request (what SetLockParam will set); 4 for a port
// at or above the port count or a null request.
u32 Tuner_PlaceholderSetLockRequest(u8 port, const TunerLockRequest_st *request);
u32 Tuner_PlaceholderGetLockRequest(u8 port, TunerLockRequest_st *request);
// Tests: requests, status caches and chip type as at start.
void Tuner_PlaceholderReset();


#define TUNER_STANDIN_ADAPTER(std)                              \
    u32 Tuner_##std##_initial(u8 port);                         \
    u32 Tuner_##std##_lockSignal(u8 port);                      \
    u32 Tuner_##std##_RelockSignal(u8 port);                    \
    u8 Tuner_##std##_IsLockParamChange(u8 port);                \
    u32 Tuner_##std##_getStatus(u8 port, TunerStatus *status);  \
    u32 Tuner_##std##_CheckLockStatus(u8 port, u8 *lock);       \
    u32 Tuner_##std##_RestoreParam();                           \
    u32 Tuner_##std##_Default();

#undef TUNER_STANDIN_ADAPTER

