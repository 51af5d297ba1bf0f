// The SDT of an output TS: each program's free_CA_mode by its CAM index, every
// row of the rule: 0 and 1 (descrambled by that CAM) clear, 2 (a program of
// the CAM card) scrambled, none (255) the program's own flag.
#include "section/sitable.h"
#include "si/outmodel_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using SdtFreeCaTest = sitest::OutModelTest;

TEST_F(SdtFreeCaTest, FreeCaModeFollowsTheCamIndex)
{
    struct Row {
        u8 cam;
        u8 own;
        u8 shown;
    };
    const Row rows[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 1, 1}, {255, 0, 0}, {255, 1, 1}};
    u16 sid = 101;
    for (const Row &r : rows) {
        const u16 p = Prog(sid, static_cast<u16>(0x100 * (sid - 100)));
        Es(p, 0x02, static_cast<u16>(0x100 * (sid - 100) + 1));
        L().pOutputProgram[p].u8CAMIndex = r.cam;
        L().pOutputProgram[p].u8FreeCAMode = r.own;
        ++sid;
    }
    Build();
    auto air = OnAir();
    ASSERT_EQ(air[0x0011].size(), 1u);
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(SIP_ParseSDT(air[0x11][0].data(), static_cast<u16>(air[0x11][0].size()), sdt.get()), 0u);
    ASSERT_EQ(sdt->u16ServiceNum, std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "CAM index " << int{rows[i].cam} << ", own flag " << int{rows[i].own});
        EXPECT_EQ(sdt->arstService[i].u16ServiceId, 101 + i);
        EXPECT_EQ(sdt->arstService[i].u8FreeCAMode, rows[i].shown);
    }
}

}  // namespace
