// Tuner lock monitor.
#include "tuner/monitor.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "chassis/ipclient.h"
#include "chassis/reports.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/chipops.h"
#include "tuner/reboot.h"
#include "tuner/reading.h"
#include "tuner/rflevel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>

// The block goes out as its memory image, which the back board reads as
// little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// Compared with > after the increment, so it takes 11 results in a row: at 500 ms a poll, about
// 5.5 s. The PER/BER alarm uses the same figure, but counts status reads instead of polls.
constexpr u8 DECIDE_POLLS = 10;        // the decision falls on the poll after these
constexpr u32 RELOCK_EVERY_POLLS = 20;  // 10 s of unlock
// Tested only on polls that are already multiples of RELOCK_EVERY_POLLS, so it has to stay a
// multiple of that too. 100 polls are 50 s.
constexpr u32 RECOVER_EVERY_POLLS = 100;
constexpr u32 SEND_EVERY_CYCLES = 4;    // 2 s
// Exponent 0 lies outside the bad range and counts as good unless the PER says otherwise.
constexpr u32 PER_BER_BAD_EXP_MAX = 6;  // exponents 1..6: a BER of 1e-6 or worse
constexpr u32 FTA_BOARD_VALUE = 2;

// Debounce of one port's PER/BER alarm. A bad step zeroes the good count and a good step the bad
// one, so the alarm state turns only after an unbroken run.
struct PerBer_st {
    u8 s_u8PerBerBadCount = 0;
    u8 s_u8PerBerGoodCount = 0;
    u8 s_u8PerBerUnlockCount = 0;
    u8 s_u8PerBerAlarmState = 0;
};

// State shared by the monitor thread and the web and SNMP threads. The fields fall into groups by
// who may touch them: plain u32 reached through Shared(), atomics, counters without protection
// that belong to the monitor thread, and two groups under their own mutex.
struct MonitorState_st {
    // Written by the web thread through the setters as well.
    TunerMonitorConfig config{};
    // Relock attempts used in the present unlock. A found lock or a parameter change sets it back
    // to 0, which gives the port its full number of attempts again.
    std::array<u32, TUNER_MAX_PORTS> s_u32ProcessCnt{};
    // The decided state, which follows the lock test only after DECIDE_POLLS. It starts at 0, so a
    // port that has not locked yet counts as unlocked without an alarm.
    std::array<std::atomic<u8>, TUNER_MAX_PORTS> s_u8LockState{};
    // The monitor thread's own.
    std::array<u32, TUNER_MAX_PORTS> s_u32UnlockPollCnt{};
    // Polls in a row found locked, and below it found unlocked; either result zeroes the other
    // count.
    std::array<u8, TUNER_MAX_PORTS> s_u8LockCount{};
    std::array<u8, TUNER_MAX_PORTS> s_u8UnLockCount{};
    // Only zero or non-zero matters: zero means that no parameter change has been handled since
    // the start.
    std::array<u8, TUNER_MAX_PORTS> changeCount{};
    // Read by the scan and the faces.
    std::array<std::atomic<u8>, TUNER_MAX_PORTS> relock{};
    // Unlocked polls since the last lock call, counted while relock says ACQUIRING.
    std::array<u8, TUNER_MAX_PORTS> acquiringPolls{};
    // Set by LockCall and cleared at the top of PollPort, so that a lock test in the same poll is
    // not taken for the answer to the call.
    std::array<bool, TUNER_MAX_PORTS> calledThisPoll{};
    u32 cycleCount = 0;
    u8 portCount = 0;
    u32 boardValue = 0;
    std::mutex blockLock;  // the block is read by the getter
    SlotTunerStatusBlock block{};
    std::array<TunerReading, TUNER_MAX_PORTS> readings{};  // under blockLock
    // Stepped by the monitor, web and SNMP status reads.
    std::mutex perBerLock;
    std::array<PerBer_st, TUNER_MAX_PORTS> perBer{};

    MonitorState_st() { ResetConfig(); }
    // Writes the settings without Shared(), so it is for construction and the test reset, when no
    // other thread uses them.
    void ResetConfig()
    {
        for (u32 p = 0; p < TUNER_MAX_PORTS; ++p) {
            config.u32MaxProcessCnt[p] = TUNER_MONITOR_DEFAULT_MAX_PROCESS;
            config.u32MonitorLevel[p] = TUNER_MONITOR_DEFAULT_LEVEL;
        }
    }
};

