// The NIT version a mux pass puts on air is written back into the live
// records' sections as well, so that the next pass compares like with like.
#include "section/sitable.h"
#include "si/nit.h"
#include "si/outmodel_fixture.h"
#include "si/sip.h"
#include "tsmodel/outstore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using sitest::Bytes;

class NitVersionTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(&L(), &defaults), 0u);
        UseTS(0, 3);
        ts_->u8NITGenerate = 1;
        ts_->u16NITIndex = TSP_INDEX_NONE;
    }
    std::vector<InputTable_st *> LiveSections()
    {
        std::vector<InputTable_st *> out;
        IndexList_st list{};
        EXPECT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &L(), &list), 0u);
        for (u32 k = 0; k < list.u16IndexListNum; ++k) out.push_back(&L().pOutputTable[list.aru16Index[k]]);
        return out;
    }
    static u32 Len(const u8 *s) { return ((s[1] & 0x0Fu) << 8 | s[2]) + 3; }
    static u8 Version(const u8 *s) { return static_cast<u8>((s[5] >> 1) & 0x1F); }
};

TEST_F(NitVersionTest, AChangedNITGoesOnAirWithTheNextVersionAndTheLiveSectionsTakeIt)
{
    std::ifstream f(std::string(FIXTURES_DIR) + "/nit/msg273_three.bin", std::ios::binary);
    ASSERT_TRUE(f.good());
    const Bytes msg(std::istreambuf_iterator<char>(f), {});
    ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
    ASSERT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    auto first = OnAir()[0x0010];
    ASSERT_FALSE(first.empty());
    const u8 v0 = Version(first[0].data());

    // Another network_id in every live section, each sealed again.
    auto live = LiveSections();
    ASSERT_EQ(live.size(), first.size());
    for (InputTable_st *t : live) {
        u8 *s = t->aru8Section;
        const u32 len = Len(s);
        ASSERT_GE(len, 12u);
        s[4] = static_cast<u8>(s[4] ^ 0x5A);
        const u32 crc = Common_CRC_Calculate(s, len - 4, 0xFFFFFFFF);
        for (int b = 0; b < 4; ++b) s[len - 4 + b] = static_cast<u8>(crc >> (24 - 8 * b));
    }
    SSD_InitBroadcastSI();
    ASSERT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    auto second = OnAir()[0x0010];
    ASSERT_EQ(second.size(), first.size());
    const u8 v1 = static_cast<u8>((v0 + 1) & 0x1F);
    for (size_t k = 0; k < second.size(); ++k) EXPECT_EQ(Version(second[k].data()), v1) << "on air, section " << k;
    live = LiveSections();
    for (size_t k = 0; k < live.size(); ++k) {
        const u8 *s = live[k]->aru8Section;
        EXPECT_EQ(Version(s), v1) << "live, section " << k;
        EXPECT_EQ(Common_CRC_Calculate(s, Len(s), 0xFFFFFFFF), 0u) << "live, section " << k;
    }
}

} // namespace
