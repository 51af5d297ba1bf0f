// Whole process: the simulated DVB-T/T2 card whose chips answer 1023 boots
// its four AVL67X2s in the work mode of its select file, locks every port on
// the RF world (J.83B, ISDB-T and DVB-C Annex A directly; DVB-T plain and
// hierarchical, DVB-T2 with and without FEF through the channel scan) and
// reports lock, quality and level in its status block at the back-board
// peer; a carrier that goes unlocks its port, and the monitor locks it
// again when it comes back.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 6;
constexpr auto kLimit = std::chrono::seconds(90);

struct ModeCase {
    const char *name;
    u32 workMode;
    const char *carriers[4];  // at the default 690 MHz
    u32 quality[4];
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string World(const ModeCase &c, int without)
{
    std::string s = "[";
    for (int p = 0; p < 4; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [";
        if (p != without) {
            s += std::string("{\"frequency_khz\": 690000, \"bandwidth_khz\": 8000, \"level_dbm\": -40, ") +
                 c.carriers[p] + "}";
        }
        s += "]}";
    }
    return s + "]";
}

bool Locked(backboard::Peer_st &peer, int port, u8 want)
{
    const auto b = systest::LatestBlock(peer);
    return b && b->astTunerStatus[port].u8Lock == want;
}

bool AllLocked(backboard::Peer_st &peer)
{
    for (int p = 0; p < 4; ++p) {
        if (!Locked(peer, p, 1)) return false;
    }
    return true;
}

class TxAvl67x2Card : public testing::TestWithParam<ModeCase> {};

TEST_P(TxAvl67x2Card, LocksEveryPortInItsWorkModeAndUnlocksADroppedCarrier)
{
    const ModeCase &c = GetParam();
    systest::CardProcess card(std::string("tx_avl67x2_card_test_") + c.name + "_");
    systest::PeerChassis chassis(card, 20 + c.workMode);
    backboard::Peer_st &peer = chassis.peer;
    ASSERT_FALSE(card.root().empty());
    ASSERT_TRUE(chassis.opened());
    systest::WriteAllLevelsOn(card.root());
    testcommon::InstallFirmwareImages(card.root());
    fs::create_directories(card.root() / "ombrix_data");
    {
        std::ofstream select(card.root() / "ombrix_data/tuner_type_tx.config", std::ios::binary);
        const u32 mode = c.workMode;
        select.write(reinterpret_cast<const char *>(&mode), sizeof(mode));
    }
    const std::string net = chassis.net();
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11 + c.workMode * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot
                                  << ", \"board_value\": 3, \"port_count\": 4, \"tx_chip_id\": 1023},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << World(c, -1) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    const systest::Wait w = card.WaitFor([&] { return AllLocked(peer); }, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = block.astTunerStatus[p];
        EXPECT_EQ(s.u32SignalQuality, c.quality[p]);
        // The carrier's -40 dBm through the R850's estimate and the adapter's addition.
        EXPECT_NEAR(s.s32RFLevel, -40, 1);
    }
    EXPECT_EQ(log.find("refused"), std::string::npos);

    // The running card re-reads the RF world: port 3 loses its carrier.
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(world.string() + ".new") << World(c, 3);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor([&] { return Locked(peer, 3, 0); }, kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    EXPECT_TRUE(Locked(peer, 0, 1));

    // The carrier comes back: the monitor locks the port again.
    std::ofstream(world.string() + ".new") << World(c, -1);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor([&] { return Locked(peer, 3, 1); }, kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
}

const ModeCase kModes[] = {
    {"dvbt", 0,
     {R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 20)",
      R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "hierarchy": 1, "lp_code_rate": "2/3", "snr_db": 30)",
      R"("standard": "dvbt", "modulation": "qam16", "code_rate": "1/2", "snr_db": 30)",
      R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 17)"},
     {100, 100, 100, 78}},
    {"dvbt2", 1,
     {R"("standard": "dvbt2", "modulation": "qam256", "code_rate": "3/4", "snr_db": 30)",
      R"("standard": "dvbt2", "modulation": "qam256", "code_rate": "3/4", "snr_db": 30, "fef": true,
          "plps": [{"id": 0, "type": 1}, {"id": 4, "type": 1, "profile": "lite"}])",
      R"("standard": "dvbt2", "modulation": "qam64", "code_rate": "2/3", "snr_db": 30,
          "plps": [{"id": 0, "type": 1}, {"id": 1, "type": 2}, {"id": 8, "type": 0}])",
      R"("standard": "dvbt2", "modulation": "qpsk", "code_rate": "1/2", "snr_db": 30)"},
     {100, 100, 100, 100}},
    {"j83b", 2,
     {R"("standard": "j83b", "modulation": "qam256", "snr_db": 29)",
      R"("standard": "j83b", "modulation": "qam256", "snr_db": 35)",
      R"("standard": "j83b", "modulation": "qam64", "snr_db": 35)",
      R"("standard": "j83b", "modulation": "qam256", "snr_db": 29)"},
     {63, 100, 100, 63}},
    {"isdbt", 3,
     {R"("standard": "isdbt", "modulation": "qam16", "code_rate": "1/2", "snr_db": 10)",
      R"("standard": "isdbt", "modulation": "qam64", "code_rate": "3/4", "snr_db": 22)",
      R"("standard": "isdbt", "modulation": "qam64", "code_rate": "3/4", "snr_db": 22)",
      R"("standard": "isdbt", "modulation": "qam16", "code_rate": "1/2", "snr_db": 10)"},
     {81, 100, 100, 81}},
    {"dvbc", 4,
     {R"("standard": "dvbc", "modulation": "qam64", "snr_db": 25)",
      R"("standard": "dvbc", "modulation": "qam256", "snr_db": 32)",
      R"("standard": "dvbc", "modulation": "qam64", "snr_db": 23.5)",
      R"("standard": "dvbc", "modulation": "qam64", "snr_db": 30)"},
     {100, 100, 50, 100}},
};

INSTANTIATE_TEST_SUITE_P(WorkModes, TxAvl67x2Card, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

}  // namespace
