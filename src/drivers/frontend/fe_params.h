#pragma once
// The per-port parameter records of the satellite and terrestrial adapters,
// as the chip drivers read them (and the terrestrial scans write their PLP
// lists into), and the record through which a driver reaches the adapter's
// copy. The adapters own the records and their files; the start-up installs
// the adapters' getters here.
#include "core/types.h"

#include <cstddef>

constexpr u32 TUNER_S2_DISEQC_BYTES = 6;

// One port's satellite parameters; the file is the raw image of 8 of them
// (little-endian).
struct S2TunerParam {
    u32 u32FreMHz;
    u32 u32FreKHz;  // used for locking
    u32 u32SymRate;  // kS/s
    u32 u32LNBFre;   // LNB oscillator, MHz
    u32 u32LNBVoltage;  // 0 off, 1 and 2 the two supply voltages
    u32 u32LNB22k;      // 1 tone on
    u32 u32Enable;
    u32 u32DisEqcMode;  // 0 none, 1 committed then uncommitted, 2 committed, 3 uncommitted, 4 user bytes
    u32 u32DisEqcPort;
    u8 aru8DisEqcByte[TUNER_S2_DISEQC_BYTES];
    u8 u8DisEqcByte_len;
    u8 u8CarrierSearchRange;  // units of 2 MHz
    u8 u8ISI;
    u8 au8Pad[3];
    u32 u32PLSMode;  // non-zero: the front end detects the PLS code
    u32 u32StreamStatus;  // written by the status read, not a setting
};
static_assert(sizeof(S2TunerParam) == 56);
static_assert(offsetof(S2TunerParam, u32FreKHz) == 4);
static_assert(offsetof(S2TunerParam, u32LNBVoltage) == 16);
static_assert(offsetof(S2TunerParam, u32DisEqcMode) == 28);
static_assert(offsetof(S2TunerParam, aru8DisEqcByte) == 36);
static_assert(offsetof(S2TunerParam, u8DisEqcByte_len) == 42);
static_assert(offsetof(S2TunerParam, u8CarrierSearchRange) == 43);
static_assert(offsetof(S2TunerParam, u8ISI) == 44);
static_assert(offsetof(S2TunerParam, u32PLSMode) == 48);
static_assert(offsetof(S2TunerParam, u32StreamStatus) == 52);

constexpr u32 TUNER_TX_PLP_SLOTS = 4;
constexpr u32 TUNER_TX_PLP_LIST = 256;

// AVL6882 record; also the file image.
struct TTunerParam {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // carried, not used
    u32 u32BandWidth;   // kHz
    u32 u32Mode;
    u8 aru8PLPEnable[TUNER_TX_PLP_SLOTS];
    u8 aru8PLPId[TUNER_TX_PLP_SLOTS];
    u8 u8PLPID;  // data PLP to lock
    u8 u8PLPNum;
    u8 u8PLPArray[TUNER_TX_PLP_LIST];  // found by the last channel scan
    u8 au8Pad[2];
};
static_assert(sizeof(TTunerParam) == 284);
static_assert(offsetof(TTunerParam, aru8PLPEnable) == 16);
static_assert(offsetof(TTunerParam, aru8PLPId) == 20);
static_assert(offsetof(TTunerParam, u8PLPID) == 24);
static_assert(offsetof(TTunerParam, u8PLPNum) == 25);
static_assert(offsetof(TTunerParam, u8PLPArray) == 26);

// AVL67X2 record; also the file image.
struct TMultiModeTunerParam {
    u32 u32Mode;  // work mode 0 DVB-T, 1 DVB-T2, 2 J.83B, 3 ISDB-T, 4 DVB-C
    u32 u32FrequencyKHz;
    u32 u32BandWidth;   // kHz (DVB-T/T2, ISDB-T)
    u32 u32SymbolRate;  // kS/s (J.83B, DVB-C)
    u32 u32QamMode;     // QAM code (J.83B, DVB-C)
    u8 aru8PLPEnable[TUNER_TX_PLP_SLOTS];
    u8 aru8PLPId[TUNER_TX_PLP_SLOTS];
    u8 u8PLPID;
    u8 u8PLPNum;
    u8 u8PLPArray[TUNER_TX_PLP_LIST];
    u8 au8Pad[2];
};
static_assert(sizeof(TMultiModeTunerParam) == 288);
static_assert(offsetof(TMultiModeTunerParam, u32QamMode) == 16);
static_assert(offsetof(TMultiModeTunerParam, aru8PLPEnable) == 20);
static_assert(offsetof(TMultiModeTunerParam, u8PLPID) == 28);
static_assert(offsetof(TMultiModeTunerParam, u8PLPArray) == 30);

struct TunerParamOps_st {
    // 0 with the port's satellite record copied out; 4 for a bad port.
    u32 (*S2GetParameter)(u8 port, S2TunerParam *param);
    // The port's terrestrial records, nullptr for a port outside the table.
    TTunerParam *(*TxParams)(u8 port);
    TMultiModeTunerParam *(*TxMultiModeParams)(u8 port);
};
// nullptr puts back the default, under which nothing is read: the satellite
// record stays zero (result 4), the terrestrial ones are nullptr, and each
// call says so at DEBUG.
void Fe_SetParamOps(const TunerParamOps_st *ops);

u32 Fe_S2GetParameter(u8 port, S2TunerParam *param);
TTunerParam *Fe_TxParams(u8 port);
TMultiModeTunerParam *Fe_TxMultiModeParams(u8 port);
