// The packet socket's operations record: filled from the platform on first
// use, kept as a caller changed it, put back on reset.
#include "devices/packetsock.h"

#include <gtest/gtest.h>

namespace {

s32 OpenA(const char *) { return 11; }
s32 OpenB(const char *) { return 22; }
u8 NoIfi(const char *, u8 *, u32, u8 *, u32) { return 0; }

const PacketSockOps_st kPlatformA = {OpenA, nullptr, nullptr, nullptr, nullptr, NoIfi};

TEST(PacketSockOps, FilledFromThePlatformAndKeptAsTheCallerChangedIt)
{
    ASSERT_NE(PacketSock_GetOps(), nullptr);
    EXPECT_NE(PacketSock_GetOps()->Open, nullptr) << "the card's operations on first use";
    PacketSock_SetBackend(&kPlatformA);
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 11);
    PacketSock_GetOps()->Open = OpenB;
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 22) << "a replaced member stays";
    EXPECT_EQ(PacketSock_GetOps()->GetIfi, &NoIfi);
    PacketSock_ResetOps();
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 11);
    PacketSock_SetBackend(nullptr);
    EXPECT_NE(PacketSock_GetOps()->Open, &OpenA);
    EXPECT_NE(PacketSock_GetOps()->Open, nullptr);
}

}  // namespace
