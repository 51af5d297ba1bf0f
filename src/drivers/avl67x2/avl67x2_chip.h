/*
 * Drives up to four demodulator chips, one object per port, from configuration to a running
 * receiver. Settings go into per-port tables, ChipDataInit copies them into the chip object, and
 * Initialize boots the firmware and sets up receiver and TS output from that object. After that
 * SetMode changes the standard, rebooting only where needed, and the object's function pointers
 * lead to the calls of the active standard. The u16 results are 0 on success and are often ORed
 * over several steps, so a nonzero value can combine codes and should be tested against 0.
 */
#pragma once
// AVL67X2 chip object of each port: configuration tables, firmware boot with
// the checked patch images, readiness, first bring-up, standard switch,
// sleep and wake-up, TS output, the tuner-side I2C master with its repeater,
// GPIO pins, version and memory test.
#include "drivers/avl67x2/avl67x2_regs.h"

// Standards (firmware images).
constexpr u32 AVL67X2_MODE_DVBC = 0;
constexpr u32 AVL67X2_MODE_DVBTX = 2;
constexpr u32 AVL67X2_MODE_ISDBT = 3;

// The chip reports its running mode here, in the numbers of the AVL67X2_MODE constants; SetMode
// compares it with the requested one.
constexpr u32 AVL67X2_REG_MODE = 0x224;
constexpr u32 AVL67X2_REG_CLOCK_SELECT = 0x209;
constexpr u32 AVL67X2_REG_BYPASS = 0x11801C;
// Together with the wait below this allows 100 * 20 ms, so at least 2 s for a boot before it is
// reported as failed.
constexpr u32 AVL67X2_READY_WAITS = 100;
constexpr u32 AVL67X2_READY_WAIT_MS = 20;

// tsClockMode 0 makes SetTSMode write the output clock registers; other values leave them out. The
// address is the 7-bit one.
struct AVL67X2_CommonConfig {
    u16 i2cAddr;
    u32 clockSelect;
    u32 tsMode;
    u32 tsClockEdge;
    u32 tsClockMode;
};

struct AVL67X2_DVBTxConfig {
    u32 inputPath;
    u32 ifHz;
    u32 inputOption;
};

struct AVL67X2_ISDBTConfig {
    u32 inputPath;
    u32 bandwidth;
    u32 ifHz;
    u32 inputOption;
};

// standard is 0 for Annex A and 1 for Annex B. ifHz may lie above the ADC clock; it is reduced
// when written. symbolRate is what the set-up writes, and a manual lock may use another one.
struct AVL67X2_DVBCConfig {
    u32 inputPath;
    u32 ifHz;
    u32 symbolRate;
    u32 inputOption;
    u32 standard;
};

struct AVL67X2_VersionInfo {
    u32 familyId;
    u8 apiMajor;
    u8 apiMinor;
    u16 apiBuild;
    u8 fwMajor;
    u8 fwMinor;
    u16 fwBuild;
};

// nullptr for a port above 3.
AVL67X2_ChipData *AVL67X2_GetChipData(u8 port);
// Call it after the Set...Config calls and before Initialize; a table changed later has no effect
// until it is called again.
u16 AVL67X2_ChipDataInit(u8 port);

u16 AVL67X2_SetCommonConfig(u8 port, const AVL67X2_CommonConfig *config);
u16 AVL67X2_GetCommonConfig(u8 port, AVL67X2_CommonConfig *config);
u16 AVL67X2_SetDVBTxConfig(u8 port, const AVL67X2_DVBTxConfig *config);
u16 AVL67X2_GetDVBTxConfig(u8 port, AVL67X2_DVBTxConfig *config);
u16 AVL67X2_SetISDBTConfig(u8 port, const AVL67X2_ISDBTConfig *config);
u16 AVL67X2_GetISDBTConfig(u8 port, AVL67X2_ISDBTConfig *config);
u16 AVL67X2_SetDVBCConfig(u8 port, const AVL67X2_DVBCConfig *config);
u16 AVL67X2_GetDVBCConfig(u8 port, AVL67X2_DVBCConfig *config);

u16 AVL67X2_EnableSWStrapMode(u8 port, AVL67X2_ChipData *chip);
// Boots unconditionally and resets the TS values to the driver's defaults, so TS setters belong
// after it. SetMode keeps those values.
u16 AVL67X2_Initialize(u8 port, u32 mode, AVL67X2_ChipData *chip);
u16 AVL67X2_SetMode(u8 port, u32 mode, AVL67X2_ChipData *chip);
u16 AVL67X2_GetDemodMode(u8 port, u32 *mode, AVL67X2_ChipData *chip);
u16 AVL67X2_SetInternalFunc(u32 mode, AVL67X2_ChipData *chip);
// One step of a boot, used by Initialize and SetMode. On its own it leaves the chip without
// readiness check and receiver set-up.
u16 AVL67X2_IBaseInitialize(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_IBaseCheckChipReady(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_IRxInitialize(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_Sleep(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_Wakeup(u8 port, AVL67X2_ChipData *chip);

// Only images that pass the format-4 check are kept; 2 otherwise.
u16 AVL67X2_DVBCSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip);

u16 AVL67X2_SetTSMode(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSSerialPin(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSSerialOrder(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSSerialSyncPulse(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSErrorBit(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSErrorPola(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSValidPola(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSPacketLen(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSParallelOrder(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_SetTSParallelPhase(u8 port, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_EnableTSOutput(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_DisableTSOutput(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_EnableTCAGC(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_DisableTCAGC(u8 port, AVL67X2_ChipData *chip);

u16 AVL67X2_TunerI2CInitialize(u8 port, AVL67X2_ChipData *chip);
// Opens the repeater for direct access to the tuner; pair it with I2CBypassOff once the tuner
// transfer is done.
u16 AVL67X2_I2CBypassOn(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_I2CBypassOff(u8 port, AVL67X2_ChipData *chip);

u16 AVL67X2_GetVersion(u8 port, AVL67X2_VersionInfo *version, AVL67X2_ChipData *chip);
u16 AVL67X2_SetGPIORedirection(u8 port, u32 pin, u32 enable, AVL67X2_ChipData *chip);
u16 AVL67X2_SetGPIODirection(u8 port, u32 pin, u32 direction, AVL67X2_ChipData *chip);
u16 AVL67X2_SetGPIOValue(u8 port, u32 pin, u32 value, AVL67X2_ChipData *chip);
u16 AVL67X2_GetGPIOValue(u8 port, u32 pin, u32 *value, AVL67X2_ChipData *chip);
// Blocks while it polls, for 4 s or more if the test does not end, and halts the receiver, so a
// lock has to be started again afterwards.
u16 AVL67X2_RunSDRAMTest(u8 port, u32 *first, u32 *second, AVL67X2_ChipData *chip);
u16 AVL67X2_SetDLLOutPhase(u8 port, u8 phase, AVL67X2_ChipData *chip);
u16 AVL67X2_SetDLLReadPhase(u8 port, u8 phase, AVL67X2_ChipData *chip);

// Tests: chip objects, tables and remembered DVB-C standards as at start.
void AVL67X2_ResetChipState();
