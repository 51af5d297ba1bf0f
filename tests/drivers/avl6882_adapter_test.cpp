// The AVL6882 port adapter and chip interface on the chip models: boot in
// DVB-S/S2 and the switch to the card's standard, J.83B and ISDB-T locks on
// the RF world, lock waits, status getters and their log throttles.
#include "avl6882_fixture.h"

#include "core/timer.h"

#include <map>
#include <string>
#include <vector>

namespace {

using avl6882test::Avl6882Card;

class Avl6882AdapterTest : public Avl6882Card {};

TEST_F(Avl6882AdapterTest, BootRunsDvbsxWithDiseqcThenTheSwitchLoadsTheCardStandard)
{
    ASSERT_EQ(AVL6882TunerInit(0, 3), 0);
    auto m = Model(0);
    EXPECT_EQ(m->RunningStandard(), 1u) << "booted in DVB-S/S2";
    // 27000 x 10 kHz is 270 MHz; the demodulator clock below it is 250 MHz in the same unit.
    EXPECT_EQ(m->Peek16(0xF68), 27000) << "MPEG clock in 10 kHz units";
    EXPECT_EQ(m->Peek16(0xF6A), 25000) << "demodulator clock";
    EXPECT_EQ(m->Peek32(0x16C004), 44u) << "22 kHz tone";
    EXPECT_EQ(AVL6882_Chip(0)->diseqcState, 1u);
    EXPECT_EQ(m->Peek(0xA83), 1);
    EXPECT_EQ(m->boots, 1u);

    // Cleared so that the size check below counts the transfers of the switch and not those of the
    // first boot.
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL_SetWorkMode(0, 0), 0u);
    EXPECT_EQ(m->RunningStandard(), 0u);
    EXPECT_EQ(m->boots, 2u) << "the DVB-C patch was downloaded and started";
    EXPECT_EQ(m->Peek(0x617), 1) << "J.83B";
    // The symbol rate is held in symbols per second: 5057 kSym/s becomes 5,057,000.
    EXPECT_EQ(m->Peek32(0x600), 5057000u);
    EXPECT_EQ(AVL6882_Chip(0)->diseqcState, 1u) << "a switch leaves the DiSEqC state";
    EXPECT_GT(SimI2c_Journal(1).size(), 100u) << "patch download";

    SimI2c_ClearJournal();
    ASSERT_EQ(AVL_SetWorkMode(0, 0), 0u);
    for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
        // A three-byte write carries just the register address for the read that follows. Anything
        // longer would carry data, which a switch to the running standard must not send.
        EXPECT_TRUE(e.read || e.bytes.size() == 3) << "the same standard only reads";
    }
}

TEST_F(Avl6882AdapterTest, StartupStandardFollowsTheChipId)
{
    struct Case {
        u32 chipId;
        bool refuse;
        u32 standard;
    } cases[] = {{11, false, 1}, {14, false, 2}, {11, true, 1}};
    // Every port: each has its own start-up entry.
    for (u8 port = 0; port < 4; ++port) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "port " << int(port) << " chip id " << c.chipId);
            // Attaches the model again for each case with its own chip id, so the start-up choice
            // can't come from the case before.
            ASSERT_EQ(SimI2cAvl6882_AttachPort(port, c.chipId), 0u);
            // The refusal is set after attaching and before the bring-up, which is when the id is
            // asked for. Bring-up still succeeds then, in standard 1 and with the message printed.
            Model(port)->refuseChipId = c.refuse;
            const std::string out = devtest::StdoutOf([port] { EXPECT_EQ(AVL6882TunerInit(port, 0), 0); });
            EXPECT_EQ(Model(port)->RunningStandard(), c.standard);
            EXPECT_EQ(out.find("[GetChipId] get chip id Fail.") != std::string::npos, c.refuse);
        }
    }
}

