#pragma once
// A simulated card of a satellite board value for the chip drivers: its card
// type detected, the hardware buses 0 and 1 open and the bit-banged buses
// up, the journal empty.
#include "board/cardtype.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"

#include <string>
#include <vector>

namespace drivertest {

class DriverCard : public devtest::SimCard {
protected:
    // Board value 1 is the DVB-S2 card with CI (4 ports); 2 the free-to-air
    // card, whose port register 0 gives it 8 ports.
    explicit DriverCard(u32 boardValue) : boardValue_(boardValue) {}

    std::string Profile() const override
    {
        return "{\"card\": {\"slot\": 5, \"board_value\": " + std::to_string(boardValue_) +
               ", \"port_count\": " + (boardValue_ == 1 ? "4" : "0") + "}}";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        I2CSW_Init_All();
        SimI2c_ClearJournal();
    }

    void TearDown() override
    {
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        Tuner_ResetTypeState();
        devtest::SimCard::TearDown();
    }

    // Every transfer of every bus, bus by bus.
    static std::vector<SimI2cJournal_st> AllTransfers()
    {
        std::vector<SimI2cJournal_st> all;
        for (u32 bus = 0; bus < SIM_I2C_BUSES; ++bus) {
            for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
                all.push_back(e);
            }
        }
        return all;
    }

    u32 boardValue_;
};

}  // namespace drivertest

// A simulated card whose hardware buses 0 and 1 are open, with the card type
// detected from the profile, the test clock on and the I2C journal and
// counters cleared.
#include "board/cardtype.h"
#include "core/timer.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "sim/i2c_sim.h"

#include <vector>

namespace drvtest {

class BusCard : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 1}})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        Timer_SetTestClock(true);
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        Timer_SetTestClock(true);  // from 0 again
        SimI2c_ClearJournal();
        SimI2c_ClearCounters();
    }

    void TearDown() override
    {
        Timer_SetTestClock(false);
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        Tuner_ResetTypeState();
        devtest::SimCard::TearDown();
    }

    // Lengths of the journal's transfers on a bus, reads negative.
    static std::vector<int> Shape(u32 bus)
    {
        std::vector<int> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            const int n = static_cast<int>(e.bytes.size());
            out.push_back(e.read ? -n : n);
        }
        return out;
    }

    // The 32-bit words written to one register of an Availink chip (three
    // address bytes, the word big-endian), in order.
    static std::vector<u32> Words32(u32 bus, u8 address, u32 reg)
    {
        std::vector<u32> out;
        for (const std::vector<u8> &b : Writes(bus, address)) {
            if (b.size() != 7 || (u32{b[0]} << 16 | u32{b[1]} << 8 | b[2]) != reg) continue;
            out.push_back(u32{b[3]} << 24 | u32{b[4]} << 16 | u32{b[5]} << 8 | b[6]);
        }
        return out;
    }

    static std::vector<std::vector<u8>> Writes(u32 bus, u8 address)
    {
        std::vector<std::vector<u8>> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            if (!e.read && e.address == address) {
                out.push_back(e.bytes);
            }
        }
        return out;
    }
};

// The Availink pattern BER test (the same sequence on the AVL67X2 and the
// AVL6882) from a control word of 0x201, pattern setting 1 and option 3, on
// both sides of its limits: 10000 counted bytes end the second wait, 9999
// do not; errors x 10 above bytes x 8 fail an attempt, eleven at most.
struct PatternBerCase {
    u32 bytes, errors;
    u32 synced;
    u32 attempts;
};
inline constexpr PatternBerCase kPatternBerCases[] = {
    {10000, 0, 1, 1}, {10000, 8000, 1, 1}, {10000, 8001, 0, 11}, {9999, 0, 0, 1}};

// Set-up: bit 1; setting 1 at bit 5 and the flag at bit 4; option 3 at bits
// 6..8. Each attempt: v | 6, without bit 1, v | 6, without bits 1 and 2,
// with bit 1; once in sync bits 1 and 2 cleared.
inline void ExpectPatternBerControlWords(const std::vector<u32> &w, const PatternBerCase &c)
{
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(std::vector<u32>(w.begin(), w.begin() + 3), (std::vector<u32>{0x203, 0x233, 0x2F3}));
    const std::vector<u32> attempt = {0x2F7, 0x2F5, 0x2F7, 0x2F1, 0x2F3};
    ASSERT_EQ(w.size(), 3 + 5 * c.attempts + c.synced);
    for (u32 a = 0; a < c.attempts; ++a) {
        EXPECT_EQ(std::vector<u32>(w.begin() + 3 + 5 * a, w.begin() + 8 + 5 * a), attempt) << "attempt " << a;
    }
    if (c.synced != 0) {
        EXPECT_EQ(w.back(), 0x2F1u);
    }
}

}  // namespace drvtest
