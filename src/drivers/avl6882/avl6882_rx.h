#pragma once
// The AVL6882 receivers of its four standards (0 DVB-C, 1 DVB-S/S2,
// 2 DVB-T/T2, 3 ISDB-T) and its error statistics. Port last; 16-bit status,
// 2 for a port above 3.
#include "core/types.h"

// Error statistics.
u16 InitErrorStat6882(u8 port);
u16 ErrorStatMode6882(u32 mode, u32 type, u32 periodMs, u32 packetNumber, u8 port);
u16 ResetErrorStat6882(u8 port);
u16 ResetPER6882(u8 port);
struct AVL6882_BERConfig {
    u32 patternA;
    u32 forcedOne;
    u32 syncResult;
    u32 patternB;
};
u16 ResetBER6882(AVL6882_BERConfig *config, u8 port);
// BER in units of 1e-9; not locked: 1e9 and a non-zero status.
u16 GetBER6882(u32 *ber, u32 type, u8 port);

// DVB-C (J.83A/B).
struct DVBCModulationInfo {
    u32 qamMode;
    u32 statusByte;
};
u16 DVBC_Initialize_Demod(u8 port);
u16 DVBC_GetLockStatus_Demod(u8 *locked, u8 port);
u16 DVBC_GetSNR_Demod(u32 *snr, u8 port);
u16 DVBC_GetSignalQuality_Demod(u16 *sqi, u8 port);
u16 DVBC_GetPrePostBER_Demod(u32 *ber, u32 type, u8 port);
u16 AVL_Demod_DVBCAutoLock(u8 port);
u16 AVL_Demod_DVBCManualLock(u32 symbolRate, u32 qamMode, u8 port);
u16 AVL_Demod_DVBCGetModulationInfo(DVBCModulationInfo *info, u8 port);
u16 AVL_Demod_DVBCSignalDetection(u8 *present, u8 port);
u16 DVBC_SetIFInputPath_Demod(u32 path, u8 port);
u16 DVBC_SetIFFrequency_Demod(u32 frequencyHz, u8 port);
u16 DVBC_SetStandard_Demod(u32 standard, u8 port);
u16 DVBC_SetSymbolRate_Demod(u32 symbolRate, u8 port);
// Only an image that passed its checks is kept; 2 otherwise.
u16 DVBC_SetFwData_Demod(const u8 *image, u32 size, u8 port);