TEST_F(Avl6882AdapterTest, SwitchReprogramsThePllOnlyIntoOrOutOfDvbsx)
{
    ASSERT_EQ(AVL6882TunerInit(0, 0), 0);
    // Counts 32-bit writes to 0x100048: seven bytes, of which the first three are the address.
    const auto pllWrites = [] {
        int n = 0;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            if (!e.read && e.bytes.size() == 7 && e.bytes[0] == 0x10 && e.bytes[1] == 0x00 && e.bytes[2] == 0x48) {
                ++n;
            }
        }
        return n;
    };
    // Bring-up leaves the port in standard 1 (DVB-S/S2). Leaving it costs one PLL write, moving
    // between 2 and 3 none, and going back to 1 and out again one each.
    struct Step {
        u8 to;
        int pll;
    } steps[] = {{2, 1}, {3, 0}, {2, 0}, {1, 1}, {2, 1}};
    for (const Step &s : steps) {
        SCOPED_TRACE(static_cast<int>(s.to));
        SimI2c_ClearJournal();
        ASSERT_EQ(AVL_SetWorkMode(0, s.to), 0u);
        EXPECT_EQ(pllWrites(), s.pll);
    }
}

// The nine TS options start at their bring-up values and a standard switch
// writes the values the chip object holds again, each to its register.
TEST_F(Avl6882AdapterTest, AStandardSwitchWritesTheHeldTsOptionsAgain)
{
    ASSERT_EQ(AVL6882TunerInit(0, 0), 0);
    // The index is the option's place in the chip object, in the same order as the nine setters
    // called below.
    const u32 defaults[9] = {0, 1, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(AVL6882_Chip(0)->tsOptions[i], defaults[i]) << "option " << i;

    // Serial order is 0 and parallel order 1 on purpose: they share a register, and different
    // values show which one was written last.
    const u32 held[9] = {1, 0, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(SetTSSerialPin6882(held[0], 0), 0);
    ASSERT_EQ(SetTSSerialOrder6882(held[1], 0), 0);
    ASSERT_EQ(SetTSSerialSyncPulse6882(held[2], 0), 0);
    ASSERT_EQ(SetTSErrorBit6882(held[3], 0), 0);
    ASSERT_EQ(SetTSErrorPola6882(held[4], 0), 0);
    ASSERT_EQ(SetTSValidPola6882(held[5], 0), 0);
    ASSERT_EQ(SetTSPacketLen6882(held[6], 0), 0);
    ASSERT_EQ(SetTSParallelOrder6882(held[7], 0), 0);
    ASSERT_EQ(SetTSParallelPhase6882(held[8], 0), 0);

    // The setters have already written to the chip, so their traffic is dropped; what is found
    // below comes from the switch.
    SimI2c_ClearJournal();
    ASSERT_EQ(AVL_SetWorkMode(0, 2), 0u);
    // Keeps every value written to an address in order, so a register written twice shows both
    // values and not just the last.
    std::map<u32, std::vector<u8>> written;
    for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
        // Single-byte register writes are four bytes long, three of address with the highest
        // first, then the value.
        if (!e.read && e.bytes.size() == 4) {
            written[u32(e.bytes[0]) << 16 | u32(e.bytes[1]) << 8 | e.bytes[2]].push_back(e.bytes[3]);
        }
    }
    EXPECT_EQ(written[0x23F], (std::vector<u8>{1}));
    EXPECT_EQ(written[0x23E], (std::vector<u8>{0, 1})) << "serial order, then the parallel order over it";
    EXPECT_EQ(written[0x297], (std::vector<u8>{1}));
    EXPECT_EQ(written[0x241], (std::vector<u8>{1}));
    EXPECT_EQ(written[0x240], (std::vector<u8>{1}));
    EXPECT_EQ(written[0x239], (std::vector<u8>{1}));
    EXPECT_EQ(written[0x296], (std::vector<u8>{1}));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(AVL6882_Chip(0)->tsOptions[i], held[i]) << "option " << i;
}

// The SQI question clears its answer first: an empty receiver slot, or a
// DVB-S/S2 receiver whose SNR read failed, answers 0.
TEST_F(Avl6882AdapterTest, TheSqiAnswerIsClearedBeforeTheReceiverIsAsked)
{
    // Preset to 77 so that the 0 has to come from the call, which here succeeds without a
    // receiver.
    u32 sqi = 77;
    EXPECT_EQ(AVL6882_GetSQI(&sqi, 0), 0);
    EXPECT_EQ(sqi, 0u) << "no receiver yet";
    ASSERT_EQ(AVL6882TunerInit(0, 3), 0);
    ASSERT_EQ(Model(0)->RunningStandard(), 1u);
    SimI2c_SetFault(1, 0x15, SIM_I2C_FAULT_NACK);
    sqi = 77;
    EXPECT_NE(AVL6882_GetSQI(&sqi, 0), 0);
    // The fault is lifted before the check, so the traffic that follows is answered again.
    SimI2c_SetFault(1, 0x15, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(sqi, 0u) << "a failed read";
}

TEST_F(Avl6882AdapterTest, J83bLocksOnlyAJ83bCarrierAndReportsQuality)
{
    // Both ports get a carrier on the same frequency and with the same modulation; the standard is
    // what keeps port 1 from locking.
    ASSERT_EQ(SimRf_LoadText(R"([
        {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "j83b", "modulation": "qam256", "snr_db": 29.10,
                                  "level_dbm": -50, "ber": 0.0, "per": 0.0}]},
        {"port": 1, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam256", "snr_db": 30}]}])"),
              0u);
    Bring(0, 0);
    Bring(1, 0);
    EXPECT_EQ(AVL_LockChannel_DVBC(0, 474000, 5057), 0u);
    u8 lock = 9;
    EXPECT_EQ(AVL_Check_LockStatus(0, &lock), 0u);
    EXPECT_EQ(lock, 1);
    // The answer is 16 bits wide in a 32-bit variable; the filled upper half shows that the call
    // leaves it alone.
    u32 quality = 0xABCD0000;
    EXPECT_EQ(AVL6882TunerGetSignalQuality(0, &quality), 0);
    EXPECT_EQ(quality, 0xABCD0000u | 66u) << "(2910 - 2810 + 100) / 3 in the low half";
    u32 snr = 0;
    // The quality read above used the finished SNR and asked for the next one, which takes 100 ms.
    // The steps of 99 ms and 1 ms test both sides of that time.
    EXPECT_EQ(AVL6882_GetSNR(&snr, 0), AVL_EC_RUNNING) << "the next measurement is still running";
    Timer_usleep(99000);
    EXPECT_EQ(AVL6882_GetSNR(&snr, 0), AVL_EC_RUNNING) << "asking again does not finish it";
    Timer_usleep(1000);
    EXPECT_EQ(AVL6882_GetSNR(&snr, 0), 0) << "100 ms after the request";
    EXPECT_EQ(snr, 2910u);
    u32 m = 0;
    u32 e = 0;
    // The rate comes back as a mantissa and a negative power of ten, so 1 and 9 mean 1 x 10^-9.
    EXPECT_EQ(AVL6882TunerGetBER(0, &m, &e), 0);
    EXPECT_EQ(m, 1u);
    EXPECT_EQ(e, 9u) << "no errors: 1e-9";
    float per = 1.0F;
    EXPECT_EQ(AVL6882TunerGetPER(0, &per), 0);
    EXPECT_EQ(per, 0.0F);

    // Returning 0 means the tune request was carried out, not that the port locked; the lock is
    // asked for separately.
    EXPECT_EQ(AVL_LockChannel_DVBC(1, 474000, 5057), 0u);
    EXPECT_EQ(AVL_Check_LockStatus(1, &lock), 0u);
    EXPECT_EQ(lock, 0) << "a J.83A carrier does not lock a J.83B port";
    // Preset to 0 so that the full loss of 1.0 has to be written by the call.
    per = 0.0F;
    EXPECT_EQ(AVL6882TunerGetPER(1, &per), 0);
    EXPECT_EQ(per, 1.0F);
    EXPECT_EQ(AVL6882TunerGetBER(1, &m, &e), -1) << "unlocked: BER read fails";
}

TEST_F(Avl6882AdapterTest, J83bSqiBounds)
{
    // With 21.80 dB required for 64-QAM, 20.80 dB gives (2080 - 2180 + 100) / 3 = 0, 22.00 dB
    // gives 40 and 23.80 dB gives 100. The values 0.01 dB outside show the limits at both ends.
    struct Case {
        const char *modulation;
        double snr;
        u32 sqi;
    } cases[] = {{"qam64", 20.79, 0}, {"qam64", 20.80, 0}, {"qam64", 22.00, 40}, {"qam64", 23.80, 100},
                 {"qam64", 23.81, 100}, {"qam256", 29.10, 66}};
    Bring(0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snr);
        ASSERT_EQ(SimRf_LoadText("[{\"port\": 0, \"carriers\": [{\"frequency_khz\": 474000, \"standard\": \"j83b\", "
                                 "\"modulation\": \"" + std::string(c.modulation) + "\", \"snr_db\": " +
                                 std::to_string(c.snr) + "}]}]"),
                  0u);
        ASSERT_EQ(AVL_LockChannel_DVBC(0, 474000, 5057), 0u);
        u16 sqi = 999;
        EXPECT_EQ(DVBC_GetSignalQuality_Demod(&sqi, 0), 0);
        EXPECT_EQ(sqi, c.sqi);
        // Takes back the request for the next SNR, so the following case does not meet a
        // measurement still running.
        Model(0)->Poke32(0x680, 0);
    }
}

