// Whole process: the simulated DVB-T/T2 card whose chips answer 1023 boots
// its four AVL67X2s in the work mode of its select file, locks every port on
// the RF world (J.83B, ISDB-T and DVB-C Annex A directly; DVB-T plain and
// hierarchical, DVB-T2 with and without FEF through the channel scan) and
// reports lock, quality and level in its status block at the back-board
// peer; a carrier that goes unlocks its port, and the monitor locks it
// again when it comes back. Each mode starts from its shipped profile
// (sim/profiles/multimode_<mode>.json), which names the mode in its files.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);

struct ModeCase {
    const char *name;  // the profile is multimode_<name>.json
    u32 workMode;
    u32 quality[4];    // of the profile's carriers, at the default 690 MHz
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string Profile(const ModeCase &c) { return std::string("multimode_") + c.name; }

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
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11 + c.workMode * 2) % 20000;
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, Profile(c), static_cast<unsigned short>(web),
                                             static_cast<unsigned short>(web + 1)));
    systest::WriteAllLevelsOn(card.root());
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
    std::ofstream(world.string() + ".new") << systest::ShippedWorld(Profile(c), 3);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor([&] { return Locked(peer, 3, 0); }, kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    EXPECT_TRUE(Locked(peer, 0, 1));

    // The carrier comes back: the monitor locks the port again.
    std::ofstream(world.string() + ".new") << systest::ShippedWorld(Profile(c));
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor([&] { return Locked(peer, 3, 1); }, kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
}

// The quality figures of the profiles' carriers, as this test was written
// with them: DVB-T port 3 at 17 dB on 64-QAM 2/3 reads 78; J.83B 256-QAM at
// 29 dB 63; ISDB-T 16-QAM 1/2 at 10 dB 81; DVB-C 64-QAM at 23.5 dB 50.
const ModeCase kModes[] = {
    {"dvbt", 0, {100, 100, 100, 78}},
    {"dvbt2", 1, {100, 100, 100, 100}},
    {"j83b", 2, {63, 100, 100, 63}},
    {"isdbt", 3, {81, 100, 100, 81}},
    {"dvbc", 4, {100, 100, 50, 100}},
};

INSTANTIATE_TEST_SUITE_P(WorkModes, TxAvl67x2Card, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

}  // namespace