// The static is built on the first call, once, even when several threads arrive together.
MonitorState_st &St()
{
    static MonitorState_st s_state;
    return s_state;
}

// Gives atomic access to the plain u32 settings and counters. While threads share a value, both
// its reads and its writes have to go through here.
std::atomic_ref<u32> Shared(u32 &value)
{
    return std::atomic_ref<u32>(value);
}

// A port must exist on this board and also fit the arrays. The caller passes its own function name
// and line, so the log shows which setting was refused.
bool ValidSetting(const char *func, int line, u8 port)
{
    if (port < FPGA_GetPortNumber() && port < TUNER_MAX_PORTS) {
        return true;
    }
    log_printf("ERROR", "TUNER", "[%s:%d] Channel[%d]\n\n", func, line, static_cast<int>(port));
    return false;
}

// Until the back board's address is known a send would go to 0.0.0.0.
bool BackBoardKnown()
{
    return Resource_getBoardIPAddress(TUNER_STATUS_BLOCK_SLOT) != 0;
}

// The state runs the other way round from s_u8LockState: 0 reports a lock and 1 an unlock.
void ReportLock(u8 state, u8 port)
{
    if (BackBoardKnown()) {
        status_reportAlarm(state, 2, port);
    }
}

// Only the pointer is kept, so the table it points to must live as long as it is installed.
std::atomic<const TunerRelockScanOps_st *> g_scanOps{nullptr};

const TunerRelockScanOps_st *ScanOps()
{
    const TunerRelockScanOps_st *ops = g_scanOps.load();
    if (ops == nullptr) LOG_AT("DEBUG", "TUNER", "no scan installed: nothing searched or rescanned\n");
    return ops;
}

// Alarms carry the two-part channel number shown to users instead of the port index, so they match
// what the web displays.
void Alarm(u32 id, u32 active, u8 port)
{
    std::array<u32, 2> pair{};
    Tuner_GetWebDisplayChannel(pair.data(), port);
    QXALM_Trigger(id, active, ALARM_LOC_RF_RECEIVER, Status_GetSlotID(), pair[0], pair[1], 0, 0, nullptr);
}

// A lock, relock or reboot call, with the relock state around it.
void LockCall(u32 (*call)(u8), u8 p)
{
    MonitorState_st &s = St();
    // Set before the call, because the call runs on the monitor thread while other threads read
    // this state to show the port as unlocked.
    s.relock[p] = TUNER_RELOCK_TUNING;
    call(p);
    s.acquiringPolls[p] = 0;
    s.calledThisPoll[p] = true;
    // Comes last: the wait for a lock starts when the call has returned, with its poll count at
    // zero.
    s.relock[p] = TUNER_RELOCK_ACQUIRING;
}

