#pragma once
// Stand-ins for the per-standard tuner adapters until they land: no parameter
// records or files, one lock request per port, and the lock, status and
// change test passed to the port's front-end record. With the built-in
// record no port ever locks.
#include "core/types.h"

struct TunerStatus;
struct TunerLockRequest_st;

// The port's working lock request (what SetLockParam will set); 4 for a port
// at or above the port count or a null request.
u32 Tuner_PlaceholderSetLockRequest(u8 port, const TunerLockRequest_st *request);
u32 Tuner_PlaceholderGetLockRequest(u8 port, TunerLockRequest_st *request);
// Tests: requests, status caches and chip type as at start.
void Tuner_PlaceholderReset();

// The satellite record's enable field (1 on the satellite cards, whose every
// set forces it; 0 on other cards).
u32 Tuner_s2GetEnable(u8 port);
// 0 AVL6882, 1 AVL67X2; set by each port initialisation.
u32 Tuner_tx_get_chip_type();

#define TUNER_STANDIN_ADAPTER(std)                              \
    u32 Tuner_##std##_initial(u8 port);                         \
    u32 Tuner_##std##_lockSignal(u8 port);                      \
    u32 Tuner_##std##_RelockSignal(u8 port);                    \
    u8 Tuner_##std##_IsLockParamChange(u8 port);                \
    u32 Tuner_##std##_getStatus(u8 port, TunerStatus *status);  \
    u32 Tuner_##std##_CheckLockStatus(u8 port, u8 *lock);       \
    u32 Tuner_##std##_RestoreParam();                           \
    u32 Tuner_##std##_Default();

TUNER_STANDIN_ADAPTER(c)
TUNER_STANDIN_ADAPTER(dtmb)
TUNER_STANDIN_ADAPTER(AnnexB)
TUNER_STANDIN_ADAPTER(ISDBT)
TUNER_STANDIN_ADAPTER(atsc)
#undef TUNER_STANDIN_ADAPTER

u32 Tuner_tx_initial(u8 port, u32 unused);
u32 Tuner_tx_lockSignal(u8 port);
u32 Tuner_tx_RelockSignal(u8 port);
u8 Tuner_tx_IsLockParamChange(u8 port);
u32 Tuner_tx_getStatus(u8 port, TunerStatus *status);
u32 Tuner_tx_getStatusWeb(u8 port, TunerStatus *status);
u32 Tuner_tx_CheckLockStatus(u8 port, u8 *lock);
u32 Tuner_tx_RestoreParam();
u32 Tuner_tx_Default();

u32 Tuner_atsc_getStatusWeb(u8 port, TunerStatus *status);

u32 Tuner_s2_initial(u8 port);
u32 Tuner_s2_lockSignal(u8 port);
u32 Tuner_s2_RelockSignal(u8 port);
u8 Tuner_IsS2LockParamChange(u8 port);
u32 Tuner_s2_getStatus(u8 port, TunerStatus *status);
u32 Tuner_s2_getStatusWeb(u8 port, TunerStatus *status);
// The lock byte of the port's last status read.
u8 Tuner_s2_GetLockStatus(u8 port);
u32 Tuner_s2_RestoreParam();
u32 Tuner_s2_SetParamAfterInit();
u32 Tuner_s2_01_SetParamAfterInit();
u32 Tuner_s2_Default();

u32 Tuner_abs_Initial(u8 port);
u32 Tuner_abs_LockSignal(u8 port);
u32 Tuner_abs_RelockSignal(u8 port);
u8 Tuner_abs_IsLockParamChange(u8 port);
u32 Tuner_abs_GetStatus(u8 port, TunerStatus *status);
u32 Tuner_abs_CheckLockStatus(u8 port, u8 *lock);
u32 Tuner_abs_RestoreParam();
u32 Tuner_abs_SetParamAfterInit();
u32 Tuner_abs_Default();
