/*
 * A thread started by the constructor polls the listening socket, stores what clients send and
 * replies, while the test reads the stored frames from its own thread under a shared lock. Once
 * bind and listen have succeeded the socket queues connections, so a client may call as soon as
 * the constructor returns. The destructor ends the thread before it closes the descriptor that the
 * thread polls.
 */
#pragma once
// A back board on a loopback address for the tests of what the card sends:
// takes one frame per connection, keeps it and answers success.
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace chassistest {

struct Frame {
    IPCommHead_st head;
    std::vector<u8> payload;
};

class FrameListener {
public:
    // port 0: one the system picks.
    explicit FrameListener(u32 address, u16 port = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        sa.sin_port = htons(port);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // If either call fails no thread starts and Port() stays 0, which is how a test can tell.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0 && listen(fd_, 8) == 0) {
            socklen_t len = sizeof(sa);
            // With port 0 the real number exists only after bind, so it is read back from the
            // socket.
            getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
            port_ = ntohs(sa.sin_port);
            thread_ = std::thread([this] { Serve(); });
        }
    }

    ~FrameListener()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(fd_);
    }

    FrameListener(const FrameListener &) = delete;
    FrameListener &operator=(const FrameListener &) = delete;

    u16 Port() const { return port_; }

    std::vector<Frame> Frames()
    {
        std::lock_guard lk(lock_);
        return frames_;
    }

    void Clear()
    {
        std::lock_guard lk(lock_);
        frames_.clear();
    }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again, so the destructor's join does not
            // hang on an idle socket.
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                continue;
            }
            std::array<u8, IPCOMM_RECV_BUF_LEN> buf{};
            u32 received = 0;
            IPCommData_st frame{};
            if (IPComm_ReadFrame(c, buf.data(), buf.size(), 5000, &received) == 0 &&
                IPComm_ParseFrame(buf.data(), static_cast<s32>(received), &frame) == 0) {
                {
                    // Stored before the reply goes out: a client that has its answer will find its
                    // frame in Frames().
                    std::lock_guard lk(lock_);
                    frames_.push_back(
                        {frame.stHead, std::vector<u8>(frame.au8Data, frame.au8Data + frame.stHead.u32Length)});
                }
                IPComm_SendFrom(c, 16, IPCOMM_REPLY_SUCCESS, nullptr, 0, 0, 1);
            }
            close(c);
        }
    }

    int fd_ = -1;
    u16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Frame> frames_;
};

}  // namespace chassistest