// DVB-S/S2 and DiSEqC.
struct DVBSxDiseqcConfig {
    u32 toneKHz;
    u32 optionA;
    u32 optionB;
    u32 rxOption;
    u32 txSetting;
};
struct DVBSxManualLockInfo {
    u16 s2ParamB;
    u32 dvbsParam;
    u16 s2ParamA;
    u32 selector;
    u32 standard;
    u32 symbolRate;
};
struct DVBSxModulationInfo {
    u32 word0C0C;
    u32 dvbsParam;
    u32 s2Byte;
    u32 word0C10;
    u32 word0CD0;
    u32 word0E0C;
};
struct DVBSxBlindScanRange {
    u16 startFrequency;
    u16 stopFrequency;
    u16 minSymbolRate;
    u16 maxSymbolRate;
    u16 scanOption;
};
struct DVBSxBlindScanChannel {
    u32 words[3];
};
u16 DVBSx_Initialize_Demod(u8 port);
u16 DVBSx_GetLockStatus_Demod(u8 *locked, u8 port);
u16 DVBSx_GetSNR_Demod(u32 *snr, u8 port);
u16 DVBSx_GetSignalQuality_Demod(u16 *sqi, u8 port);
u16 DVBSx_GetPrePostBER_Demod(u32 *ber, u32 type, u8 port);
u16 DVBSx_Diseqc_Initialize_Demod(const DVBSxDiseqcConfig *config, u8 port);
u16 AVL_Demod_DVBSxAutoLock(u32 symbolRate, u8 port);
u16 AVL_Demod_DVBSxManualLock(const DVBSxManualLockInfo *info, u8 port);
u16 AVL_Demod_DVBSxGetModulationInfo(DVBSxModulationInfo *info, u8 port);
u16 AVL_Demod_DVBSx_GetFreqOffset(s32 *offset, u8 port);
u16 AVL_Demod_DVBSx_SetFunctionalMode(u32 mode, u8 port);
u16 AVL_Demod_DVBSx_GetFunctionalMode(u32 *mode, u8 port);
u16 AVL_Demod_DVBSx_SetDishPointingMode(u32 on, u8 port);
u16 DVBSx_SetAGCPola(u32 polarity, u8 port);
u16 DVBSx_SetFwData_Demod(const u8 *image, u32 size, u8 port);
u16 AVL_Demod_DVBSx_BlindScan_Start(const DVBSxBlindScanRange *range, u16 setting, u8 port);
u16 AVL_Demod_DVBSx_BlindScan_GetStatus(u16 status[4], u8 port);
u16 AVL_Demod_DVBSx_BlindScan_Cancel(u8 port);
u16 AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(u32 startIndex, u16 *count, DVBSxBlindScanChannel *channels, u8 port);
u16 AVL_Demod_DVBSx_BlindScan_Reset(u8 port);
u16 AVL_Demod_DVBSx_Diseqc_IsSafeToSwitchMode(u8 port);
u16 AVL_Demod_DVBSx_Diseqc_SendModulationData(const u8 *data, u32 length, u8 port);
u16 AVL_Demod_DVBSx_Diseqc_ReadModulationData(u8 *data, u8 *length, u8 port);
u16 AVL_Demod_DVBSx_Diseqc_GetTxStatus(u8 status[2], u8 port);
u16 AVL_Demod_DVBSx_Diseqc_GetRxStatus(u8 status[3], u8 port);
u16 AVL_Demod_DVBSx_Diseqc_SendTone(u32 tone, u32 count, u8 port);
u16 AVL_Demod_DVBSx_Diseqc_StartContinuous(u8 port);
u16 AVL_Demod_DVBSx_Diseqc_StopContinuous(u8 port);

