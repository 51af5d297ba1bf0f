#pragma once
// CXD682x demodulator: the object with its four I2C addresses, creation,
// initialisation with chip identification and power-up, the state machine,
// the tuner repeater, GPIO pins, the configuration memory that is replayed
// after power-up and wake, configuration items and the stream output.
// Register notation: D at addrDemod, S at addrSystem; a bank is selected by
// writing its number to register 0x00 of that address.
#include "drivers/cxd682x/sony_common.h"

#include <array>

constexpr u32 SONY_DEMOD_MAX_CONFIG_MEMORY = 100;
constexpr u32 SONY_DEMOD_IF_CONFIGS = 24;
constexpr u32 SONY_DEMOD_ATSC_IF_ENTRY = 14;

enum sony_demod_state_t : u32 {
    SONY_DEMOD_STATE_UNKNOWN = 0,
    SONY_DEMOD_STATE_SHUTDOWN = 1,
    SONY_DEMOD_STATE_SLEEP = 2,
    SONY_DEMOD_STATE_ACTIVE = 3,
    SONY_DEMOD_STATE_INVALID = 4,
};

constexpr s32 SONY_DEMOD_CONFIG_PARALLEL_SEL = 0;
constexpr s32 SONY_DEMOD_CONFIG_TADC_DC_BIAS = 25;

struct sony_demod_create_param {
    u32 powerUpSelect;
    u8 i2cAddress;
    u32 tunerI2cMode;  // 0 no tuner I2C, 1 behind the repeater
    u8 atscCoreOff;
};

struct sony_demod_config_entry {
    u8 slaveAddress;
    u8 bank;
    u8 registerAddress;
    u8 value;
    u8 mask;
};

struct sony_demod_context {
    u32 powerUpSelect;
    u8 addrDemod;
    u8 addrSystem;
    u8 addrAtscCore;
    u8 addrAtscMon;
    sony_i2c_interface *i2c;
    u32 tunerI2cMode;
    u8 atscCoreOff;
    u8 tsParallelPeriod;
    u8 tsSerialClockRow;
    u8 tsDvbFixedClock;
    s32 outputModeC0;
    u8 config21;
    std::array<sony_demod_config_entry, SONY_DEMOD_MAX_CONFIG_MEMORY> configMemory;
    u8 configMemoryCount;
    std::array<u32, SONY_DEMOD_IF_CONFIGS> ifConfig;
    s32 atscBlockPreset;
    u32 spectrumInverted;
    u32 atscSpectrumInverted;
    s32 tsSerialClockColumn;
    s32 tsTwoPinClockIndex;
    u8 config30;
    s32 config59;
    s32 config60;  // ATSC 3.0 output mode
    s32 config61;  // ISDB-C stream mode
    u8 config64;
    u8 config65;
    u8 config66;
    u8 atscUnlockDetect;
    u8 atscSoftResetOption;
    s32 atscLevelA;
    s32 atscLevelB;
    u8 tlvSerialClockRow;
    std::array<s32, 4> tlvClock;  // serial columns 1..9 / 10..13, two-pin indexes 1..9 / 10..13
    u8 alpSerialClockRow;
    u32 state;
    u32 system;
    u32 chipId;
    u32 bandwidth;
    u8 scanMode;
    std::array<u32, 2> otherRunState;
    std::array<u8, 2> otherRunFlags;
    u32 atscMailboxClosed;
};

// Chip groups: A has the ATSC core, B (144, 145) has none.
bool sony_demod_ChipGroupA(u32 chipId);
bool sony_demod_ChipGroupB(u32 chipId);

