// The ABS-S driver's operations as its callers see them: every operation of a
// port answers 0, with the chips there and without them (but a field strength
// that was not read), and the gate opens and closes with two register writes.
#include "drivers/abs/abs_driver.h"

#include "sim/abs_bus_fixture.h"
#include "drivers/frontend/fe_status.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class AbsDriver : public simtest::AbsBusCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 1310000, "standard": "abss",
                                                           "symbol_rate": 27500}]}]})";
    }

    // Register writes to the demodulator of a bus: {register, value}.
    static std::vector<std::pair<u8, u8>> DemodWrites(u32 bus)
    {
        std::vector<std::pair<u8, u8>> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            if (!e.read && e.address == HDIC2501_I2C_ADDRESS && e.bytes.size() == 3) {
                out.emplace_back(e.bytes[1], e.bytes[2]);
            }
        }
        return out;
    }

    // Every operation of the driver on one port, each with its result.
    static std::vector<std::pair<const char *, u32>> EveryOperation(u8 port)
    {
        u8 lock = 0, raw = 0, c = 0, r = 0, g = 0, ccm = 0, ro = 0, ts = 0, mode = 0;
        double snr = 0, ber = 0;
        u32 strength = 0;
        TunerStatus status{};
        return {
            {"Init", HDIC2501_Init(port)},
            {"LockChannel", HDIC2501_LockChannel(port, 1310, 27500)},
            {"IsDemodLocked", HDIC2501_IsDemodLocked(port, &lock, &raw)},
            {"GetStatus", HDIC2501_GetStatus(port, &status)},
            {"SetTuner", HDIC2501_SetTuner(port, 1310, 27500)},
            // The tuner's own operations behind the open gate.
            {"OpenTunerI2C", HDIC2501_OpenTunerI2C(port, RDA5815_GATE_ADDRESS)},
            {"RDA5815_ABS_Initial", RDA5815_ABS_Initial(port)},
            {"RDA5815_ABS_Set", RDA5815_ABS_Set(port, 1310, 27500)},
            {"CloseTunerI2C", HDIC2501_CloseTunerI2C(port)},
            {"SetParameters", HDIC2501_SetParameters(port, 0, 27500000)},
            {"SetSymbolRate", HDIC2501_SetSymbolRate(port, 27500000)},
            {"SoftReset", HDIC2501_SoftReset(port)},
            {"InitReg", HDIC2501_InitReg(port)},
            {"SetTsFormat", HDIC2501_SetTsFormat(port, 0x0D)},
            {"GetMode", HDIC2501_GetMode(port, &c, &r, &g, &ccm, &ro, &ts, &mode)},
            {"GetSignalSNR", HDIC2501_GetSignalSNR(port, &snr)},
            {"GetLdpcBER", HDIC2501_GetLdpcBER(port, &ber)},
            {"GetFieldStrength", HDIC2501_GetFieldStrength(port, &strength)},
        };
    }
};

TEST_F(AbsDriver, EveryOperationAnswersZeroWithTheChipsAndWithout)
{
    for (const bool chips : {true, false}) {
        if (!chips) {
            for (u8 port = 0; port < 2; ++port) {
                SimI2c_Detach(SimI2cAbs_Bus(port), SIM_ABS_DEMOD_ADDRESS);
                SimI2c_Detach(SimI2cAbs_Bus(port), SIM_ABS_TUNER_ADDRESS);
            }
        }
        for (u8 port = 0; port < 2; ++port) {
            std::vector<std::pair<const char *, u32>> results;
            const std::string out = devtest::StdoutOf([&] { results = EveryOperation(port); });
            for (const auto &[name, rc] : results) {
                // A strength that could not be read says so: it must not pass for a weak signal.
                const bool strength = std::string(name) == "GetFieldStrength";
                EXPECT_EQ(rc, strength && !chips ? ABS_DRIVER_READ_FAILED : 0u)
                    << name << " on port " << int(port) << (chips ? "" : " without its chips");
            }
            EXPECT_EQ(out.find("FAIL") != std::string::npos, !chips) << out;
        }
    }
}

TEST_F(AbsDriver, TheGateOpensAndClosesWithTwoWritesEach)
{
    for (u8 port = 0; port < 2; ++port) {
        SCOPED_TRACE(int(port));
        const u32 bus = SimI2cAbs_Bus(port);
        SimI2c_ClearJournal();
        ASSERT_EQ(HDIC2501_OpenTunerI2C(port, RDA5815_GATE_ADDRESS), 0u);
        EXPECT_EQ(DemodWrites(bus), (std::vector<std::pair<u8, u8>>{{10, 0x18}, {9, 1}}));
        SimI2c_ClearJournal();
        ASSERT_EQ(HDIC2501_CloseTunerI2C(port), 0u);
        EXPECT_EQ(DemodWrites(bus), (std::vector<std::pair<u8, u8>>{{9, 0}, {10, 0}}));
    }
}

// LDPC BER is the 12-bit count of registers 162 (high) and 161 (low) over
// 4096; the field strength the 12 bits of 72 (high) and 73 (low). The upper
// nibble of each high register is not part of the count.
TEST_F(AbsDriver, BerAndStrengthTakeTwelveBitsOfTheirRegisterPairs)
{
    struct Case {
        u8 hi, lo;
        u32 count;  // hand-computed 12-bit value
    };
    const Case cases[] = {
        {0x00, 0x00, 0},    {0x00, 0x01, 1},       {0x00, 0xFF, 255},    {0x01, 0x00, 256},
        {0x08, 0x00, 2048}, {0x0F, 0xFF, 4095},    {0x10, 0x00, 0},      {0xF1, 0x23, 0x123},
    };
    for (u8 port = 0; port < 2; ++port) {
        const auto demod = SimI2cAbs_Demod(port);
        ASSERT_NE(demod, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(port) + ": " + std::to_string(c.hi) + "/" + std::to_string(c.lo));
            demod->regs[162] = c.hi;
            demod->regs[161] = c.lo;
            demod->regs[72] = c.hi;
            demod->regs[73] = c.lo;
            double ber = -1;
            u32 strength = 99999;
            devtest::StdoutOf([&] {
                EXPECT_EQ(HDIC2501_GetLdpcBER(port, &ber), 0u);
                EXPECT_EQ(HDIC2501_GetFieldStrength(port, &strength), 0u);
            });
            EXPECT_DOUBLE_EQ(ber, c.count / 4096.0);
            EXPECT_EQ(strength, c.count);
        }
    }
}

}  // namespace
