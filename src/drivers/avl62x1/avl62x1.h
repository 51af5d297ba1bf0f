#pragma once
// AVL62X1 DVB-S/S2 demodulator driver: bring-up, acquisition, lock, the
// stream list and the switch to one stream, figures, signal information,
// packet error rate, the tuner gate and the chip's GPIO pins. Statuses as
// the chip internals (ORed when several steps fail).
#include "core/types.h"
#include "drivers/avl62x1/avl62x1_chip.h"

constexpr u32 AVL62X1_STREAM_T2MI = 7;
constexpr u8 AVL62X1_STREAM_NONE = 0xFF;
constexpr u32 AVL62X1_GPIO_PINS = 5;
constexpr u32 AVL62X1_READY_CHECKS = 100;  // waits of 50 ms
constexpr u32 AVL62X1_READY_WAIT_MS = 50;
constexpr u32 AVL62X1_PER_FULL = 1000000000;  // a rate of 1.0

// A lock request, the signal information of the locked carrier, or a
// blind-scan result.
struct Avl62x1Carrier {
    u8 ucCarrierIndex;
    u32 uiFrequencyKHz;
    s32 iFrequencyOffsetHz;
    u32 uiSymbolRate;  // symbols/s
    u32 eRollOff;
    u32 eStandard;     // 0 DVB-S, 1 DVB-S2
    u32 uiPLSSetting;  // as register 0x85C
    u8 ucPLSCode;
    u32 eSisMis;       // 1 single, 0 multiple, 2 undetermined
    u16 usStreamCount;
    u16 usScanWord;
    u32 eModulation;
    u32 ePilot;
    u32 eFrameLength;
    u32 eCodeRate;
    u32 uiCcm;
};

struct Avl62x1Stream {
    u8 ucCarrierIndex;
    u32 eStreamType;  // 7 T2-MI
    u8 ucISI;
    u8 ucPLPId;
    u16 usT2MIPID;
};

// Error counters, 64-bit as {high, low}; one record per frontend.
struct Avl62x1ErrorStats {
    u16 usBERSync;
    u16 usPERNotLocked;
    Avl62x1Uint64 swBERAccBits;
    Avl62x1Uint64 swBERAccErrors;
    Avl62x1Uint64 swBERCurBits;
    Avl62x1Uint64 swBERCurErrors;
    Avl62x1Uint64 swPERAccPackets;
    Avl62x1Uint64 swPERAccErrors;
    Avl62x1Uint64 swPERCurPackets;
    Avl62x1Uint64 swPERCurErrors;
    u32 uiBER;  // x 10^9
    u32 uiPER;  // x 10^9
};

// g_AVL62X1_Chip0-3 and g_Sub_AVL62X1_Chip0-3; null above 7.
Avl62x1ChipObject *AVL62X1_ChipObject(u32 index);
// The frontend's error counters (AVL62X1_esm); null above 7.
Avl62x1ErrorStats *AVL62X1_ErrorStatsOf(u32 index);
// Tests: chip objects and counters back to their initial values.
void AVL62X1_ResetChipObjects();

u32 AVL62X1_Initialize(u32 index, Avl62x1ChipObject *chip);
// stream null: no stream selected.
u32 AVL62X1_LockTP(u32 index, const Avl62x1Carrier *carrier, const Avl62x1Stream *stream, bool discover,
                   Avl62x1ChipObject *chip);
u32 AVL62X1_DiscoverStreams(u32 index, const Avl62x1Carrier *carrier, bool discover, Avl62x1ChipObject *chip);
// *locked 1 when 0x408 is non-zero; 0 also when the read fails.
u32 AVL62X1_GetLockStatus(u32 index, u32 *locked, Avl62x1ChipObject *chip);
u32 AVL62X1_GetLostLockStatus(u32 index, u32 *lost, Avl62x1ChipObject *chip);
u32 AVL62X1_GetStreamNumber(u32 index, u8 *count, Avl62x1ChipObject *chip);
u32 AVL62X1_GetStreamList(u32 index, Avl62x1Stream *streams, u8 max, Avl62x1ChipObject *chip);
u32 AVL62X1_GetDiscoveryStatus(u32 index, u8 *done, Avl62x1ChipObject *chip);
u32 AVL62X1_SwitchStream(u32 index, const Avl62x1Stream *stream, Avl62x1ChipObject *chip);
u32 AVL62X1_GetSNR(u32 index, u16 *snr, Avl62x1ChipObject *chip);
u32 AVL62X1_GetSignalStrength(u32 index, u16 *strength, Avl62x1ChipObject *chip);
u32 AVL62X1_GetSignalQuality(u32 index, u16 *quality, Avl62x1ChipObject *chip);
u32 AVL62X1_GetSignalInfo(u32 index, Avl62x1Carrier *carrier, Avl62x1ChipObject *chip);
u32 AVL62X1_ResetPER(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_GetPER(u32 index, u32 *per, Avl62x1ChipObject *chip);
u32 AVL62X1_OpenTunerI2C(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_CloseTunerI2C(u32 index, Avl62x1ChipObject *chip);
// direction 0 output, 1 input.
u32 AVL62X1_SetGPIODir(u32 index, u8 pin, u8 direction, Avl62x1ChipObject *chip);
// level 0 low, 1 high, 2 released.
u32 AVL62X1_SetGPIOVal(u32 index, u8 pin, u8 level, Avl62x1ChipObject *chip);
u32 AVL62X1_GetGPIOVal(u32 index, u8 pin, u8 *level, Avl62x1ChipObject *chip);
u32 AVL62X1_Enable_T2MIRawMode(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_Disable_T2MIRawMode(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_SetCarrierSearchRange(u32 index, u32 rangeHz, Avl62x1ChipObject *chip);
u32 AVL62X1_GetChipID(u32 index, u16 address7, u32 *id);
u32 AVL62X1_Get_Unconfirm_QPSK_Det_Status(u32 index, u8 *detected, Avl62x1ChipObject *chip);
u32 AVL62X1_Enable_UnConfirmed_QPSK(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_Disable_UnConfirmed_QPSK(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_Get_StreamType(u32 index, u8 *type, Avl62x1ChipObject *chip);
u32 AVL62X1_OutputModeSelection(u32 index, u8 mode, Avl62x1ChipObject *chip);
u32 AVL62X1_L3HearderInsertControl(u32 index, u8 enable, Avl62x1ChipObject *chip);

// Figures from the raw readings.
u16 AVL62X1_StrengthOf(u16 agc);
u16 AVL62X1_QualityOf(s16 snr);
