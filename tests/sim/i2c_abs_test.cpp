// The ABS-S front-end models on the simulated I2C, driven by the real
// driver: the tuner only behind an open gate, acquisition at the soft reset
// on the RF world's carriers, the lock register and the figures of a locked
// port, which follow its carrier.
#include "sim/i2c_abs.h"
#include "sim/abs_bus_fixture.h"

#include "devices/devices_fixture.h"
#include "devices/i2c.h"
#include "drivers/abs/abs_driver.h"
#include "sim/rf_world.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"

#include <string>
#include <vector>

namespace {

// Runs the HDIC2501 driver against simulated demodulator and tuner chips and checks both ends: the
// registers the chips were left with and the figures the driver reports. Carriers come from the
// Profile() text or from a later SimRf_LoadText call, and a port can lock when
// HDIC2501_LockChannel asks for a matching frequency and symbol rate. Lock state and figures are
// then read back over the same bus. Some tests set model registers directly to produce values that
// a carrier would not give. Chips, RF world and alarm state are shared, so the order of loading,
// tuning and reading matters.
class SimAbsTest : public simtest::AbsBusCard {
protected:
    std::string Profile() const override
    {
        // Port 1's carrier sits at 950.5 MHz on purpose: the driver tunes in whole MHz, so a lock
        // at 950 has to come from the search range and not from an exact match.
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 1310000, "standard": "abss",
                                                           "symbol_rate": 27500, "level_dbm": -38, "snr_db": 10}]},
                                 {"port": 1, "carriers": [{"frequency_khz": 950500, "standard": "abss",
                                                           "symbol_rate": 30000}]}]})";
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(simtest::AbsBusCard::SetUp());
        // Drops the transfers made during setup, so that a test can claim that nothing was sent.
        SimI2c_ClearJournal();
    }

    // Writes to the tuner without the driver, which would open the gate by itself. The result
    // tells whether the bus accepted the bytes.
    static bool TunerWrite(u32 bus, u8 reg, u8 value)
    {
        u8 bytes[2] = {reg, value};
        SimI2cMsg_st msg{SIM_ABS_TUNER_ADDRESS, false, bytes, 2};
        return SimI2c_Transfer(bus, &msg, 1) == 0;
    }
    // A demodulator message has a 0 byte before the register number, which the tuner's does not.
    // ASSERT needs a void function and ends only this helper, not the calling test.
    static void DemodWrite(u32 bus, u8 reg, u8 value)
    {
        u8 bytes[3] = {0, reg, value};
        SimI2cMsg_st msg{SIM_ABS_DEMOD_ADDRESS, false, bytes, 3};
        ASSERT_EQ(SimI2c_Transfer(bus, &msg, 1), 0u);
    }
    // Also checks the driver's flag against the raw value: locked means that both bits of 0x60 are
    // set. 0x40 is a chip without lock, 0x60 a locked one.
    static u8 LockRaw(u8 port)
    {
        u8 lock = 0;
        u8 raw = 0;
        EXPECT_EQ(HDIC2501_IsDemodLocked(port, &lock, &raw), 0u);
        EXPECT_EQ(lock, (raw & 0x60) == 0x60 ? 1 : 0);
        return raw;
    }
};

TEST_F(SimAbsTest, TunerTakesBytesOnlyWhileTheGatePassesItsAddress)
{
    const u32 bus = SimI2cAbs_Bus(0);
    // Ports and buses are crossed: port 0 is on bus 1 and port 1 on bus 0.
    EXPECT_EQ(bus, 1u);
    EXPECT_EQ(SimI2cAbs_Bus(1), 0u);
    EXPECT_FALSE(TunerWrite(bus, 0x0B, 0x56)) << "gate closed at start";
    // Register 9 opens the gate and register 10 names the address it lets through. Both must fit:
    // open with 0x20 still refuses the tuner, open with 0x18 reaches it.
    DemodWrite(bus, 9, 1);
    DemodWrite(bus, 10, 0x20);
    EXPECT_FALSE(TunerWrite(bus, 0x0B, 0x56)) << "the gate passes another address";
    DemodWrite(bus, 10, 0x18);
    EXPECT_TRUE(TunerWrite(bus, 0x0B, 0x56));
    EXPECT_FALSE(TunerWrite(SimI2cAbs_Bus(1), 0x0B, 0x56)) << "the other port's gate stays closed";
    DemodWrite(bus, 9, 0);
    EXPECT_FALSE(TunerWrite(bus, 0x0B, 0x44));
    auto tuner = std::dynamic_pointer_cast<SimI2cAbsTuner>(SimI2c_Device(bus, SIM_ABS_TUNER_ADDRESS));
    ASSERT_NE(tuner, nullptr);
    // Still the value sent while the gate was open; the 0x44 sent after closing left no trace.
    EXPECT_EQ(tuner->regs[0x0B], 0x56);
    // Three attempts failed on this bus: gate closed, wrong address, and closed again. The attempt
    // on the other port went to the other bus.
    EXPECT_GE(tuner->refused, 3u);
}

