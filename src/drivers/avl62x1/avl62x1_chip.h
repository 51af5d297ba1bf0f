#pragma once
// AVL62X1 chip internals: access to its 24-bit address space over I2C, the
// operation registers, boot with the firmware patch, and receiver set-up.
// Statuses: 0, 1 for a refused request or a bad patch, 2 after a failed
// transfer or a busy operation register.
#include "core/types.h"
#include "drivers/avl62x1/avl62x1_regs.h"

#include <array>

struct Avl62x1TunerObject;

// One chip (one per frontend), with its settings and what the driver learns.
struct Avl62x1ChipObject {
    u16 usI2CAddr;         // 7-bit
    u32 uiSetting205;      // written as a byte to 0x205 at bring-up
    const u8 *pPatchData;  // the firmware patch image (not owned)
    u32 uiPatchSize;
    Avl62x1TunerObject *pTuner;
    u32 uiTunerPola;       // written to 0x82E at bring-up
    u32 eMpegMode;         // 0xA0020C
    u32 uiMpeg20B;         // forced to 0 by the set-up
    u32 uiMpeg237;
    u32 uiMpeg235Flag;     // 0xA00235 = 1 when 1, else 0
    u32 uiMpeg209;
    u32 uiMpeg20F;         // modes 1 and 2 only
    u32 uiClockA;          // Hz; 0x848, written before boot and read back
    u32 uiClockB;          // Hz; 0x83C after boot
    u32 uiClockC;          // Hz; 0x840 after boot
    u32 uiDiseqcState;     // AVL62X1_DOS_*
    std::array<u32, AVL62X1_PATCH_VARIABLES> uiPatchVariables;
};
constexpr u32 AVL62X1_CLOCK_A_INITIAL = 100000000;

// 64-bit values as {high, low}.
struct Avl62x1Uint64 {
    u32 uiHighWord;
    u32 uiLowWord;
};

// ---- chip access -----------------------------------------------------------
u32 II2C_Read_AVL62X1(u32 index, u16 address7, u32 addr, u8 *buffer, u32 n);
// Outputs written only when the read succeeded.
u32 II2C_Read8_AVL62X1(u32 index, u16 address7, u32 addr, u8 *out);
u32 II2C_Read16_AVL62X1(u32 index, u16 address7, u32 addr, u16 *out);
u32 II2C_Read32_AVL62X1(u32 index, u16 address7, u32 addr, u32 *out);
// buffer: 3 address bytes then n - 3 data bytes; unchanged at return.
u32 II2C_Write_AVL62X1(u32 index, u16 address7, u8 *buffer, u32 n);
u32 II2C_Write8_AVL62X1(u32 index, u16 address7, u32 addr, u8 value);
u32 II2C_Write16_AVL62X1(u32 index, u16 address7, u32 addr, u16 value);
u32 II2C_Write32_AVL62X1(u32 index, u16 address7, u32 addr, u32 value);

// ---- byte order and 64-bit arithmetic ----------------------------------------
void ChunkAddr_AVL62X1(u32 addr, u8 *bytes);
void Chunk16_AVL62X1(u16 value, u8 *bytes);
void Chunk32_AVL62X1(u32 value, u8 *bytes);
u16 DeChunk16_AVL62X1(const u8 *bytes);
u32 DeChunk32_AVL62X1(const u8 *bytes);
void Add32To64_AVL62X1(Avl62x1Uint64 *x, u32 value);
void AddScaled32To64_AVL62X1(Avl62x1Uint64 *x, u32 value);
void Multiply32_AVL62X1(Avl62x1Uint64 *out, u32 a, u32 b);
u32 Divide64_AVL62X1(Avl62x1Uint64 y, Avl62x1Uint64 x);
u32 GreaterThanOrEqual64_AVL62X1(Avl62x1Uint64 a, Avl62x1Uint64 b);
void Subtract64_AVL62X1(Avl62x1Uint64 *x, Avl62x1Uint64 y);
u32 Min32_AVL62X1(u32 a, u32 b);
u32 Max32_AVL62X1(u32 a, u32 b);
// The x-sequence generator 1 + X^7 + X^18 stepped n times.
u32 Convert_NToXLFSR_AVL62X1(u32 state, u32 n);

// ---- base --------------------------------------------------------------------
u32 IBase_SendRxOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip);
u32 IBase_GetRxOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_SendSPOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip);
u32 IBase_GetSPOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip);
// The ORed status; 1 (with it) for a malformed image or a load that ran past
// AVL_PATCH_DEADLINE_MS.
u32 IBase_DownloadPatch_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_Initialize_AVL62X1(u32 index, Avl62x1ChipObject *chip);
// 0 ready, 1 not ready, or the failed read's status.
u32 IBase_CheckChipReady_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_Initialize_TunerI2C_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_GetFunctionMode_AVL62X1(u32 index, u8 *mode, Avl62x1ChipObject *chip);
u32 IBase_Halt_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_Sleep_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IBase_Wakeup_AVL62X1(u32 index, Avl62x1ChipObject *chip);

// ---- receiver ------------------------------------------------------------------
u32 IRx_Initialize_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IRx_SetTunerPola_AVL62X1(u32 index, u8 polarity, Avl62x1ChipObject *chip);
u32 IRx_GetTunerPola_AVL62X1(u32 index, u32 *polarity, Avl62x1ChipObject *chip);
u32 IRx_ConfigPLS_AVL62X1(u32 index, u32 goldCode, Avl62x1ChipObject *chip);
u32 IRx_SetPLSAutoDetect_AVL62X1(u32 index, Avl62x1ChipObject *chip);
// on 0 drives the AGC pin with the tuner's limits, 1 releases it; other values 1.
u32 IRx_DriveAGC_AVL62X1(u32 index, u8 on, Avl62x1ChipObject *chip, Avl62x1TunerObject *tuner);
u32 IRx_GetCarrierFreqOffset_AVL62X1(u32 index, s32 *offsetHz, Avl62x1ChipObject *chip);
u32 IRx_SetMpegMode_AVL62X1(u32 index, Avl62x1ChipObject *chip);
u32 IRx_EnableMpegContiClock_AVL62X1(u32 index, Avl62x1ChipObject *chip);
// 0 driven, 1 released; other values 1.
u32 IRx_DriveMpegOutput_AVL62X1(u32 index, u8 release, Avl62x1ChipObject *chip);
// Normalised AGC gain-voltage limit of v mV for the slope's sign.
u16 AVL62X1_AgcLimit(u32 mv, s32 slope);
