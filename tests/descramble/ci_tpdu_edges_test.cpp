// Link packets too short to hold a header, a TPDU whose length takes the
// one-byte long form, the log of an SPDU cut short, and the slot check that
// gives up on a module reading status 0.
#include "descramble/ci_transport.h"
#include "tests/descramble/ci_fixture.h"

#include <vector>

namespace {

using citest::CiTest;
using citest::Host;

CiSlot_st &Slot0()
{
    CiSlot_st &r = CiSlot[0];
    r.u8Slot = 0;
    r.u16BufferSize = 768;
    return r;
}

TEST_F(CiTest, LinkPacketsShorterThanTheirHeaderAreDropped)
{
    CiSlot_st &r = Slot0();
    r.s32LinkLength = 0;
    const u8 one[1] = {0x01};
    EXPECT_EQ(Parse_CI_T_Packet(&r, one, 1), 0u);
    EXPECT_EQ(Parse_CI_T_Packet(&r, one, 0), 0u);
    EXPECT_EQ(Parse_CI_T_Packet(&r, nullptr, 4), 0u);
    EXPECT_EQ(Parse_CI_T_Packet(nullptr, one, 1), 0u);
    EXPECT_EQ(r.s32LinkLength, 0);
    EXPECT_EQ(r.au16TxLength[0], 0);
}

TEST_F(CiTest, ATpduLengthInTheOneByteLongFormIsDecoded)
{
    CiSlot_st &r = Slot0();
    // T_data_last, length 0x81 0x07: the connection id and an
    // open_session_request for the resource manager.
    const u8 tpdu[] = {0xA0, 0x81, 0x07, 0x01, 0x91, 0x04, 0x00, 0x01, 0x00, 0x41};
    Parse_TPDU(&r, tpdu, sizeof(tpdu));
    const auto spdus = TakeSpdus(&r);
    ASSERT_GE(spdus.size(), 1u);
    EXPECT_EQ(spdus[0], (std::vector<u8>{0x92, 0x07, 0x00, 0x00, 0x01, 0x00, 0x41, 0x00, 0x01}));
}

TEST_F(CiTest, AnSpduCutShortIsLoggedWithItsTag)
{
    CiSlot_st &r = Slot0();
    // open_session_request declaring 4 body bytes and carrying none.
    const u8 tpdu[] = {0xA0, 0x03, 0x01, 0x91, 0x04};
    Parse_TPDU(&r, tpdu, sizeof(tpdu));
    EXPECT_TRUE(Logged("SPDU 91 too short (0 bytes)"));
    EXPECT_TRUE(TakeSpdus(&r).empty());
}

TEST_F(CiTest, TheSlotCheckThatResetsAZeroStatusModuleReportsFailure)
{
    SimCamConfig_st cfg;
    cfg.faults = SIMCAM_FAULT_STATUS_ZERO;
    SimCam_Configure(0, cfg);
    ASSERT_EQ(BringUp(0), 1u);
    std::vector<u32> results;
    while (Host().camResets.empty() && results.size() < 30) results.push_back(CI_CheckSlot(&g_CIMax_CIHandles[0], 0));
    ASSERT_EQ(Host().camResets, std::vector<u8>{0});
    // Ten zero reads are let pass; the eleventh resets the module.
    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results.back(), 0u);
    for (size_t k = 0; k + 1 < results.size(); ++k) EXPECT_EQ(results[k], 1u) << "cycle " << k;
}

} // namespace
