// The lock monitor with the chip double: lock decisions, relock policy and
// recovery, rescan after a user change, lock alarms and reports, the status
// block at the back-board peer, the PER/BER alarm.
#include "tuner/tuner_fixture.h"

#include "chassis/reports.h"
#include "tuner/adapter_abs.h"

#include <cjson/cJSON.h>

#include <cstring>

using namespace tunertest;

namespace {

// Steps the monitor poll by poll and compares what the different observers see. A test sets up a
// card, puts a carrier on a port of the chip double, requests a frequency with Want, starts the
// monitor and advances it with Cycles, so the numbers in the assertions are mostly poll counts.
// Results come from the getters, the alarm table, the log and the frames collected by the
// back-board peer. The two helpers decode those frames, so tests using them call BackBoard before
// Tuner_ProcessStart. The PER/BER tests partly bypass the polls and feed reads straight into the
// alarm function.
class TunerMonitor : public TunerCard {
protected:
    struct AlarmReport {
        u32 id;
        bool active;
        u32 slot, port, channel;
    };
    // Turns the alarm report frames into plain records, in the order Frames returns them. The
    // first entry of the "data" array is used; a payload that does not parse, or whose array is
    // empty, adds no record, because the cJSON lookups pass a null on.
    std::vector<AlarmReport> Reports()
    {
        std::vector<AlarmReport> out;
        for (const auto &r : peer_->Frames(QXALM_CMD_REPORT)) {
            const std::string text(r.payload.begin(), r.payload.end());
            cJSON *root = cJSON_Parse(text.c_str());
            cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(root, "data"), 0);
            if (item != nullptr) {
                auto num = [item](const char *k) { return static_cast<u32>(cJSON_GetObjectItem(item, k)->valuedouble); };
                out.push_back({num("id"), cJSON_IsTrue(cJSON_GetObjectItem(item, "active")) != 0, num("slot"),
                               num("port"), num("channel")});
            }
            // Frees the whole tree including item, which is borrowed from it, so the values have
            // to be copied into out beforehand. A null root from a failed parse is accepted.
            cJSON_Delete(root);
        }
        return out;
    }
    // Keeps the payloads as raw bytes for comparison. In the triples expected below, the first
    // byte is 0 for locked and 1 for lost, and the last is the port counted from zero.
    std::vector<std::vector<u8>> LockReports()
    {
        std::vector<std::vector<u8>> out;
        for (const auto &r : peer_->Frames(STATUS_CMD_ALARM)) {
            out.push_back(r.payload);
        }
        return out;
    }
};

TEST_F(TunerMonitor, LockIsDecidedOnTheEleventhLockedPollAndLostOnTheEleventhUnlocked)
{
    Card(BOARD_DVBC);
    Double().SetSignal(0, 474000, 6875);
    Want(0, 474000, 6875);
    Tuner_ProcessStart();

    // Stops one poll short of the decision, so a threshold lowered to ten would fail here and one
    // raised to twelve would fail after the next cycle.
    Cycles(10);
    EXPECT_EQ(Tuner_GetMonitorLockState(0), 0) << "10 locked polls are not enough";
    Cycles(1);
    EXPECT_EQ(Tuner_GetMonitorLockState(0), 1);
    EXPECT_TRUE(Alarms(ALARM_NO_LOCK).empty());

    // The same count applies in the other direction: ten unlocked polls keep both the lock state
    // and the silence of the alarm, and the eleventh changes both at once.
    Double().DropSignal(0);
    Cycles(10);
    EXPECT_EQ(Tuner_GetMonitorLockState(0), 1);
    EXPECT_TRUE(Alarms(ALARM_NO_LOCK).empty());
    Cycles(1);
    EXPECT_EQ(Tuner_GetMonitorLockState(0), 0);
    const auto raised = Alarms(ALARM_NO_LOCK);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].u32Location, static_cast<u32>(ALARM_LOC_RF_RECEIVER));
    EXPECT_EQ(raised[0].u32Slot, OWN_SLOT);
    EXPECT_EQ(raised[0].u32Port, 1u) << "tuner number as users see it";
    // Port 0 appears as tuner 1, channel 1, since alarm locations count from one.
    EXPECT_EQ(raised[0].u32Channel, 1u);
}

