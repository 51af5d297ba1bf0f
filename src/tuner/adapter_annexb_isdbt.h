#pragma once
// J.83 Annex B and ISDB-T tuner adapters: one hardware (AVL6882 demodulator
// with an MxL608 tuner) with a stored choice of standard, each with its own
// records and file.
#include "core/types.h"

#include <mutex>

#include <cstddef>

struct TunerStatus;

constexpr const char *TUNER_ANNEXB_FILE = "/ombrix_data/tuner_annexb.config";
constexpr const char *TUNER_ISDBT_FILE = "/ombrix_data/tuner_isdbt.config";

// One port's J.83B parameters; the file is the raw image of 8 (little-endian).
struct AnnexBTunerParam {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // kS/s
    u32 u32QamMode;     // as users set it, not passed to the demodulator
    u32 u32Mode;        // carried, not used
};
static_assert(sizeof(AnnexBTunerParam) == 16);
static_assert(offsetof(AnnexBTunerParam, u32QamMode) == 8);

// One port's ISDB-T parameters.
struct ISDBTTunerParam {
    u32 u32FrequencyKHz;
    u32 u32BandWidthKhz;
    u32 u32QamMode;  // carried, not passed to the demodulator
    u32 u32Mode;
};
static_assert(sizeof(ISDBTTunerParam) == 16);
static_assert(offsetof(ISDBTTunerParam, u32BandWidthKhz) == 4);

u32 Tuner_AnnexB_ParamInit();
u32 Tuner_AnnexB_StoreParam();
u32 Tuner_AnnexB_RestoreParam();
u32 Tuner_AnnexB_Default();
u32 Tuner_AnnexB_initial(u8 port);
// 0; 4 for a bad port.
u32 Tuner_AnnexB_lockSignal(u8 port);
u32 Tuner_AnnexB_RelockSignal(u8 port);
// 4 for a null out pointer; a bad port is not locked.
u32 Tuner_AnnexB_CheckLockStatus(u8 port, u8 *lock);
u8 Tuner_AnnexB_IsLockParamChange(u8 port);
// 4 for a port at or above the port count or a null record; else 0.
u32 Tuner_AnnexB_GetLockParam(u8 port, AnnexBTunerParam *param);
u32 Tuner_AnnexB_SetLockParam(u8 port, const AnnexBTunerParam *param);
u32 Tuner_AnnexB_getStatus(u8 port, TunerStatus *status);
void Tuner_AnnexB_GetParamDebugInfo(u8 port);

u32 Tuner_ISDBT_ParamInit();
u32 Tuner_ISDBT_StoreParam();
u32 Tuner_ISDBT_RestoreParam();
u32 Tuner_ISDBT_Default();
u32 Tuner_ISDBT_initial(u8 port);
u32 Tuner_ISDBT_lockSignal(u8 port);
u32 Tuner_ISDBT_RelockSignal(u8 port);
u32 Tuner_ISDBT_CheckLockStatus(u8 port, u8 *lock);
u8 Tuner_ISDBT_IsLockParamChange(u8 port);
u32 Tuner_ISDBT_GetLockParam(u8 port, ISDBTTunerParam *param);
u32 Tuner_ISDBT_SetLockParam(u8 port, const ISDBTTunerParam *param);
u32 Tuner_ISDBT_getStatus(u8 port, TunerStatus *status);

// Tests: working records at their defaults on every entry, last-applied
// copies zero.
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_AnnexB_PortLock(u8 port);
std::recursive_mutex *Tuner_ISDBT_PortLock(u8 port);
void Tuner_AnnexB_ResetState();
