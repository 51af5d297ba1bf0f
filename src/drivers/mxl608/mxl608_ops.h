#pragma once
// MxL608 silicon tuner, reached through a demodulator's I2C repeater at its
// 7-bit device id (0x60) on the bus of a port. The caller opens the repeater
// and keeps other users of the tuner's address off the bus meanwhile.
// Operations return 0 success or 4 (bad argument or a bus failure); steps of
// a sequence OR their statuses.
#include "core/types.h"

#include <atomic>

struct MxL608RegRow_st;
struct MxL608SpurEntry_st;

constexpr u8 MXL608_I2C_ADDRESS = 0x60;
constexpr u32 MXL608_OK = 0;
constexpr u32 MXL608_INVALID = 4;
constexpr u32 MXL608_WRAPPER_FAIL = 2;

// signalMode.
constexpr u8 MXL608_DIG_DVB_C = 0;
constexpr u8 MXL608_DIG_ISDBT_ATSC = 1;
constexpr u8 MXL608_DIG_DVB_T_DTMB = 2;
constexpr u8 MXL608_DIG_J83B = 3;

// The tuner of one port as an adapter keeps it.
struct MxL608TunerRecord {
    u16 u16I2cAddress;
    u32 u32RfFrequencyHz;
    u32 u32BandwidthMHz;  // 6, 7, anything else 8
    u32 u32Locked;
    u8 u8Standard;  // 0 DVB-T/DTMB, 1 DVB-C, 2 ISDB-T/ATSC, 3 J.83B
};

// The device id the wrappers pass on, set by the bring-up wrappers.
extern std::atomic<u8> devId_608;

// Register access.
u32 MxLWare608_OEM_WriteRegister(u8 port, u8 devId, u8 reg, u8 value);
// *value keeps what the caller put there when the bus failed.
u32 MxLWare608_OEM_ReadRegister(u8 port, u8 devId, u8 reg, u8 *value);
void MxLWare608_OEM_Sleep(u16 ms);

u32 MxL608_Ctrl_ProgramRegisters(u8 port, u8 devId, const MxL608RegRow_st *table);
u32 Ctrl608_SetRfFreqLutTblReg(u8 port, u8 devId, u32 frequencyHz, const MxL608SpurEntry_st *lut);
u32 MxL608_Ctrl_WriteRegField(u8 port, u8 devId, const MxL608RegRow_st *row);

u32 MxLWare608_API_CfgDrvInit(u8 deviceIndex, void *data);
u32 MxLWare608_API_CfgDevSoftReset(u8 port, u8 devId);
u32 MxLWare608_API_CfgDevOverwriteDefaults(u8 port, u8 devId, u8 singleSupply);
u32 MxLWare608_API_CfgDevXtal(u8 port, u8 devId, u8 xtalSelect, u8 loadCode, u8 clkOutEnable, u8 clkOutDivider,
                              u8 singleSupply, u8 xtalSharing);
u32 MxLWare608_API_CfgTunerIFOutParam(u8 port, u8 devId, u8 presetCode, u8 manualIf, u8 inverted, u8 gainLevel,
                                      u32 manualIfKHz);
u32 MxLWare608_API_CfgTunerAGC(u8 port, u8 devId, u8 setPoint, u8 agcOption, u8 agcSelect);
u32 MxLWare608_API_ReqDevVersionInfo(u8 port, u8 devId, u8 *out7);
u32 MxLWare608_API_CfgTunerMode(u8 port, u8 devId, u8 signalMode, u8 xtalSelect, u32 ifKHz, u8 gainLevel);
u32 MxLWare608_API_CfgTunerChanTune(u8 port, u8 devId, u32 frequencyHz, u8 tune, u8 bandwidthCode, u8 signalMode);
u32 MxLWare608_API_CfgTunerLoopThrough(u8 port, u8 devId, u8 enable, const u8 *gain4, const u8 *att4);
u32 MxLWare608_API_ReqTunerLockStatus(u8 port, u8 devId, int *rfSynthLocked, int *refSynthLocked);
// Input power in 0.01 dBm.
u32 MxLWare608_API_ReqTunerRxPower(u8 port, u8 devId, s16 *power);
u32 MxLWare608_API_CfgDevPowerMode(u8 port, u8 devId, u8 mode, u8 singleSupply, u8 standbyValue);
u32 MxLWare608_API_CfgDevGPO(u8 port, u8 devId, u8 state);
u32 MxLWare608_API_ReqDevGPOStatus(u8 port, u8 devId, u8 *state);
u32 MxLWare608_API_ReqDevPllState(u8 port, u8 devId, u8 *state);
u32 MxLWare608_API_CfgTunerSouthAfricaLT(u8 port, u8 devId);
u32 MxLWare608_API_ReqTunerAGCLock(u8 port, u8 devId, u8 *locked);

// Board wrappers: 0 success, 2 failure. Plain: 5 MHz IF (AVL6381, AVL6882);
// _0373: 44 MHz IF (STV0373).
u32 MxL608_Initialize(u8 port, MxL608TunerRecord *record);
u32 MxL608_Initialize_0373(u8 port, MxL608TunerRecord *record);
u32 MxL608_Lock(u8 port, MxL608TunerRecord *record);
u32 MxL608_Lock_0373(u8 port, MxL608TunerRecord *record);
// 0 locked; 2 not locked or unreadable.
u32 MxL608_GetStatus(u8 port, MxL608TunerRecord *record);
// Whole dBm, truncated toward zero.
u32 MxL608_GetRFStrength(u8 port, u32 ignored, s32 *levelDbm);