TEST_F(TunerMonitor, APortThatUnlocksOnItsEleventhPollNeverReachesTheLockState)
{
    Card(BOARD_DVBC);
    Double().SetSignal(0, 474000, 6875);
    Want(0, 474000, 6875);
    Tuner_ProcessStart();
    Cycles(10);
    Double().DropSignal(0);
    // Thirty polls are well past the eleven that decide an unlock. Had the ten locked polls
    // already counted as a lock, the loss would have raised an alarm by now.
    Cycles(30);
    EXPECT_EQ(Tuner_GetMonitorLockState(0), 0);
    EXPECT_TRUE(Alarms(ALARM_NO_LOCK).empty()) << "a port never locked raises no lock alarm";
}

TEST_F(TunerMonitor, RelockPolicyActsEveryTwentyUnlockedPollsUpToItsLimit)
{
    struct Case {
        const char *what;
        u32 action;
        // Polls 20, 40 up to 200 give ten attempts. Poll 220 would be the eleventh, and the limit
        // of ten suppresses it, so "lock again" ends at 1 + 10 = 11 requests. A reboot makes no
        // request of its own, which leaves the first one.
        size_t requestsAfter220;  // the first lock of the change test, then the policy's
        // Counts the policy's attempts, reboots as well as locks; actions 0 and 4 do nothing and
        // leave it at zero.
        u32 processCnt;
    };
    const Case cases[] = {
        {"lock again", TUNER_MONITOR_LOCK, 1 + 10, 10},
        {"reboot only: no lock", TUNER_MONITOR_REBOOT, 1, 10},
        {"no action 0", 0, 1, 0},
        {"no action 4", 4, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(BOARD_DVBC);
        Want(0, 474000, 6875);  // no carrier at the input
        Tuner_SetTunerMonitorLevel(0, c.action);
        // Taken after the card is set up and before the monitor starts, so that the difference at
        // the end holds the monitor's reboots and not the card's own bring-up.
        const u32 initsBefore = Double().Port(0).initCount;
        Tuner_ProcessStart();
        // One request exists after 19 polls: the lock made because the wanted parameters were new
        // to the monitor. The twentieth poll is the first at which the policy may act.
        Cycles(19);
        EXPECT_EQ(Double().Requests(0), 1u);
        Cycles(1);
        EXPECT_EQ(Double().Requests(0), c.action == TUNER_MONITOR_LOCK ? 2u : 1u);
        // Brings the total to 220 polls, one full interval beyond the tenth attempt, to show that
        // the limit holds.
        Cycles(200);
        EXPECT_EQ(Double().Requests(0), c.requestsAfter220);
        EXPECT_EQ(Tuner_GetTunerMonitorProcessCnt(0), c.processCnt);
        // The reboot brings the tuner up again each time and leaves locking to the monitor.
        EXPECT_EQ(Double().Port(0).initCount - initsBefore, c.action == TUNER_MONITOR_REBOOT ? 10u : 0u);
    }
}

TEST_F(TunerMonitor, DtmbAndAvl67x2DvbT2RecoverAfterTheLimitOthersStay)
{
    struct Case {
        const char *what;
        u32 board;
        bool dtmb;
        u32 chipId;
        u32 txMode;
        // The sum is the first lock, the ten policy attempts and the recovery. DTMB adds one
        // request, giving 12; AVL67X2 in DVB-T2 adds two, one to detune and one to relock, giving
        // 13; the others remain at 11.
        size_t lockRequestsAt300;  // the requests made by the 300th poll
    };
    const Case cases[] = {
        {"DTMB: locked again", BOARD_DVBC, true, 0, 0, 1 + 10 + 1},
        {"AVL67X2 in DVB-T2: detune and relock", BOARD_DVBTX, false, 1023, 1, 1 + 10 + 2},
        {"AVL67X2 in DVB-T: stays", BOARD_DVBTX, false, 1023, 0, 1 + 10},
        {"DVB-C: stays", BOARD_DVBC, false, 0, 0, 1 + 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board, c.dtmb, c.txMode);
        ASSERT_EQ(Tuner_GetTunerType(), c.dtmb ? TUNER_TYPE_DTMB : (c.board == BOARD_DVBTX ? TUNER_TYPE_DVBTX : TUNER_TYPE_DVBC));
        // The chip id is in place before the port is initialised again, so that this bring-up
        // already runs against the chip the case describes.
        Double().SetChipId(0, c.chipId);
        Tuner_initial(0);
        Want(0, 602000, 0);
        Tuner_ProcessStart();
        // The attempts were used up at poll 200, so the count stands still for the 99 polls up to
        // here, and the request made at poll 300 can be told apart from them.
        Cycles(299);
        EXPECT_EQ(Double().Requests(0), size_t{1 + 10});
        Cycles(1);
        EXPECT_EQ(Double().Requests(0), c.lockRequestsAt300);
        // More than the 11 requests of lock plus policy means a recovery took place. The attempt
        // count then reads 1 instead of 10, and reaches 2 after another interval of 20 polls.
        const bool recovers = c.lockRequestsAt300 > 11;
        EXPECT_EQ(Tuner_GetTunerMonitorProcessCnt(0), recovers ? 1u : 10u);
        if (recovers) {
            Cycles(20);
            EXPECT_EQ(Tuner_GetTunerMonitorProcessCnt(0), 2u) << "attempts follow again";
        }
    }
}

TEST_F(TunerMonitor, FirstPollLocksWithoutRescanAUserChangeRelocksAndAsksForARescan)
{
    Card(BOARD_DVBC);
    Double().SetSignal(2, 474000, 6875);
    Want(2, 474000, 6875);
    Tuner_ProcessStart();
    Cycles(1);
    EXPECT_EQ(Double().Requests(2), 1u);
    EXPECT_EQ(Tuner_isChannelLock(2), 1u);
    // Although the first poll did make a lock request, it must not be taken for a user change, or
    // a start would ask for a rescan.
    EXPECT_EQ(Tuner_IsLockFreqChange(2), 0) << "the first lock after start is no change";
    Cycles(5);
    EXPECT_EQ(Double().Requests(2), 1u) << "no relock while nothing changed";

    // Carrier and wanted frequency move together, so the relock succeeds within the same poll and
    // the flag can be checked on a locked port.
    Double().SetSignal(2, 482000, 6875);
    Want(2, 482000, 6875);
    Cycles(1);
    const DoublePort p = Double().Port(2);
    ASSERT_EQ(p.requests.size(), 2u);
    EXPECT_EQ(p.requests[1].u32FrequencyKHz, 482000u);
    EXPECT_EQ(Tuner_isChannelLock(2), 1u);
    EXPECT_EQ(Tuner_IsLockFreqChange(2), 1);
    // The flag is kept per port: the neighbour stays at 0.
    EXPECT_EQ(Tuner_IsLockFreqChange(1), 0);
    // Two lines match the two requests, the one at the start and the one after the change.
    EXPECT_EQ(Count("INFO", "TUNER", "Channel[2] Tuner_RelockSignal_1"), 2);
}

// What the getters answered from inside the lock call. The 0xFF defaults differ from the zeros
// expected for lock and bit rate, so a hook that did not run cannot pass.
struct DuringLock {
    u8 state = 0xFF;
    u32 lock = 0xFF;
    u8 webLock = 0xFF;
    u32 webEffective = 0xFF;
};
// Gives the hook, a lambda without captures, a place to leave its results. The object lives as
// long as the process, so a test resets it before use.
DuringLock &Seen()
{
    static DuringLock d;
    return d;
}

// While the monitor relocks a port every face reads it unlocked; after the
// call the scan sees the port being locked until a later poll finds it
// locked, or until its unlock is decided (the 11th unlocked poll after the
// one of the call).
TEST_F(TunerMonitor, RelockStateCoversTheLockCallAndTheWaitForItsLock)
{
    Card(BOARD_DVBC);
    Double().SetSignal(2, 474000, 6875);
    Want(2, 474000, 6875);
    Tuner_ProcessStart();
    // The first poll makes the lock call and the second finds the port locked, which ends the
    // relock state.
    Cycles(2);
    ASSERT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_NONE);
    TunerStatus web{};
    ASSERT_EQ(Tuner_getStatusWed(2, &web), 0u);
    ASSERT_EQ(web.u8Lock, 1) << "locked before the change";

    Seen() = DuringLock{};
    Double().SetDuringLock([](u8 port) {
        Seen().state = Tuner_GetRelockState(port);
        Seen().lock = Tuner_isChannelLock(port);
        TunerStatus s{};
        // A non-zero seed: reading 0 afterwards proves that the status call overwrote the field
        // and did not merely leave it alone.
        s.u32EffectiveBitrate = 7;
        Tuner_getStatusWed(port, &s);
        Seen().webLock = s.u8Lock;
        Seen().webEffective = s.u32EffectiveBitrate;
    });
    Double().SetSignal(2, 482000, 6875);
    Want(2, 482000, 6875);
    Cycles(1);
    // Within the call the state is TUNING, and both the scan's getter and the web status report no
    // lock, even though a carrier is waiting at the new frequency.
    EXPECT_EQ(Seen().state, TUNER_RELOCK_TUNING);
    EXPECT_EQ(Seen().lock, 0u);
    EXPECT_EQ(Seen().webLock, 0);
    EXPECT_EQ(Seen().webEffective, 0u);
    EXPECT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_ACQUIRING) << "the poll of the call does not end it";
    Cycles(1);
    EXPECT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_NONE) << "found locked";

    // The hook's part is finished; the next relock is observed from outside the call.
    Double().SetDuringLock(nullptr);
    Want(2, 490000, 6875);  // no carrier there
    Cycles(1);
    EXPECT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_ACQUIRING);
    Cycles(10);
    EXPECT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_ACQUIRING) << "ten unlocked polls after the call";
    // Counted from the change this is poll 12: one for the call, then eleven unlocked ones.
    Cycles(1);
    EXPECT_EQ(Tuner_GetRelockState(2), TUNER_RELOCK_NONE) << "the eleventh decides the unlock";
    // An index one past the table answers NONE.
    EXPECT_EQ(Tuner_GetRelockState(TUNER_MAX_PORTS), TUNER_RELOCK_NONE);
}

