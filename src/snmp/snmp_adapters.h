#pragma once
// The MIB handlers' only road to the other subsystems: one thin forwarder per
// record or action, hiding the multi-mode DVB-T/T2 card's other standards.
#include "core/types.h"

#include <mutex>

struct TSBitrate_st;
struct TSWebInfo_st;
struct TSWebRate_st;
struct TsipOutputParams;
struct BissKeyEntry;
struct CTunerParam;
struct AnnexBTunerParam;
struct ISDBTTunerParam;
struct DTMBTunerParam;
struct TxLockParam;
struct ATSCTunerParam;
struct S2TunerParam;
struct AbsTunerParam;

// Reception status of one input channel as the MIB reads it.
struct SnmpTunerStatus {
    u32 u32Channel;
    u32 u32Valid;  // always 1
    u8 u8Lock;
    u8 u8FECCodeRate;
    u32 u32TotalBitrate;      // bit/s
    u32 u32EffectiveBitrate;  // bit/s
    s32 s32RFLevel;           // dBm; TUNER_RF_LEVEL_NONE when not read
    u32 u32BERMantissa;
    u32 u32BERExponent;
    s32 s32CN;  // tenths of dB
    bool cnNone = false;  // no C/N was read
    u32 u32LockFrequency;
    u32 u32PER;  // packet error rate x 10^9, truncated
    u32 u32Modulation;
    s32 s32LinkMargin;  // dB
    u32 u32Standard;    // satellite: 0 DVB-S, 1 DVB-S2
    u32 u32ISILock;
    u32 u32StreamStatus;  // 1 single input stream, 0 multiple
};

// Work mode of the multi-mode card to the tuner type it stands for; 14 none.
u32 Snmp_ConvertType(u32 workMode);
// The tuner type the MIB is built for.
u32 Snmp_GetTunerType();
u16 Snmp_GetInChannelNum();
// Leaves *status untouched on failure.
u32 Snmp_GetTunerStatus(u32 channel, SnmpTunerStatus *status);
u32 Snmp_GetInputBitrateInfo(u32 channel, TSBitrate_st *info);
u32 Snmp_GetTSWebInfo(u16 outputChannel, TSWebInfo_st *info);
// The rates and overflow flag of that view alone (the output status text).
u32 Snmp_GetTSRate(u16 outputChannel, TSWebRate_st *rate);
TsipOutputParams *Snmp_GetTsipOutputParams();
// 4 without a block.
u32 Snmp_SetTsipOutputParams(TsipOutputParams *block);
BissKeyEntry *Snmp_GetBissParamHandle(u8 entry);
u32 Snmp_SetBissParamHandle();

// Tuner records, whole; the setters raise the parameter change flag first.
u32 Snmp_GetCTunerParam(u32 channel, CTunerParam *record);
u32 Snmp_SetCTunerParam(u32 channel, CTunerParam *record);
u32 Snmp_GetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record);
u32 Snmp_SetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record);
u32 Snmp_GetISDBTTunerParam(u32 channel, ISDBTTunerParam *record);
u32 Snmp_SetISDBTTunerParam(u32 channel, ISDBTTunerParam *record);
u32 Snmp_GetDTMBTunerParam(u32 channel, DTMBTunerParam *record);
u32 Snmp_SetDTMBTunerParam(u32 channel, DTMBTunerParam *record);
u32 Snmp_GetTTunerParam(u32 channel, TxLockParam *record);
u32 Snmp_SetTxTunerParam(u32 channel, TxLockParam *record);
u32 Snmp_GetATSCTunerParam(u32 channel, ATSCTunerParam *record);
u32 Snmp_SetATSCTunerParam(u32 channel, ATSCTunerParam *record);
u32 Snmp_GetS2TunerParam(u32 channel, S2TunerParam *record);
u32 Snmp_SetS2TunerParam(u32 channel, S2TunerParam *record);
u32 Snmp_GetAbsTunerParam(u32 channel, AbsTunerParam *record);
u32 Snmp_SetAbsTunerParam(u32 channel, AbsTunerParam *record);

// One field of a port's record changed under the web's per-channel edit lock,
// so a web set cannot interleave between the read and the write.
template <typename Record, typename Change>
u32 Snmp_EditTunerParam(u32 channel, u32 (*get)(u32, Record *), u32 (*set)(u32, Record *), Change change);

// 0 when the reboot was started, else 1.
u32 Snmp_Reboot();
// Thread body: resets the tuner of the channel, given by value; returns 0.
u32 Snmp_RebootTuner(u32 channel);
// Starts Snmp_RebootTuner for the channel on a short detached thread, at most
// one per channel at a time: 0 started, 1 not started (one already runs, or
// no thread could be made).
u32 Snmp_StartRebootTuner(u32 channel);
// True while a reset of the channel runs (for tests).
bool Snmp_IsRebootTunerRunning(u32 channel);

// Implementation of the template above.
std::unique_lock<std::mutex> Snmp_LockTunerEdit(u32 channel);
template <typename Record, typename Change>
u32 Snmp_EditTunerParam(u32 channel, u32 (*get)(u32, Record *), u32 (*set)(u32, Record *), Change change)
{
    auto lock = Snmp_LockTunerEdit(channel);
    Record record{};
    const u32 r = get(channel, &record);
    if (r != 0) return r;
    change(record);
    return set(channel, &record);
}