TEST_F(SimAbsTest, DriverTunesThroughTheGateAndLocksOnTheRfWorldsCarrier)
{
    for (u8 port = 0; port < 2; ++port) {
        EXPECT_EQ(HDIC2501_Init(port), 0u);
        EXPECT_EQ(SimI2cAbs_Demod(port)->regs[5], 0x3D) << "format nibble set, high nibble kept";
        EXPECT_EQ(LockRaw(port), 0x40) << "not locked before tuning";
    }

    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    auto demod = SimI2cAbs_Demod(0);
    EXPECT_EQ(LockRaw(0), 0x60);
    EXPECT_FALSE(demod->GateOpen()) << "gate closed after the tuning";
    EXPECT_EQ(demod->regs[10], 0);
    // The symbol rate in symbols per second, highest byte in register 59: 0x01A39DE0 = 27500000.
    EXPECT_EQ((std::vector<u8>{demod->regs[59], demod->regs[58], demod->regs[57], demod->regs[56]}),
              (std::vector<u8>{0x01, 0xA3, 0x9D, 0xE0}));
    EXPECT_EQ(demod->regs[4], 0x0F);
    const auto &t = demod->tuner->regs;
    // The last of these, 0x56 in register 0x0B, is the filter value that RDA5815_FilterValue gives
    // for 27500.
    EXPECT_EQ((std::vector<u8>{t[0x07], t[0x08], t[0x09], t[0x0A], t[0x0B]}),
              (std::vector<u8>{0x06, 0x10, 0x96, 0x30, 0x56}));
    EXPECT_EQ(t[0x18], 0x0C) << "the later of the doubled writes stands";
    EXPECT_EQ(t[0x30], 0x1C);
    EXPECT_EQ(t[0x5C], 0x2C);
    EXPECT_EQ(demod->tuner->refused, 0u) << "every tuner byte went through the open gate";

    // Port 1's carrier is elsewhere: tuning to port 0's values does not lock it.
    ASSERT_EQ(HDIC2501_LockChannel(1, 1310, 27500), 0u);
    EXPECT_EQ(LockRaw(1), 0x40);
    ASSERT_EQ(HDIC2501_LockChannel(1, 950, 30000), 0u);
    EXPECT_EQ(LockRaw(1), 0x60) << "within the search range of the carrier";
    ASSERT_EQ(HDIC2501_LockChannel(1, 950, 27500), 0u);
    EXPECT_EQ(LockRaw(1), 0x40) << "symbol rate off";
    // Tunes back to the matching rate, since the failed attempt above lost the lock and the status
    // below should come from a locked port.
    ASSERT_EQ(HDIC2501_LockChannel(1, 950, 30000), 0u);

    // Each port reports its own last intermediate frequency.
    TunerStatus s0{};
    TunerStatus s1{};
    ASSERT_EQ(HDIC2501_GetStatus(0, &s0), 0u);
    ASSERT_EQ(HDIC2501_GetStatus(1, &s1), 0u);
    EXPECT_EQ(s0.u32LockFrequency, 1310000u);
    // The frequency asked for, 950 MHz, and not the carrier's 950.5 MHz.
    EXPECT_EQ(s1.u32LockFrequency, 950000u);
    EXPECT_EQ(s0.u32SignalQuality, 100u) << "C/N 10 dB: measure 819, 10.0 dB";
    EXPECT_EQ(s0.s32RFLevel, 70) << "-38 dBm: 70 dBuV";
    EXPECT_EQ(s0.u8FECCodeRate, 3) << "3/4 when the carrier names none";
    EXPECT_EQ(s0.u32Modulation, 2u) << "QPSK";
    EXPECT_EQ(s0.u32BERMantissa, 0u);
    EXPECT_EQ(s0.u32BERExponent, 0u) << "no errors";
    EXPECT_EQ(s0.u32Link_Margin, 5u);

    // A new acquisition drops the lock until its reset ends.
    demod->regs[1] = 0;
    // The acquisition starts over although neither the tuning nor the carrier changed, so the lost
    // lock comes from this register write alone.
    DemodWrite(SimI2cAbs_Bus(0), 6, 0xF0);
    EXPECT_EQ(LockRaw(0), 0x40);
}

