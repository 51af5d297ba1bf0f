// Whole process: an output card in slot 5 (the peer, sending from that slot's
// address) withdraws from the routes of the input card in slot 4: first one
// output channel (2068), which the input card removes by a routing change and
// an apply, then the whole slot (266). What the output card receives and the
// input card's "ts.config" show both.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "board/param.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include "chassis/frame_listener.h"
#include "core/platform.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/saved_route.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr u8 kOutputSlot = 5;

// The input TS record of channel 0 as the card stored it, read from a copy of
// its "ts.config" (the card may be writing the file meanwhile: a torn copy
// reads as no record).
InputTS_st StoredTS(const fs::path &root)
{
    Platform_SetRoot(root.string());
    const fs::path file = Path_Resolve(PARAM_TS_CONFIG_FILE);
    const fs::path scratch = root / "check";
    Platform_SetRoot(scratch.string());
    const fs::path copy = Path_Resolve(PARAM_TS_CONFIG_FILE);
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return InputTS_st{};
    TSParam_st &s = *TSP_GetTSParamHandle();
    if (TSP_RestoreTSConfiguration() != 0) return InputTS_st{};
    for (u32 i = 0; i < s.u32InputTSNumber.load(); ++i)
        if (s.pInputTS[i].u8Valid == 1 && s.pInputTS[i].u16Channel == 0) return s.pInputTS[i];
    return InputTS_st{};
}

std::vector<u16> ChannelsOf(const InputTS_st &t, u8 slot)
{
    std::vector<u16> out;
    for (u32 i = 0; i < 4; ++i) {
        if (t.aru8DestSlot[i] != slot) continue;
        for (u16 c = 0; c < 256; ++c)
            if ((t.aru32DestChannel[i][c / 32] >> (c % 32)) & 1u) out.push_back(c);
    }
    return out;
}

TEST(ClearDestCard, OutputCardClearsAChannelThenItsSlot)
{
    systest::CardProcess card("clear_dest_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 29);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const u32 outAddress = *backboard::Peer_ParseAddr(net + std::to_string(11 + kOutputSlot));
    // The output card's own chassis-link server.
    chassistest::FrameListener output(outAddress, 8000);
    ASSERT_NE(output.Port(), 0);
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "record 5 ip=" + net + "16 class=4 outputs=8 name=OUT5"),
              backboard::PEER_OK);

    const unsigned web = 26000 + (static_cast<unsigned>(getpid()) * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}\n";
    // Input channel 0's TS goes to channels 0 and 3 of slot 5.
    ASSERT_NO_FATAL_FAILURE(systest::WriteSavedTsRoute(card.root(), kSlot, 0x42, kOutputSlot, 1u << 0 | 1u << 3));

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_EQ(card.WaitForLog("start-up step 33: LED_TaskMonitoring", std::chrono::seconds(90),
                              std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << card.DeviceLog();
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "send-record 5 to=4"), backboard::PEER_OK);
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "plug 0x30 to=4"), backboard::PEER_OK);

    // Channel 3 withdrawn: a delete for it, then the mux command, and no resource refresh.
    output.Clear();
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "raw 2068 hex=03000000 as=5 to=4"), backboard::PEER_OK);
    auto has = [&](u16 cmd) {
        const auto f = output.Frames();
        return std::any_of(f.begin(), f.end(), [&](const chassistest::Frame &x) { return x.head.u16CMD == cmd; });
    };
    const systest::Wait w = card.WaitFor([&] { return has(271); }, std::chrono::seconds(30),
                                         std::chrono::milliseconds(50));
    ASSERT_EQ(w, systest::Wait::kFound) << card.DeviceLog();
    std::vector<u16> cmds;
    for (const auto &f : output.Frames()) cmds.push_back(f.head.u16CMD);
    EXPECT_EQ(cmds.front(), 262) << "the TS deleted from channel 3 first";
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 264), 0);
    // The apply stores the configuration after its mux commands.
    const systest::Wait stored = card.WaitFor(
        [&] { return ChannelsOf(StoredTS(card.root()), kOutputSlot) == std::vector<u16>{0}; },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    EXPECT_EQ(stored, systest::Wait::kFound) << card.DeviceLog();

    // The whole slot cleared: no record routes to it any more.
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "raw 266 as=5 to=4"), backboard::PEER_OK);
    const systest::Wait cleared = card.WaitFor(
        [&] {
            const InputTS_st now = StoredTS(card.root());
            return now.u8Valid == 1 && ChannelsOf(now, kOutputSlot).empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    EXPECT_EQ(cleared, systest::Wait::kFound) << card.DeviceLog();
    EXPECT_EQ(StoredTS(card.root()).aru8DestSlot[0], 255);
}

}  // namespace
