// Whole process: the simulated ABS-S card starts with the back-board peer on
// its serial link and chassis IP link, tunes both ports through its driver
// over the simulated I2C, and reports both locked in its tuner status block,
// port 0 with the bit-rate its feed is measured at.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "tuner/adapter_abs.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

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

constexpr unsigned kSlot = 4;
constexpr u16 kStatusBlockCmd = 520;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr u32 kSmallTsBitrate = 3760000;  // tests/fixtures/small.ts: 2,500 packets/s

// The newest whole status block the peer received from the card.
bool BothLocked(const std::optional<SlotTunerStatusBlock> &b)
{
    return b && b->astTunerStatus[0].u8Lock == 1 && b->astTunerStatus[1].u8Lock == 1;
}

// An ABS-S carrier at the input: 10 dB C/N, -38 dBm.
std::string Carrier(u32 khz, u32 rate)
{
    return "{\"frequency_khz\": " + std::to_string(khz) + ", \"standard\": \"abss\", \"symbol_rate\": " +
           std::to_string(rate) + ", \"level_dbm\": -38, \"snr_db\": 10}";
}

TEST(AbsCard, LocksBothPortsThroughTheDriverAndReportsThemAtTheBackBoard)
{
    systest::CardProcess card("abs_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());

    // The back board on a loopback block of this test process.
    systest::PeerChassis chassis(card, 1);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    backboard::SerialPeer_st &serial = chassis.serial;
    const std::string net = chassis.net();

    // Port 0 keeps the defaults (3840 MHz, oscillator 5150: 1310 MHz); port 1
    // is set to 11700 MHz behind a 10750 MHz oscillator (950 MHz).
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> params{};
    for (u32 p = 0; p < 2; ++p) {
        params[p] = {3840, 27500, 5150, 0, 0, 1, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0};
    }
    params[1].u32FreMHz = 11700;
    params[1].u32LNBFre = 10750;
    params[1].u32SymRate = 30000;
    fs::create_directories(card.root() / "ombrix_data");
    std::ofstream(card.root() / "ombrix_data/tuner_abs.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(params.data()), sizeof(params));

    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": [{\"port\": 0, \"carriers\": [" << Carrier(1310000, 27500) << "]},\n"
                                  << "               {\"port\": 1, \"carriers\": [" << Carrier(950000, 30000) << "]}],\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}]}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    // The refresh thread's input cache reaches the block a cycle after lock.
    const systest::Wait w = card.WaitFor(
        [&] {
            const std::optional<SlotTunerStatusBlock> b = systest::LatestBlock(peer);
            return BothLocked(b) && b->astTunerStatus[0].u32TotalBitrate == kSmallTsBitrate;
        },
        kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);
    ASSERT_EQ(w, systest::Wait::kFound) << systest::ReadText(card.Output());

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kSlot);
    const u32 frequency[2] = {1310000, 950000};
    for (u8 p = 0; p < 2; ++p) {
        SCOPED_TRACE(static_cast<int>(p));
        const TunerStatus &s = block.astTunerStatus[p];
        EXPECT_EQ(s.u32LockFrequency, frequency[p]) << "the port's own intermediate frequency";
        EXPECT_EQ(s.u32SignalQuality, 100u) << "the carrier's 10 dB";
        EXPECT_EQ(s.s32RFLevel, 70) << "-38 dBm is 70 dBuV";
        EXPECT_EQ(s.u32TotalBitrate, p == 0 ? kSmallTsBitrate : 0u);
    }
    for (u8 p = 2; p < TUNER_MAX_PORTS; ++p) EXPECT_EQ(block.astTunerStatus[p].u8Lock, 0);

    // The restore read the file the test left and kept it.
    EXPECT_NE(log.find("ABS_Tuner[1]:Enable[1],Fre[11700],SymRate[30000],LNBFre[10750]"), std::string::npos);
    EXPECT_EQ(log.find("Get abs tuner configuration error"), std::string::npos);
    EXPECT_EQ(fs::file_size(card.root() / "ombrix_data/tuner_abs.config"), 320u);
}

}  // namespace