// Polled as the lock monitor polls a J.83B port, 500 ms apart, each poll the
// quality and then the debug reads of SNR and SQI: every poll's quality is
// the carrier's, and it rises with the C/N. Expected: 100 above C/N + 2 dB, 0
// below C/N - 1 dB, else (SNR - C/N + 100) / 3 with the annex B C/N of
// 21.80 dB (64-QAM) and 28.10 dB (256-QAM).
TEST_F(Avl6882AdapterTest, J83bQualityOfEveryPollRisesWithTheCarriersCn)
{
    struct Case {
        const char *modulation;
        double snr;
        u32 sqi;
    };
    // Two of the middle values worked out: 64-QAM at 21.5 dB gives (2150 - 2180 + 100) / 3 = 23,
    // and 256-QAM at 30.0 dB gives (3000 - 2810 + 100) / 3 = 96.
    const std::vector<std::vector<Case>> rising = {
        {{"qam64", 20.0, 0}, {"qam64", 21.5, 23}, {"qam64", 22.5, 56}, {"qam64", 24.0, 100}, {"qam64", 30.0, 100}},
        {{"qam256", 27.0, 0}, {"qam256", 28.5, 46}, {"qam256", 29.1, 66}, {"qam256", 30.0, 96}, {"qam256", 35.0, 100}},
    };
    Bring(0, 0);
    for (const std::vector<Case> &modulation : rising) {
        // Starts again at 0 for each modulation, because each list begins with a carrier too weak
        // for any quality.
        u32 before = 0;
        for (const Case &c : modulation) {
            SCOPED_TRACE(std::string(c.modulation) + " " + std::to_string(c.snr));
            ASSERT_EQ(SimRf_LoadText("[{\"port\": 0, \"carriers\": [{\"frequency_khz\": 474000, \"standard\": "
                                     "\"j83b\", \"modulation\": \"" + std::string(c.modulation) + "\", \"snr_db\": " +
                                     std::to_string(c.snr) + "}]}]"),
                      0u);
            ASSERT_EQ(AVL_LockChannel_DVBC(0, 474000, 5057), 0u);
            for (int poll = 0; poll < 3; ++poll) {
                SCOPED_TRACE(poll);
                // Half a second is well past the 100 ms of a measurement, so the SNR asked for in
                // the previous poll is ready.
                Timer_usleep(500000);
                u32 quality = 0;
                EXPECT_EQ(AVL6882TunerGetSignalQuality(0, &quality), 0);
                EXPECT_EQ(quality, c.sqi);
                EXPECT_GE(quality, before);
                u32 snr = 0;
                u32 sqi = 0;
                // The results are ignored, as the SNR may still be running right after the quality
                // read. The calls are here to show that they don't disturb the next poll.
                AVL6882_GetSNR(&snr, 0);
                AVL6882_GetSQI(&sqi, 0);
            }
            before = c.sqi;
        }
    }
}

