#pragma once
// AVL67X2 multi-standard demodulator (DVB-T/T2, J.83B, ISDB-T, DVB-C) with its
// R850 tuner: the port adapter the tuner framework calls, with the DVB-T/T2
// channel scan, PLP selection and table lock.
#include "core/types.h"
#include "drivers/tx_channel.h"

constexpr u32 AVL67X2_CHIP_ID = 1023;
constexpr s32 AVL67X2_LOCK_FAILED = 65535;

// The framework's multi-mode lock request.
struct AVL67X2_LockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // kS/s, carried
    u8 u8Bandwidth;     // 0 6 MHz, 1 7 MHz, other 8 MHz
    u8 u8WorkMode;      // 0 DVB-T, 1 DVB-T2, 2 J.83B, 3 ISDB-T, 4 DVB-C
    u8 u8ScanFlag;      // DVB-T2: re-read the PLP list after lock
    u8 u8PLPID;
};
static_assert(sizeof(AVL67X2_LockRequest_st) == 12);

// A port's DVB-T/T2 channel table.
constexpr u32 AVL67X2_CHANNELS = 256;
constexpr u32 AVL67X2_CHANNELS_USABLE = 255;

// ---- Port adapter ----
s32 AVL67X2TunerGetChipId(u8 port, u32 *chipId);
s32 AVL67X2TunerInit(u8 port, u8 workMode);
void AVL67X2PrintVersion(u8 port);
// 0 locked, 1 no lock within the wait, -1 bad port, record or bypass lock,
// 65535 repeater, tuner or auto-lock failure, else the standard switch's code.
s32 AVL67X2TunerLockSignal(u8 port, const AVL67X2_LockRequest_st *request);
// 1 with *locked = 1 when locked in the configured standard, else 0.
u8 AVL67X2_Check_LockStatus(u8 port, struct AVL67X2_ChipData *chip, u8 *locked);
// 1 when locked.
u8 AVL67X2TunerGetLockStatus(u8 port);
// 1 when locked with the expected standard.
u8 AVL67X2_GetTrueLockChannelStatus(u8 port);
void AVL67X2_ClearTrueLock(u8 port);
s32 AVL67X2TunerGetSignalQuality(u8 port, u32 *quality);
s32 AVL67X2TunerGetSignalStrength(u8 port, s32 *ssi);
s32 AVL67X2TunerGetSNR(u8 port, s32 *snrDb);
s32 AVL67X2TunerGetBER(u8 port, u32 *mantissa, u32 *exponent);
s32 AVL67X2TunerGetPER(u8 port, float *per);
// kHz.
u32 AVL67X2TunerGetLockFrequency(u8 port);
s32 AVL67X2TunerGetTunFeqOffset(u8 port);
s32 AVL67X2TunerGetFECCodeRate(u8 port, u8 *codeRate);
// The port's R850 standard code.
u8 AVL67X2TunerGetTunerMode(u8 port);
s32 AVL67X2TunerGetTunerRssi(u8 port, u32 frequencyKHz, u32 r850Standard, s32 *rssi);
// The RF input level in dBm.
s32 AVL67X2TunerGetTunerRFRssi(u8 port, u32 frequencyKHz, u8 r850Standard, s32 *level);
s32 AVL67X2TunerGetDVBT2GetPLPList(u8 port, struct AVL67X2_ChipData *chip);
// 0 taken; 2 for a port above 3.
u16 AVL67X2_AcquireTunerBypassLock(u8 port);
void AVL67X2_ReleaseTunerBypassLock(u8 port);
const char *AVL67X2_R850StandardName(u32 standard);

// ---- DVB-T/T2 scan, PLP selection and lock ----
u32 AVL67X2_ScanChannel_Tx(u8 port, const AVL67X2_LockRequest_st *request);
void AVL67X2_GetPLP_Params(u8 port);
u32 AVL67X2_DVBTx_locksignal(u8 port, const AVL67X2_LockRequest_st *request);
u16 AVL67X2_LockChannel_T(u8 port, u32 frequencyKHz, u16 bandwidthKHz, u8 layer);
u16 AVL67X2_LockChannel_T2(u8 port, u32 frequencyKHz, u16 bandwidthKHz, u8 profile, u8 dataPLPID);
u16 AVL67X2_TxTunerLock(u8 port, const AVL67X2_LockRequest_st *request);
u16 AVL67X2_BandwidthKHz(u8 code);
// The port's channel table and its count (nullptr for a port above 3).
const TxChannelEntry *AVL67X2_ChannelTable(u8 port, u32 *count);

// Tests: adapter state, chip objects and receiver state as at start.
void AVL67X2_ResetAdapterState();
