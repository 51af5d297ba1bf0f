#pragma once
// Tuner adapter of the ABS-S card: per-port reception parameters, their file
// "/ombrix_data/tuner_abs.config", the LNB supply and tone, and the lock and
// status through the port's front-end record. Ports at or above the port
// count give 4 (the change test 0) and touch nothing.
#include "core/types.h"

#include <mutex>

#include <cstddef>

struct TunerStatus;

// One port's record, also its image in the file (little-endian).
struct AbsTunerParam {
    u32 u32FreMHz;      // downlink frequency
    u32 u32SymRate;     // kS/s
    u32 u32LNBFre;      // LNB local oscillator, MHz
    u32 u32LNBVoltage;  // supply code of PIN_SetLNBVoltage, 0 off
    u32 u32LNB22k;      // 22 kHz tone, 0 off, 1 on
    u32 u32Enable;
    u32 u32DisEqcMode;
    u32 u32DisEqcPort;
    u8 aru8DisEqcByte[6];
    u8 u8DisEqcByte_len;
    u8 u8Reserved;
};
static_assert(sizeof(AbsTunerParam) == 40);
static_assert(offsetof(AbsTunerParam, u32LNBVoltage) == 12);
static_assert(offsetof(AbsTunerParam, u32Enable) == 20);
static_assert(offsetof(AbsTunerParam, aru8DisEqcByte) == 32);
static_assert(offsetof(AbsTunerParam, u8DisEqcByte_len) == 38);

constexpr u32 TUNER_ABS_RECORDS = 8;
constexpr u32 TUNER_ABS_DISEQC_BYTES = 6;
constexpr const char *TUNER_ABS_CONFIG_FILE = "/ombrix_data/tuner_abs.config";
static_assert(sizeof(AbsTunerParam) * TUNER_ABS_RECORDS == 320);

constexpr u32 TUNER_ABS_DEFAULT_FRE_MHZ = 3840;
constexpr u32 TUNER_ABS_DEFAULT_SYMRATE = 27500;
constexpr u32 TUNER_ABS_DEFAULT_LNB_MHZ = 5150;

void Tuner_abs_ParamInit();
u32 Tuner_abs_StoreParam();
u32 Tuner_abs_RestoreParam();
u32 Tuner_abs_SetParamAfterInit();
u32 Tuner_abs_Default();
u32 Tuner_abs_Initial(u8 port);
u32 Tuner_abs_LockSignal(u8 port);
u32 Tuner_abs_RelockSignal(u8 port);
u8 Tuner_abs_IsLockParamChange(u8 port);
u32 Tuner_abs_GetStatus(u8 port, TunerStatus *status);
u32 Tuner_abs_CheckLockStatus(u8 port, u8 *lock);
// 1 when the port's tuner did not take its last tuning.
u8 Tuner_abs_TunerFault(u8 port);
u32 Tuner_abs_GetParameter(u8 port, AbsTunerParam *out);
// Also sets *in's enable to 1; frequencies are applied by the next relock.
u32 Tuner_abs_SetParameter(u8 port, AbsTunerParam *in);
u32 Tuner_abs_LNBSetting(u8 port, u32 code);
u32 Tuner_abs_SetLNB22KONOFF(u8 port, u8 on);
u32 Tuner_abs_SetDiseqcParameter(u8 port, u32 mode, const u8 *bytes, u32 diseqcPort);
u32 Tuner_abs_Select_DiseqcContrl(u8 port);

// The intermediate frequency of a record, MHz: the difference of downlink
// frequency and oscillator, whichever is larger.
u32 Tuner_abs_IntermediateMHz(const AbsTunerParam &param);
// Tests: both copies zero.
// The port's tuning lock (recursive), for a caller that holds it across
// several operations; nullptr for a port beyond the records.
std::recursive_mutex *Tuner_abs_PortLock(u8 port);
void Tuner_abs_ResetState();