TEST_F(SimAbsTest, CleanLockedPortRaisesNoBerAlarmAndABadOneDoes)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    ASSERT_EQ(LockRaw(0), 0x60);
    // The alarm counters are global, so they are cleared before the first report and again at the
    // end for the tests that follow.
    Tuner_ResetMonitorState();
    // Passes each reading to the alarm logic, as its counting goes by reports. The last status is
    // returned for a look at the figures.
    auto poll = [](int reads) {
        TunerStatus s{};
        for (int i = 0; i < reads; ++i) {
            EXPECT_EQ(HDIC2501_GetStatus(0, &s), 0u);
            Tuner_ReportPER_BER_Alarm(0, s.u32BERExponent, s.fPER, 1);
        }
        return s;
    };
    // Thirty reads are far more than the eleven that raise the alarm with bad figures below, so a
    // clean port would have had time to raise it.
    const TunerStatus clean = poll(30);
    EXPECT_EQ(clean.u32BERMantissa, 0u);
    EXPECT_EQ(clean.u32BERExponent, 0u);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0);

    auto demod = SimI2cAbs_Demod(0);
    demod->regs[161] = 0x29;  // 41 of 4096: about 1e-2
    demod->regs[162] = 0x00;
    const TunerStatus bad = poll(10);
    // 41 / 4096 = 0.0100098, reported as 10010 with exponent 6, in millionths. With no errors the
    // exponent is 0 as well, as the clean reads show.
    EXPECT_EQ(bad.u32BERMantissa, 10010u);
    EXPECT_EQ(bad.u32BERExponent, 6u);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0) << "ten bad reads are not yet enough";
    // The eleventh bad read in a row raises the alarm.
    poll(1);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 1);
    Tuner_ResetMonitorState();
}

TEST_F(SimAbsTest, FiguresFromTheRegisters)
{
    struct Fec {
        u8 codeRate;
        u8 fec;
    };
    // Codes 8 to 36 in steps of 4 map to code / 4 - 2, so 8 gives 0 and 36 gives 7. Both other
    // values tried, 0x3C and 0, give 8.
    for (const Fec &c : {Fec{8, 0}, Fec{12, 1}, Fec{16, 2}, Fec{20, 3}, Fec{24, 4}, Fec{28, 5}, Fec{32, 6},
                         Fec{36, 7}, Fec{0x3C, 8}, Fec{0, 8}}) {
        EXPECT_EQ(HDIC2501_FecCode(c.codeRate), c.fec) << static_cast<int>(c.codeRate);
    }
    EXPECT_EQ(RDA5815_FilterValue(27500), 0x56);
    EXPECT_EQ(RDA5815_FilterValue(1000), 0x44);
    EXPECT_EQ(RDA5815_FilterValue(60000), 0x68);

    auto demod = SimI2cAbs_Demod(0);
    demod->regs[101] = 0;
    demod->regs[102] = 0;
    // Starts at a value the driver should replace, so an untouched output would fail the check for
    // 0.
    double snr = -1.0;
    HDIC2501_GetSignalSNR(0, &snr);
    EXPECT_EQ(snr, 0.0) << "a measure of 0 gives no SNR";
    demod->regs[161] = 0x00;
    demod->regs[162] = 0xF4;  // only the low nibble counts
    double ber = 0.0;
    HDIC2501_GetLdpcBER(0, &ber);
    // Register 162 gives bits 11-8 and register 161 the low byte: 4 * 256 + 0 = 1024 errors of
    // 4096, a rate of 0.25.
    EXPECT_DOUBLE_EQ(ber, 1024.0 / 4096.0);
    demod->regs[72] = 0xA1;
    demod->regs[73] = 0x23;
    u32 strength = 0;
    HDIC2501_GetFieldStrength(0, &strength);
    // Only the low nibble of register 72 counts here too: 0xA1 and 0x23 make 0x123.
    EXPECT_EQ(strength, 0x123u);
}

