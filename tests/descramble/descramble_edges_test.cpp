// The default stream type list over every stream type, and the CA
// descriptor rework refusing no store.
#include "descramble/cadesc.h"
#include "descramble/capmt.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultStreamTypes, EveryStreamTypeInOrOutOfTheList)
{
    // 1 to 0x16, 0x18 to 0x1F, 0x24, 0x42, 0x80 to 0x86, 0xA1, 0xA2.
    auto listed = [](int t) {
        return (t >= 0x01 && t <= 0x16) || (t >= 0x18 && t <= 0x1F) || t == 0x24 || t == 0x42 ||
               (t >= 0x80 && t <= 0x86) || t == 0xA1 || t == 0xA2;
    };
    int in = 0;
    for (int t = 0; t <= 0xFF; ++t) {
        EXPECT_EQ(QXCI_IsStreamTypeInList(static_cast<u8>(t)), listed(t) ? 1 : 0) << "stream type " << t;
        in += QXCI_IsStreamTypeInList(static_cast<u8>(t));
    }
    EXPECT_EQ(in, 22 + 8 + 1 + 1 + 7 + 2);
}

TEST(CADescriptorRework, NoStoreIsRefused)
{
    EXPECT_EQ(TSP_ChangeCAMCADescriptorsOfOutProg(nullptr), 2050u);
}

} // namespace
