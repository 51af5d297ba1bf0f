#pragma once
// AVL6211 layers below the port wrapper: board support, memory access, base
// operations, receiver operations, the I2C repeater with its tuner object,
// the DiSEqC block and the blind scan. Results are the codes of
// avl6211_regs.h (u16, ORed per step).
#include "core/types.h"
#include "drivers/avl6211/avl6211_regs.h"
#include "drivers/avlbus/avl_bus.h"

#include <span>

struct DvbSxChipObject {
    u16 usI2CAddr;
    u16 usDemodClk;  // 10 kHz
    u16 usFecClk;
    u16 usMpegClk;
    u32 uiDiseqcState;  // 0 none, 1 ready, 2 continuous tone, 3 burst, 4 message
};

struct DvbSxPllSetting {
    u16 words[5];
    u16 usRefClkKHz;
    u16 usDemodClk;
    u16 usFecClk;
    u16 usMpegClk;
};
// 27 MHz reference.
inline constexpr DvbSxPllSetting AVL6211_PLL_27MHZ = {{111, 2, 7, 4, 2}, 27000, 11200, 16800, 25200};

struct DvbSxTunerObject;
using DvbSxTunerInitFn = u16 (*)(DvbSxTunerObject *tuner, u8 port);
using DvbSxTunerStatusFn = u16 (*)(DvbSxTunerObject *tuner);
using DvbSxTunerLockFn = u16 (*)(u8 port, u32 freqMHz, u32 symbolRateKsps, DvbSxChipObject *chip);

struct DvbSxTunerObject {
    u16 usTunerAddr;
    u16 usRepeaterKHz;
    u16 usFrequency;  // 100 kHz
    u16 usLPF;        // 100 kHz
    u32 uiSymbolRate;  // Hz
    u32 uiParams;
    DvbSxChipObject *pChip;
    DvbSxTunerInitFn Initialize;
    DvbSxTunerStatusFn GetLockStatus;
    DvbSxTunerLockFn Lock;
};

struct DvbSxChannel {
    u32 uiFrequency;
    u32 uiSymbolRate;  // Hz
    u32 uiFlags;
};

struct DvbSxSignalInfo {
    u32 uiPilot;
    u32 uiCodeRate;
    u32 uiModulation;
    u32 uiRollOff;
};

struct DvbSxMpegSetting {
    u32 words[3];
};

struct DvbSxDiseqcSetting {
    u16 usToneKHz;
    u32 a;
    u32 b;
    u32 c;
    u32 d;
};

// Board support. Transfers go to the port's bus and address (routing by card
// type); 0, or 2 when the bus is missing or the transfer failed.
u16 AVL_DVBSx_IBSP_Delay(u32 ms);
u16 AVL_DVBSx_IBSP_Initialize();
u16 AVL_DVBSx_IBSP_Dispose();
u16 AVL_DVBSx_IBSP_I2COpen();
u16 AVL_DVBSx_IBSP_InitSemaphore();
u16 AVL_DVBSx_IBSP_WaitSemaphore();
u16 AVL_DVBSx_IBSP_ReleaseSemaphore();
u16 AVL_DVBSx_IBSP_I2CRead(u8 port, const DvbSxChipObject *chip, u8 *buffer, u16 length);
u16 AVL_DVBSx_IBSP_I2CWrite(u8 port, const DvbSxChipObject *chip, const u8 *bytes, u16 length);
u16 AVL_DVBSx_IBSP_I2CWrite_no_ack(u8 port, const DvbSxChipObject *chip, const u8 *bytes, u16 length);
// Where a port's transfers go: simulated-bus style index (hardware 0/1,
// bit-banged 0/1 flagged by *bitBanged) and 7-bit address.
void AVL_DVBSx_IBSP_Route(u8 port, const DvbSxChipObject *chip, bool *bitBanged, u32 *bus, u8 *address);

// Memory access. bytes: 3 address bytes then size - 3 data bytes.
u16 AVL_DVBSx_II2C_Initialize();
u16 AVL_DVBSx_II2C_Read(u8 port, const DvbSxChipObject *chip, u32 address, u8 *buffer, u16 size);
u16 AVL_DVBSx_II2C_ReadDirect(u8 port, const DvbSxChipObject *chip, u8 *buffer, u16 size);
u16 AVL_DVBSx_II2C_Write(u8 port, const DvbSxChipObject *chip, u8 *bytes, u16 size);
u16 AVL_DVBSx_II2C_Write_no_ack(u8 port, const DvbSxChipObject *chip, u8 *bytes, u16 size);
u16 AVL_DVBSx_II2C_Read16(u8 port, const DvbSxChipObject *chip, u32 address, u16 *value);
u16 AVL_DVBSx_II2C_Read32(u8 port, const DvbSxChipObject *chip, u32 address, u32 *value);
u16 AVL_DVBSx_II2C_Write16(u8 port, const DvbSxChipObject *chip, u32 address, u16 value);
u16 AVL_DVBSx_II2C_Write32(u8 port, const DvbSxChipObject *chip, u32 address, u32 value);
u16 AVL_DVBSx_II2C_Write32_no_ack(u8 port, const DvbSxChipObject *chip, u32 address, u32 value);

