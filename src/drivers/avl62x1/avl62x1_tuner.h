#pragma once
// The tuner object of each AVL62X1 frontend and the RDA5815M driver behind
// it. The tuner shares its chip's bus behind the chip's tuner gate: while the
// front end holds the gate open, plain two-byte writes reach it. Unlike the
// AVL6211 path, a failed write stops the sequence and is reported (2).
#include "core/types.h"

struct Avl62x1TunerObject;
using Avl62x1TunerOpFn = u32 (*)(u32 index, Avl62x1TunerObject *tuner);
using Avl62x1TunerValueFn = u32 (*)(Avl62x1TunerObject *tuner, u32 *value);

struct Avl62x1TunerObject {
    u16 usTunerI2CAddr;      // 7-bit
    u8 ucTunerLocked;        // set by the lock-status operation
    u32 uiRFFrequencyHz;     // set by the front end before each lock (the intermediate frequency)
    u32 uiLPFHz;             // baseband filter request: the front end sets the symbol rate (symbols/s)
    u8 eBlindScanMode;       // 0 lock, 1 blind scan
    void *vpMorePara;        // not used
    Avl62x1TunerOpFn fpInitializeFunc;
    Avl62x1TunerOpFn fpLockFunc;
    Avl62x1TunerOpFn fpGetLockStatusFunc;
    Avl62x1TunerOpFn fpGetRFStrength;
    Avl62x1TunerValueFn fpGetMaxLPF;
    Avl62x1TunerValueFn fpGetMinLPF;
    Avl62x1TunerValueFn fpGetLPFStepSize;
    Avl62x1TunerValueFn fpGetAGCSlope;
    Avl62x1TunerValueFn fpGetMinGainVoltage;
    Avl62x1TunerValueFn fpGetMaxGainVoltage;
    Avl62x1TunerValueFn fpGetRFFreqStepSize;
};

constexpr u16 AVL62X1_TUNER_ADDRESS = 0x0C;
constexpr u32 AVL62X1_TUNER_RF_INITIAL_HZ = 1000000000;
constexpr u32 AVL62X1_TUNER_LPF_INITIAL_HZ = 34000000;

// gTuner0 to gTuner7; null for an index above 7.
Avl62x1TunerObject *AVL62X1_TunerObject(u32 index);
// Tests: all eight back to their initial values.
void AVL62X1_ResetTunerObjects();

u32 RDA5815M_Initialize(u32 index, Avl62x1TunerObject *tuner);
// The 141-write initialisation; stops at the first failed write.
u32 RDA5815M_Initial(u32 index, Avl62x1TunerObject *tuner);
// Tunes to the object's RF frequency and filter.
u32 RDA5815M_Lock(u32 index, Avl62x1TunerObject *tuner);
// Marks the object locked; the tuner's own lock state is not read.
u32 RDA5815M_GetLockStatus(u32 index, Avl62x1TunerObject *tuner);
u32 RDA5815M_GetMaxLPF(Avl62x1TunerObject *tuner, u32 *hz);
u32 RDA5815M_GetMinLPF(Avl62x1TunerObject *tuner, u32 *hz);
