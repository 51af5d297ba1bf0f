#pragma once
// AVL6882 DVB-T/T2, ISDB-T and J.83B demodulator with its MxL608 tuner.
#include "core/types.h"

struct AVL6882_TxRequest_st {
    u32 u32FrequencyKHz;
    u32 u32Second;
    u32 u32BandWidthKHz;
};
static_assert(sizeof(AVL6882_TxRequest_st) == 12);

// Raw demodulator figures; 0 success.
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
// mode 0 DVB-T/T2, 2 ISDB-T, 3 J.83B.
s32 AVL6882TunerInit(u8 port, u8 mode);
// *lock := 1 when locked; 0 success.
u32 AVL_Check_LockStatus(u8 port, u8 *lock);
u32 AVL_Check_LockStatus_LessTimeout(u8 port, u8 *lock);
u32 AVL_LockChannel_DVBC(u8 port, u32 frequencyKHz, u32 symbolRate);
u32 AVL_LockChannel_ISDBT(u8 port, u32 frequencyKHz, u32 bandwidthKHz);
u32 AVL_ScanChannel_Tx(u8 port, const AVL6882_TxRequest_st *request);
// mode 0 DVB-C/J.83B, 2 DVB-T/T2, 3 ISDB-T.
u32 AVL_SetWorkMode(u8 port, u8 mode);
u32 DVB_Tx_locksignal_example(u8 port, const AVL6882_TxRequest_st *request);
void GetPLP_Params(u8 port);
// 1 when truly locked to the expected channel.
u8 GetTrueLockChannelStatus(u8 port);
// Tuner traffic behind the repeater: 0, 2 bad port, 4 I2C failure.
u16 AVL6882_TunerRead(u8 port, u8 address, const u8 *regBytes, u8 regLength, u8 *data, u16 length);
u16 AVL6882_TunerWrite(u8 port, u8 address, const u8 *data, u16 length);
