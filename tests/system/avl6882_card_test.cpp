// Whole process: the simulated J.83B, ISDB-T and DVB-T/T2 cards with AVL6882
// demodulators boot every port in DVB-S/S2, switch it to the card's standard
// with that standard's patch and lock on the RF world; the status blocks at
// the back-board peer carry lock, quality and level; a DVB-T/T2 port scans
// and locks the configured PLP, a port whose carrier goes unlocks and one
// whose carrier comes relocks.
#include "board/cardtype.h"
#include "board/param.h"
#include "core/platform.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(250);

// The card of a shipped profile on the chassis, changed first by
// edit(profile); false when a step failed.
template <typename Edit>
bool StartShipped(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &profile, Edit edit)
{
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 13) % 20000;
    if (!systest::WriteShippedProfile(card, chassis, profile, static_cast<unsigned short>(web),
                                      static_cast<unsigned short>(web + 1), edit))
        return false;
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    return card.started();
}

bool StartShipped(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &profile)
{
    return StartShipped(card, chassis, profile, [](cJSON *) {});
}

bool Locked(backboard::Peer_st &peer, const int (&want)[4])
{
    const auto b = systest::LatestBlock(peer);
    if (!b) return false;
    for (int p = 0; p < 4; ++p) {
        if (b->astTunerStatus[p].u8Lock != want[p]) return false;
    }
    return true;
}

void ChangeWorld(const systest::CardProcess &card, const std::string &world)
{
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << world;
    fs::rename(file.string() + ".new", file);
}

TEST(Avl6882Card, J83bCardBootsInDvbsxSwitchesAndLocksEveryPort)
{
    systest::CardProcess card("avl6882_j83b_card_test_");
    systest::PeerChassis chassis(card, 8);
    // sim/profiles/j83b.json: at the default 474 MHz, 256-QAM at 29.1 dB and
    // -40 dBm, 64-QAM at 24 dB and -50 dBm, 256-QAM at 35 dB and -30 dBm,
    // 64-QAM at 30 dB and -60 dBm.
    ASSERT_TRUE(StartShipped(card, chassis, "j83b")) << "cannot start " << RECEIVER_BIN;
    const int all[4] = {1, 1, 1, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, all); }, kLimit, kEvery);
    ASSERT_EQ(w, systest::Wait::kFound);
    // Each port's boot ends with its tuner's bring-up.
    const std::string log = card.DeviceLog();
    size_t booted = 0;
    for (size_t at = log.find("[AVL6882TunerInit] MxL608_Initialize return ret:0"); at != std::string::npos;
         at = log.find("[AVL6882TunerInit] MxL608_Initialize return ret:0", at + 1)) {
        ++booted;
    }
    EXPECT_GE(booted, 1u);
    // The debug reads right after the quality read find the next SNR
    // measurement not ready yet (0x10); no other failure is allowed.
    for (size_t at = log.find("Get SQI error:"); at != std::string::npos; at = log.find("Get SQI error:", at + 1)) {
        const size_t code = at + 14;
        const bool pending = log.compare(code, 2, "16") == 0 && (code + 2 >= log.size() || log[code + 2] < '0' || log[code + 2] > '9');
        EXPECT_TRUE(pending) << log.substr(at, 24);
    }
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    const s32 level[4] = {-40, -50, -30, -60};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(b.astTunerStatus[p].s32RFLevel, level[p]);
    }
    EXPECT_EQ(b.astTunerStatus[2].u32SignalQuality & 0xFFFF, 100u);
    EXPECT_EQ(b.astTunerStatus[1].u32SignalQuality & 0xFFFF, 100u) << "24 dB over the 21.8 dB of J.83B 64-QAM";

    ChangeWorld(card, systest::ShippedWorld("j83b", 1));
    const int three[4] = {1, 0, 1, 1};
    EXPECT_EQ(card.WaitFor([&] { return Locked(chassis.peer, three); }, kLimit, kEvery), systest::Wait::kFound)
        << "a dropped carrier unlocks";
}

