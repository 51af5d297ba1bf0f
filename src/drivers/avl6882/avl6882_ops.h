#pragma once
// AVL6882 DVB-T/T2, ISDB-T and J.83B demodulator with its MxL608 tuner: the
// port adapter the tuner framework calls.
#include "core/types.h"
#include "drivers/tx_channel.h"

// One DVB-T/T2 tuning: filled by field name.
struct TxTuneRequest {
    u32 frequencyKHz;
    u16 bandwidthKHz;  // 1700, 5000, 6000, 7000 or 8000
};

// Raw demodulator figures; 0 success. PER in units of 1e-9 (1e9 unlocked),
// SSI the 16-bit AGC value, SNR 0.01 dB, SQI 0..100.
u16 AVL6882_GetPER(u32 *value, u8 port);
u16 AVL6882_GetSSI(u32 *value, u8 port);
u16 AVL6882_GetSNR(u32 *value, u8 port);
u16 AVL6882_GetSQI(u32 *value, u8 port);
u16 AVL6882_I2CBypassOn(u8 port);
u16 AVL6882_I2CBypassOff(u8 port);
// 0, or -1.
s32 AVL6882TunerGetBER(u8 port, u32 *mantissa, u32 *exponent);
s32 AVL6882TunerGetPER(u8 port, float *per);
s32 AVL6882TunerGetSignalQuality(u8 port, u32 *quality);
// Tests: the SQI and SSI log throttles (one line per 100 calls) from 0.
void AVL6882_ResetLogThrottles();
// mode 0 DVB-T/T2, 2 ISDB-T, 3 J.83B.
s32 AVL6882TunerInit(u8 port, u8 mode);
// *lock := 1 when locked; 0 success.
u32 AVL_Check_LockStatus(u8 port, u8 *lock);
u32 AVL_Check_LockStatus_LessTimeout(u8 port, u8 *lock);
u32 AVL_LockChannel_DVBC(u8 port, u32 frequencyKHz, u32 symbolRate);
u32 AVL_LockChannel_ISDBT(u8 port, u32 frequencyKHz, u32 bandwidthKHz);
u32 AVL_ScanChannel_Tx(u8 port, const TxTuneRequest *request);
// mode 0 DVB-C/J.83B, 2 DVB-T/T2, 3 ISDB-T.
u32 AVL_SetWorkMode(u8 port, u8 mode);
u32 DVB_Tx_locksignal_example(u8 port, const TxTuneRequest *request);
void GetPLP_Params(u8 port);
// 1 when truly locked to the expected channel.
u8 GetTrueLockChannelStatus(u8 port);
// Tuner traffic behind the repeater: 0, 2 bad port, 4 I2C failure.
u16 AVL6882_TunerRead(u8 port, u8 address, const u8 *regBytes, u8 regLength, u8 *data, u16 length);
u16 AVL6882_TunerWrite(u8 port, u8 address, const u8 *data, u16 length);

// The rest of the adapter.
u32 SetAvlStartMode6882(u32 standard);
u8 Convert2_6882Band(u32 bandwidthKHz);
u32 DVB_Tx_tuner_Lock(u8 port, const TxTuneRequest *request);
u32 DVB_C_tuner_Lock(u8 port, u32 frequencyKHz, u32 symbolRateKSps);
void SplitBER6882(u32 value, u32 *mantissa, u32 *exponent);
u32 AVL_LockChannel_T(u8 port, u32 frequencyKHz, u32 bandwidthKHz, u8 layer);
u32 AVL_LockChannel_T2(u8 port, u32 frequencyKHz, u32 bandwidthKHz, u32 profile, u8 dataPLPID);
u32 get_SSI_info(u8 port);
u32 get_SQI_info(u8 port);
u32 get_SNR_info(u8 port);
u32 get_PER_info(u8 port);
s32 AVL6882TunerGetSignalStrength(u8 port, u32 standard, s32 *level);
// Approximate: linear between the end points of each standard's table.
u32 AVL6882Tuner_GetMode_SignalStrength(u32 standard, u16 agc, s16 *level);

// The channel table of a port's last DVB-T/T2 scan.
constexpr u32 AVL6882_TX_CHANNELS = 512;  // two profiles of up to 255 PLPs each
u32 AVL6882_TxChannelCount(u8 port);
// nullptr past the count.
const TxChannelEntry *AVL6882_TxChannel(u8 port, u32 index);
