// The ABS-S front-end models on the simulated I2C, driven by the real
// driver: the tuner only behind an open gate, acquisition at the soft reset,
// the lock register and the figures of a locked port.
#include "sim/i2c_abs.h"

#include "devices/devices_fixture.h"
#include "devices/i2c.h"
#include "drivers/abs/abs_driver.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"

#include <vector>

namespace {

class SimAbsTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "abs_signal": [{"port": 0, "frequency_khz": 1310000, "symbol_rate": 27500},
                                  {"port": 1, "frequency_khz": 950500, "symbol_rate": 30000, "colour": 1}]})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        // The fixture's reset dropped the card's models; attach them as the start does.
        SimI2cAbs_Attach();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        HDIC2501_ResetState();
        SimI2c_ClearJournal();
    }

    void TearDown() override
    {
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        devtest::SimCard::TearDown();
    }

    static bool TunerWrite(u32 bus, u8 reg, u8 value)
    {
        u8 bytes[2] = {reg, value};
        SimI2cMsg_st msg{SIM_ABS_TUNER_ADDRESS, false, bytes, 2};
        return SimI2c_Transfer(bus, &msg, 1) == 0;
    }
    static void DemodWrite(u32 bus, u8 reg, u8 value)
    {
        u8 bytes[3] = {0, reg, value};
        SimI2cMsg_st msg{SIM_ABS_DEMOD_ADDRESS, false, bytes, 3};
        ASSERT_EQ(SimI2c_Transfer(bus, &msg, 1), 0u);
    }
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
    EXPECT_EQ(bus, 1u);
    EXPECT_EQ(SimI2cAbs_Bus(1), 0u);
    EXPECT_FALSE(TunerWrite(bus, 0x0B, 0x56)) << "gate closed at start";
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
    EXPECT_EQ(tuner->regs[0x0B], 0x56);
    EXPECT_GE(tuner->refused, 3u);
}

TEST_F(SimAbsTest, DriverTunesThroughTheGateAndLocksOnTheProfileSignal)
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
    EXPECT_EQ((std::vector<u8>{demod->regs[59], demod->regs[58], demod->regs[57], demod->regs[56]}),
              (std::vector<u8>{0x01, 0xA3, 0x9D, 0xE0}));
    EXPECT_EQ(demod->regs[4], 0x0F);
    const auto &t = demod->tuner->regs;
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
    ASSERT_EQ(HDIC2501_LockChannel(1, 950, 30000), 0u);

    // Each port reports its own last intermediate frequency.
    TunerStatus s0{};
    TunerStatus s1{};
    ASSERT_EQ(HDIC2501_GetStatus(0, &s0), 0u);
    ASSERT_EQ(HDIC2501_GetStatus(1, &s1), 0u);
    EXPECT_EQ(s0.u32LockFrequency, 1310000u);
    EXPECT_EQ(s1.u32LockFrequency, 950000u);
    EXPECT_EQ(s0.u32SignalQuality, 100u) << "SNR measure 819: 10.0 dB";
    EXPECT_EQ(s0.s32RFLevel, 70);
    EXPECT_EQ(s0.u8FECCodeRate, 3) << "3/4";
    EXPECT_EQ(s0.u32Modulation, 2u) << "QPSK";
    EXPECT_EQ(s0.u32BERMantissa, 0u);
    EXPECT_EQ(s0.u32BERExponent, 0u) << "no errors";
    EXPECT_EQ(s0.u32Link_Margin, 5u);

    // A new acquisition drops the lock until its reset ends.
    demod->regs[1] = 0;
    DemodWrite(SimI2cAbs_Bus(0), 6, 0xF0);
    EXPECT_EQ(LockRaw(0), 0x40);
}

