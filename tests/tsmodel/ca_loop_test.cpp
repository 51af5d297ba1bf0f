// CA descriptor edits of a descriptor loop: pointing them at the ECMs' output
// PIDs, removing all of them or those naming a PID, adding one.
#include "tsmodel/ca_loop.h"

#include "tsm_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

class CaLoopTest : public tsmtest::StoreTest {};

TEST_F(CaLoopTest, EcmRecordsRewriteTheMatchingCaPids)
{
    ASSERT_GE(P().u32OutputPIDNumber.load(), 3u);
    // ECM 1: CA system 0x0B00, source PID 0x100 -> 0x1234; ECM 2: 0x0B00, 0x200 -> 0x0042.
    P().pOutputPID[1].u16CASID = 0x0B00;
    P().pOutputPID[1].u16SrcPID = 0x100;
    P().pOutputPID[1].u16PID = 0x1234;
    P().pOutputPID[2].u16CASID = 0x0B00;
    P().pOutputPID[2].u16SrcPID = 0x200;
    P().pOutputPID[2].u16PID = 0x0042;
    IndexList_st ecms{};
    ecms.u16IndexListNum = 3;
    ecms.aru16Index[0] = 1;
    ecms.aru16Index[1] = 2;
    ecms.aru16Index[2] = 0xFFF0;  // past the array: skipped
    // CA(0x0B00, 0x100), language, CA(0x0C00, 0x100) of another system, CA(0x0B00, 0x200) with private data.
    Bytes loop = {0x09, 0x04, 0x0B, 0x00, 0x01, 0x00, 0x0A, 0x04, 'e',  'n',  'g',  0x00,
                  0x09, 0x04, 0x0C, 0x00, 0x01, 0x00, 0x09, 0x05, 0x0B, 0x00, 0x02, 0x00, 0x77};
    EXPECT_EQ(TSP_ModifyCaDescriptors(loop.data(), static_cast<u16>(loop.size()), S(), &ecms), 3);
    const Bytes expect = {0x09, 0x04, 0x0B, 0x00, 0xF2, 0x34, 0x0A, 0x04, 'e',  'n',  'g',  0x00,
                          0x09, 0x04, 0x0C, 0x00, 0x01, 0x00, 0x09, 0x05, 0x0B, 0x00, 0xE0, 0x42, 0x77};
    EXPECT_EQ(loop, expect);

    // A descriptor running past the loop ends the walk untouched.
    Bytes cut = {0x09, 0x04, 0x0B, 0x00, 0x01, 0x00, 0x09, 0x04, 0x0B, 0x00, 0x02};
    EXPECT_EQ(TSP_ModifyCaDescriptors(cut.data(), static_cast<u16>(cut.size()), S(), &ecms), 1);
    EXPECT_EQ(cut, (Bytes{0x09, 0x04, 0x0B, 0x00, 0xF2, 0x34, 0x09, 0x04, 0x0B, 0x00, 0x02}));

    // A CA descriptor of 3 bytes holds no CA_PID: counted, and neither it nor
    // the descriptor after it (whose tag would sit where its PID low byte does) is touched.
    Bytes shortCa = {0x09, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB};
    const Bytes shortKept = shortCa;
    EXPECT_EQ(TSP_ModifyCaDescriptors(shortCa.data(), static_cast<u16>(shortCa.size()), S(), &ecms), 1);
    EXPECT_EQ(shortCa, shortKept);

    EXPECT_EQ(TSP_ModifyCaDescriptors(nullptr, 4, S(), &ecms), 0);
    EXPECT_EQ(TSP_ModifyCaDescriptors(loop.data(), 4, nullptr, &ecms), 0);
    EXPECT_EQ(Count("ERROR", "SIP", "Input Error"), 2);
}

TEST(CaLoop, RemoveAllAndAdd)
{
    u8 loop[TSP_DESC_FIELD_LEN + 8] = {};
    const Bytes two = {0x09, 0x04, 0x12, 0x34, 0xE1, 0x23, 0x0A, 0x04, 0x65, 0x6E, 0x67, 0x00};
    std::copy(two.begin(), two.end(), loop);
    u16 len = 12;
    ASSERT_EQ(TSP_DelAllCaDescriptors(loop, &len), 0u);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(Bytes(loop, loop + 6), (Bytes{0x0A, 0x04, 0x65, 0x6E, 0x67, 0x00}));
    EXPECT_EQ(TSP_DelAllCaDescriptors(nullptr, &len), 2050u);

    len = 183;
    EXPECT_EQ(TSP_AddCaDescriptor2ProgInfo(0x1234, 0x0123, loop, &len), 2051u);
    EXPECT_EQ(len, 183);
    len = 182;
    ASSERT_EQ(TSP_AddCaDescriptor2ProgInfo(0x1234, 0x0123, loop, &len), 0u);
    EXPECT_EQ(len, 188);
    EXPECT_EQ(Bytes(loop + 182, loop + 188), (Bytes{0x09, 0x04, 0x12, 0x34, 0xE1, 0x23}));
    EXPECT_EQ(TSP_AddCaDescriptor2ProgInfo(0x1234, 0x0123, loop, nullptr), 2050u);
}

TEST(CaLoop, RemoveThoseNamingAPid)
{
    // CA descriptor for 0x100, a language descriptor, CA for 0x100 again.
    u8 loop[] = {9, 4, 0x0B, 0x00, 0xE1, 0x00, 0x0A, 4, 'e', 'n', 'g', 0, 9, 4, 0x0B, 0x00, 0xE1, 0x00};
    u16 len = sizeof(loop);
    ASSERT_EQ(TSP_DelCaDescriptors_CAM(loop, &len, 0x100), 0u);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(loop[0], 0x0A);
    // A descriptor claiming more than the loop holds ends the walk.
    u8 bad[] = {9, 4, 0x0B, 0x00, 0xE1, 0x00, 9, 200, 1};
    len = sizeof(bad);
    ASSERT_EQ(TSP_DelCaDescriptors_CAM(bad, &len, 0x100), 0u);
    EXPECT_EQ(len, 3);
    u8 tiny[] = {9, 2, 0xE1, 0x00};  // too short to name a PID
    len = sizeof(tiny);
    ASSERT_EQ(TSP_DelCaDescriptors_CAM(tiny, &len, 0x100), 0u);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(TSP_DelCaDescriptors_CAM(nullptr, &len, 0x100), 2050u);
}

}  // namespace