TEST_F(TunerMonitor, LossAndRegainRaiseAndClearTheLockAlarmAndReportToTheBackBoard)
{
    Card(BOARD_DVBS2);  // lock reports go out on the satellite cards
    BackBoard();
    Double().SetSignal(1, 11054000, 27500);
    Want(1, 11054000, 27500);
    for (u8 p : {u8{0}, u8{2}, u8{3}}) {
        Tuner_SetTunerMonitorLevel(p, 0);  // idle ports: no relock (each would reset its tuner)
    }
    Tuner_ProcessStart();
    // Eleven locked polls plus one for the delayed status.
    Cycles(12);  // the satellite lock state is that of the previous status read
    ASSERT_EQ(Tuner_GetMonitorLockState(1), 1);
    // One report in total, so starting the monitor sent none for the other ports on this card,
    // unlike the start test further down.
    ASSERT_EQ(LockReports(), (std::vector<std::vector<u8>>{{0, 2, 1}}));

    Double().DropSignal(1);
    // Again 11 + 1: the first poll after the drop still sees the previous, locked status.
    Cycles(12);
    ASSERT_EQ(Tuner_GetMonitorLockState(1), 0);
    EXPECT_EQ(LockReports().back(), (std::vector<u8>{1, 2, 1}));
    ASSERT_EQ(Alarms(ALARM_NO_LOCK).size(), 1u);

    // The carrier alone does not bring the lock back; the port has to be locked again by the
    // policy. With the 12 polls above, the next 8 make 20, the interval of the relock.
    Double().RestoreSignal(1);
    Cycles(8);  // the relock of the 20th unlocked poll finds the carrier
    EXPECT_EQ(Tuner_GetMonitorLockState(1), 0);
    // A successful relock does not decide the lock state. It takes another eleven locked polls,
    // plus the one of delay.
    Cycles(12);
    EXPECT_EQ(Tuner_GetMonitorLockState(1), 1);
    EXPECT_TRUE(Alarms(ALARM_NO_LOCK).empty());
    EXPECT_EQ(LockReports(), (std::vector<std::vector<u8>>{{0, 2, 1}, {1, 2, 1}, {0, 2, 1}}));

    // Filters by alarm id, so that reports of other alarms cannot shift the positions checked
    // below.
    std::vector<AlarmReport> lock;
    for (const AlarmReport &r : Reports()) {
        if (r.id == ALARM_NO_LOCK) {
            lock.push_back(r);
        }
    }
    // Clear on the first lock, raise on the loss, clear on the regain; port 1
    // is tuner 1 channel 2 on this card.
    ASSERT_EQ(lock.size(), 3u);
    EXPECT_FALSE(lock[0].active);
    EXPECT_TRUE(lock[1].active);
    EXPECT_FALSE(lock[2].active);
    EXPECT_EQ(lock[1].slot, OWN_SLOT);
    EXPECT_EQ(lock[1].port, 1u);
    EXPECT_EQ(lock[1].channel, 2u);
}

