// Port and channel numbering and the tuner settings forwarders.
#include "web/web_tuner.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/store.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace {

using WebTuner = webtest::TunerCard;

// Checks the arithmetic between port and channel pairs and card-wide channel numbers, and the
// lookups that go from a channel to its input TS record and on to that record's programs. The
// numbering functions work from the card's counts, set anew for each case, while the lookups walk
// a store built by hand. A card-wide number is port * channels per port + channel, on the input
// side and on the output side.
TEST_F(WebTuner, ChannelNumbering)
{
    const struct {
        u8 ports;
        u16 inputs, outputs;
        u32 per, outPer;
        u32 port, channel, real, outReal;
    } cases[] = {
        {1, 4, 128, 4, 128, 0, 3, 3, 3},
        {2, 8, 16, 4, 16, 1, 2, 6, 18},
        {4, 4, 0, 1, 0, 3, 0, 3, 0},
        {3, 8, 8, 2, 8, 2, 1, 5, 17},
        {0, 4, 1, 0, 1, 2, 1, 1, 3},  // no input ports: nothing per port, no division by zero
    };
    // Inputs divide by ports with the remainder dropped: 8 inputs on 3 ports give 2 each, so port
    // 2 channel 1 is 2 * 2 + 1 = 5. Outputs count as one port, so the same pair gives 2 * 8 + 1 =
    // 17 there.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ports) << " ports, " << c.inputs << " inputs");
        ASSERT_NO_FATAL_FAILURE(Counts(c.ports, c.inputs, c.outputs));
        EXPECT_EQ(_web_GetInChannelNumByPort(), c.per);
        EXPECT_EQ(_web_GetOutPortNum(), 1u);
        EXPECT_EQ(_web_GetOutChannelNumByPort(), c.outPer);
        EXPECT_EQ(_web_GetInRealChannel(c.port, c.channel), c.real);
        EXPECT_EQ(_web_GetOutRealChannel(c.port, c.channel), c.outReal);
        u32 port = 77, channel = 77;
        if (c.per != 0) {
            EXPECT_EQ(_web_GetInPortAndChannelByRealChannel(c.real, &port, &channel), 1u);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(channel, c.channel);
        }
        port = channel = 77;
        // The first number past the last port is refused; with 3 ports of 2 that is 6, although
        // the card has 8 inputs.
        EXPECT_EQ(_web_GetInPortAndChannelByRealChannel(c.ports * c.per, &port, &channel), 0u);
        EXPECT_EQ(_web_GetInPortAndChannelByRealChannel(0xFFFFFFFFu, &port, &channel), 0u);
        EXPECT_EQ(port, 77u) << "nothing written beyond the last port";
        EXPECT_EQ(channel, 77u);
    }
}

}  // namespace

namespace {

TEST(WebTunerModel, InputTSOfAChannelAndItsPrograms)
{
    auto store = std::make_unique<TSParam_st>();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(store.get(), &defaults), 0u);
    InputTS_st &t = store->pInputTS[3];
    t.u8Valid = 1;
    t.u16Channel = 5;
    t.u16ProgramNum = 2;
    t.u16FirstProgIndex = 7;
    for (u16 p : {7, 2}) {
        InputProg_st &r = store->pInputProgram[p];
        r.u8Valid = 1;
        r.u16Index = p;
        r.u16TSIndex = 3;
        // Record 7 leads to record 2, which ends the chain with 0xFFFF; the list below must follow
        // that order and not the record numbers.
        r.u16NextIndex = p == 7 ? 2 : 0xFFFF;
    }
    u16 ts = 0;
    ASSERT_EQ(web_GetInTSIndex(5, store.get(), &ts), 0u);
    EXPECT_EQ(ts, 3);
    EXPECT_NE(web_GetInTSIndex(4, store.get(), &ts), 0u);
    EXPECT_EQ(web_GetInTSIndex(5, nullptr, &ts), 2050u);
    IndexList_st list{};
    ASSERT_EQ(web_GetInTSProgIndexList(3, store.get(), &list), 0u);
    ASSERT_EQ(list.u16IndexListNum, 2);
    EXPECT_EQ(list.aru16Index[0], 7);
    EXPECT_EQ(list.aru16Index[1], 2);
}

}  // namespace
