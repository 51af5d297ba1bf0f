#pragma once
// DVB-C and DTMB tuner adapters: one hardware (AVL6381 demodulator with an
// R850 or MxL608 tuner) run in either standard, each with its own records
// and file.
#include "core/types.h"

#include <mutex>

#include <cstddef>

struct TunerStatus;

constexpr const char *TUNER_C_FILE = "/ombrix_data/tuner_c.config";
constexpr const char *TUNER_DTMB_FILE = "/ombrix_data/tuner_dtmb.config";

// One port's DVB-C parameters; the file is the raw image of 8 (little-endian).
struct CTunerParam {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // kS/s
    u32 u32QamMode;     // as users set it; the demodulator finds the constellation itself
    u32 u32Mode;        // carried, not used
};
static_assert(sizeof(CTunerParam) == 16);
static_assert(offsetof(CTunerParam, u32QamMode) == 8);

// One port's DTMB parameters (same layout).
struct DTMBTunerParam {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // not used by DTMB
    u32 u32QamMode;     // carried in the lock request
    u32 u32Mode;
};
static_assert(sizeof(DTMBTunerParam) == 16);
static_assert(offsetof(DTMBTunerParam, u32QamMode) == 8);

u32 Tuner_c_ParamInit();
u32 Tuner_c_StoreParam();
u32 Tuner_c_RestoreParam();
u32 Tuner_c_Default();
u32 Tuner_c_initial(u8 port);
// The driver's result (0 locked); 4 for a bad port.
u32 Tuner_c_lockSignal(u8 port);
u32 Tuner_c_RelockSignal(u8 port);
// 4 for a null out pointer; a bad port is not locked.
u32 Tuner_c_CheckLockStatus(u8 port, u8 *lock);
u8 Tuner_c_IsLockParamChange(u8 port);
// 4 for a port at or above the port count or a null record; else 0.
u32 Tuner_c_GetLockParam(u8 port, CTunerParam *param);
u32 Tuner_c_SetLockParam(u8 port, const CTunerParam *param);
u32 Tuner_c_getStatus(u8 port, TunerStatus *status);
void Tuner_c_GetParamDebugInfo(u8 port);

u32 Tuner_dtmb_ParamInit();
u32 Tuner_dtmb_StoreParam();
u32 Tuner_dtmb_RestoreParam();
u32 Tuner_dtmb_Default();
u32 Tuner_dtmb_initial(u8 port);
u32 Tuner_dtmb_lockSignal(u8 port);
u32 Tuner_dtmb_RelockSignal(u8 port);
u32 Tuner_dtmb_CheckLockStatus(u8 port, u8 *lock);
u8 Tuner_dtmb_IsLockParamChange(u8 port);
u32 Tuner_dtmb_GetLockParam(u8 port, DTMBTunerParam *param);
u32 Tuner_dtmb_SetLockParam(u8 port, const DTMBTunerParam *param);
u32 Tuner_dtmb_getStatus(u8 port, TunerStatus *status);

// Tests: working records at their defaults on every entry, last-applied
// copies zero.
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_c_PortLock(u8 port);
std::recursive_mutex *Tuner_dtmb_PortLock(u8 port);
void Tuner_c_ResetState();