TEST_F(Avl6882AdapterTest, LockWaitsEndByStandard)
{
    // No carrier is loaded, so neither port can lock and each wait runs to its end.
    Bring(0, 0);
    Bring(2, 2);
    // Port 0 in DVB-C waits 3000 ms, or 150 ms in the short form; port 2 in standard 2 takes 15 ms
    // either way.
    struct Case {
        u8 port;
        bool shortForm;
        u64 waitedMs;
    } cases[] = {{2, false, 15}, {0, false, 3000}, {0, true, 150}, {2, true, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        // Switched on again for each case, so the clock read below holds this wait alone.
        Timer_SetTestClock(true);
        u8 lock = 9;
        EXPECT_EQ(c.shortForm ? AVL_Check_LockStatus_LessTimeout(c.port, &lock) : AVL_Check_LockStatus(c.port, &lock), 0u);
        EXPECT_EQ(lock, 0);
        EXPECT_EQ(Timer_TestClockUs() / 1000, c.waitedMs);
    }
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL_Check_LockStatus_LessTimeout(0, nullptr), 0u);
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "no flag, no traffic";
    u8 lock = 9;
    // Ports run from 0 to 3. For port 4 the call still returns 0, but it clears the flag, so the
    // caller sees no lock.
    EXPECT_EQ(AVL_Check_LockStatus(4, &lock), 0u);
    EXPECT_EQ(lock, 0);
}

