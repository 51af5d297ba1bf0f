// The tuner dispatch: port checks, lock and status through the front-end
// record, the satellite reset before a lock, relock, reset pulse, bring-up,
// and no lock without a driver.
#include "tuner/tuner_fixture.h"

#include "board/param.h"
#include "tuner/adapter_c.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

using namespace tunertest;

namespace {

class TunerDispatch : public TunerCard {};

// Port 0 is locked first, so the zeros below cannot come from a card on which nothing locks.
TEST_F(TunerDispatch, PortsAtOrAboveThePortCountAreRefusedAndNeverLocked)
{
    Card(BOARD_DVBC);
    ASSERT_EQ(FPGA_GetPortNumber(), 4);
    Double().SetSignal(0, 474000, 6875);
    Want(0, 474000, 6875);
    Tuner_lockSignal(0);
    ASSERT_EQ(Tuner_isChannelLock(0), 1u);

    TunerStatus status{};
    // With four ports, 4 is the first number out of range, and 255 is the largest a u8 can hold.
    for (u8 port : {u8{4}, u8{7}, u8{8}, u8{255}}) {
        SCOPED_TRACE(static_cast<int>(port));
        // A non-zero answer reads as "locked" to every caller.
        EXPECT_EQ(Tuner_isChannelLock(port), 0u);
        EXPECT_EQ(Tuner_reset(port), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_initial(port), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_lockSignal(port), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_lockReLockSignal(port), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_getStatus(port, &status), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_getStatusWed(port, &status), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_IslockParamChange(port), 0);
        EXPECT_EQ(Tuner_IsLockFreqChange(port), 0);
    }
    // A null status pointer on a valid port gets the same answer as a bad port.
    EXPECT_EQ(Tuner_getStatus(0, nullptr), TUNER_BAD_PORT);
    // The single request is the lock at the top, so no refused call was redirected to port 0.
    EXPECT_EQ(Double().Requests(0), 1u);
}

TEST_F(TunerDispatch, LocksOnlyOnAMatchingRequestAndReportsTheFiguresOfTheFrontEnd)
{
    Card(BOARD_DVBC);
    Double().SetSignal(1, 474000, 6875);
    Double().SetFigures(1, {.quality = 83, .levelDbm = -41, .berMantissa = 25, .berExponent = 7, .per = 0.0F,
                            .fec = 3, .lockFrequencyMHz = 474});

    // The double offers 474000 kHz and the port asks for 482000, so the request is made but
    // nothing locks.
    Want(1, 482000, 6875);  // another channel
    EXPECT_EQ(Tuner_lockSignal(1), 0u) << "the adapter's result is not passed on";
    EXPECT_EQ(Tuner_isChannelLock(1), 0u);
    TunerStatus status{};
    ASSERT_EQ(Tuner_getStatus(1, &status), 0u);
    EXPECT_EQ(status.u8Lock, 0);
    EXPECT_EQ(status.u32SignalQuality, 0u) << "signal fields of an unlocked port stay as the caller set them";

    Want(1, 474000, 6875);
    Tuner_lockSignal(1);
    EXPECT_EQ(Tuner_isChannelLock(1), 1u);
    EXPECT_EQ(Tuner_isChannelLock(0), 0u);
    // Cleared first, so that the figures checked below can only come from this read.
    status = TunerStatus{};
    ASSERT_EQ(Tuner_getStatus(1, &status), 0u);
    EXPECT_EQ(status.u8Lock, 1);
    EXPECT_EQ(status.u32SignalQuality, 83u);
    EXPECT_EQ(status.s32RFLevel, -41);
    EXPECT_EQ(status.u32BERMantissa, 25u);
    EXPECT_EQ(status.u32BERExponent, 7u);
    EXPECT_EQ(status.fPER, 0.0F);
    EXPECT_EQ(status.u8FECCodeRate, 3);
    EXPECT_EQ(status.u32LockFrequency, 474u);
    EXPECT_EQ(status.u8Reserved, 0);
    EXPECT_EQ(status.u8MisFlag, 0);

    // No status is read between the drop and the check, so on a cable card the lock state follows
    // the front end at once, unlike on the satellite card in the next test.
    Double().DropSignal(1);
    EXPECT_EQ(Tuner_isChannelLock(1), 0u);
}

TEST_F(TunerDispatch, SatelliteLockStateIsTheLastStatusReadAndEachLockStartsTheAvl6211Afresh)
{
    Card(BOARD_DVBS2);
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2);
    Double().SetSignal(0, 11054000, 27500);
    Want(0, 11054000, 27500);
    Tuner_lockSignal(0);
    // Neither Card nor this test initialises the port, so the one initialisation counted comes
    // from the lock call.
    EXPECT_EQ(Double().Port(0).initCount, 1u) << "reset and initialised before the lock";
    EXPECT_EQ(Count("INFO", "TUNER", "tuner port 0 resset"), 1);