// Runs on unlocked polls and acts on each 20th. With the default maximum of 10, attempts fall on
// polls 20, 40 and so on to 200. After that only the recovery for some card types is left, on
// polls 300, 400 and so on. The poll count restarts when the port is found locked, not after an
// attempt.
void RelockPolicy(u8 p)
{
    MonitorState_st &s = St();
    const u32 unlocked = ++s.s_u32UnlockPollCnt[p];
    if (unlocked % RELOCK_EVERY_POLLS != 0) {
        return;
    }
    auto processCnt = Shared(s.s_u32ProcessCnt[p]);
    const u32 count = processCnt.load();
    if (count < Shared(s.config.u32MaxProcessCnt[p]).load()) {
        const u32 action = Shared(s.config.u32MonitorLevel[p]).load();
        LOG_AT("DEBUG", "TUNER", "Channel[%d] Tuner_RelockSignal_3 level:%d cnt:%d\n\n", static_cast<int>(p),
               static_cast<int>(action), static_cast<int>(count));
        switch (action) {
        case TUNER_MONITOR_LOCK: LockCall(Tuner_lockSignal, p); break;
        case TUNER_MONITOR_RELOCK: LockCall(Tuner_lockReLockSignal, p); break;
        case TUNER_MONITOR_REBOOT: LockCall(web_RebootTuner, p); break;
        // A level outside 1 to 3 turns relocking off. No attempt is counted, so the count stays
        // below the maximum and the recovery further down is not reached either.
        default: return;
        }
        // Counted after the call, and in one atomic step because the web may set the counter
        // meanwhile.
        processCnt.fetch_add(1);
        return;
    }
    if (unlocked % RECOVER_EVERY_POLLS != 0) {
        return;
    }
    const u32 type = Tuner_GetTunerType();
    // Recovery covers DVB-T/T2 cards with chip type 1 in select mode 1, and DTMB cards. Other
    // cards stay quiet once their attempts are used up.
    if (type == TUNER_TYPE_DVBTX && Tuner_tx_get_chip_type() == 1 && Tuner_GetTxSelectMode() == 1) {
        LOG_AT("INFO", "TUNER", "Channel[%d] AVL67x2 DVBT2 unlock recover after max cnt, RelockSignal\n\n",
               static_cast<int>(p));
        LockCall(Tuner_lockReLockSignal, p);
        // The recovery call counts as the first attempt of a new round. With a maximum of 10, a
        // recovery on poll 300 is followed by nine attempts on polls 320 to 480, and the next
        // recovery comes on poll 500.
        processCnt.store(1);
    } else if (type == TUNER_TYPE_DTMB) {
        LOG_AT("INFO", "TUNER", "Channel[%d] DTMB unlock recover after max cnt, lockSignal\n\n", static_cast<int>(p));
        LockCall(Tuner_lockSignal, p);
        processCnt.store(1);
    }
}

