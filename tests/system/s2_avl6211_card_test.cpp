// Whole process: the older DVB-S2 cards (AVL6211 front end; the CI card of
// the default profile and the free-to-air card, 4 ports each on the hardware
// buses, and the 8-port free-to-air card of its shipped profile) boot every
// port from the synthetic image, lock the ports that have a satellite carrier
// in the RF world through the tuner monitor and report lock, level and
// quality in the status block at the back-board peer; the driver's status
// read works out code rate and margin.
#include "drivers/avl6211/avl6211_ops.h"
#include "drivers/avl6211/avl6211_regs.h"
#include "tuner/adapter_s2.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Scaled for a loaded machine by the waits; the 8-port card locks all its
// ports about 33 s after its start on an idle machine, 29 s of which its own
// resets, boot pauses and tuner programming sleep.
constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr u32 kChipCodeRate34 = 12;  // the chip's DVB-S2 3/4

// Every port tuned from its stored record: 11060 MHz behind a 9750 MHz
// oscillator is 1310 MHz at the input, where the profiles' carriers lie.
void StoreRecords(const fs::path &root)
{
    std::array<S2TunerParam, 8> records{};
    for (S2TunerParam &r : records) {
        r.u32FreMHz = 11060;
        r.u32FreKHz = 11060000;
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

struct PortCase {
    unsigned port;
    s32 level;    // dBm in the status block
    u32 quality;  // 0.1 dB
};

struct CardCase {
    const char *label;
    const char *profile;                // shipped in sim/profiles
    unsigned slot;                      // the profile's
    int portCount;                      // the card's port register put on top; -1: the profile's
    std::vector<unsigned> withoutCarrier;  // ports whose carrier the test takes out
    unsigned ports;
    std::vector<PortCase> carriers;     // the ports left with a carrier
    unsigned chassis, webBase;
};

// The profile's RF world less the case's ports without carrier and less `gone`.
std::string World(const CardCase &c, int gone)
{
    return systest::ShippedWorld(c.profile, gone, [&](cJSON *w) {
        for (unsigned p : c.withoutCarrier)
            cJSON_ReplaceItemInObject(cJSON_GetArrayItem(w, static_cast<int>(p)), "carriers", cJSON_CreateArray());
    });
}

void RunCard(const CardCase &c)
{
    systest::CardProcess card(std::string("s2_avl6211_") + c.label + "_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, c.chassis);
    ASSERT_TRUE(chassis.opened());
    const unsigned web = c.webBase + (static_cast<unsigned>(getpid()) * 2) % 20000;
    const std::string world = World(c, -1);
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, c.profile, static_cast<unsigned short>(web),
                                             static_cast<unsigned short>(web + 1), [&](cJSON *p) {
                                                 systest::SetMember(p, "rf_inputs", world);
                                                 if (c.portCount >= 0)
                                                     cJSON_ReplaceItemInObject(cJSON_GetObjectItem(p, "card"),
                                                                               "port_count",
                                                                               cJSON_CreateNumber(c.portCount));
                                             }));
    systest::WriteAllLevelsOn(card.root());
    StoreRecords(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    const auto lit = [&](const SlotTunerStatusBlock &b) {
        for (const PortCase &p : c.carriers)
            if (b.astTunerStatus[p.port].u8Lock != 1) return false;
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
    const u32 quality = b.astTunerStatus[c.carriers.front().port].u32SignalQuality;
    EXPECT_GT(quality, 0u);
    for (unsigned p = 0; p < c.ports; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = b.astTunerStatus[p];
        const auto carrier =
            std::find_if(c.carriers.begin(), c.carriers.end(), [&](const PortCase &k) { return k.port == p; });
        if (carrier == c.carriers.end()) {
            EXPECT_EQ(s.u8Lock, 0) << "no carrier at this input";
            continue;
        }
        EXPECT_EQ(s.s32RFLevel, carrier->level);
        EXPECT_EQ(s.u32SignalQuality, carrier->quality);
    }
    // The first carrier leaves the RF world file: its port unlocks, the others stay locked.
    const unsigned gone = c.carriers.front().port;
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << World(c, static_cast<int>(gone)) << "\n";
    fs::rename(file.string() + ".new", file);
    const auto unlocked = [&] {
        const auto after = systest::LatestBlock(chassis.peer);
        if (!after || after->astTunerStatus[gone].u8Lock != 0) return false;
        for (const PortCase &p : c.carriers)
            if (p.port != gone && after->astTunerStatus[p.port].u8Lock != 1) return false;
        return true;
    };
    EXPECT_EQ(card.WaitFor(unlocked, kLimit, kEvery), systest::Wait::kFound) << "port " << gone;

    // The block carries no code rate or margin; the status read logs them.
    EXPECT_NE(log.find("Code Rate: " + std::to_string(kChipCodeRate34) + "\n"), std::string::npos);
    EXPECT_NE(log.find("u32Link_Margin: " + std::to_string(Avl6211_LinkMargin(quality, AVL_MARGIN_S2_8PSK[2].cn)) +
                       "\n"),
              std::string::npos);
}

// Quality: the SNR reading (C/N in 0.01 dB) through the driver's correction
// rows, in 0.1 dB: 14.0 dB is 1400, + 30 -> 143; 12.5 dB 1250, + 20 -> 127;
// 11.0 dB 1100, unchanged -> 110. All carriers are 8PSK 3/4.

// The default profile's card, its port 3 without a carrier. Its board has the
// RF attenuator at 31 dB: the chips see each carrier 31 - 15 = 16 dB lower.
TEST(S2Avl6211Card, CiCardBootsItsFourPortsAndLocksThoseWithCarriers)
{
    RunCard({"ci", "default", 3, -1, {3}, 4, {{0, -42 - 16, 143}, {1, -47 - 16, 127}, {2, -52 - 16, 110}}, 11, 29000});
}

// The 4-port free-to-air card is no shipped profile: the 8-port profile with
// its port register at 4 (ports 0-3 on the hardware buses), ports 0 and 2
// without their carrier.
TEST(S2Avl6211Card, FreeToAirCardLocksThePortsWithCarriers)
{
    RunCard({"fta", "dvbs2_fta_avl6211_8port", 5, 4, {0, 2}, 4, {{1, -46, 127}, {3, -48, 127}}, 12, 31000});
}

// The 8-port variant (port register below 4) puts ports 4-7 on the bit-banged buses.
TEST(S2Avl6211Card, EightPortFreeToAirCardLocksAllEightPorts)
{
    RunCard({"fta8", "dvbs2_fta_avl6211_8port", 5, -1, {}, 8,
             {{0, -45, 127}, {1, -46, 127}, {2, -47, 127}, {3, -48, 127}, {4, -49, 127}, {5, -50, 127},
              {6, -51, 127}, {7, -52, 127}},
             13, 33000});
}

}  // namespace
