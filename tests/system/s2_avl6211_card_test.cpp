// Whole process: the older DVB-S2 cards (AVL6211 front end; the CI card and
// the free-to-air card, 4 ports each on the hardware buses) boot every port from the synthetic image,
// lock the ports that have a satellite carrier in the RF world through the
// tuner monitor and report lock, level and quality in the status block at the
// back-board peer; the driver's status read works out code rate and margin.
#include "drivers/avl6211/avl6211_ops.h"
#include "drivers/avl6211/avl6211_regs.h"
#include "tuner/adapter_s2.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Scaled for a loaded machine by the waits; the 8-port card locks all its
// ports about 33 s after its start on an idle machine, 29 s of which its own
// resets, boot pauses and tuner programming sleep.
constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr s32 kLevel = -45;
constexpr u32 kChipCodeRate34 = 12;  // the chip's DVB-S2 3/4

// Every port tuned to 11054 MHz behind a 9750 MHz oscillator (1304 MHz at the input), 27500 kS/s.
void StoreRecords(const fs::path &root)
{
    std::array<S2TunerParam, 8> records{};
    for (S2TunerParam &r : records) {
        r.u32FreMHz = 11054;
        r.u32FreKHz = 11054000;
        r.u32SymRate = 27500;
        r.u32LNBFre = 9750;
        r.u32LNBVoltage = 1;
        r.u32Enable = 1;
        std::memset(r.aru8DisEqcByte, 0xFF, sizeof r.aru8DisEqcByte);
        r.u8DisEqcByte_len = 6;
    }
    fs::create_directories(root / "ombrix_data");
    std::ofstream(root / "ombrix_data/tuner_s2.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(records.data()), sizeof(records));
}

// An 8PSK 3/4 carrier at the input of each port named.
std::string World(const std::vector<unsigned> &ports)
{
    std::string s = "[";
    for (unsigned p : ports) {
        s += std::string(s.size() > 1 ? ",\n" : "") + "{\"port\": " + std::to_string(p) +
             ", \"carriers\": [{\"frequency_khz\": 1304000, \"standard\": \"dvbs2\", \"modulation\": \"8psk\", "
             "\"code_rate\": \"3/4\", \"symbol_rate\": 27500, \"snr_db\": 12.5, \"level_dbm\": " +
             std::to_string(kLevel) + ", \"lock_delay\": 2}]}";
    }
    return s + "]";
}

struct CardCase {
    const char *label;
    unsigned slot, boardValue, portReg, ports;
    std::vector<unsigned> carriers;
    unsigned chassis, webBase;
};

void RunCard(const CardCase &c)
{
    systest::CardProcess card(std::string("s2_avl6211_") + c.label + "_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    StoreRecords(card.root());
    fs::create_directories(card.root() / "ombrix_app/app");
    fs::copy_file(fs::path(SOURCE_DIR) / "tests/fixtures/avl6211_fw_ok.bin",
                  card.root() / fs::path(AVL6211_FIRMWARE_FILE).relative_path());
    systest::PeerChassis chassis(card, c.chassis);
    ASSERT_TRUE(chassis.opened());
    const unsigned web = c.webBase + (static_cast<unsigned>(getpid()) * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << c.slot << ", \"board_value\": " << c.boardValue
                                  << ", \"port_count\": " << c.portReg << "},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << chassis.net() << "10\", "
                                  << "\"fallback_card_base\": \"" << chassis.net() << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << World(c.carriers) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    const auto lit = [&](const SlotTunerStatusBlock &b) {
        for (unsigned p : c.carriers)
            if (b.astTunerStatus[p].u8Lock != 1) return false;
        return true;
    };
    const systest::Wait w = card.WaitFor(
        [&] {
            const auto b = systest::LatestBlock(chassis.peer);
            return b && lit(*b);
        },
        kLimit, kEvery);
    const std::string log = card.DeviceLog();
    const std::string out = systest::ReadText(card.Output());
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    SCOPED_TRACE(out.substr(out.size() > 10000 ? out.size() - 10000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);

    // The driver's bring-up and lock report on the console, not in the log.
    EXPECT_NE(out.find("[AVLTunerLockSignal]  uRealFrequency: "), std::string::npos);
    EXPECT_EQ(out.find("IBase Initialization failed"), std::string::npos) << "every port booted from the image";
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.u8SlotID, c.slot);
    const u32 quality = b.astTunerStatus[c.carriers.front()].u32SignalQuality;
    EXPECT_GT(quality, 0u);
    for (unsigned p = 0; p < c.ports; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = b.astTunerStatus[p];
        const bool carrier = std::find(c.carriers.begin(), c.carriers.end(), p) != c.carriers.end();
        if (!carrier) {
            EXPECT_EQ(s.u8Lock, 0) << "no carrier at this input";
            continue;
        }
        EXPECT_EQ(s.s32RFLevel, kLevel);
        EXPECT_EQ(s.u32SignalQuality, quality);
    }
    // The first carrier leaves the RF world file: its port unlocks, the others stay locked.
    const unsigned gone = c.carriers.front();
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << World({c.carriers.begin() + 1, c.carriers.end()}) << "\n";
    fs::rename(file.string() + ".new", file);
    const auto unlocked = [&] {
        const auto after = systest::LatestBlock(chassis.peer);
        if (!after || after->astTunerStatus[gone].u8Lock != 0) return false;
        for (unsigned p : c.carriers)
            if (p != gone && after->astTunerStatus[p].u8Lock != 1) return false;
        return true;
    };
    EXPECT_EQ(card.WaitFor(unlocked, kLimit, kEvery), systest::Wait::kFound) << "port " << gone;

    // The block carries no code rate or margin; the status read logs them.
    EXPECT_NE(log.find("Code Rate: " + std::to_string(kChipCodeRate34) + "\n"), std::string::npos);
    EXPECT_NE(log.find("u32Link_Margin: " + std::to_string(Avl6211_LinkMargin(quality, AVL_MARGIN_S2_8PSK[2].cn)) +
                       "\n"),
              std::string::npos);
}

TEST(S2Avl6211Card, CiCardBootsItsFourPortsAndLocksThoseWithCarriers)
{
    RunCard({"ci", 4, 1, 4, 4, {0, 1, 2}, 11, 29000});
}

TEST(S2Avl6211Card, FreeToAirCardLocksThePortsWithCarriers)
{
    RunCard({"fta", 5, 2, 4, 4, {1, 3}, 12, 31000});
}

// The 8-port variant (port register below 4) puts ports 4-7 on the bit-banged buses.
TEST(S2Avl6211Card, EightPortFreeToAirCardLocksAllEightPorts)
{
    RunCard({"fta8", 6, 2, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 13, 33000});
}

}  // namespace