TEST_F(TunerMonitor, StatusBlockAtTheBackBoardCarriesTheSixFieldsOfEachPortEveryFourthCycle)
{
    Card(BOARD_ABS);  // two ports
    ASSERT_EQ(FPGA_GetPortNumber(), 2);
    BackBoard();
    const DoubleFigures figures[2] = {
        {.quality = 71, .levelDbm = -38, .berMantissa = 4, .berExponent = 8, .per = 0.0F, .fec = 5,
         .lockFrequencyMHz = 1200},
        {.quality = 55, .levelDbm = -60, .berMantissa = 9, .berExponent = 5, .per = 0.0F, .fec = 2,
         .lockFrequencyMHz = 1350},
    };
    for (u8 p = 0; p < 2; ++p) {
        // Port 0 gets 1200000 kHz and port 1 gets 1350000 kHz, matching the 1200 and 1350 MHz of
        // the figures above and of the adapter record below.
        Double().SetSignal(p, 1200000 + 150000 * p, 28800);
        Double().SetFigures(p, figures[p]);
        // The ABS-S adapter's own record: no oscillator, so the intermediate
        // frequency is the downlink one.
        AbsTunerParam param{};
        ASSERT_EQ(Tuner_abs_GetParameter(p, &param), 0u);
        param.u32FreMHz = 1200 + 150 * p;
        param.u32SymRate = 28800;
        param.u32LNBFre = 0;
        ASSERT_EQ(Tuner_abs_SetParameter(p, &param), 0u);
    }
    Tuner_ProcessStart();
    // Polls 0 to 4, the shortest run that contains two sending cycles.
    Cycles(5);
    const auto frames = peer_->Frames(520);
    ASSERT_EQ(frames.size(), 2u) << "cycles 0 and 4";
    // The size check has to precede the memcpy below, which reads sizeof(block) bytes from the
    // payload.
    ASSERT_EQ(frames[1].payload.size(), sizeof(SlotTunerStatusBlock));
    SlotTunerStatusBlock block;
    std::memcpy(&block, frames[1].payload.data(), sizeof(block));
    EXPECT_EQ(block.u8SlotID, OWN_SLOT);
    EXPECT_EQ(frames[1].slot, OWN_SLOT);
    for (u8 p = 0; p < 2; ++p) {
        SCOPED_TRACE(static_cast<int>(p));
        // Starts from zero, so the comparison over the whole struct also requires the fields that
        // are not sent to be zero in the block.
        TunerStatus want{};
        want.u8Lock = 1;
        want.u32SignalQuality = figures[p].quality;
        want.s32RFLevel = figures[p].levelDbm;
        want.u32LockFrequency = figures[p].lockFrequencyMHz;
        // Only the six block fields: BER, PER and code rate are not sent.
        EXPECT_EQ(std::memcmp(&block.astTunerStatus[p], &want, sizeof(want)), 0);
        // The port's reading behind it: the ABS-S level is dBuV, so -38 is
        // -146 dBm; the quality is the C/N in 0.1 dB.
        const TunerReading r = Tuner_GetMonitorReading(p);
        EXPECT_TRUE(r.locked);
        EXPECT_TRUE(r.levelRead);
        // Port 1 gives -60 - 108 = -168 dBm by the same conversion. The block keeps the raw
        // figure, while the reading holds dBm.
        EXPECT_EQ(r.levelDbm, figures[p].levelDbm - 108);
        EXPECT_TRUE(r.cnRead);
        EXPECT_EQ(r.cnTenthsDb, static_cast<s32>(figures[p].quality));
    }
    // The card has ports 0 and 1; port 2 has no level, and its entries in the block, like those up
    // to the end of the table, are zero.
    EXPECT_FALSE(Tuner_GetMonitorReading(2).levelRead) << "a port the card does not have";
    const TunerStatus zero{};
    for (u8 p = 2; p < TUNER_MAX_PORTS; ++p) {
        EXPECT_EQ(std::memcmp(&block.astTunerStatus[p], &zero, sizeof(zero)), 0);
    }
}

