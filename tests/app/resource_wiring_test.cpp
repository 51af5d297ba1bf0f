// The resource table with the start-up's wiring of the layers above it: the
// look-up table and EIT board updates, the frames to the other cards and the
// reboot through the chassis link and the command runner.
#include "board/resource.h"

#include "app/board_ops.h"
#include "board/resource_fixture.h"
#include "board/cardtype.h"
#include "board/param.h"
#include "board/status.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "common/journal.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/eeprom.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/netif.h"
#include "devices/phy.h"
#include "board/pins.h"
#include "routing/dest.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using resourcetest::Board;
using resourcetest::kOwnSlot;

class ResourceWiringTest : public resourcetest::ResourceFixture {
protected:
    // The look-up table, EIT link and reboot as the card has them.
    void InstallOps() override { Startup_InstallBoardOps(); }
    void RemoveOps() override { Startup_RemoveBoardOps(); }
};

TEST_F(ResourceWiringTest, RecordsOfOtherSlots)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // New addresses reach the input look-up table; the same ones do not.
    aru8LUTDestSlot[0] = 5;
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(5, 0x7F000010, 0x05, 22));
    EXPECT_EQ(Resource_getBoardIPAddress(5), 0x7F000010u);
    EXPECT_EQ(Resource_getBoardType(5), 22u);
    EXPECT_EQ(CountAny("u8DestSlot[5] ip info changed,update LUTIPIfno"), 1);
    Clear();
    Resource_st again = Record(5, 0x7F000010, 0x05, 22);
    again.u16OutputChannelNum = 7;
    Deliver(RESOURCE_BACKBOARD_SLOT, again);
    EXPECT_EQ(CountAny("ip info changed"), 0);
    aru8LUTDestSlot[0] = 0xFF;
    EXPECT_EQ(Resource_getOutputChannelNum(5), 7u);

    // A target above 16 and a card describing another slot change nothing.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(17, 1, 1));
    Deliver(5, Record(16, 0x7F000063, 0x05));
    Deliver(5, Record(7, 0x7F000063, 0x07));
    EXPECT_EQ(Resource_getBoardIPAddress(16), 0u);
    EXPECT_EQ(Resource_getBoardIPAddress(7), 0u);
    EXPECT_EQ(Count("ERROR", "SYS", "record for slot 16 from slot 5 refused"), 1);
    // A card's own record from that card is stored.
    Deliver(5, Record(5, 0x7F000011, 0x05, 22));
    EXPECT_EQ(Resource_getBoardIPAddress(5), 0x7F000011u);
    Resource_setSlotResource(16, nullptr);
}

TEST_F(ResourceWiringTest, EitBoardFromTheBackBoard)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // The EIT board that is announced below, journalling the counts it is sent.
    chassistest::FrameListener eitBoard(0x7F000014);
    const u16 oldPort = IPComm_GetPeerPort();
    IPComm_SetPeerPort(eitBoard.Port());
    auto counts = [&] {
        int n = 0;
        for (const auto &f : eitBoard.Frames()) n += f.head.u16CMD == 281 ? 1 : 0;
        return n;
    };
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(4, 0x7F00000F, 0x04));
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(6, 0x7F000011, 0x06));
    EXPECT_EQ(Count("ERROR", "SYS", "EIT board is not exist"), 2);
    EXPECT_EQ(counts(), 0);
    EXPECT_EQ(CountAny("TSP_SetInputLUT"), 0);
    EXPECT_EQ(Resource_GetEITBoardSlot(), RESOURCE_NO_EIT_SLOT);

    // A board of type 0x41 without its enable byte is no EIT board.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(8, 0x7F000013, 0x08, RESOURCE_BOARD_TYPE_EIT));
    EXPECT_EQ(Resource_GetEITBoardSlot(), RESOURCE_NO_EIT_SLOT);
    Clear();
    Resource_st eit = Record(9, 0x7F000014, 0x09, RESOURCE_BOARD_TYPE_EIT);
    eit.u8EITEnable = 1;
    Deliver(RESOURCE_BACKBOARD_SLOT, eit);
    EXPECT_EQ(Resource_GetEITBoardSlot(), 9u);
    EXPECT_EQ(CountAny("TSP_SetInputLUT"), 1);
    EXPECT_EQ(counts(), 1);
    Clear();
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(10, 0x7F000015, 0x0A));
    EXPECT_EQ(CountAny("TSP_SetInputLUT"), 0) << "rewritten once only";
    EXPECT_EQ(counts(), 2);
    EXPECT_EQ(Count("ERROR", "SYS", "EIT board is not exist"), 0);
    IPComm_SetPeerPort(oldPort);
}

TEST_F(ResourceWiringTest, RebootWithoutTheBackBoardDoesNotReboot)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    Resource_setBackBoardIpAddr(0x7F0000FE);  // nothing listens there
    EXPECT_NE(Board_RebootSubBoard(), 0u);
    EXPECT_EQ(Count("INFO", "SYS", "********Reboot******"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "IPComm_SendCmd2Slot error,enErrCode["), 1);
    EXPECT_EQ(Journal().find("\"reboot\""), std::string::npos);
    // Flushed before asking; refused: the data partition stays mounted.
    EXPECT_NE(Journal().find(R"(["sync"])"), std::string::npos);
    EXPECT_EQ(Journal().find("\"umount\""), std::string::npos);
}

TEST_F(ResourceWiringTest, RebootFlushesAsksThenUnmountsAndReboots)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    chassistest::FrameListener backBoard(0x7F0000FD);
    ASSERT_NE(backBoard.Port(), 0);
    const u16 oldPort = IPComm_GetPeerPort();
    IPComm_SetPeerPort(backBoard.Port());
    Resource_setBackBoardIpAddr(0x7F0000FD);
    const u32 rc = Board_RebootSubBoard();
    IPComm_SetPeerPort(oldPort);
    testlog::StartCustomOnly();  // the reboot ended the log
    EXPECT_EQ(rc, 0u);
    const auto frames = backBoard.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].head.u16CMD, 3842u);
    EXPECT_TRUE(frames[0].payload.empty());
    const std::string journal = Journal();
    const size_t sync = journal.find(R"(["sync"])");
    const size_t umount = journal.find(R"("umount")");
    const size_t reboot = journal.find(R"(["reboot"])");
    ASSERT_NE(sync, std::string::npos);
    ASSERT_NE(umount, std::string::npos);
    ASSERT_NE(reboot, std::string::npos);
    EXPECT_LT(sync, umount);
    EXPECT_LT(umount, reboot);
}

}  // namespace