    // The signal already matches the request, yet the answer stays 0 until Tuner_getStatus has
    // stored a locked status.
    EXPECT_EQ(Tuner_isChannelLock(0), 0u) << "no status read yet";
    TunerStatus status{};
    Tuner_getStatus(0, &status);
    EXPECT_EQ(status.u8Lock, 1);
    EXPECT_EQ(Tuner_isChannelLock(0), 1u);
    TunerStatus web{};
    Tuner_getStatusWed(0, &web);
    EXPECT_EQ(std::memcmp(&web, &status, sizeof(web)), 0) << "the web sees the monitor's copy";
}

TEST_F(TunerDispatch, WebStatusOfEveryStandardIsTheMonitorsCopyAndNeverReachesTheChips)
{
    struct Case {
        const char *what;
        u32 board;
        bool dtmb;
        // Board 5 comes up as J.83B, so ISDB-T is reached only through an explicit choice after
        // Card.
        u32 select;  // a standard chosen after detection, 0 for none
    };
    const Case cases[] = {
        {"DVB-C", BOARD_DVBC, false, 0},       {"DTMB", BOARD_DVBC, true, 0},
        {"J.83B", 5, false, 0},                {"ISDB-T", 5, false, TUNER_TYPE_ISDBT},
        {"DVB-T/T2", BOARD_DVBTX, false, 0},   {"ATSC", 4, false, 0},
        {"DVB-S/S2", BOARD_DVBS2, false, 0},   {"DVB-S/S2 free-to-air", BOARD_DVBS2FTA, false, 0},
        {"ABS-S", BOARD_ABS, false, 0},
    };
    // The two sets differ in quality, BER mantissa and BER exponent, the three figures that check
    // compares, so a stale copy and a fresh read cannot be confused.
    const DoubleFigures seen = {.quality = 61, .levelDbm = -47, .berMantissa = 3, .berExponent = 8, .fec = 2,
                                .lockFrequencyMHz = 602};
    const DoubleFigures later = {.quality = 12, .levelDbm = -80, .berMantissa = 9, .berExponent = 3, .fec = 1,
                                 .lockFrequencyMHz = 602};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board, c.dtmb);
        if (c.select != 0) {
            ASSERT_EQ(Tuner_SetTunerSelectType(c.select), 0u);
        }
        Tuner_ProcessStart();
        // No signal is set yet, so this lock serves only to record a request. The test then offers
        // exactly that frequency and symbol rate, and the second lock succeeds whatever defaults
        // the standard stores.
        Tuner_lockSignal(0);  // to learn what the stored record asks for
        ASSERT_GE(Double().Requests(0), 1u);
        const TunerLockRequest_st asked = Double().Port(0).requests.back();
        Double().SetSignal(0, asked.u32FrequencyKHz, asked.u32SymbolRate);
        Double().SetFigures(0, seen);
        Tuner_lockSignal(0);
        Cycles(1);  // the monitor reads the locked port's status
        ASSERT_EQ(Double().Port(0).acquired, true);

        const auto check = [](const TunerStatus &s, const DoubleFigures &f) {
            EXPECT_EQ(s.u8Lock, 1);
            EXPECT_EQ(s.u32SignalQuality, f.quality);
            EXPECT_EQ(s.u32BERMantissa, f.berMantissa);
            EXPECT_EQ(s.u32BERExponent, f.berExponent);
        };
        // The count is taken before the figures change. The five reads must still show the old set
        // and leave the count as it was, which shows they come from the copy.
        const u64 calls = Double().Calls();
        Double().SetFigures(0, later);
        for (int i = 0; i < 5; ++i) {
            TunerStatus web{};
            ASSERT_EQ(Tuner_getStatusWed(0, &web), 0u);
            check(web, seen);
        }
        EXPECT_EQ(Double().Calls(), calls) << "web and SNMP status reads make no chip access";

        // A lock search holds the port for seconds: the reader does not wait.
        std::recursive_mutex *busy = Tuner_GetPortLock(0);
        ASSERT_NE(busy, nullptr);
        busy->lock();
        // The read has to run on another thread: the mutex is recursive, so this thread could take
        // it again and the test would pass even if the status read did lock the port.
        auto reader = std::async(std::launch::async, [] {
            TunerStatus web{};
            // 255 stands for a failed call, which keeps it apart from the lock values 0 and 1.
            return Tuner_getStatusWed(0, &web) == 0 ? web.u8Lock : 255;
        });
        const bool answered = reader.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Unlocking comes before the checks and reader.get(): a reader that did wait on the mutex
        // can then finish, and neither get() nor the future's destructor hangs the test.
        busy->unlock();
        EXPECT_TRUE(answered) << "the status read waited on the port's tuning lock";
        EXPECT_EQ(reader.get(), 1);

        Cycles(1);  // the next poll refreshes the copy
        TunerStatus web{};
        ASSERT_EQ(Tuner_getStatusWed(0, &web), 0u);
        check(web, later);
    }
}