TEST_F(TunerMonitor, NothingGoesToTheBackBoardBeforeItsAddressIsKnown)
{
    Card(BOARD_DVBC);
    BackBoard();
    // Address 0 stands for a back board that is not known yet. It is cleared after BackBoard has
    // set the peer up and before the start, which would already send reports.
    Resource_GetHandle(16)->u32IPAddr = 0;
    Double().SetSignal(0, 474000, 6875);
    Want(0, 474000, 6875);
    Tuner_ProcessStart();  // lock reports of the disabled ports
    Cycles(12);
    EXPECT_TRUE(backboard::Peer_Received(peer_->peer).empty());

    Resource_GetHandle(16)->u32IPAddr = BACKBOARD_ADDR;
    // Polls 12 to 15 contain one multiple of four, hence a single status frame. The cycle count
    // went on while the address was unknown.
    Cycles(4);
    EXPECT_EQ(peer_->Frames(520).size(), 1u);
}

TEST_F(TunerMonitor, StartReportsEveryDisabledPortAsLockedAndClearsItsAlarm)
{
    Card(BOARD_DVBC);  // no satellite record: every port counts as disabled
    BackBoard();
    Tuner_ProcessStart();
    // No poll has run, so these four reports, in port order, come from the start itself.
    EXPECT_EQ(LockReports(), (std::vector<std::vector<u8>>{{0, 2, 0}, {0, 2, 1}, {0, 2, 2}, {0, 2, 3}}));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 4u);
    // Port 3 is shown as channel 4 with no tuner number.
    EXPECT_EQ(reports[3].port, QXALM_NONE);
    EXPECT_EQ(reports[3].channel, 4u);
    EXPECT_FALSE(reports[3].active);
}