TEST_F(Avl6882AdapterTest, IsdbtLockUsesBandwidthCodeZeroBelow8MHz)
{
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 557000, "standard": "isdbt",
        "modulation": "qam64", "code_rate": "3/4", "snr_db": 22}]}])"),
              0u);
    Bring(0, 3);
    // 8,126,984 Hz is 512/63 MHz, the 6 MHz rate, and 10,835,979 is 8/6 of it. 7 MHz has no rate
    // of its own and falls to the lower one.
    struct Case {
        u32 bandwidth;
        u32 sampleRate;
    } cases[] = {{6000, 8126984}, {7000, 8126984}, {8000, 10835979}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bandwidth);
        EXPECT_EQ(AVL_LockChannel_ISDBT(0, 557000, c.bandwidth), 0u);
        EXPECT_EQ(Model(0)->Peek32(0xA04), c.sampleRate);
    }
    u8 lock = 0;
    EXPECT_EQ(AVL_Check_LockStatus(0, &lock), 0u);
    EXPECT_EQ(lock, 1);
    EXPECT_EQ(ISDBT_SetBandWidth_Demod(2, 0), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(Model(0)->Peek32(0xA04), 10835979u) << "an undefined code writes nothing";
    EXPECT_EQ(AVL_LockChannel_DVBC(0, 557000, 5057), 2u) << "not in DVB-C";
}

TEST_F(Avl6882AdapterTest, IdenticalRequestsTuneTwiceAndLogOnce)
{
    Bring(0, 0);
    Clear();
    // A frequency no other case of this process tuned: the memory lives on.
    for (int i = 0; i < 2; ++i) {
        // Dropped before each request, so the second, identical one has to tune for itself and
        // can't pass on the result of the first.
        Model(0)->tuner->tuning = false;
        EXPECT_EQ(DVB_C_tuner_Lock(0, 610000, 5057), 0u);
        EXPECT_EQ(Model(0)->tuner->TunedKHz(), 610000u) << "tuned again";
    }
    // The log follows the frequency: another symbol rate at 610000 kHz adds no line, while the
    // move to 618000 does.
    EXPECT_EQ(DVB_C_tuner_Lock(0, 610000, 6900), 0u) << "the symbol rate is no change";
    EXPECT_EQ(Count("DEBUG", "TUNER", "MxL608_Initialize Status"), 1);
    EXPECT_EQ(DVB_C_tuner_Lock(0, 618000, 5057), 0u);
    EXPECT_EQ(Count("DEBUG", "TUNER", "MxL608_Initialize Status"), 2);
    EXPECT_EQ(DVB_C_tuner_Lock(4, 482000, 5057), 2u);
    EXPECT_EQ(Count("ERROR", "TUNER", "ePortIndex(4), error"), 1);
}