// Returns true when the port was found unlocked.
bool PollPort(u8 p)
{
    MonitorState_st &s = St();
    const u32 type = Tuner_GetTunerType();
    const u32 enable = Tuner_s2GetEnable(p);
    s.calledThisPoll[p] = false;

    // New parameters are handled before the lock test, so the port is tuned to them first and
    // starts with all its attempts.
    if (Tuner_IslockParamChange(p) == 1) {
        Shared(s.s_u32ProcessCnt[p]).store(0);
        LOG_AT("INFO", "TUNER", "Channel[%d] Tuner_RelockSignal_1\n\n", static_cast<int>(p));
        LockCall(Tuner_lockSignal, p);
        if (type == TUNER_TYPE_DVBTX) {
            if (const TunerRelockScanOps_st *ops = ScanOps(); ops != nullptr) {
                ops->searchT2mi(p, Resource_GetSIMode());
            }
        }
        // The first change is the initial lock after start: nothing to rescan.
        if (s.changeCount[p] != 0) {
            if (const TunerRelockScanOps_st *ops = ScanOps(); ops != nullptr) ops->rescanPort(p);
            Tuner_SetLockFreqChangeFlag(p);
        }
        // The u8 wraps from 255 to 0, which would make the next change look like the initial lock
        // and skip its rescan; 1 keeps it non-zero.
        if (++s.changeCount[p] == 0) {
            s.changeCount[p] = 1;
        }
    }

    bool unlocked = false;
    if (Tuner_isChannelLock(p) != 0) {
        // A lock test in the poll of the call may still answer from before it.
        if (!s.calledThisPoll[p]) s.relock[p] = TUNER_RELOCK_NONE;
        s.s_u32UnlockPollCnt[p] = 0;
        Shared(s.s_u32ProcessCnt[p]).store(0);
        s.s_u8UnLockCount[p] = 0;
        // Polls 1 to 10 only count and the 11th decides. The count then restarts, but a steady
        // lock reports nothing more because s_u8LockState is already 1.
        if (++s.s_u8LockCount[p] > DECIDE_POLLS) {
            s.s_u8LockCount[p] = 0;
            if (s.s_u8LockState[p] == 0) {
                LOG_AT("DEBUG", "TUNER", "u8LockCount > 10,tuner port %d lock\n", static_cast<int>(p));
                s.s_u8LockState[p] = 1;
                // Enable governs the log line and the report to the back board. The alarm below
                // goes out for a disabled port as well.
                if (enable != 0) {
                    LOG_AT("INFO", "TUNER", "tuner port %d lock\r\n", static_cast<int>(p));
                    ReportLock(0, p);
                }
                Alarm(ALARM_NO_LOCK, 0, p);
            }
        }
        // The general lock test passed but the chip's own check disagrees, so the port is locked
        // again at once. This call uses up none of the attempts counted by RelockPolicy.
        if (type == TUNER_TYPE_DVBTX && Tuner_GetChipOps(p).TrueLockState(p) != 1) {
            LOG_AT("INFO", "TUNER", "Channel[%d] Tuner_RelockSignal_2\n\n", static_cast<int>(p));
            LockCall(Tuner_lockSignal, p);
        }
    } else {
        unlocked = true;
        // The order of the tests matters: acquiringPolls goes up only while waiting for a lock and
        // not in the poll of the call itself. On the 11th such poll the wait is given up.
        if (s.relock[p] == TUNER_RELOCK_ACQUIRING && !s.calledThisPoll[p] && ++s.acquiringPolls[p] > DECIDE_POLLS) {
            s.relock[p] = TUNER_RELOCK_NONE;
        }
        s.s_u8LockCount[p] = 0;
        if (++s.s_u8UnLockCount[p] > DECIDE_POLLS) {
            s.s_u8UnLockCount[p] = 0;
            // Only a port that was decided locked can raise the alarm. One that is unlocked from
            // the start stays silent here, since its state is already 0.
            if (s.s_u8LockState[p] == 1) {
                LOG_AT("DEBUG", "TUNER", "u8UnLockCount > 10,tuner port %d lock\n", static_cast<int>(p));
                s.s_u8LockState[p] = 0;
                if (enable != 0) {
                    LOG_AT("INFO", "TUNER", "tuner port %d unlock\r\n", static_cast<int>(p));
                    ReportLock(1, p);
                }
                Alarm(ALARM_NO_LOCK, 1, p);
            }
        }
        RelockPolicy(p);
        if (type == TUNER_TYPE_DVBTX && Tuner_GetChipOps(p).TrueLockState(p) == 1) {
            // These figures are dropped; the block is filled from the separate read below.
            TunerStatus scratch{};
            Tuner_getStatus(p, &scratch);
        }
    }

    // Zeroed first, so a field the status read leaves alone goes into the block as 0.
    TunerStatus status{};
    Tuner_getStatus(p, &status);
    // The block prints the port's reading, in the front end's own units.
    const TunerReadingPath path = Tuner_ReadingPath();
    const TunerReading reading = Tuner_ReadingOf(status, path);
    // Taken after the front end has been read, so getters do not wait for the hardware. The
    // reading and the block entry change under one hold and stay in step.
    std::lock_guard hold(s.blockLock);
    s.readings[p] = reading;
    TunerStatus &entry = s.block.astTunerStatus[p];
    entry.u8Lock = reading.locked ? 1 : 0;
    entry.u32TotalBitrate = status.u32TotalBitrate;
    entry.u32EffectiveBitrate = status.u32EffectiveBitrate;
    // A quality that was not read goes out as 0, which the back board cannot tell from a real 0.
    entry.u32SignalQuality = reading.qualityRead ? reading.quality : 0;
    entry.s32RFLevel = Tuner_ReadingBlockLevel(reading, path);
    entry.u32LockFrequency = status.u32LockFrequency;
    return unlocked;
}

void SendBlock()
{
    MonitorState_st &s = St();
    if (!BackBoardKnown()) {
        return;
    }
    SlotTunerStatusBlock copy;
    {
        std::lock_guard hold(s.blockLock);
        // Copied under the lock and sent without it, so a slow send holds up neither the getters
        // nor a poll.
        copy = s.block;
    }
    IPComm_SendData2Slot(TUNER_STATUS_BLOCK_SLOT, TUNER_CMD_STATUS_BLOCK, reinterpret_cast<const u8 *>(&copy),
                         sizeof(copy));
}

}  // namespace

void Tuner_SetRelockScanOps(const TunerRelockScanOps_st *ops) { g_scanOps.store(ops); }