TEST_F(SimAbsTest, BadPortsAndMissingChips)
{
    // ABS_DRIVER_PORTS is the first index past the last port, so this checks the edge of the
    // range; 200 below lies far outside.
    EXPECT_EQ(HDIC2501_LockChannel(ABS_DRIVER_PORTS, 1310, 27500), ABS_DRIVER_BAD_PORT);
    EXPECT_EQ(HDIC2501_GetLastFrequency(ABS_DRIVER_PORTS), 0u);
    TunerStatus s{};
    EXPECT_EQ(HDIC2501_GetStatus(200, &s), ABS_DRIVER_BAD_PORT);
    EXPECT_TRUE(SimI2c_Journal(0).empty() && SimI2c_Journal(1).empty()) << "nothing was sent";

    // Without the chips every transfer fails, yet the driver goes on and returns 0.
    SimI2c_Detach(SimI2cAbs_Bus(1), SIM_ABS_DEMOD_ADDRESS);
    EXPECT_EQ(HDIC2501_LockChannel(1, 950, 30000), 0u);
    // A missing chip reads 0x00, which differs from the 0x40 of a chip that is present but not
    // locked.
    EXPECT_EQ(LockRaw(1), 0x00);
}

// Swaps in an RF world with several carriers on port 0 and none on port 1; helpers and setup stay
// those of SimAbsTest.
class SimAbsCarriersTest : public SimAbsTest {
protected:
    std::string Profile() const override
    {
        // Port 0: four ABS-S carriers and a DVB-S2 one; port 1: none.
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "rf_inputs": [{"port": 0, "carriers": [
                       {"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500},
                       {"frequency_khz": 1250000, "standard": "abss", "symbol_rate": 30000},
                       {"frequency_khz": 1100000, "standard": "abss", "symbol_rate": 27500},
                       {"frequency_khz": 1000000, "standard": "abss", "symbol_rate": 27500},
                       {"frequency_khz": 1400000, "standard": "dvbs2", "symbol_rate": 27500}]}]})";
    }

    // Port 0 tuned to 1310 MHz, 27500 kS/s, with the RF world's carrier there replaced.
    TunerStatus LockedOn(const std::string &carrier)
    {
        // Loading comes before tuning because a lock is only gained in an acquisition. Checks are
        // EXPECT since a function returning a value cannot use ASSERT.
        EXPECT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [)" + carrier + "]}]"), 0u);
        EXPECT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
        TunerStatus s{};
        EXPECT_EQ(LockRaw(0), 0x60) << carrier;
        EXPECT_EQ(HDIC2501_GetStatus(0, &s), 0u);
        return s;
    }
};

TEST_F(SimAbsCarriersTest, APortLocksOnEachOfItsCarriers)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    // The misses differ in cause: 1250 MHz has the wrong symbol rate, 1280 MHz lies too far from
    // any carrier, and at 1400 MHz the carrier is DVB-S2. The last row returns to 1310 MHz to show
    // that misses leave nothing behind.
    const struct {
        u32 mhz, rate;
        u8 raw;
    } cases[] = {{1310, 27500, 0x60}, {1250, 30000, 0x60}, {1250, 27500, 0x40}, {1280, 27500, 0x40},
                 {1000, 27500, 0x60}, {1400, 27500, 0x40}, {1310, 27500, 0x60}};
    for (const auto &c : cases) {
        ASSERT_EQ(HDIC2501_LockChannel(0, c.mhz, c.rate), 0u);
        EXPECT_EQ(LockRaw(0), c.raw) << c.mhz << " MHz " << c.rate << " kS/s";
    }
    ASSERT_EQ(HDIC2501_Init(1), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(1, 1310, 27500), 0u);
    EXPECT_EQ(LockRaw(1), 0x40) << "port 1 has no carrier";
}