// The last port of the table raises its alarm; a port past it raises
// nothing and changes no port's state.
TEST_F(TunerMonitor, PerBerAlarmOfTheLastPortAndNoneBeyond)
{
    Card(BOARD_DVBC);
    // The monitor is not started here, so counters and alarm table are reset by hand to give the
    // calls a known beginning.
    Tuner_ResetMonitorState();
    QXALM_Reset();
    // Eleven bad reads would raise the alarm on a valid port, so the silence is due to the index
    // and not to too few reads.
    for (int i = 0; i < 11; ++i) Tuner_ReportPER_BER_Alarm(TUNER_MAX_PORTS, 3, 0.0F, 1);
    EXPECT_TRUE(Alarms(ALARM_BER_TOO_HIGH).empty()) << "port 8";
    for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) EXPECT_EQ(Tuner_GetPerBerAlarmState(p), 0) << int(p);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(TUNER_MAX_PORTS), 0);
    for (int i = 0; i < 11; ++i) Tuner_ReportPER_BER_Alarm(TUNER_MAX_PORTS - 1, 3, 0.0F, 1);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(TUNER_MAX_PORTS - 1), 1);
    EXPECT_EQ(Alarms(ALARM_BER_TOO_HIGH).size(), 1u) << "port 7";
}

TEST_F(TunerMonitor, PerBerAlarmFollowsElevenBadOrGoodReads)
{
    Card(BOARD_DVBC);
    struct Case {
        u32 exponent;
        float per;
        bool bad;
    };
    // Exponents 1, 3 and 6 are bad while 7 and 0 are good. A non-zero PER is bad on its own, even
    // with exponent 0.
    const Case cases[] = {
        {7, 0.0F, false}, {0, 0.0F, false}, {3, 0.0F, true}, {1, 0.0F, true}, {6, 0.0F, true}, {0, 1e-5F, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "exponent " << c.exponent << " per " << c.per);
        // Without the reset, an alarm raised by one case would carry over into the next.
        Tuner_ResetMonitorState();
        QXALM_Reset();
        for (int i = 0; i < 10; ++i) {
            Tuner_ReportPER_BER_Alarm(0, c.exponent, c.per, 1);
        }
        EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0);
        Tuner_ReportPER_BER_Alarm(0, c.exponent, c.per, 1);
        EXPECT_EQ(Tuner_GetPerBerAlarmState(0), c.bad ? 1 : 0);
        EXPECT_EQ(Alarms(ALARM_BER_TOO_HIGH).size(), c.bad ? 1u : 0u);
    }
    // Cleared by eleven good reads, or by eleven reads of an unlocked port:
    // the tenth leaves it raised.
    for (int i = 0; i < 10; ++i) {
        Tuner_ReportPER_BER_Alarm(0, 0, 0.0F, 1);
    }
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 1) << "ten good reads";
    Tuner_ReportPER_BER_Alarm(0, 0, 0.0F, 1);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0);
    for (int i = 0; i < 11; ++i) {
        Tuner_ReportPER_BER_Alarm(0, 3, 0.0F, 1);
    }
    ASSERT_EQ(Tuner_GetPerBerAlarmState(0), 1);
    for (int i = 0; i < 10; ++i) {
        // The exponent stays at the bad value 3 and the lock argument is 0, so an unlocked port
        // counts toward clearing whatever its figures say.
        Tuner_ReportPER_BER_Alarm(0, 3, 0.0F, 0);
    }
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 1) << "ten unlocked reads";
    Tuner_ReportPER_BER_Alarm(0, 3, 0.0F, 0);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0);
    EXPECT_TRUE(Alarms(ALARM_BER_TOO_HIGH).empty());
}

