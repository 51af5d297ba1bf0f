#pragma once
// AVL6211 DVB-S/S2 front end of a port: the demodulator, the RDA5815M tuner
// behind its repeater, and the calibration of its readings.
#include "core/types.h"

struct TunerStatus;

struct AVL6211_LockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;   // kS/s
    u32 u32LNBFreqMHz;   // LNB oscillator
};
static_assert(sizeof(AVL6211_LockRequest_st) == 12);

// The firmware image every bring-up downloads; resolved under the root folder.
inline constexpr const char *AVL6211_FIRMWARE_FILE = "/ombrix_app/app/avl6211_firmware.bin";

// Satellite fields of a locked port; 0, 0xFFFF when a reading failed, 1 for a bad port.
s32 Avl6211_GetSignalStatus(u8 port, TunerStatus *status);
// 1 after five consecutive failed lock-status reads.
u8 AVLTunerGetI2CStatus(u8 port);
// 1 when locked.
u8 AVLTunerGetTunerStatus(u8 port);
// 1 when the tuner did not take the programming of the port's last lock.
u8 AVLTunerGetTunerFault(u8 port);
// 0, or -1.
s32 AVLTunerInit(u8 port);
// 0 success, 1 failure.
s32 AVLTunerLockSignal(u8 port, const AVL6211_LockRequest_st *request);

// Figures of a port: 0 or -1.
s32 AVLTunerGetSignalStrength(u8 port, s32 *dbm);
s32 AVLTunerGetPER(u8 port, float *per);
s32 AVLTunerGetSignalQuality(u8 port, u32 *quality);
s32 AVLTunerGetFECCodeRate(u8 port, u32 *index);
s32 AVLTunerGetBER_PER(u8 port, u32 *digit, u32 *exponent);
// kHz.
s32 AVLTunerGetTunFeqOffset(u8 port);
s32 AVLTunerGetLockFrequency(u8 port);
u32 AVL6211_GetDemodState(u8 port);
s32 Av16211_SetLNB22K(u8 port, u8 on);

// Calibration, in the chip's units.
// SNR reading (0.01 dB) to the corrected value (0.01 dB).
u32 Avl6211_CorrectSNR(u32 snr);
// Level in dBm of a 16-bit AGC level; false above the table (no level).
bool Avl6211_LevelOfReading(u16 reading, s32 *dbm, bool *tooWeak);
// Whole-dB margin over the required C/N of a code-rate key; 0 when below it.
u32 Avl6211_LinkMargin(u32 qualityTenths, float requiredCn);
// Leading digit and exponent of a rate in units of 10^-9.
void AVLTunerSplitErrorRate(u32 value, u32 *digit, u32 *exponent);
// Intermediate frequency in whole MHz.
u32 Avl6211_IntermediateMHz(u32 frequencyKHz, u32 oscillatorMHz);
// Lock wait in ms for a symbol rate in kS/s.
u32 Avl6211_LockWaitMs(u32 symbolRateKsps);

// The image file (tests and the simulated card); nullptr for the default.
void AVL6211_SetFirmwareFile(const char *path);
// Tests: every port's counters and state back to start.
void AVL6211_ResetState();