// The driver's conversions (quality: tenths of 10 log10(8192 / v), truncated;
// level: field strength / 10; FEC code by the code rate table; modulation
// constellation + 2; BER: errors of 4096, in millionths) give the carrier back.
TEST_F(SimAbsCarriersTest, FiguresFollowTheCarrier)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    const struct {
        const char *carrier;
        u32 quality;
        s32 level;
        u8 fec;
        // 2 for QPSK and 3 for 8PSK. The last row's carrier names no modulation and is reported as
        // QPSK.
        u32 modulation;
        u32 berMantissa;
    } cases[] = {
        // 10 dB: v = 8192 / 10 = 819.2 -> 819, 10.002 dB; -38 dBm + 108 = 70 dBuV.
        {R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -38, "snr_db": 10,
             "modulation": "qpsk", "code_rate": "1/2"})",
         100, 70, 0, 2, 0},
        // 12 dB: v = 8192 / 15.85 = 516.9 -> 516, 12.007 dB; -60 dBm: 48 dBuV.
        {R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -60, "snr_db": 12,
             "modulation": "8psk", "code_rate": "13/15"})",
         120, 48, 6, 3, 0},
        // 15.5 dB: v = 8192 / 35.48 = 230.9 -> 230, 15.517 dB; -25.5 dBm: 82.5 dBuV, 825 / 10 = 82.
        // BER 0.01: 41 of 4096, 0.0100098 -> 10010 millionths.
        {R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -25.5, "snr_db": 15.5,
             "modulation": "8psk", "code_rate": "9/10", "ber": 0.01})",
         155, 82, 7, 3, 10010},
        // 6 dB: v = 8192 / 3.981 = 2057.7 -> 2057, 6.0014 dB; 3/5 is FEC code 1.
        {R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -70, "snr_db": 6,
             "code_rate": "3/5"})",
         60, 38, 1, 2, 0},
    };
    for (const auto &c : cases) {
        // Each row loads its carrier and acquires again, so the figures cannot be left over from
        // the row before.
        const TunerStatus s = LockedOn(c.carrier);
        EXPECT_EQ(s.u32SignalQuality, c.quality) << c.carrier;
        EXPECT_EQ(s.s32RFLevel, c.level) << c.carrier;
        EXPECT_EQ(s.u8FECCodeRate, c.fec) << c.carrier;
        EXPECT_EQ(s.u32Modulation, c.modulation) << c.carrier;
        EXPECT_EQ(s.u32BERMantissa, c.berMantissa) << c.carrier;
    }
}

TEST_F(SimAbsCarriersTest, ACarrierLeavingTheRfWorldUnlocksThePortAndStopsItsFeed)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    ASSERT_EQ(LockRaw(0), 0x60);
    // The feed follows the lock of the port's demodulator model. Port 1 was never tuned, so its
    // feed is off.
    EXPECT_TRUE(SimRf_FeedOn(0));
    EXPECT_FALSE(SimRf_FeedOn(1)) << "port 1's model is not locked";

    // Another carrier goes: the lock stays.
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [
                                   {"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500}]}])"),
              0u);
    EXPECT_EQ(LockRaw(0), 0x60);
    // Its own goes: the next lock read finds it unlocked.
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [
                                   {"frequency_khz": 1250000, "standard": "abss", "symbol_rate": 30000}]}])"),
              0u);
    // The port is still tuned to 1310 MHz, and the carrier now on offer at 1250 MHz does not hold
    // the lock. This read precedes the feed check because it is where the loss is noticed.
    EXPECT_EQ(LockRaw(0), 0x40);
    EXPECT_FALSE(SimRf_FeedOn(0));
    // Back in the world, a new acquisition finds it.
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [
                                   {"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500}]}])"),
              0u);
    EXPECT_EQ(LockRaw(0), 0x40) << "only an acquisition locks";
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    EXPECT_EQ(LockRaw(0), 0x60);
    EXPECT_TRUE(SimRf_FeedOn(0));
}

}  // namespace