// Has to run before the first cycle: portCount is 0 until then and Tuner_ProcessCycle would poll
// nothing. Decided lock states and relock states are left as they are.
void Tuner_ProcessStart()
{
    MonitorState_st &s = St();
    s.portCount = static_cast<u8>(std::min<u32>(FPGA_GetPortNumber(), TUNER_MAX_PORTS));
    s.boardValue = FPGA_GetTunerType();
    // Makes the next parameter change of each port count as its initial lock, which asks for no
    // rescan.
    s.changeCount = {};
    s.cycleCount = 0;
    {
        std::lock_guard hold(s.blockLock);
        s.block = SlotTunerStatusBlock{};
        s.block.u8SlotID = Status_GetSlotID();
    }
    Tuner_checkChannelDisableClear_Alarm();
}

void Tuner_ProcessCycle()
{
    MonitorState_st &s = St();
    bool secondGroupUnlocked = false;
    for (u8 p = 0; p < s.portCount; ++p) {
        // PollPort stands first in the condition because it must run for every port; the second
        // test only picks ports 4 and up.
        if (PollPort(p) && p > 3) {
            secondGroupUnlocked = true;
        }
    }
    // Cycles 0, 4, 8 and so on send, so the first block goes out right after the first poll.
    if (s.cycleCount % SEND_EVERY_CYCLES == 0) {
        SendBlock();
    }
    ++s.cycleCount;
    if (s.boardValue == FTA_BOARD_VALUE && !secondGroupUnlocked) {
        FPGA_setFTARxBoardSubLED(1);
    }
}

void *Tuner_process(void *)
{
    Tuner_ProcessStart();
    for (;;) {
        Tuner_ProcessCycle();
        // The sleep comes on top of the time the polls take, so times worked out from poll counts
        // are the shortest possible.
        Timer_usleep(TUNER_MONITOR_PERIOD_US);
    }
    return nullptr;
}

void Tuner_checkChannelDisableClear_Alarm()
{
    const u8 ports = static_cast<u8>(std::min<u32>(FPGA_GetPortNumber(), TUNER_MAX_PORTS));
    for (u8 p = 0; p < ports; ++p) {
        // Enabled ports are skipped: their state is decided and reported by PollPort.
        if (Tuner_s2GetEnable(p) != 0) {
            continue;
        }
        ReportLock(0, p);
        QXALM_Trigger(ALARM_NO_LOCK, 0, ALARM_LOC_RF_RECEIVER, Status_GetSlotID(), QXALM_NONE, p + 1u, 0, 0,
                      nullptr);
    }
}

// Called after status reads, possibly from several threads, so each call moves the counters one
// step under perBerLock. Eleven bad steps raise the alarm; eleven good or eleven unlocked ones
// clear it. The alarm is sent only when the state turns.
void Tuner_ReportPER_BER_Alarm(u8 port, u32 berExponent, float per, u8 lock)
{
    if (port >= TUNER_MAX_PORTS) {
        return;
    }
    MonitorState_st &s = St();
    s32 change = -1;  // the alarm event to send, outside the lock
    {
        std::lock_guard hold(s.perBerLock);
        PerBer_st &b = s.perBer[port];
        if (lock == 1) {
            b.s_u8PerBerUnlockCount = 0;
            // Either figure is enough: exponent 6 with PER 0 is bad, exponent 7 with PER 0 is
            // good, and exponent 7 with any PER other than 0 is bad.
            const bool bad = (berExponent >= 1 && berExponent <= PER_BER_BAD_EXP_MAX) || per != 0.0F;
            if (bad) {
                b.s_u8PerBerGoodCount = 0;
                if (++b.s_u8PerBerBadCount > DECIDE_POLLS) {
                    b.s_u8PerBerBadCount = 0;
                    if (b.s_u8PerBerAlarmState == 0) {
                        b.s_u8PerBerAlarmState = 1;
                        change = 1;
                    }
                }
            } else {
                b.s_u8PerBerBadCount = 0;
                if (++b.s_u8PerBerGoodCount > DECIDE_POLLS) {
                    b.s_u8PerBerGoodCount = 0;
                    if (b.s_u8PerBerAlarmState == 1) {
                        b.s_u8PerBerAlarmState = 0;
                        change = 0;
                    }
                }
            }
        } else if (++b.s_u8PerBerUnlockCount > DECIDE_POLLS) {
            b.s_u8PerBerUnlockCount = 0;
            if (b.s_u8PerBerAlarmState == 1) {
                b.s_u8PerBerAlarmState = 0;
                change = 0;
            }
        }
    }
    // Sent after perBerLock is released, so other status reads do not wait for the alarm call.
    if (change >= 0) {
        Alarm(ALARM_BER_TOO_HIGH, static_cast<u32>(change), port);
    }
}

