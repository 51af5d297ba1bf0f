// The back-board peer run as scripts/run runs it takes script lines from its
// control FIFO while it runs: a record line gives the back board's record
// both trap receivers (one left disabled), send-record hands it to the card
// in slot 3 (a stand-in), a bad line is answered as failed, and the FIFO goes
// when the peer stops.
#include "board/resource.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool WriteFifo(const fs::path &fifo, const std::string &text)
{
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

TEST(BackboardControl, LinesFromTheFifoRunWhileThePeerRuns)
{
    char pattern[] = "/tmp/backboard_control_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const std::string net = "127.59." + std::to_string(getpid() % 250) + ".";
    systest::PeerCard card(root / "slot3", net + "14");
    ASSERT_TRUE(card.open);
    const fs::path fifo = root / "backboard.ctl";
    {
        systest::Process peer(BACKBOARD_BIN,
                              {"--root", root.string(), "--address", net + "10", "--card-base", net + "11",
                               "--control", fifo.string()},
                              {}, root / "backboard.out");
        ASSERT_TRUE(peer.started());
        ASSERT_TRUE(systest::WaitUntil(
            [&] { return systest::ReadText(root / "backboard.out").find("script lines taken from") != std::string::npos; },
            std::chrono::seconds(30)))
            << systest::ReadText(root / "backboard.out");
        struct stat st{};
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only";

        ASSERT_TRUE(WriteFifo(fifo, "record 16 trap0=127.0.0.1 trap1=127.0.0.2 trapen1=0\nno-such-line 1\n"));
        ASSERT_TRUE(WriteFifo(fifo, "send-record 16 to=3\n"));
        Resource_st got{};
        ASSERT_TRUE(systest::WaitUntil(
            [&] {
                for (const auto &r : backboard::Peer_Received(card.peer)) {
                    if (r.cmd != 257 || r.payload.size() != sizeof got) continue;
                    std::memcpy(&got, r.payload.data(), sizeof got);
                    if (got.u8SlotID == 16) return true;
                }
                return false;
            },
            std::chrono::seconds(30)))
            << systest::ReadText(root / "backboard.out");
        EXPECT_EQ(got.u32TrapIPAddr0, 0x7F000001u);
        EXPECT_EQ(got.u16TrapEnable0, 1);
        EXPECT_EQ(got.u32TrapIPAddr1, 0x7F000002u);
        EXPECT_EQ(got.u16TrapEnable1, 0);
        const std::string out = systest::ReadText(root / "backboard.out");
        // The stand-in answers 257 with a code of its own; the line ran.
        EXPECT_NE(out.find("control: send-record 16 to=3: "), std::string::npos) << out;
        EXPECT_NE(out.find("control: record 16 trap0=127.0.0.1 trap1=127.0.0.2 trapen1=0: done"), std::string::npos)
            << out;
        EXPECT_NE(out.find("control: no-such-line 1: failed"), std::string::npos) << out;

        ASSERT_EQ(kill(peer.pid(), SIGTERM), 0);
        EXPECT_TRUE(systest::WaitUntil([&] { return !peer.Alive(); }, std::chrono::seconds(30)));
    }
    EXPECT_FALSE(fs::exists(fifo)) << "the FIFO goes with the peer";
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
