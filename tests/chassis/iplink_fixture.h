#pragma once
// Shared by the IP-link client and server tests: a simulated card in slot 2
// on 127.0.0.13 with the back board on 127.0.0.10, the resource table holding
// the loopback addresses of the chassis, and a scriptable peer on loopback.
#include "board/resource.h"
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace iplinktest {

constexpr u32 Loopback(u8 last)
{
    return 0x7F000000u | last;
}
constexpr u32 BACKBOARD_ADDR = Loopback(10);
constexpr u8 OWN_SLOT = 2;
constexpr u32 SlotAddr(u8 slot)
{
    return slot == 16 ? BACKBOARD_ADDR : Loopback(static_cast<u8>(11 + slot));
}

class IPLinkCard : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        const std::filesystem::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << static_cast<int>(OWN_SLOT) << ", \"board_value\": 1}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        Status_SetSlotID(OWN_SLOT);
        Resource_Reset();
        for (u8 s = 0; s < RESOURCE_SLOT_COUNT; ++s) {
            Resource_GetHandle(s)->u32IPAddr = SlotAddr(s);
        }
        IPComm_ResetTmpData();
        Clear();
    }
    void TearDown() override
    {
        Resource_Reset();
        IPComm_ResetTmpData();
        testlog::LogCapture::TearDown();
    }
};

// A TCP socket listening on address with a port of the system's choice.
inline s32 Listen(u32 address, u16 *port)
{
    const s32 fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// A free port on address for a server a test starts itself, below the
// system's range of source ports: a client that connects to it before it
// listens could otherwise be given that very port as its source and connect
// to itself, reading its own frame back as the reply.
inline u16 ServerPort(u32 address)
{
    for (u32 k = 0; k < 2000; ++k) {
        const u16 port = static_cast<u16>(20000 + (static_cast<u32>(getpid()) * 7 + k) % 12000);
        const s32 fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
        close(fd);
        if (free) return port;
    }
    return 0;
}

// What a peer does with each connection, in order.
enum class Act { Reply, Close, Silence, HalfReply };
struct Step {
    Act act;
    u16 code = 1;
};

struct Received {
    IPCommData_st frame;
    u32 parse;
    u32 source;
};

// Plays the far end of a client: one step per connection on its own thread.
class ScriptedPeer {
public:
    ScriptedPeer(u32 address, std::vector<Step> steps) : steps_(std::move(steps))
    {
        fd_ = Listen(address, &port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
    }
    u16 Port() const { return port_; }
    std::vector<Received> Frames()
    {
        std::lock_guard lk(m_);
        return got_;
    }

private:
    void Run()
    {
        Serve();
        // A client that calls once more than the script says is refused at
        // once instead of waiting out its reply time-out on the backlog: a
        // failing test then fails fast rather than blocking.
        close(fd_);
    }
    void Serve()
    {
        for (const Step &step : steps_) {
            pollfd pfd{fd_, POLLIN, 0};
            while (!stop_ && poll(&pfd, 1, 50) <= 0) {
            }
            if (stop_) {
                return;
            }
            sockaddr_in peer{};
            socklen_t len = sizeof(peer);
            const int c = accept(fd_, reinterpret_cast<sockaddr *>(&peer), &len);
            if (c < 0) {
                return;
            }
            std::array<u8, IPCOMM_RECV_BUF_LEN> buf{};
            u32 n = 0;
            IPComm_ReadFrame(c, buf.data(), static_cast<u32>(buf.size()), 2000, &n);
            Received r{};
            r.parse = IPComm_ParseFrame(buf.data(), static_cast<s32>(n), &r.frame);
            r.source = ntohl(peer.sin_addr.s_addr);
            {
                std::lock_guard lk(m_);
                got_.push_back(r);
            }
            if (step.act == Act::Reply) {
                IPComm_SendFrom(c, 16, step.code, nullptr, 0, 0, 1);
            } else if (step.act == Act::HalfReply) {
                std::array<u8, IPCOMM_MAX_FRAME> out{};
                u32 flen = 0;
                IPComm_BuildFrame(16, 1, 0, 1, nullptr, 0, out.data(), static_cast<u32>(out.size()), &flen);
                IPComm_WriteAll(c, out.data(), 10, 1000);
            }
            if (step.act == Act::Silence || step.act == Act::HalfReply) {
                // Hold the connection until the client gives up and closes.
                pollfd cp{c, POLLIN, 0};
                for (int i = 0; i < 100 && !stop_; ++i) {
                    u8 b;
                    if (poll(&cp, 1, 50) > 0 && recv(c, &b, 1, 0) <= 0) {
                        break;
                    }
                }
            }
            close(c);
        }
    }

    std::vector<Step> steps_;
    s32 fd_ = -1;
    u16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<Received> got_;
};

}  // namespace iplinktest
