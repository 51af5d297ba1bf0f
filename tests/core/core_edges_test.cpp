// Edges the platform services decide for the layers above: the simulated
// card's loopback-only connections on both sides of 127.0.0.0/8, and the
// queue names a card under a root folder of its own gets.
#include "common/deadline.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/msgq.h"
#include "core/platform.h"
#include "core/socket.h"
#include "core/timer.h"
#include "core/tools.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

struct Listener {
    int fd = -1;
    u16 port = 0;
    explicit Listener(u32 address)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) return;
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0) ::close(fd);
    }
};

TEST(CoreEdges, TheSimulatedCardConnectsOnLoopbackOnly)
{
    testcommon::SelectPlatform("/nonexistent/profile.json");
    ASSERT_TRUE(Platform_IsSim());
    // Inside: the first and the last loopback address a card uses.
    for (u32 inside : {0x7F000001u, 0x7F0000FEu, 0x7F02010Au}) {
        SCOPED_TRACE(inside);
        Listener l(inside);
        ASSERT_NE(l.port, 0);
        s32 client = -1;
        ASSERT_EQ(socketC_open(&client), SOCKET_OK);
        EXPECT_EQ(socketC_connect(client, inside, l.port), SOCKET_OK);
        ::close(client);
    }
    // Just outside on either side.
    for (u32 outside : {0x7EFFFFFFu, 0x80000000u, 0x00000000u}) {
        SCOPED_TRACE(outside);
        s32 client = -1;
        ASSERT_EQ(socketC_open(&client), SOCKET_OK);
        EXPECT_EQ(socketC_connect(client, outside, 8000), SOCKET_ERR_CONNECT);
        ::close(client);
    }
    testcommon::SelectPlatform("");
}

class CoreLogEdges : public testlog::LogCapture {};

// Every byte of a refused address is in its line.
TEST_F(CoreLogEdges, ARefusedAddressIsLoggedWhole)
{
    testcommon::SelectPlatform("/nonexistent/profile.json");
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    EXPECT_NE(socketC_connect(client, 0xC0A8FE0Au, 8000), SOCKET_OK);
    EXPECT_EQ(Count("ERROR", "SOCKET", "connect to 192.168.254.10 refused"), 1);
    ::close(client);
    testcommon::SelectPlatform("");
}

// A loopback address of this process's own (127.64.0.0 and up, from the
// pid), so that copies of this binary run side by side never meet on the
// fixed port, nor a simulated card on 127.0.0.x.
u32 OwnLoopbackAddress()
{
    const u32 pid = static_cast<u32>(::getpid()) & 0x3FFFFFu;
    return 0x7F400000u + pid;
}

// The link's fixed port 8000 on both sides.
TEST(CoreEdges, TheLinkPortIs8000)
{
    const u32 address = OwnLoopbackAddress();
    SocketModule_st *m = GetSocketModuleHandler();
    ASSERT_EQ(m->socketS_open(), SOCKET_OK);
    ASSERT_EQ(socketS_bind(m, address), SOCKET_OK);
    ASSERT_EQ(m->socketS_listen(m), SOCKET_OK);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(::getsockname(m->socketSfd, reinterpret_cast<sockaddr *>(&bound), &len), 0);
    EXPECT_EQ(ntohs(bound.sin_port), 8000);
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    EXPECT_EQ(socketC_connect(client, address), SOCKET_OK);
    ::close(client);
    ::close(m->socketSfd);
    m->socketSfd = 0;
}

// A real sleep of a second and a half is not cut at the second.
TEST(CoreEdges, AMicrosecondSleepKeepsItsFraction)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Timer_usleep(1500000), 0u);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, testcommon::Scaled(std::chrono::milliseconds(3000)));
}

TEST(CoreEdges, QueueNamesCarryTheirRootFoldersTag)
{
    const std::string saved = Platform_Root();
    Platform_SetRoot("/tmp/mq-root");
    // FNV-1a of "/tmp/mq-root", worked out apart from the code.
    EXPECT_EQ(MsgQ_ResolveName("/TableProcess_TBP"), "/TableProcess_TBP.e721f009");
    Platform_SetRoot("/");
    EXPECT_EQ(MsgQ_ResolveName("/TableProcess_TBP"), "/TableProcess_TBP");
    Platform_SetRoot(saved);
}

// A caller tells each outcome apart: a file that is there and too large is
// neither missing nor a failed read.
TEST(CoreEdges, AFileReadWholeHasADistinctOutcomeForEachCase)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("core_edges_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "five") << "12345";
    std::string text;
    const u32 whole = Common_ReadRegularFile((dir / "five").string(), 5, &text);
    EXPECT_EQ(text, "12345");
    const u32 large = Common_ReadRegularFile((dir / "five").string(), 4, &text);
    const u32 missing = Common_ReadRegularFile((dir / "none").string(), 5, &text);
    const u32 folder = Common_ReadRegularFile(dir.string(), 5, &text);
    EXPECT_EQ(whole, 0u);
    EXPECT_EQ(missing, folder) << "a folder is no regular file";
    EXPECT_EQ((std::set<u32>{whole, large, missing}).size(), 3u);
    EXPECT_NE(large, COMMON_READ_FAILED);
    EXPECT_NE(missing, COMMON_READ_FAILED);
    fs::remove_all(dir);
}

}  // namespace
