#pragma once
// The front-end operations of each port, by role, as the adapters use them.
// Adapters reach their chips only through the port's record; the built-in
// record picks the chip functions of the card's front end, so a test can put
// a model of the chips in place of the drivers.
#include "core/types.h"

struct TunerStatus;

// What a lock asks of the front end; each chip reads the fields it needs.
struct TunerLockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // kS/s
    u32 u32Third;       // LNB oscillator MHz (satellite), bandwidth kHz (ISDB-T), else the adapter's third word
    u8 u8Bandwidth;     // AVL67X2 bandwidth code: 0 6 MHz, 1 7 MHz, 2 8 MHz
    u8 u8WorkMode;
    u8 u8ScanFlag;
    u8 u8PLPID;
};

struct TunerChipOps_st {
    // Brings the port's chips up in a mode of the front end; 0 success.
    u32 (*Init)(u8 port, u8 mode);
    // Demodulator work mode of the multi-standard front ends; 0 success.
    u32 (*SetWorkMode)(u8 port, u8 mode);
    // Chip id of the terrestrial demodulator (1023 for the AVL67X2), 0 unknown.
    u32 (*ChipId)(u8 port);
    // Whole tuning, tuner and demodulator; 0 locked.
    u32 (*Lock)(u8 port, const TunerLockRequest_st *request);
    // 1 exactly when the demodulator is locked.
    u8 (*LockState)(u8 port);
    // DVB-T/T2: 1 when locked to the expected channel.
    u8 (*TrueLockState)(u8 port);
    // Signal fields of a locked port (quality, level, BER, PER, code rate ...);
    // 0 when read, fields that cannot be read are left as they were.
    u32 (*Signal)(u8 port, TunerStatus *status);
    // 1 when the tuner did not take the port's last tuning (a tuner reached
    // through its demodulator); none: the tuner's own reads tell.
    u8 (*TunerFault)(u8 port) = nullptr;
};

// The port's record; ports 0-7 (others get the built-in one).
TunerChipOps_st Tuner_GetChipOps(u8 port);
// nullptr puts the built-in record back.
void Tuner_SetChipOps(u8 port, const TunerChipOps_st *ops);
// The built-in record: the chip functions of the card's front end.
const TunerChipOps_st &Tuner_DefaultChipOps();