TEST_F(Avl6882AdapterTest, SqiIsLoggedOnEveryHundredthCallOverAllPorts)
{
    Bring(0, 0);
    Bring(2, 0);
    Clear();
    u32 q = 0;
    for (int i = 0; i < 250; ++i) {
        AVL6882TunerGetSignalQuality(i % 2 == 0 ? 0 : 2, &q);
    }
    EXPECT_EQ(Count("DEBUG", "TUNER", "SQI is"), 2);
    EXPECT_EQ(AVL6882TunerGetSignalQuality(7, &q), -1);
}

// The table tests use plain TEST, since the functions under test work on their arguments and need
// no card.
TEST(Avl6882AdapterTable, BandwidthCodes)
{
    struct Case {
        u32 khz;
        u8 code;
        bool error;
    } cases[] = {{1700, 0, false}, {5000, 1, false}, {6000, 2, false}, {7000, 3, false},
                 {8000, 4, false}, {7500, 4, true},  {0x10000 + 6000, 2, false}};
    // 7500 kHz has no code, so it falls back to 4 with a message. 0x10000 + 6000 gives the code
    // for 6000, which shows that the upper 16 bits are ignored.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.khz);
        u8 code = 0;
        const std::string out = devtest::StdoutOf([&] { code = Convert2_6882Band(c.khz); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(out == "[Convert2_6882Band] BandWidth_Khz is Err\n", c.error);
    }
}

TEST(Avl6882AdapterTable, SplitBer)
{
    // The value counts units of 10^-9 and keeps its leading digit, cut and not rounded: 12345 is
    // 1.2345 x 10^-5 and gives 1 and 5. Zero is reported like 1, as 10^-9.
    struct Case {
        u32 value, mantissa, exponent;
    } cases[] = {{0, 1, 9}, {9, 9, 9}, {10, 1, 8}, {12345, 1, 5}, {999999999, 9, 1}, {1000000000, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        u32 m = 0;
        u32 e = 0;
        SplitBER6882(c.value, &m, &e);
        EXPECT_EQ(m, c.mantissa);
        EXPECT_EQ(e, c.exponent);
    }
}

TEST(Avl6882AdapterTable, AgcToLevelIsLinearBetweenTheEnds)
{
    // Standard 2 shows the straight line: 37954 lies midway between 29588 and 46320, and -34
    // midway between -74 and 6. For standard 0 the levels step to -76 and 2 just outside 29794 and
    // 45594.
    struct Case {
        u32 standard;
        u16 agc;
        s16 dbm;
    } cases[] = {{0, 29793, -76}, {0, 29794, -75}, {0, 45594, 1}, {0, 45595, 2}, {3, 100, -71},
                 {3, 45005, 0},   {2, 29588, -74}, {2, 46320, 6}, {2, 37954, -34}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agc);
        s16 level = 99;
        EXPECT_EQ(AVL6882Tuner_GetMode_SignalStrength(c.standard, c.agc, &level), 0u);
        EXPECT_EQ(level, c.dbm);
    }
    s16 level = 99;
    // Standard 1 has no conversion here: the call returns 2 and leaves the preset 99 in place.
    EXPECT_EQ(AVL6882Tuner_GetMode_SignalStrength(1, 30000, &level), 2u);
    EXPECT_EQ(level, 99);
}

}  // namespace