TEST_F(TunerDispatch, RelockDetunesThenLocksToTheWorkingParameters)
{
    struct Case {
        const char *what;
        u32 board;
        // Only the first two values, frequency and symbol rate, are compared. Cable moves to 40000
        // kHz and keeps its rate of 6875; satellite stays at 1200000 kHz and drops its rate to
        // 900.
        TunerLockRequest_st detuned;
    };
    const Case cases[] = {
        {"cable: away in frequency", BOARD_DVBC, {40000, 6875, 0, 0, 0, 0, 0}},
        {"satellite: away in symbol rate", BOARD_DVBS2, {1200000, 900, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board);
        const bool cable = c.board == BOARD_DVBC;
        Double().SetSignal(0, cable ? 474000 : 1200000, cable ? 6875 : 28800);
        Want(0, cable ? 474000 : 1200000, cable ? 6875 : 28800);
        EXPECT_EQ(Tuner_lockReLockSignal(0), 0u);
        const DoublePort p = Double().Port(0);
        // Exactly two requests are expected, the detuned one and then the working one; a single
        // request would mean that the detune was skipped.
        ASSERT_EQ(p.requests.size(), 2u);
        EXPECT_EQ(p.requests[0].u32FrequencyKHz, c.detuned.u32FrequencyKHz);
        EXPECT_EQ(p.requests[0].u32SymbolRate, c.detuned.u32SymbolRate);
        EXPECT_EQ(p.requests[1].u32SymbolRate, cable ? 6875u : 28800u) << "then the working request";
        // Checked for cable only, because the satellite lock state would still be 0 here: no
        // status has been read since the lock. The lock also shows that the second request went
        // back to 474000 kHz.
        if (cable) {
            EXPECT_EQ(Tuner_isChannelLock(0), 1u) << "locked again on the real request";
        }
    }
}

TEST_F(TunerDispatch, ResetPulsesThePortsBitActiveLow)
{
    Card(BOARD_DVBC);
    // Static so that the write hook can reach it without a capture, and cleared because a static
    // keeps its contents if the test is run again in the same process.
    static std::vector<u32> s_writes;
    s_writes.clear();
    ASSERT_EQ(SimFpga_AddArea(17, 17, nullptr, [](u32, u32 value, u32) { s_writes.push_back(value); }), 0u);
    // Port 2 owns bit 2, value 4, which starts low here. The expected writes are 0xF0 | 4 = 0xF4,
    // then 0xF0, then 0xF4 again: the first write raises the bit so that the port sees a real
    // falling edge, and the other ports' bits keep their values. The poke itself is not among the
    // recorded writes.
    SimFpga_Poke(17, 0xF0);
    EXPECT_EQ(Tuner_reset(2), 0u);
    EXPECT_EQ(s_writes, (std::vector<u32>{0xF4, 0xF0, 0xF4}));
    EXPECT_EQ(Count("INFO", "TUNER", "tuner port 2 resset"), 1);
}

TEST_F(TunerDispatch, BringUpResetsAndInitialisesEveryPort)
{
    Card(BOARD_DVBC);
    // A stored cable file: the bring-up restores it.
    std::array<CTunerParam, PARAM_SIZE_TUNER_C / sizeof(CTunerParam)> stored{};
    for (CTunerParam &r : stored) {
        r = CTunerParam{474000, 6900, 3, 0};
    }
    // Written after Card has reset the adapter and before Tuner_init, which has to load it. Each
    // record in the file is the same, so the file has its full size and port 0's record is valid.
    ASSERT_EQ(PARAM_WriteFile(TUNER_C_FILE, stored.data(), sizeof(stored)), PARAM_OK);
    Tuner_init();
    // Four is the port count that Card uses by default; the reset lines counted below must match
    // it.
    for (u8 p = 0; p < 4; ++p) {
        EXPECT_EQ(Double().Port(p).initCount, 1u);
    }
    EXPECT_EQ(Count("INFO", "TUNER", "resset"), 4);
    CTunerParam restored{};
    ASSERT_EQ(Tuner_c_GetLockParam(0, &restored), 0u);
    EXPECT_EQ(restored.u32FrequencyKHz, 474000u);
}

TEST_F(TunerDispatch, InitialisationSetsTheDemodulatorWorkModeOfTheStandard)
{
    struct Case {
        const char *what;
        u32 board;
        u32 choice;  // standard choice of the card, 0 none
        u32 chipId;
        // The complete list of modes set during the initialisation, in order; an empty list means
        // that none was set at all.
        std::vector<u8> workModes;
        u32 chipType;
    };
    const Case cases[] = {
        {"DVB-T/T2 on the AVL6882", BOARD_DVBTX, 0, 0, {2}, 0},
        {"DVB-T/T2 on the AVL67X2", BOARD_DVBTX, 0, 1023, {}, 1},
        {"J.83B", 5, 0, 0, {0}, 0},
        {"ISDB-T", 5, TUNER_TYPE_ISDBT, 0, {3}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board);
        if (c.choice != 0) {
            Tuner_SetTunerSelectType(c.choice);
        }
        // The id has to be in place before Tuner_initial. With the DVB-T/T2 card, id 0 gives chip
        // type 0 and work mode 2, while id 1023 gives chip type 1 and no work mode.
        Double().SetChipId(1, c.chipId);
        EXPECT_EQ(Tuner_initial(1), 0u);
        // A count of 1 in each case relies on Card starting the double afresh.
        EXPECT_EQ(Double().Port(1).initCount, 1u);
        EXPECT_EQ(Double().Port(1).workModes, c.workModes);
        EXPECT_EQ(Tuner_tx_get_chip_type(), c.chipType);
    }
}

TEST_F(TunerDispatch, WithoutADriverNoCardTypeEverLocks)
{
    struct Case {
        const char *what;
        u32 board;
        bool dtmb;
    };
    const Case cases[] = {
        {"DVB-C", BOARD_DVBC, false}, {"DTMB", BOARD_DVBC, true},   {"DVB-S2", BOARD_DVBS2, false},
        {"DVB-T/T2", BOARD_DVBTX, false}, {"J.83B", 5, false}, {"ABS-S", BOARD_ABS, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board, c.dtmb);
        // Must follow Card, which installs the double on each call.
        Double().Uninstall();
        // The same cable-like values serve every type, since no request can lock without a driver.
        Want(0, 474000, 6875);
        Tuner_initial(0);
        Tuner_lockSignal(0);
        TunerStatus status{};
        // An unlocked port is a valid answer, so the call still returns 0; the lock field carries
        // the result.
        EXPECT_EQ(Tuner_getStatus(0, &status), 0u);
        EXPECT_EQ(status.u8Lock, 0);
        EXPECT_EQ(status.u32SignalQuality, 0u);
        EXPECT_EQ(Tuner_isChannelLock(0), 0u);
    }
}

TEST_F(TunerDispatch, LockFrequencyChangedFlagIsSetAndClearedPerPort)
{
    Card(BOARD_DVBC);
    Tuner_SetLockFreqChangeFlag(3);
    EXPECT_EQ(Tuner_IsLockFreqChange(3), 1);
    // The neighbouring port must stay clear, which a flag shared by all ports would fail.
    EXPECT_EQ(Tuner_IsLockFreqChange(2), 0);
    Tuner_ClearLockFreqChangeFlag(3);
    EXPECT_EQ(Tuner_IsLockFreqChange(3), 0);
}

// Whether the double's tuner took its last tuning, as a driver reports it.
std::atomic<u8> g_tunerFault{0};
// Ignores its port argument, so each port that has this op installed reports the same global
// value.
u8 DoubleTunerFault(u8) { return g_tunerFault.load(); }

TEST_F(TunerDispatch, ALevelBehindATunerThatTookNoTuningIsNoLevelWhereTheDemodulatorGivesIt)
{
    struct Case {
        const char *what;
        u32 board;
        bool faultOp;  // the front end reports its tuner's last step
        u8 fault;
        bool levelKept;
    };
    // The level is dropped only when three things meet: a satellite card, a front end that has the
    // op, and a non-zero fault. Each row that keeps the level lacks at least one of them.
    const Case cases[] = {
        {"satellite, no tuner report", BOARD_DVBS2, false, 0, true},
        {"satellite, tuner took its tuning", BOARD_DVBS2, true, 0, true},
        {"satellite, tuner missed its tuning", BOARD_DVBS2, true, 1, false},
        {"free-to-air satellite, tuner missed its tuning", BOARD_DVBS2FTA, true, 1, false},
        // The tuner gives the level itself here: a failed read is its own no-level.
        {"cable, tuner missed its tuning", BOARD_DVBC, true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board);
        // The port's current record is copied and put back with one member changed, so the
        // double's other operations stay in place. A null TunerFault stands for a front end that
        // gives no report.
        TunerChipOps_st ops = Tuner_GetChipOps(0);
        ops.TunerFault = c.faultOp ? DoubleTunerFault : nullptr;
        Tuner_SetChipOps(0, &ops);
        g_tunerFault = c.fault;
        const u32 khz = c.board == BOARD_DVBC ? 474000 : 11054000;
        const u32 rate = c.board == BOARD_DVBC ? 6875 : 27500;
        Double().SetSignal(0, khz, rate);
        Double().SetFigures(0, {.quality = 71, .levelDbm = -38, .fec = 2});
        Want(0, khz, rate);
        Tuner_lockSignal(0);

        TunerStatus monitor{};
        ASSERT_EQ(Tuner_getStatus(0, &monitor), 0u);
        TunerStatus web{};
        // Read after Tuner_getStatus, because this call returns the copy that the status read
        // stored; both must agree on the missing level.
        ASSERT_EQ(Tuner_getStatusWed(0, &web), 0u);
        for (const TunerStatus *s : {&monitor, &web}) {
            EXPECT_EQ(s->u8Lock, 1) << "the demodulator keeps its lock";
            EXPECT_EQ(s->u32SignalQuality, 71u) << "and its quality";
            EXPECT_EQ(s->s32RFLevel, c.levelKept ? -38 : TUNER_RF_LEVEL_NONE);
        }
        // A later tuning that the tuner took gives the next reading its level.
        g_tunerFault = 0;
        // Only the fault value changes and no new lock is made, so the level returning to -38
        // shows that the fault is asked for at each status read and not remembered from the lock.
        ASSERT_EQ(Tuner_getStatus(0, &monitor), 0u);
        EXPECT_EQ(monitor.s32RFLevel, -38);
    }
    g_tunerFault = 0;
}

TEST_F(TunerDispatch, CardsWithoutAnAdapterDoNothing)
{
    Card(7);  // CAM card
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM2);
    EXPECT_EQ(Tuner_IslockParamChange(0), 0);
    // The 0 returned here does not mean a lock; the empty request list below shows that nothing
    // reached the front end.
    EXPECT_EQ(Tuner_lockSignal(0), 0u);
    EXPECT_EQ(Tuner_isChannelLock(0), 0u);
    EXPECT_EQ(Double().Requests(0), 0u);
}

}  // namespace
