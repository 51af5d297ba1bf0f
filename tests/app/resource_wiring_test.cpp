// The resource table with the start-up's wiring of the layers above it: the
// look-up table and EIT board updates, the frames to the other cards and the
// reboot through the chassis link and the command runner.
#include "board/resource.h"

#include "app/board_ops.h"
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

constexpr u8 kOwnSlot = 3;

struct Board {
    u32 boardValue = 1;
    u32 camCard = 0;
    u32 portReg = 4;
    u32 hwPins = 0;
};

class ResourceWiringTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        fs::create_directories(Path_Resolve("/ombrix_app/app"));
        Resource_Reset();
        Tuner_ResetTypeState();
        Cmd_ClearSimResults();
        // The look-up table, EIT link and reboot as the card has them.
        Startup_InstallBoardOps();
        // The stored choices, so that detection does not wait on retries.
        const std::pair<const char *, u32> selects[] = {{TUNER_SELECT_FILE, 0},
                                                        {TUNER_SELECT_TX_FILE, 0},
                                                        {TUNER_SELECT_DVBC01_FILE, 6},
                                                        {TUNER_SELECT_CAM_FILE, 9}};
        for (const auto &[file, value] : selects) {
            ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
        }
        Use(Board{});
    }

    void TearDown() override
    {
        Startup_RemoveBoardOps();
        Resource_Reset();
        Tuner_ResetTypeState();
        Status_SetSubBoardPlugStatus(0);
        err_SetLanguage(ERR_LANG_CHINESE);
        testcommon::SelectPlatform("");
        SimProfile_LoadDefaults();
        testlog::LogCapture::TearDown();
    }

    // A simulated card of the given board in kOwnSlot, its type detected.
    void Use(const Board &b)
    {
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << unsigned(kOwnSlot) << ", \"board_value\": "
                               << b.boardValue << ", \"port_count\": " << b.portReg
                               << ", \"cam_card\": " << b.camCard << ", \"hw_version_pins\": " << b.hwPins
                               << ", \"logic_version\": 4660}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        Status_SetSlotID(kOwnSlot);
        SimGpio_Reset();
        PIN_ResetState();  // the pins are read again from the new board
        Tuner_ResetTypeState();
        Tuner_checkType();
    }

    static void WriteFile(const char *fixedPath, const std::string &text)
    {
        std::ofstream(Path_Resolve(fixedPath), std::ios::binary) << text;
    }

    static std::string Journal()
    {
        std::ifstream in(Cmd_SimJournalPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::string Descriptor(u8 slot)
    {
        const Resource_st *r = Resource_GetHandle(slot);
        return std::string(reinterpret_cast<const char *>(r->u8BoardDescriptor),
                           strnlen(reinterpret_cast<const char *>(r->u8BoardDescriptor), RESOURCE_NAME_LEN));
    }

    // A record as the back board sends it for a slot.
    static Resource_st Record(u8 slot, u32 ip, u8 macLast, u8 boardType = RESOURCE_BOARD_TYPE_DEFAULT)
    {
        Resource_st r{};
        r.u8SlotID = slot;
        r.u8BoardType = boardType;
        r.u32IPAddr = ip;
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, macLast};
        std::memcpy(r.au8MacAddr, mac, 6);
        return r;
    }

    static void Deliver(u8 sender, const Resource_st &r)
    {
        Resource_setSlotResource(sender, reinterpret_cast<const u8 *>(&r));
    }

    static int CountAny(std::string_view text)
    {
        int n = 0;
        for (const auto &l : Lines()) {
            n += l.text.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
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