TEST(Avl6882Card, IsdbtCardLocksItsLayerA)
{
    systest::CardProcess card("avl6882_isdbt_card_test_");
    systest::PeerChassis chassis(card, 9);
    // sim/profiles/isdbt.json names ISDB-T in the board's select file; every
    // port has a 64-QAM 3/4 carrier at 25 dB and -45 dBm, at 474 MHz.
    ASSERT_TRUE(StartShipped(card, chassis, "isdbt")) << "cannot start " << RECEIVER_BIN;
    const int want[4] = {1, 1, 1, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, want); }, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 8000 ? log.size() - 8000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("CN_received is"), std::string::npos) << "the layer A figure was read";
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.astTunerStatus[0].s32RFLevel, -45);
    EXPECT_GT(b.astTunerStatus[0].u32SignalQuality & 0xFFFF, 18u) << "the C/N figure in dB";
}

// sim/profiles/dvbt_t2_avl6882.json with what the test exercises on top: its
// DVB-T2 carrier (port 3) holds two PLPs, port 2's DVB-T carrier is
// hierarchical, and port 1 starts without its carrier.
void Dvbtx(cJSON *world)
{
    cJSON *plps = cJSON_CreateArray();
    for (int id : {0, 1}) {
        cJSON *plp = cJSON_CreateObject();
        cJSON_AddNumberToObject(plp, "id", id);
        cJSON_AddItemToArray(plps, plp);
    }
    cJSON_AddItemToObject(cJSON_GetArrayItem(systest::PortCarriers(world, 3), 0), "plps", plps);
    cJSON_AddNumberToObject(cJSON_GetArrayItem(systest::PortCarriers(world, 2), 0), "hierarchy", 1);
}

TEST(Avl6882Card, DvbtxCardScansLocksThePlpAndRelocks)
{
    systest::CardProcess card("avl6882_tx_card_test_");
    systest::PeerChassis chassis(card, 10);
    constexpr const char *kProfile = "dvbt_t2_avl6882";
    const std::string first = systest::ShippedWorld(kProfile, 1, Dvbtx);
    ASSERT_TRUE(StartShipped(card, chassis, kProfile, [&](cJSON *p) { systest::SetMember(p, "rf_inputs", first); }))
        << "cannot start " << RECEIVER_BIN;
    const int want[4] = {1, 0, 1, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, want); }, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 8000 ? log.size() - 8000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("[port:3][DVB-T2_Scan_Info] DATA PLP ID is 1, profile = 0"), std::string::npos);
    EXPECT_NE(log.find("[port:3][index:0][DVB_Tx_locksignal_example] -----------------channel_profile is 0, "
                       "data_plp_id = 0"),
              std::string::npos)
        << "the configured PLP 0 is locked";
    EXPECT_NE(log.find("new params. port[2] plpnumber = 2"), std::string::npos) << "both priorities";
    EXPECT_NE(log.find("new params. port[0] plpnumber = 1"), std::string::npos);
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.astTunerStatus[3].s32RFLevel, -45);
    EXPECT_GT(b.astTunerStatus[3].u32SignalQuality & 0xFFFF, 0u);

    // Port 1 gains its carrier: its demodulator locks without a scan behind
    // it, so the true-lock rule scans it again. Port 0 loses its carrier.
    ChangeWorld(card, systest::ShippedWorld(kProfile, 0, Dvbtx));
    const int after[4] = {0, 1, 1, 1};
    EXPECT_EQ(card.WaitFor([&] { return Locked(chassis.peer, after); }, kLimit, kEvery), systest::Wait::kFound);
    EXPECT_EQ(card.WaitForLog("Channel[1] Tuner_RelockSignal_2", kLimit, kEvery), systest::Wait::kFound);
}

}  // namespace
