/*
 * Declares the receiver calls for DVB-C, DVB-T/T2 and ISDB-T, then the lock, quality and
 * error-count calls that name no standard. Apart from the state reset at the end, each call takes
 * the port first and the chip object last, hands results back through pointers and returns the
 * 16-bit error set, where 0 is success. The initialise, lock, SNR, signal quality and bit error
 * calls of each receiver have the parameters of the function slots in the chip object, so they can
 * be stored there and called without knowing the standard.
 */
#pragma once
// AVL67X2 receivers (DVB-C, DVB-T/T2, ISDB-T) and the standard-independent
// measurements and error statistics.
#include "drivers/avl67x2/avl67x2_regs.h"

// ---- DVB-C ----
struct AVL67X2_DVBCModulationInfo {
    u32 qamMode;
    u32 status;
};

u16 AVL67X2_DVBCInitialize(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCAutoLock(u8 port, AVL67X2_ChipData *chip);
// Symbol rate and QAM mode come from the caller here, while AVL67X2_DVBCAutoLock gets no such
// arguments and has only the port and the chip object to go by.
u16 AVL67X2_DVBCManualLock(u8 port, u32 symbolRate, u32 qamMode, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetStandard(u8 port, u32 standard, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetSymbolRate(u8 port, u32 symbolRate, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetQAMMode(u8 port, u32 qamMode, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSetAGCMode(u8 port, u32 mode, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCGetModulationInfo(u8 port, AVL67X2_DVBCModulationInfo *info, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCGetPrePostBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBCSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip);

// ---- DVB-T/T2 ----
constexpr u32 AVL67X2_DVBTX_BANDWIDTHS = 5;
// A PLP count comes back in 8 bits, so it is at most 255, and a list of this length has room for
// whatever count AVL67X2_DVBT2GetPLPList reports.
constexpr u32 AVL67X2_PLP_LIST = 255;

// Read signalType first, since it decides what scanDetail means. The channel scan takes scanDetail
// 1 on a DVB-T signal as a second layer to record, and on DVB-T2 stores the same field as the
// profile of the PLPs it lists.
struct AVL67X2_DVBTxScanInfo {
    u8 scanDetail;    // DVB-T: hierarchy; DVB-T2: profile
    u8 otherProfile;  // DVB-T2: future extension frames present
    u32 signalType;   // 0 DVB-T, 1 DVB-T2
};

struct AVL67X2_DVBTModulationInfo {
    u32 signalling4F6;
    u32 signalling4F5;
    u32 constellation;
    u32 hierarchy;
    u32 hpCodeRate;
    u32 lpCodeRate;
};

struct AVL67X2_DVBT2PLPInfo {
    u32 byte469;
    u32 codeRate;
    u32 modulation;
    u32 byte471;
    u32 byte473;
    u8 byte468;
    u8 dataPlpCount;
    u8 commonPlpPresent;
    u8 common484;
    u32 common48B;
    u32 common48C;
    u32 common48D;
    u32 common48F;
};

struct AVL67X2_DVBT2ModulationInfo {
    u32 pilotIndexA;
    u32 signalling405;
    u32 profile;
    u32 pilotIndexB;
    u32 signalling40D;
    u32 signalling40E;
    u32 signalling40F;
    u8 otherProfile;
    u8 signalling409;
    u8 signalling425;
    u16 word426;
    AVL67X2_DVBT2PLPInfo dataPlp;
    u16 word41E;
    u16 word420;
    u16 word422;
};

// Both records lie side by side, not in a union, so filling one leaves the other as it was. Read
// the one that signalType selects.
struct AVL67X2_DVBTxModulationInfo {
    u32 signalType;
    AVL67X2_DVBTModulationInfo dvbt;
    AVL67X2_DVBT2ModulationInfo dvbt2;
};

u16 AVL67X2_DVBTxInitialize(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxSetBandWidth(u8 port, u32 index, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip);
// bandwidth is an index, not kHz: the channel scan passes 2, 3 or 4 for 6, 7 or 8 MHz. It sets
// code to 4 for a DVB-T request, 2 for DVB-T2 and 5 for other work modes, then 3 or 2 to look for
// the other DVB-T2 profile.
u16 AVL67X2_DVBTxChannelScan(u8 port, u32 bandwidth, u8 code, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetScanInfo(u8 port, AVL67X2_DVBTxScanInfo *info, AVL67X2_ChipData *chip);
// list holds at least AVL67X2_PLP_LIST bytes.
u16 AVL67X2_DVBT2GetPLPList(u8 port, u8 *list, u8 *count, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTAutoLock(u8 port, u32 bandwidth, u8 priority, AVL67X2_ChipData *chip);
// profile and plpId belong together: the table lock takes both from the same scanned entry. A
// result of 0 is not yet a FEC lock, so callers ask for the lock status afterwards.
u16 AVL67X2_DVBT2AutoLock(u8 port, u32 bandwidth, u8 profile, u8 plpId, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetModulationInfo(u8 port, AVL67X2_DVBTxModulationInfo *info, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetPrePostBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_IRxGetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_IRxGetDVBTSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_IRxGetDVBT2SQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
// The RF level has to be supplied by the caller in dBm, whereas AVL67X2_GetSSI takes no level at
// all.
u16 AVL67X2_DVBTxGetNorDigSSI(u8 port, u16 *ssi, s32 rfLevelDbm, AVL67X2_ChipData *chip);
u16 AVL67X2_IRxGetSSI(u8 port, u16 *ssi, s32 rfLevelDbm, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxEnableFEFMode(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_DVBTxDisableFEFMode(u8 port, AVL67X2_ChipData *chip);

// ---- ISDB-T ----
constexpr u32 AVL67X2_ISDBT_BANDWIDTHS = 2;

struct AVL67X2_ISDBTLayerInfo {
    u32 modulation;
    u32 codeRate;
    u8 byte2;
    u8 byte3;
};

// ISDB-T can send up to three hierarchical layers at once, hence the three layer records.
struct AVL67X2_ISDBTModulationInfo {
    u32 offset2;
    u32 offset1;
    u32 word12;
    u32 offset35;
    AVL67X2_ISDBTLayerInfo layers[3];
};

// Each count is split into a high and a low 32-bit word. Adding to the low word alone would lose
// the carry past 4294967295, so use the 64-bit helpers.
struct AVL67X2_ISDBTLayerErrorStats {
    AVL67X2_U64 accPackets;
    AVL67X2_U64 accErrors;
    AVL67X2_U64 totalPackets;
    AVL67X2_U64 totalErrors;
    u32 per;
};

u16 AVL67X2_ISDBTInitialize(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTAutoLock(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTSetBandWidth(u8 port, u32 index, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetModulationInfo(u8 port, AVL67X2_ISDBTModulationInfo *info, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetPrePostBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGet3layerBER(u8 port, u32 *a, u32 *b, u32 *c, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTReset3layerBER(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTEnable3layerBER(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTDisable3layerBER(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetLayerPER(u8 port, u32 *per, u32 layer, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTResetLayerPER(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetTMCCInfo(u8 port, u8 *tmcc16, AVL67X2_ChipData *chip);
u16 AVL67X2_ISDBTGetEWBS(u8 port, u8 *flag, AVL67X2_ChipData *chip);

// ---- Measurements and error statistics ----
constexpr u32 AVL67X2_RATE_INVALID = 1000000000;
constexpr u32 AVL67X2_BER_FINAL = 4;

struct AVL67X2_ErrorStatConfig {
    u32 mode;
    u32 type;
    u32 timeoutMs;
    u32 number;
};

// AVL67X2_ResetBER takes this by non-const pointer and may write into it, so pass an object the
// caller owns. AVL67X2_ErrorStatConfig goes by value, and its caller's copy cannot change.
struct AVL67X2_BERConfig {
    u32 patternSelect;
    u32 patternFlag;
    u32 synced;
    u32 patternOption;
};

u16 AVL67X2_GetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip);
u16 AVL67X2_GetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip);
u16 AVL67X2_GetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
u16 AVL67X2_GetSSI(u8 port, u16 *ssi, AVL67X2_ChipData *chip);
u16 AVL67X2_GetBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip);
u16 AVL67X2_GetPER(u8 port, u32 *per, AVL67X2_ChipData *chip);
u16 AVL67X2_ErrorStatMode(u8 port, AVL67X2_ErrorStatConfig config, AVL67X2_ChipData *chip);
u16 AVL67X2_InitErrorStat(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ClearESMStatus(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ResetPER(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ResetErrorStat(u8 port, AVL67X2_ChipData *chip);
u16 AVL67X2_ResetBER(u8 port, AVL67X2_BERConfig *config, AVL67X2_ChipData *chip);

// Tests: the per-port receiver state (SQI counters, SSI latches, TMCC
// addresses, ISDB-T layer records) as at start.
void AVL67X2_ResetRxState();
