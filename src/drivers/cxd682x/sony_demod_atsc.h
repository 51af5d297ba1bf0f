#pragma once
// ATSC 1.0 (8VSB) path of the CXD682x: tune, re-tune, tune end, sleep, soft
// reset, lock checks and the ATSC core's registers, reached only through its
// six-byte command mailbox at addrAtscCore; and the monitors of the ATSC
// monitor block (M bb:rr at addrAtscMon).
#include "drivers/cxd682x/sony_demod.h"

struct sony_atsc_tune_param {
    u32 centerFreqKHz;
};

constexpr u8 SONY_ATSC_MAILBOX_SUB = 0x0A;
constexpr u32 SONY_ATSC_MAILBOX_BYTES = 6;
constexpr u8 SONY_ATSC_CMD_SOFT_RESET = 0xB3;
constexpr u8 SONY_ATSC_CMD_WRITE = 0xC5;
constexpr u8 SONY_ATSC_CMD_READ = 0xC6;
constexpr u32 SONY_ATSC_REPLY_POLLS = 100;
constexpr u32 SONY_ATSC_REPLY_POLL_MS = 10;

s32 sony_demod_atsc_Tune(sony_demod_context *demod, const sony_atsc_tune_param *param);
s32 sony_demod_atsc_TuneEnd(sony_demod_context *demod);
s32 sony_demod_atsc_Sleep(sony_demod_context *demod);
s32 sony_demod_atsc_SoftReset(sony_demod_context *demod);
s32 sony_demod_atsc_CheckDemodLock(sony_demod_context *demod, u8 *lock);
s32 sony_demod_atsc_CheckTSLock(sony_demod_context *demod, u8 *lock);
s32 sony_demod_atsc_SlaveRWriteRegister(sony_demod_context *demod, u8 bank, u8 reg, u8 value, u8 mask);
s32 sony_demod_atsc_SlaveRReadRegister(sony_demod_context *demod, u8 bank, u8 reg, u8 *value);

s32 sony_demod_atsc_TuneSequence(sony_demod_context *demod);
s32 sony_demod_atsc_RetuneSameSystem(sony_demod_context *demod);
s32 sony_demod_atsc_SleepSequence(sony_demod_context *demod);
s32 sony_demod_atsc_CoreCommandWrite(sony_demod_context *demod, const u8 *command);
s32 sony_demod_atsc_CoreCommandWaitReply(sony_demod_context *demod, u8 *buffer, u8 expected);
s32 sony_demod_atsc_CoreBlockWrite(sony_demod_context *demod, u8 bank, u8 firstReg, const u8 *data, u32 count);
s32 sony_demod_atsc_CoreMailboxOpen(sony_demod_context *demod);

// Monitors.
s32 sony_demod_atsc_monitor_SyncStat(sony_demod_context *demod, u8 *vqLock, u8 *agcLock, u8 *tsLock,
                                     u8 *unlockDetected);
s32 sony_demod_atsc_monitor_IFAGCOut(sony_demod_context *demod, u32 *ifAgc);
s32 sony_demod_atsc_monitor_CarrierOffset(sony_demod_context *demod, s32 *offsetHz);
s32 sony_demod_atsc_monitor_PreRSBER(sony_demod_context *demod, u32 *ber);
s32 sony_demod_atsc_monitor_PreRSSER(sony_demod_context *demod, u32 *ser);
s32 sony_demod_atsc_monitor_PostRSWER(sony_demod_context *demod, u32 *wer);
s32 sony_demod_atsc_monitor_PacketError(sony_demod_context *demod, u8 *packetError);
s32 sony_demod_atsc_monitor_SNR(sony_demod_context *demod, s32 *snr);
s32 sony_demod_atsc_monitor_SamplingOffset(sony_demod_context *demod, s32 *ppm);
s32 sony_demod_atsc_monitor_SignalLevelData_ForUnlockOptimization(sony_demod_context *demod, u32 *data);
s32 sony_demod_atsc_monitor_InternalDigitalAGCOut(sony_demod_context *demod, u32 *value);
s32 sony_demod_atsc_CheckLockForMonitor(sony_demod_context *demod);
// The carrier offset's last step: the sum of the two loop terms to Hz
// (rounded half away from zero, negated).
s32 sony_demod_atsc_CarrierOffsetFromSum(s64 sum);
