#pragma once
// RF level of the terrestrial and cable cards, its frequency compensation and
// filtering, the attenuator regulator and the port numbering shown to users.
#include "core/types.h"
#include "drivers/frontend/fe_bus.h"  // the I2C semaphore and the R850 flags

constexpr u32 RFLEVEL_PORTS = 8;
constexpr s32 RFLEVEL_TARGET_DBM = -33;
constexpr s32 RFLEVEL_DEADBAND_DB = 3;
constexpr u32 RFLEVEL_CONFIRM_COUNT = 2;
constexpr s32 RFLEVEL_SPIKE_DB = 5;          // a larger step needs confirming
constexpr s32 RFLEVEL_SPIKE_CONFIRM_DB = 3;  // a repeat this close confirms it
constexpr u8 RFLEVEL_MXL608_ADDRESS = 0x60;

// Result codes.
constexpr u32 RFLEVEL_OK = 0;
constexpr u32 RFLEVEL_READ_FAILED = 1;
constexpr u32 RFLEVEL_BAD_PORT = 4;     // also: no compensation for the port
constexpr u32 RFLEVEL_THREAD_FAILED = 1282;

// 0 read, 1 read failed, 4 port at or above the port count. Card types without
// a level source give 0 and leave *level untouched.
u32 Tuner_GetSignalStrength(u8 port, s32 *level);
// 0 written; 4 when the port's lock frequency cannot be read or the card type
// has no table (nothing written).
u32 Tuner_GetLevelCompensation(u8 port, s32 *correction);
// Correction of a card type's table at a frequency in kHz; 4 when the type has
// none.
u32 Tuner_LevelCompensationAt(u32 cardType, u32 frequencyKHz, s32 *correction);

// Median of the first min(count, 3) values; 0 when count is 0.
s32 Tuner_MedianRfLevel(const s32 *history, u8 count);
// Spike filter of one port: 1 when *out holds a usable level, else 0.
u32 Tuner_FilterPortRfLevel(u8 port, s32 raw, s32 *out);

// Starts the regulator thread, detached; 0, or 1282.
u32 Tuner_MonitorInputRFlevel();
// One regulator second (tests call it directly); the thread loops over it.
void Tuner_RFlevelAdaptiveCycle();
void *Tuner_RFlevelAdaptiveProcess(void *arg);

// On cards with the attenuator, applies the current attenuation.
void Tuner_AttenuatorLevelInit();
// Flag 1: manual level, attenuation := 15 - level (held to 0..31).
void Tuner_SetLevelControlFlag(u8 flag, s32 manualLevel);
u8 Tuner_GetLevelControlFlag();
// 15 - current attenuation.
s32 Tuner_GetRFlevelControl();

// Fills pair[0] (tuner number) and pair[1] (channel number) as shown to
// users; returns pair.
u32 *Tuner_GetWebDisplayChannel(u32 *pair, u8 port);

// The chip reads behind the level and the compensation. Until the drivers
// land every read fails (the AVL6381 and MxL608 ones are built); tests
// install doubles. Results: 0 success.
struct TunerRfChipOps_st {
    // R850 behind the AVL67X2 (DVB-T/T2, J.83B, ISDB-T).
    s32 (*AVL67X2TunerGetTunerRFRssi)(u8 port, u32 frequency, u8 tunerMode, s32 *dBm);
    u32 (*AVL67X2TunerGetLockFrequency)(u8 port);
    u8 (*AVL67X2TunerGetTunerMode)(u8 port);
    // R850 behind the AVL6381 (DVB-C, DTMB); isDvbc 1 on DVB-C, 0 on DTMB.
    s32 (*AVL6381TunerGetTunerRFRssi)(u8 port, u32 frequency, u8 isDvbc, s32 *dBm);
    u32 (*AVL6381TunerGetLockFrequency)(u8 port);
    // MxL608 behind either repeater, power in 0.01 dBm.
    u32 (*AVL6882_I2CBypassOn)(u8 port);
    u32 (*AVL6882_I2CBypassOff)(u8 port);
    u32 (*AVL6381_I2CBypassOn)(u8 port);
    u32 (*AVL6381_I2CBypassOff)(u8 port);
    u32 (*MxLWare608_API_ReqTunerRxPower)(u8 port, u8 address, s16 *power);
    // Frequency (kHz) of the port's stored lock parameters.
    u32 (*GetLockParamFrequency)(u8 port, u32 *frequencyKHz);
};
// nullptr restores the built-in operations.
void Tuner_SetRfChipOps(const TunerRfChipOps_st *ops);

// Tests: filter, regulator, flags and compensation as at start.
void Tuner_ResetRfLevelState();
