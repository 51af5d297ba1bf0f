// Whole process: the simulated ABS-S card of the shipped profile
// (sim/profiles/abs_tsip.json) starts with the back-board peer on its serial
// link and chassis IP link, tunes both ports through its driver over the
// simulated I2C, and reports both locked in its tuner status block with the
// bit-rate each feed is measured at.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "tuner/adapter_abs.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;  // the profile's
constexpr u16 kStatusBlockCmd = 520;
constexpr auto kLimit = std::chrono::seconds(90);
// The feeds play at 4,000,000 bit/s: 2659 whole packets a second of 1504 bits.
constexpr u32 kFeedBitrate = 2659 * 1504;

// The newest whole status block the peer received from the card.
bool BothLocked(const std::optional<SlotTunerStatusBlock> &b)
{
    return b && b->astTunerStatus[0].u8Lock == 1 && b->astTunerStatus[1].u8Lock == 1;
}

TEST(AbsCard, LocksBothPortsThroughTheDriverAndReportsThemAtTheBackBoard)
{
    systest::CardProcess card("abs_card_test_");
    ASSERT_FALSE(card.root().empty());

    // The back board on a loopback block of this test process.
    systest::PeerChassis chassis(card, 1);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    // The profile's carriers both lie at 1310 MHz at the input: QPSK 3/4 at
    // -45 dBm and 12 dB, 8PSK 2/3 at -50 dBm and 14 dB.
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2) % 20000;
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, "abs_tsip", static_cast<unsigned short>(web),
                                             static_cast<unsigned short>(web + 1)));
    systest::WriteAllLevelsOn(card.root());

    // Port 0 keeps the defaults (3840 MHz, oscillator 5150: 1310 MHz); port 1
    // is set to 11700 MHz behind a 10390 MHz oscillator, 1310 MHz too.
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> params{};
    for (u32 p = 0; p < 2; ++p) {
        params[p] = {3840, 27500, 5150, 0, 0, 1, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0};
    }
    params[1].u32FreMHz = 11700;
    params[1].u32LNBFre = 10390;
    fs::create_directories(card.root() / "ombrix_data");
    std::ofstream(card.root() / "ombrix_data/tuner_abs.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(params.data()), sizeof(params));

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    // The refresh thread's input cache reaches the block a cycle after lock.
    const systest::Wait w = card.WaitFor(
        [&] {
            const std::optional<SlotTunerStatusBlock> b = systest::LatestBlock(peer);
            return BothLocked(b) && b->astTunerStatus[0].u32TotalBitrate == kFeedBitrate &&
                   b->astTunerStatus[1].u32TotalBitrate == kFeedBitrate;
        },
        kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);
    ASSERT_EQ(w, systest::Wait::kFound) << systest::ReadText(card.Output());

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kSlot);
    // Quality: tenths of 10 log10(8192 / v), truncated, for the chip's measure
    // v of the C/N: 8192 / 15.85 = 516.9 -> 516, 12.007 dB -> 120;
    // 8192 / 25.12 = 326.1 -> 326, 14.002 dB -> 140. Level: dBm + 108 in dBuV.
    const u32 quality[2] = {120, 140};
    const s32 level[2] = {63, 58};
    for (u8 p = 0; p < 2; ++p) {
        SCOPED_TRACE(static_cast<int>(p));
        const TunerStatus &s = block.astTunerStatus[p];
        EXPECT_EQ(s.u32LockFrequency, 1310000u) << "the port's own intermediate frequency";
        EXPECT_EQ(s.u32SignalQuality, quality[p]);
        EXPECT_EQ(s.s32RFLevel, level[p]);
        EXPECT_EQ(s.u32TotalBitrate, kFeedBitrate);
    }
    for (u8 p = 2; p < TUNER_MAX_PORTS; ++p) EXPECT_EQ(block.astTunerStatus[p].u8Lock, 0);

    // The restore read the file the test left and kept it.
    EXPECT_NE(log.find("ABS_Tuner[1]:Enable[1],Fre[11700],SymRate[27500],LNBFre[10390]"), std::string::npos);
    EXPECT_EQ(log.find("Get abs tuner configuration error"), std::string::npos);
    EXPECT_EQ(fs::file_size(card.root() / "ombrix_data/tuner_abs.config"), 320u);
}

}  // namespace