TEST_F(TunerMonitor, MonitorStatusReadsFeedThePerBerAlarm)
{
    Card(BOARD_DVBC);
    BackBoard();
    Double().SetSignal(3, 474000, 6875);
    Double().SetFigures(3, {.quality = 20, .levelDbm = -70, .berMantissa = 2, .berExponent = 4});
    Want(3, 474000, 6875);
    Tuner_ProcessStart();
    // Each poll's status read counts as one bad read (exponent 4), so the eleventh raises the
    // alarm without a direct call to the alarm function.
    Cycles(11);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(3), 1);
    const auto raised = Alarms(ALARM_BER_TOO_HIGH);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].u32Channel, 4u);
    // A web reader of the status (the monitor's copy) steps the same
    // counters: one poll and ten web reads of a clean signal clear it.
    Double().SetFigures(3, {.quality = 90, .levelDbm = -40, .berMantissa = 0, .berExponent = 0});
    Cycles(1);
    TunerStatus status{};
    // One poll and nine web reads make ten good reads, one short of clearing; the call after the
    // check is the eleventh.
    for (int i = 0; i < 9; ++i) {
        Tuner_getStatusWed(3, &status);
    }
    EXPECT_EQ(Tuner_GetPerBerAlarmState(3), 1);
    Tuner_getStatusWed(3, &status);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(3), 0);

    std::vector<AlarmReport> ber;
    for (const AlarmReport &r : Reports()) {
        if (r.id == ALARM_BER_TOO_HIGH) {
            ber.push_back(r);
        }
    }
    // One raise and one clear: repeated reads in the same state send no further report.
    ASSERT_EQ(ber.size(), 2u);
    EXPECT_TRUE(ber[0].active);
    EXPECT_FALSE(ber[1].active);
    EXPECT_EQ(ber[0].port, 1u);
    EXPECT_EQ(ber[0].channel, 4u);
}