TEST_F(SimAbsTest, CleanLockedPortRaisesNoBerAlarmAndABadOneDoes)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    ASSERT_EQ(LockRaw(0), 0x60);
    Tuner_ResetMonitorState();
    auto poll = [](int reads) {
        TunerStatus s{};
        for (int i = 0; i < reads; ++i) {
            EXPECT_EQ(HDIC2501_GetStatus(0, &s), 0u);
            Tuner_ReportPER_BER_Alarm(0, s.u32BERExponent, s.fPER, 1);
        }
        return s;
    };
    const TunerStatus clean = poll(30);
    EXPECT_EQ(clean.u32BERMantissa, 0u);
    EXPECT_EQ(clean.u32BERExponent, 0u);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0);

    auto demod = SimI2cAbs_Demod(0);
    demod->regs[161] = 0x29;  // 41 of 4096: about 1e-2
    demod->regs[162] = 0x00;
    const TunerStatus bad = poll(10);
    EXPECT_EQ(bad.u32BERMantissa, 10010u);
    EXPECT_EQ(bad.u32BERExponent, 6u);
    EXPECT_EQ(Tuner_GetPerBerAlarmState(0), 0) << "ten bad reads are not yet enough";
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
    double snr = -1.0;
    HDIC2501_GetSignalSNR(0, &snr);
    EXPECT_EQ(snr, 0.0) << "a measure of 0 gives no SNR";
    demod->regs[161] = 0x00;
    demod->regs[162] = 0xF4;  // only the low nibble counts
    double ber = 0.0;
    HDIC2501_GetLdpcBER(0, &ber);
    EXPECT_DOUBLE_EQ(ber, 1024.0 / 4096.0);
    demod->regs[72] = 0xA1;
    demod->regs[73] = 0x23;
    u32 strength = 0;
    HDIC2501_GetFieldStrength(0, &strength);
    EXPECT_EQ(strength, 0x123u);
}

TEST_F(SimAbsTest, BadPortsAndMissingChips)
{
    EXPECT_EQ(HDIC2501_LockChannel(ABS_DRIVER_PORTS, 1310, 27500), ABS_DRIVER_BAD_PORT);
    EXPECT_EQ(HDIC2501_GetLastFrequency(ABS_DRIVER_PORTS), 0u);
    TunerStatus s{};
    EXPECT_EQ(HDIC2501_GetStatus(200, &s), ABS_DRIVER_BAD_PORT);
    EXPECT_TRUE(SimI2c_Journal(0).empty() && SimI2c_Journal(1).empty()) << "nothing was sent";

    // Without the chips every transfer fails, yet the driver goes on and returns 0.
    SimI2c_Detach(SimI2cAbs_Bus(1), SIM_ABS_DEMOD_ADDRESS);
    EXPECT_EQ(HDIC2501_LockChannel(1, 950, 30000), 0u);
    EXPECT_EQ(LockRaw(1), 0x00);
    EXPECT_EQ(Count("ERROR", "SYS", "unknown key \"colour\" in an \"abs_signal\" entry"), 1)
        << "an unknown key of an entry is logged; the entry still counts";
}

class SimAbsCarriersTest : public SimAbsTest {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "abs_signal": [{"port": 0, "frequency_khz": 1310000, "symbol_rate": 27500},
                                  {"port": 0, "frequency_khz": 1250000, "symbol_rate": 30000},
                                  {"port": 0, "frequency_khz": 1100000, "symbol_rate": 27500},
                                  {"port": 0, "frequency_khz": 1000000, "symbol_rate": 27500},
                                  {"port": 0, "frequency_khz": 1400000, "symbol_rate": 27500}]})";
    }
};

TEST_F(SimAbsCarriersTest, APortLocksOnEachOfItsCarriers)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    const struct {
        u32 mhz, rate;
        u8 raw;
    } cases[] = {{1310, 27500, 0x60}, {1250, 30000, 0x60}, {1250, 27500, 0x40}, {1280, 27500, 0x40},
                 {1000, 27500, 0x60}, {1400, 27500, 0x40}, {1310, 27500, 0x60}};
    for (const auto &c : cases) {
        ASSERT_EQ(HDIC2501_LockChannel(0, c.mhz, c.rate), 0u);
        EXPECT_EQ(LockRaw(0), c.raw) << c.mhz << " MHz " << c.rate << " kS/s";
    }
    EXPECT_EQ(Count("ERROR", "SYS", "more than 4 \"abs_signal\" entries for one port"), 1)
        << "the fifth carrier is refused";
    ASSERT_EQ(HDIC2501_Init(1), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(1, 1310, 27500), 0u);
    EXPECT_EQ(LockRaw(1), 0x40) << "port 1 has no carrier";
}

}  // namespace