// The action is stored unchecked and used from the next attempt on. A value that is no known
// action stops relocking.
void Tuner_SetTunerMonitorLevel(u8 port, u32 action)
{
    if (ValidSetting(__func__, __LINE__, port)) {
        Shared(St().config.u32MonitorLevel[port]).store(action);
    }
}

u32 Tuner_GetTunerMonitorLevel(u8 port)
{
    // A stored 0 and a refused port both return 0; only the log tells them apart.
    return ValidSetting(__func__, __LINE__, port) ? Shared(St().config.u32MonitorLevel[port]).load() : 0;
}

// 0 allows no ordinary attempts, but the recovery of RelockPolicy still runs on the cards that
// have one.
void Tuner_SetTunerMonitorMaxProcessCnt(u8 port, u32 count)
{
    if (ValidSetting(__func__, __LINE__, port)) {
        Shared(St().config.u32MaxProcessCnt[port]).store(count);
    }
}

u32 Tuner_GetTunerMonitorMaxProcessCnt(u8 port)
{
    return ValidSetting(__func__, __LINE__, port) ? Shared(St().config.u32MaxProcessCnt[port]).load() : 0;
}

// Setting 0 during an unlock gives the port a new round of attempts; setting the maximum or more
// ends the round.
void Tuner_SetTunerMonitorProcessCnt(u8 port, u32 count)
{
    if (ValidSetting(__func__, __LINE__, port)) {
        Shared(St().s_u32ProcessCnt[port]).store(count);
    }
}

u32 Tuner_GetTunerMonitorProcessCnt(u8 port)
{
    return ValidSetting(__func__, __LINE__, port) ? Shared(St().s_u32ProcessCnt[port]).load() : 0;
}

u8 Tuner_GetRelockState(u8 port)
{
    return port < TUNER_MAX_PORTS ? St().relock[port].load() : TUNER_RELOCK_NONE;
}

// Lags the lock test by the polls needed to decide, so it can differ from the reading of the last
// poll.
u8 Tuner_GetMonitorLockState(u8 port)
{
    return port < TUNER_MAX_PORTS ? St().s_u8LockState[port].load() : 0;
}

u8 Tuner_GetPerBerAlarmState(u8 port)
{
    if (port >= TUNER_MAX_PORTS) {
        return 0;
    }
    std::lock_guard hold(St().perBerLock);
    return St().perBer[port].s_u8PerBerAlarmState;
}

TunerReading Tuner_GetMonitorReading(u8 port)
{
    if (port >= TUNER_MAX_PORTS) return {};
    std::lock_guard hold(St().blockLock);
    return St().readings[port];
}

void Tuner_GetSlotTunerStatusBlock(SlotTunerStatusBlock *out)
{
    if (out == nullptr) {
        return;
    }
    std::lock_guard hold(St().blockLock);
    *out = St().block;
}

// Call it with no cycle running, since the monitor thread's counters are cleared without
// protection. The installed scan table stays, and portCount becomes 0, so Tuner_ProcessStart is
// needed before polling again.
void Tuner_ResetMonitorState()
{
    MonitorState_st &s = St();
    s.ResetConfig();
    for (u32 p = 0; p < TUNER_MAX_PORTS; ++p) {
        Shared(s.s_u32ProcessCnt[p]).store(0);
        s.s_u8LockState[p] = 0;
        s.relock[p] = TUNER_RELOCK_NONE;
    }
    s.acquiringPolls = {};
    s.calledThisPoll = {};
    s.s_u32UnlockPollCnt = {};
    s.s_u8LockCount = {};
    s.s_u8UnLockCount = {};
    s.changeCount = {};
    s.cycleCount = 0;
    s.portCount = 0;
    {
        // The inner scope lets go of blockLock before perBerLock is taken, so the two are not held
        // together.
        std::lock_guard hold(s.blockLock);
        s.block = SlotTunerStatusBlock{};
        s.readings = {};
    }
    std::lock_guard hold(s.perBerLock);
    s.perBer = {};
}