// 0 when the divisor is 0 or the quotient does not fit.
u32 Divide64(u64 dividend, u32 divisor);

// Base operations.
u16 Init_AVL_DVBSx_ChipObject(DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SetPLL(u8 port, const DvbSxPllSetting *pll, DvbSxChipObject *chip);
// The image is checked record by record: a record that does not fit stops
// the load with 1, before anything of it is read.
u16 AVL_DVBSx_IBase_DownloadFirmware(u8 port, std::span<const u8> image, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_Initialize(u8 port, const DvbSxPllSetting *pll, std::span<const u8> image, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_GetStatus(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SendRxOP(u8 port, u8 code, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_GetRxOPStatus(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_Halt(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_Sleep(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_Wake(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_GetChipStatus(u8 port, u16 *status, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SetFunctionalMode(u8 port, DvbSxChipObject *chip, u16 mode);
u16 AVL_DVBSx_IBase_GetFunctionalMode(u8 port, u16 *mode, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SetSpectrumPolarity(u8 port, u16 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SetGPIODir(u8 port, u8 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_SetGPIOVal(u8 port, u8 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBase_GetGPIOVal(u8 port, u8 *value, DvbSxChipObject *chip);
struct DvbSxVersion {
    u8 siliconMajor, siliconMinor;
    u16 siliconBuild;
    u8 patchMajor, patchMinor;
    u16 patchBuild;
    u8 apiMajor, apiMinor, apiBuild;
};
u16 AVL_DVBSx_IBase_GetVersion(u8 port, DvbSxVersion *version, DvbSxChipObject *chip);

// Receiver operations.
u16 AVL_DVBSx_IRx_Initialize(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_DriveRFAGC(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_ReleaseRFAGC(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetRFAGCPola(u8 port, u32 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegMode(u8 port, const DvbSxMpegSetting *mpeg, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegSerialPin(u8 port, u32 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_DriveMpegOutput(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_ReleaseMpegOutput(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetChannelLockMode(DvbSxChannel *channel, bool adaptive);
u16 AVL_DVBSx_IRx_SetAdaptivePowerSaveMode(DvbSxChannel *channel, bool on);
u16 AVL_DVBSx_IRx_LockChannel(u8 port, const DvbSxChannel *channel, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetFreqSweepRange(u8 port, u16 range, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetLockStatus(u8 port, u16 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetRFOffset(u8 port, s16 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetSignalLevel(u8 port, u16 *value, DvbSxChipObject *chip);
// The level of a 24-bit signed AGC reading.
u16 AVL_DVBSx_IRx_AgcToLevel(u32 reading);
u16 AVL_DVBSx_IRx_GetSNR(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetPER(u8 port, u32 *value, DvbSxChipObject *chip);
// errors x 10^9 / count, 0 when either is 0.
u32 AVL_DVBSx_IRx_ErrorRate(u32 errors, u32 count);
u16 AVL_DVBSx_IRx_ResetDVBSBER(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetSignalInfo(u8 port, DvbSxSignalInfo *info, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_ResetErrorStat(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetDVBSBER(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetBER(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetErrPacket(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetRSError(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegValidPolarity(u8 port, u16 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegErrorPolarity(u8 port, u16 a, u16 b, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegBitOrder(u8 port, u32 mode, u16 order, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_EnableMpegPersistentClockMode(u8 port, u16 period, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_DisableMpegPersistentClockMode(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_EnableMpegManualClockFrequency(u8 port, u32 frequency, u32 mode, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_DisableMpegManualClockFrequency(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetMpegPulldown(u8 port, bool on, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_SetDishPointingMode(u8 port, bool on, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetScatterData(u8 port, u8 *buffer, u16 *count, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetIQ_Imbalance(u8 port, s16 *amplitude, s16 *phase, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetIQ_Swap(u8 port, u32 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IRx_GetDeviceID(u8 port, u32 *value, DvbSxChipObject *chip);

// I2C repeater and the RDA5815M tuner object.
u16 AVL_DVBSx_II2CRepeater_GetOPStatus(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_II2CRepeater_SendOP(u8 port, const u8 *command, u16 length, DvbSxChipObject *chip);
u16 AVL_DVBSx_II2CRepeater_Initialize(u8 port, u16 busKHz, DvbSxChipObject *chip);
u16 AVL_DVBSx_II2CRepeater_SendData(u8 port, u8 device, const u8 *bytes, u16 n, DvbSxChipObject *chip);
u16 AVL_DVBSx_II2CRepeater_ReadData(u8 port, u8 device, u8 *buffer, u16 n, DvbSxChipObject *chip);
u16 AVL_DVBSx_II2CRepeater_ReadData_Multi(u8 port, u8 device, u8 *buffer, u8 reg, u16 n, DvbSxChipObject *chip);
u16 AVL_DVBSx_ITuner_CalculateLPF(u16 rate10ksps, DvbSxTunerObject *tuner);
u16 RDA5815Init(DvbSxTunerObject *tuner, u8 port);
u16 RDA5815Lock(u8 port, u32 freqMHz, u32 symbolRateKsps, DvbSxChipObject *chip);
// Waits for an idle repeater at most as long as a command send does; 8 then.
u16 RDA5815WriteReg(u8 port, u8 reg, u8 value, DvbSxChipObject *chip);

// DiSEqC block.
u16 AVL_DVBSx_IDiseqc_Initialize(u8 port, const DvbSxDiseqcSetting *setting, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_SendModulationData(u8 port, const u8 *bytes, u8 count, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_SendTone(u8 port, u8 value, u8 count, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_StartContinuous(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_StopContinuous(u8 port, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_GetContinuous(u8 port, u8 *on, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_ReadModulationData(u8 port, u8 *bytes, u8 *count, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_GetTxStatus(u8 port, u8 *done, u8 *count, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_GetRxStatus(u8 port, u8 *count, u8 *info, u8 *flag, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_SetLNBOut(u8 port, u8 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_GetLNBOut(u8 port, u8 *value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_SetLNB1Out(u8 port, u8 value, DvbSxChipObject *chip);
u16 AVL_DVBSx_IDiseqc_GetLNB1Out(u8 port, u8 *value, DvbSxChipObject *chip);

// Blind scan. Frequencies of a window in 100 kHz, its symbol rates in kS/s;
// a result holds kHz, Hz and the chip's flags.
struct DvbSxScanWindow {
    u16 usStart;
    u16 usStop;
    u16 usMinRate;
    u16 usMaxRate;
};

struct DvbSxScanChannel {
    u32 uiFrequency;   // kHz
    u32 uiSymbolRate;  // Hz
    u32 uiFlags;
};

constexpr u32 AVL_BS_PROCESS_CHANNELS = 258;
constexpr u32 AVL_BS_API_RESULTS = 128;
constexpr u32 AVL_BS_API_WINDOW_CHANNELS = 16;

struct DvbSxScanProcess {
    u16 usChannelCount;  // accepted channels
    u16 usLockIndex;
    u16 usNewChannels;   // of the last window, accepted with the next
    u16 usNextStart;     // 100 kHz
    u16 usLastWindow;
    u16 ausLocked[AVL_BS_PROCESS_CHANNELS];
    DvbSxScanChannel astChannels[AVL_BS_PROCESS_CHANNELS];
    u16 usScanStart;
    u16 usScanStop;
    u16 usMinRate;
    u16 usMaxRate;
    u16 usState;  // 0 idle or finished, 1 scanning, 2 locking
    u16 usFilter;
    u16 usStep;
    DvbSxScanWindow stWindow;  // the window being scanned
};

struct DvbSxScanApiState {
    u16 usMinRateMsps;
    u16 usMaxRateMsps;
    u16 usBandStartMHz;
    u16 usBandStopMHz;
    u16 usNextStart;  // 100 kHz
    u16 usProgress;
    u16 usWindowsDone;
    u16 usTunerFilter;  // 100 kHz
    u16 usStep;         // 100 kHz
    u16 usScanning;
    u32 uiWindowMode;   // 1 stepped windows, 0 from the chip's next start
    u16 usTPCount;
    DvbSxScanChannel astChannels[AVL_BS_API_RESULTS + AVL_BS_API_WINDOW_CHANNELS];
    DvbSxScanWindow stWindow;
    u16 ausStatus[4];  // progress, carriers found, next start, fourth word
    u32 uiSpectrumMode;
};

// Chip level.
u16 AVL_DVBSx_IBlindScan_Scan(u8 port, const DvbSxScanWindow *window, u16 filter, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBlindScan_GetScanStatus(u8 port, u16 *status, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBlindScan_Cancel(u8 port, DvbSxChipObject *chip);
// count in: wanted from first on; out: read. Results by ascending frequency.
u16 AVL_DVBSx_IBlindScan_ReadChannelInfo(u8 port, u16 first, u16 *count, DvbSxScanChannel *out, DvbSxChipObject *chip);
u16 AVL_DVBSx_IBlindScan_Reset(u8 port, DvbSxChipObject *chip);

// Process layer: steps windows through a band and locks every carrier found.
u16 AVL_DVBSx_IBlindScanProcess_Start(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, DvbSxScanProcess *state,
                                      u16 start, u16 stop, u16 minRate, u16 maxRate, u16 filter, u16 step);
// 0 finished or failed, 1 scanning, 2 a channel locked.
u16 AVL_DVBSx_IBlindScanProcess_ScanLock(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner,
                                         DvbSxScanProcess *state, u16 *progress);
u16 AVL_DVBSx_IBlindScanProcess_Stop(u8 port, DvbSxChipObject *chip, DvbSxScanProcess *state);
u16 AVL_DVBSx_IBlindScanProcess_ScanStart(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner,
                                          DvbSxScanProcess *state);
u16 AVL_DVBSx_IBlindScanProcess_ReadChannels(u8 port, DvbSxChipObject *chip, DvbSxScanProcess *state, u16 found);
// Appends the results that are no accepted channel again, their rates rounded; the count appended.
u16 AVL_DVBSx_IBlindScanProcess_ChannelsFilter(DvbSxScanProcess *state, const DvbSxScanChannel *results, u16 n);
// 1 when a new result and a listed channel are the same carrier.
u16 AVL_DVBSx_IBlindScanProcess_JudgeChannels(const DvbSxScanChannel *a, const DvbSxScanChannel *b);
// Sorts list[first, end) by ascending frequency, moving each entry towards the front.
void AVL_DVBSx_IBlindScanProcess_ChannelsQsort(DvbSxScanChannel *list, u16 first, u16 end);
void AVL_DVBSx_IBlindScanProcess_UpdateProgress(DvbSxScanProcess *state, u16 *progress);
u16 AVL_DVBSx_IBlindScanProcess_LockChannel(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, u32 freqMHz,
                                            u32 symbolRateHz);
// A symbol rate as the scan stores it; tenThousandSlack is the distance to a
// multiple of 10,000 that still moves a rate above 10 MS/s to it.
u32 AVL_DVBSx_IBlindScan_RoundRate(u32 rateHz, u32 tenThousandSlack);

// Interface layer: steps windows and collects a transponder list.
void AVL_DVBSx_IBlindScanAPI_Initialize(DvbSxScanApiState *state);
void AVL_DVBSx_IBlindScanAPI_SetSpectrumMode(DvbSxScanApiState *state, u32 mode);
void AVL_DVBSx_IBlindScanAPI_SetScanMode(DvbSxScanApiState *state, u32 mode);
void AVL_DVBSx_IBlindScanAPI_SetFreqRange(DvbSxScanApiState *state, u16 startMHz, u16 stopMHz);
void AVL_DVBSx_IBlindScanAPI_SetMaxLPF(DvbSxScanApiState *state, u16 filter);
u16 AVL_DVBSx_IBlindScanAPI_Start(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner, DvbSxScanApiState *state);
// 0 the window is done, 8 while it runs, 1 on a failed read.
u16 AVL_DVBSx_IBlindScanAPI_GetCurrentScanStatus(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state);
u16 AVL_DVBSx_IBlindScanAPI_Adjust(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state);
// Waits for a running window to end, at most AVL_BS_EXIT_READS status reads.
u16 AVL_DVBSx_IBlindScanAPI_Exit(u8 port, DvbSxChipObject *chip, DvbSxScanApiState *state);
u16 AVL_DVBSx_IBlindscanAPI_GetProgress(const DvbSxScanApiState *state);
u16 AVL_DVBSx_IBlindscanAPI_GetTPCount(const DvbSxScanApiState *state);
// 1 when first is beyond the count; count in: wanted, out: copied.
u16 AVL_DVBSx_IBlindscanAPI_GetTP(const DvbSxScanApiState *state, u16 first, u16 *count, DvbSxScanChannel *out);
constexpr u32 AVL_BS_EXIT_READS = 200;  // 10 s at 50 ms

// The port wrapper's signal-information figure: 0 or -1.
s32 AVLTunerGetSignalInfo(u8 port, DvbSxSignalInfo *info);