TEST_F(TunerMonitor, FreeToAirSubBoardLedIsLitOnlyWhileTheSecondGroupIsLocked)
{
    // Eight ports are needed, as the lamp follows ports 4 to 7.
    Card(BOARD_DVBS2FTA, false, 0, 3);
    ASSERT_EQ(FPGA_GetPortNumber(), 8);
    for (u8 p = 0; p < 4; ++p) {
        // Level 0 switches off the relock policy for the four ports without a carrier.
        Tuner_SetTunerMonitorLevel(p, 0);
    }
    for (u8 p = 4; p < 8; ++p) {
        Double().SetSignal(p, 11054000 + 1000 * p, 27500);
        Want(p, 11054000 + 1000 * p, 27500);
    }
    Tuner_ProcessStart();
    Cycles(1);  // the satellite lock state is that of the previous status read
    EXPECT_EQ(SimFpga_Peek(20), 0u);
    Cycles(1);
    EXPECT_EQ(SimFpga_Peek(20), 1u) << "ports 0-3 unlocked do not matter";

    Double().DropSignal(6);
    Cycles(1);
    // Register 20 is cleared by hand once the delayed status of port 6 has caught up. A 1 after
    // the next cycle could then come only from the monitor lighting the lamp again.
    SimFpga_Poke(20, 0);
    Cycles(1);
    EXPECT_EQ(SimFpga_Peek(20), 0u) << "port 6 unlocked";
}

TEST_F(TunerMonitor, DebugSettingsRefuseBadPorts)
{
    Card(BOARD_ABS);  // two ports
    Tuner_SetTunerMonitorLevel(1, 3);
    Tuner_SetTunerMonitorMaxProcessCnt(1, 99);
    EXPECT_EQ(Tuner_GetTunerMonitorLevel(1), 3u);
    EXPECT_EQ(Tuner_GetTunerMonitorMaxProcessCnt(1), 99u);
    // Port 0 still has the defaults, so the settings of port 1 did not spill over.
    EXPECT_EQ(Tuner_GetTunerMonitorLevel(0), 1u) << "lock again";
    EXPECT_EQ(Tuner_GetTunerMonitorMaxProcessCnt(0), 10u);

    Clear();
    Tuner_SetTunerMonitorLevel(2, 2);
    Tuner_SetTunerMonitorProcessCnt(2, 5);
    // The getters refuse the port too and answer 0. Two setters and two getters, one error line
    // apiece, make the four counted below.
    EXPECT_EQ(Tuner_GetTunerMonitorLevel(2), 0u);
    EXPECT_EQ(Tuner_GetTunerMonitorProcessCnt(2), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "Channel[2]"), 4);
}

}  // namespace
