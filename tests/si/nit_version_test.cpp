// The NIT version a mux pass puts on air is written back into the live
// records' sections as well, so that the next pass compares like with like;
// a split logs the length of each section it makes.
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

// Fixture and tests for how NIT sections are versioned and split. The first test builds a NIT from
// a stored message, alters the live sections in place, runs the construct pass again and compares
// what went on air with the live table. The second builds one oversized section by hand, passes it
// to the splitter and matches the logged lengths against the output.
class NitVersionTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the steps below work on the state that L() returns.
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
        // The pointers refer to the live table entries themselves, so a write through them changes
        // what the next pass reads.
        for (u32 k = 0; k < list.u16IndexListNum; ++k) out.push_back(&L().pOutputTable[list.aru16Index[k]]);
        return out;
    }
    // section_length is 12 bits wide and counts from the byte after itself, hence the 3 added:
    // bytes F5 D3 give 1491 + 3 = 1494.
    static u32 Len(const u8 *s) { return ((s[1] & 0x0Fu) << 8 | s[2]) + 3; }
    // The version is the middle five bits of byte 5, so 0xC1 reads as version 0.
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
        // len is unsigned, so a shorter section would let len - 4 wrap in the CRC call.
        ASSERT_GE(len, 12u);
        // XOR with a nonzero constant is sure to change the byte, whatever the fixture holds.
        s[4] = static_cast<u8>(s[4] ^ 0x5A);
        const u32 crc = Common_CRC_Calculate(s, len - 4, 0xFFFFFFFF);
        for (int b = 0; b < 4; ++b) s[len - 4 + b] = static_cast<u8>(crc >> (24 - 8 * b));
    }
    SSD_InitBroadcastSI();
    ASSERT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    auto second = OnAir()[0x0010];
    ASSERT_EQ(second.size(), first.size());
    // The version is modulo 32, so 31 is followed by 0.
    const u8 v1 = static_cast<u8>((v0 + 1) & 0x1F);
    for (size_t k = 0; k < second.size(); ++k) EXPECT_EQ(Version(second[k].data()), v1) << "on air, section " << k;
    // Fetched again so that the checks cover the sections indexed after the second pass.
    live = LiveSections();
    for (size_t k = 0; k < live.size(); ++k) {
        const u8 *s = live[k]->aru8Section;
        EXPECT_EQ(Version(s), v1) << "live, section " << k;
        // Running the CRC over a section including its own CRC field leaves 0 when the two agree.
        EXPECT_EQ(Common_CRC_Calculate(s, Len(s), 0xFFFFFFFF), 0u) << "live, section " << k;
    }
}

TEST_F(NitVersionTest, ASplitLogsTheLengthOfEachSection)
{
    // Network descriptor of 100 bytes, 13 entries of 100 descriptor bytes.
    Bytes img = {0x40, 0, 0, 0x07, 0x77, 0xC1, 0, 0, 0xF0, 100, 0x40, 98};
    img.resize(img.size() + 98, 0x11);
    const size_t loopAt = img.size();
    // Room for the loop length, filled in once the entries are in place.
    img.resize(img.size() + 2);
    for (u16 k = 0; k < 13; ++k) {
        // Each entry takes 6 header bytes plus a descriptor of 2 + 98, so 13 entries make a loop
        // of 1378.
        const u8 head[8] = {0x01, static_cast<u8>(k), 0x20, 0x01, 0xF0, 100, 0x83, 98};
        img.insert(img.end(), head, head + 8);
        img.resize(img.size() + 98, static_cast<u8>(k));
    }
    const u32 loop = static_cast<u32>(img.size() - loopAt - 2);
    img[loopAt] = static_cast<u8>(0xF0 | loop >> 8);
    img[loopAt + 1] = static_cast<u8>(loop);
    // Less the 3 leading bytes, plus the 4 CRC bytes still to come: 1490 + 1 = 1491.
    const u32 sectionLength = static_cast<u32>(img.size() + 1);
    img[1] = static_cast<u8>(0xF0 | sectionLength >> 8);
    img[2] = static_cast<u8>(sectionLength);
    const u32 crc = Common_CRC_Calculate(img.data(), static_cast<u32>(img.size()), 0xFFFFFFFF);
    for (int b = 24; b >= 0; b -= 8) img.push_back(static_cast<u8>(crc >> b));
    ASSERT_EQ(img.size(), 1494u);

    Bytes out(10240, 0xAA);
    u16 len = 0, cnt = 0;
    ASSERT_EQ(SIP_SplitNITSection(img.data(), static_cast<u16>(img.size()), 10240, out.data(), &len, &cnt), 0u);
    ASSERT_EQ(cnt, 2);
    const u32 first = Len(out.data());
    // Also keeps len - first below from wrapping.
    ASSERT_LT(first, len);
    EXPECT_EQ(Count("INFO", "SIP", "u8SectionNum:0 u16SectionBufLen:" + std::to_string(first)), 1);
    EXPECT_EQ(Count("INFO", "SIP", "u8SectionNum:1 u16SectionBufLen:" + std::to_string(len - first)), 1);
}

} // namespace