// DVB-T/T2.
struct DVBTxScanInfo6882 {
    u32 standard;  // 0 DVB-T, 1 DVB-T2
    u8 detail1;    // DVB-T hierarchy, DVB-T2 profile
    u8 detail2;    // DVB-T2: FEF present when non-zero
};
struct DVBTxModulationInfo6882 {
    u32 standard;
    u32 tps6, tps5, constellation, hierarchy, hpCodeRate, lpCodeRate;
    u32 fftSize, l1Value5, t2Profile, pilotPattern;
    u8 dataPlp0;
    u32 dataPlp1, dataPlpCodeRate, dataPlpModulation, dataPlp9, dataPlp11;
    u8 commonPlpPresent;
    u8 commonPlp0;
    u32 commonPlp7, commonPlp8, commonPlp9, commonPlp11;
    u8 t2Status3;
    u16 l1Words[3];
    u8 l1Bytes[3];
    u8 l1Byte1;
    u8 dataPlpCount;
    u8 l1Byte29;
    u16 l1Word30;
};
u16 DVBTx_Initialize6882(u8 port);
u16 DVBTx_GetLockStatus6882(u8 *locked, u8 port);
u16 DVBTx_GetSNR6882(u32 *snr, u8 port);
u16 DVBTx_GetSignalQuality6882(u16 *sqi, u8 port);
u16 DVBTx_GetPrePostBER6882(u32 *ber, u32 type, u8 port);
u16 DVBTx_SetIFInputPath6882(u32 selector, u8 port);
u16 DVBTx_SetIFFrequency6882(u32 frequencyHz, u8 port);
u16 DVBTx_SetBandWidth6882(u32 code, u8 port);
u16 DVBTx_SetFwData6882(const u8 *image, u32 size, u8 port);
u16 AVL6882_DVBTxChannelScan(u32 bandCode, u32 acquire, u8 port);
u16 AVL6882_DVBTxGetScanInfo(DVBTxScanInfo6882 *info, u8 port);
u16 AVL6882_DVBTAutoLock(u32 bandCode, u32 priority, u8 port);
u16 AVL6882_DVBT2AutoLock(u32 bandCode, u32 profile, u32 plpId, u8 port);
// ids holds capacity entries; at most that many are written.
u16 AVL6882_DVBT2GetPLPList(u8 *ids, u32 capacity, u8 *count, u8 port);
u16 AVL6882_DVBTxGetModulationInfo(DVBTxModulationInfo6882 *info, u8 port);
u16 AVL6882_DVBTxSignalDetection(u8 *detected, u8 port);
u16 IRx_GetSQI(s32 *sqi, u8 port);
u16 IRx_GetSSI(s32 *ssi, s32 rfLevelDbm, u8 port);
u16 IRx_GetSQI_DVBT(s32 *sqi, u8 port);
u16 IRx_GetSQI_DVBT2(s32 *sqi, u8 port);
u16 IRx_GetSSI_DVBT(s32 *ssi, s32 rfLevelDbm, u8 port);
u16 IRx_GetSSI_DVBT2(s32 *ssi, s32 rfLevelDbm, u8 port);
u16 AVL6882_DVBTxGetNorDigSSI(u8 *ssi, s32 rfLevelDbm, u8 port);
// The quality from a BER (1e-9 units), 15..100.
s32 AVL6882_BERQuality(u32 ber);
// The NorDig strength index of a relative level in dB.
s32 AVL6882_SSIFromPrel(s32 prel);

// ISDB-T.
struct ISDBTModulationInfo6882 {
    u32 tmcc2, tmcc1, tmcc12, tmcc35;
    u32 layerAModulation, layerACodeRate;
    u8 layerA30, layerA31;
    u32 layerBModulation, layerBCodeRate;
    u8 layerB38, layerB39;
    u32 layerCModulation, layerCCodeRate;
    u8 layerC42, layerC43;
};
u16 ISDBT_Initialize_Demod(u8 port);
u16 ISDBT_GetLockStatus_Demod(u8 *locked, u8 port);
u16 ISDBT_GetSNR_Demod(u32 *snr, u8 port);
u16 ISDBT_GetSignalQuality_Demod(u16 *quality, u8 port);
u16 ISDBT_GetPrePostBER_Demod(u32 *ber, u32 type, u8 port);
u16 ISDBT_SetIFInputPath_Demod(u32 selector, u8 port);
u16 ISDBT_SetIFFrequency_Demod(u32 frequencyHz, u8 port);
// Codes 0 (6 MHz) and 1 (8 MHz); others refused with 2.
u16 ISDBT_SetBandWidth_Demod(u32 code, u8 port);
u16 ISDBT_SetFwData_Demod(const u8 *image, u32 size, u8 port);
u16 AVL_Demod_ISDBTAutoLock(u8 port);
u16 AVL_Demod_ISDBTGetModulationInfo(ISDBTModulationInfo6882 *info, u8 port);
u16 ISDBT_GetSQI(s32 *quality, u8 port);
// The C/N figure in dB of an SNR reading.
s32 ISDBT_CNFromReading(u32 reading, bool qam64);
u16 ISDBT_GetSignalDetection(u8 *detected, u8 port);
u16 ISDBT_GetEWBS_Demod(u8 *flag, u8 port);
u16 ISDBT_GetEWBSChangeFlag_Demod(u8 *flag, u8 port);
u16 ISDBT_Reset_EWBSChangeFlag_Demod(u8 port);
u16 ISDBT_ResetLayerPER_Demod(u8 port);
u16 ISDBT_GetLayerPER_Demod(u32 *per, u32 layer, u8 port);
