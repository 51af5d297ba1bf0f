#pragma once
// AVL6381 DTMB and DVB-C receivers: receiver and ADC set-up, lock, halt,
// status, symbol rate, spectrum, carrier offset, signal information and the
// TS output and AGC settings. Every dispatching operation takes the DTMB form
// when the chip record's currentMode is 0 and the DVB-C form when it is 1,
// and for another mode does nothing and returns 0.
#include "core/types.h"

constexpr u32 AVL6381_SCATTER_DTMB_MAX = 256;
constexpr u32 AVL6381_SCATTER_DVBC_MAX = 512;

struct AVL6381DTMBSignalInfo {
    u32 carrierMode;  // 0 multi-carrier, 1 single carrier
    u32 codeRate;     // 0 2/5, 1 3/5, 2 4/5
    u32 modulation;   // 0 4 QAM, 1 16 QAM, 2 32 QAM, 3 64 QAM
    u32 nrMapping;
    u32 interleaveMode;  // 0 240, 1 720
    u32 headerMode;      // 0 unknown, 1 PN420, 2 PN595, 3 PN945
};

struct AVL6381DTMBManualLockInfo {
    AVL6381DTMBSignalInfo info;
    u32 spectrumPolarity;
};

// The per-port output settings the boot replays.
struct AVL6381OutputSettings_st {
    u32 serialPin;
    u32 serialOrder;
    u32 parallelOrder;
    u32 serialSync;
    u32 errorBit;
    u32 errorPola;
    u32 validPola;
    u32 packetLen;
    u32 agcPola;
    u8 disableMpegOutput;
    u8 disableAgc;
    u32 dtmbSerialContinuousHz;
    u32 dvbcSerialContinuousHz;
    u32 parallelContinuousHz;
    u32 dtmbSymbolRateSps;
};

// nullptr for a port beyond 3.
AVL6381OutputSettings_st *AVL6381_OutputSettings(u8 port);
// Tests: every port's settings as at start.
void AVL6381_ResetOutputSettings();

u16 InitSDRAM_6381(u8 port);
u16 IRx_Initialize_6381(u8 port);
u16 InitADC_6381(u8 port);
u16 DTMB_InitRx_6381(u8 port);
u16 DVBC_InitRx_6381(u8 port);
u16 DTMB_InitADC_6381(u8 port);
u16 DVBC_InitADC_6381(u8 port);

u16 AVL6381_AutoLock(u8 port);
u16 AutoLockChannel_6381(u8 port);
u16 Halt_6381(u8 port);
u16 GetRunningLevel_6381(u8 port, u8 *level);
u16 AVL6381_DTMBManualLock(const AVL6381DTMBManualLockInfo *info, u8 port);
u16 AVL6381_DVBCManualLock(u32 symbolRateSps, u32 qamMode, u8 port);

u16 AVL6381_GetLockStatus(u8 *locked, u8 port);
u16 AVL6381_NoSignalDetection(u32 *noSignal, u8 port);
u16 GetCarrierFreqOffset_6381(s32 *offsetHz, u8 port);
u16 DTMB_GetSignalInfo_6381(AVL6381DTMBSignalInfo *info, u8 port);
u16 DVBC_GetSignalInfo_6381(u32 *qamMode, u8 port);
u16 GetSpectrumInversion_6381(u8 *inverted, u8 port);
u16 GetScatterData_6381(u32 *samples, u16 *count, u8 port);

u16 DTMB_SetSymbolRate_6381(u32 sps, u8 port);
u16 DVBC_SetSymbolRate_6381(u32 sps, u8 port);
u16 DTMB_SetSpectrumPola_6381(u32 polarity, u8 port);
u16 SetSpectrumPola_6381(u32 polarity, u8 port);

u16 SetMpegMode_6381(u8 port);
u16 SetMpegSerialPin_6381(u32 value, u8 port);
u16 SetMpegSerialOrder_6381(u32 value, u8 port);
u16 SetMpegParalleOrder_6381(u32 value, u8 port);
u16 SetMpegSerialSyncPulse_6381(u32 value, u8 port);
u16 SetMpegParallelPhase_6381(u32 value, u8 port);
u16 SetMpegErrorBit_6381(u32 value, u8 port);
u16 SetMpegErrorPola_6381(u32 value, u8 port);
u16 SetMpegValidPola_6381(u32 value, u8 port);
u16 SetMpegPacketLen_6381(u32 value, u8 port);
u16 SetAGCPola_6381(u32 value, u8 port);
u16 EnableMpegContinuousMode_6381(u32 hz, u8 port);
u16 DisableMpegContinuousMode_6381(u8 port);
u16 EnableMpegOutput_6381(u8 port);
u16 DisableMpegOutput_6381(u8 port);
u16 EnableAGC_6381(u8 port);
u16 DisableAGC_6381(u8 port);
u16 EnableSerialSlowRate(u8 port);
u16 DisableSerialSlowRate(u8 port);