s32 sony_demod_Create(sony_demod_context *demod, const sony_demod_create_param *param, sony_i2c_interface *i2c);
s32 sony_demod_Initialize(sony_demod_context *demod);
s32 sony_demod_Sleep(sony_demod_context *demod);
s32 sony_demod_Shutdown(sony_demod_context *demod);
s32 sony_demod_SoftReset(sony_demod_context *demod);
s32 sony_demod_TuneEnd(sony_demod_context *demod);
s32 sony_demod_TunerI2cEnable(sony_demod_context *demod, u32 mode);
s32 sony_demod_I2cRepeaterEnable(sony_demod_context *demod, u8 enable);
s32 sony_demod_ChipID(sony_demod_context *demod, u32 *chipId);
s32 sony_demod_SetAndSaveRegisterBits(sony_demod_context *demod, u8 slaveAddress, u8 bank, u8 registerAddress,
                                      u8 value, u8 mask);
s32 sony_demod_SetIFFreqConfig(sony_demod_context *demod, const u32 *config);
s32 sony_demod_GPIOSetConfig(sony_demod_context *demod, u8 pin, u8 enable, u8 mode);
s32 sony_demod_GPIORead(sony_demod_context *demod, u8 pin, u8 *value);
s32 sony_demod_GPIOWrite(sony_demod_context *demod, u8 pin, u8 value);
s32 sony_demod_terr_cable_monitor_InternalDigitalAGCOut(sony_demod_context *demod, u32 *value);

s32 sony_demod_ChipPowerUpSequence(sony_demod_context *demod);
s32 sony_demod_ChipShutdownSequence(sony_demod_context *demod);
s32 sony_demod_ChipSleepSequence(sony_demod_context *demod);
s32 sony_demod_WriteConfigEntry(sony_demod_context *demod, const sony_demod_config_entry *entry);
s32 sony_demod_StoreConfigMemory(sony_demod_context *demod, const sony_demod_config_entry *entry);
s32 sony_demod_ReplayConfigMemory(sony_demod_context *demod);

// Configuration and stream output.
s32 sony_demod_SetConfig(sony_demod_context *demod, s32 id, s32 value);
s32 sony_demod_SetTSClockModeAndFreq(sony_demod_context *demod, u32 system);
s32 sony_demod_SetTLVClockModeAndFreq(sony_demod_context *demod, u32 system);
s32 sony_demod_SetALPClockModeAndFreq(sony_demod_context *demod, u32 system);
s32 sony_demod_SetTSDataPinHiZ(sony_demod_context *demod, u8 enable);
s32 sony_demod_SetStreamOutput(sony_demod_context *demod, u8 enable);
s32 sony_demod_terr_cable_SetScanMode(sony_demod_context *demod, u32 system, u8 on);

// Sleep routines of the systems other than ATSC 1.0: their sequences are not
// part of this card; each checks its object and state and reports no support.
s32 sony_demod_dvbt_Sleep(sony_demod_context *demod);
s32 sony_demod_dvbt2_Sleep(sony_demod_context *demod);
s32 sony_demod_dvbc_Sleep(sony_demod_context *demod);
s32 sony_demod_dvbc2_Sleep(sony_demod_context *demod);
s32 sony_demod_atsc3_Sleep(sony_demod_context *demod);
s32 sony_demod_isdbt_Sleep(sony_demod_context *demod);
s32 sony_demod_isdbc_Sleep(sony_demod_context *demod);
s32 sony_demod_j83b_Sleep(sony_demod_context *demod);

// Register helpers of the driver: a bank select then a one-byte write, a
// read, or a masked write; a failed transfer is ERROR_I2C.
s32 sony_demod_WriteBank(sony_demod_context *demod, u8 address, u8 bank, u8 reg, u8 value);
s32 sony_demod_Select(sony_demod_context *demod, u8 address, u8 bank);
s32 sony_demod_Write(sony_demod_context *demod, u8 address, u8 reg, u8 value);
s32 sony_demod_Read(sony_demod_context *demod, u8 address, u8 reg, u8 *data, u32 size);
s32 sony_demod_SetBits(sony_demod_context *demod, u8 address, u8 reg, u8 value, u8 mask);
