#pragma once
// DiSEqC block of the AVL62X1: the 22 kHz line signal, continuous tone,
// messages of up to 8 bytes, tone bursts and replies. A block not set up
// refuses everything (1) but the tone-off. Statuses as the chip internals;
// 4 for more than 8 message bytes, 8 added when a transmission never ends.
#include "core/types.h"
#include "drivers/avl62x1/avl62x1_chip.h"

constexpr u32 AVL62X1_DOS_UNINIT = 0;
constexpr u32 AVL62X1_DOS_INIT = 1;
constexpr u32 AVL62X1_DOS_CONTINUOUS = 2;
constexpr u32 AVL62X1_DOS_TONE = 3;
constexpr u32 AVL62X1_DOS_MODULATION = 4;

constexpr u32 AVL62X1_DISEQC_MAX_BYTES = 8;
constexpr u32 AVL62X1_EC_MEMORY_RUNOVER = 4;
constexpr u32 AVL62X1_EC_TIMEOUT = 8;

constexpr u32 AVL62X1_DISEQC_CONTROL = 0x16C000;
constexpr u32 AVL62X1_DISEQC_TONE_FREQ = 0x16C004;
constexpr u32 AVL62X1_DISEQC_CLOCK_KHZ = 0x16C008;
constexpr u32 AVL62X1_DISEQC_TX_STATUS = 0x16C00C;
constexpr u32 AVL62X1_DISEQC_CODE_C = 0x16C014;
constexpr u32 AVL62X1_DISEQC_RX_STATUS = 0x16C018;
constexpr u32 AVL62X1_DISEQC_FIFO_CONTROL = 0x16C01C;
constexpr u32 AVL62X1_DISEQC_HOLD = 0x16C020;
constexpr u32 AVL62X1_DISEQC_REF = 0x16C028;
constexpr u32 AVL62X1_DISEQC_CLOCK = 0x16C02C;
constexpr u32 AVL62X1_DISEQC_RX_COUNT = 0x16C038;
constexpr u32 AVL62X1_DISEQC_RX_DATA = 0x16C040;
constexpr u32 AVL62X1_DISEQC_TX_FIFO = 0x16C080;

struct Avl62x1DiseqcSetting {
    u16 usToneFrequencyKHz;
    u32 uiCodeA;  // control bit 6
    u32 uiCodeB;  // control bit 4
    u32 uiCodeC;  // 0x16C014
    u32 uiCodeD;  // FIFO control bit 2
};

struct Avl62x1DiseqcTxStatus {
    u8 ucTxDone;
    u8 ucTxFifoCount;
};

struct Avl62x1DiseqcRxStatus {
    u8 ucRxFifoCount;
    u8 ucRxDone;
};

u32 IDiseqc_Initialize_AVL62X1(u32 index, const Avl62x1DiseqcSetting *setting, Avl62x1ChipObject *chip);
// 0 when a new mode may be set, 2 while a transmission runs, 1 not set up.
u32 IDiseqc_IsSafeToSwitchMode_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_SendModulationData(u32 index, const u8 *bytes, u8 count, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_Start22K(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_Stop22K(u32 index, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_SendTone(u32 index, u8 kind, u8 count, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_GetTxStatus(u32 index, Avl62x1DiseqcTxStatus *status, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_GetRxStatus(u32 index, Avl62x1DiseqcRxStatus *status, Avl62x1ChipObject *chip);
u32 AVL62X1_IDiseqc_ReadModulationData(u32 index, u8 *bytes, u8 *count, Avl62x1ChipObject *chip);
