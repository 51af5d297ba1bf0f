#pragma once
// AVL6381 measurements: SNR, SSI from the AGC level, SQI from the SNR and the
// C/N a mode needs, and BER and PER from the hardware error counters carried
// into 64-bit software totals. The four raw figures (SNR, SSI, SQI, PER) are
// declared with the port adapter's operations.
#include "core/types.h"
#include "drivers/avl6381/avl6381_chip.h"

struct AVL6381ErrorStat {
    u16 berSynced;
    u16 fwErrorCounter;
    AVL6381_uint64 swBitCount;
    AVL6381_uint64 swBitErrors;
    AVL6381_uint64 bitCount;
    AVL6381_uint64 bitErrors;
    AVL6381_uint64 swPacketCount;
    AVL6381_uint64 swPacketErrors;
    AVL6381_uint64 packetCount;
    AVL6381_uint64 packetErrors;
    u32 ber;  // 10^-9
    u32 per;  // 10^-9
};

// nullptr for a port beyond 3.
AVL6381ErrorStat *AVL6381_ErrorStat(u8 port);

u16 DTMB_GetSNR_6381(u32 *snr, u8 port);
u16 DVBC_GetSNR_6381(u32 *snr, u8 port);
// The 16-bit AGC level of the current standard.
u16 GetSignalLevel_6381(u16 *level, u8 port);
u16 DTMB_GetSignalQuality_6381(u32 *quality, s32 n, u8 port);
u16 DVBC_GetSignalQuality_6381(u32 *quality, s32 n, u8 port);
u16 GetBER_6381(u32 *ber, u32 type, u8 port);
u16 InitErrorStat_6381(u8 port);
u16 ResetErrorStat_6381(u8 port);
u16 ResetPER_6381(u8 port);
u16 ResetBER_6381(u8 port);
u16 DVBC_GetBER_BeforeRS_6381(u32 *value, u8 port);
