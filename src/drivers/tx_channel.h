#pragma once
// One entry of a DVB-T/T2 port's channel table after a scan, shared by the
// demodulator drivers that scan PLPs.
#include "core/types.h"

struct TxChannelEntry {
    u32 u32FrequencyKHz;
    u32 u32BandWidthKHz;
    u32 u32Standard;  // 0 DVB-T, 1 DVB-T2
    u8 u8Layer;       // DVB-T: 1 high priority, 0 low priority
    u8 u8DataPLPID;
    u32 u32ChannelProfile;  // DVB-T2: 0 base, 1 lite
};
