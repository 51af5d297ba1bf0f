#include "core/event.h"

#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class EventTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        fd_ = Event_CreateFd();
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        if (fd_ >= 0) close(fd_);
        LogCapture::TearDown();
    }
    bool Readable() const
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    }
    int fd_ = -1;
};

TEST_F(EventTest, StartsEmpty)
{
    EXPECT_FALSE(Readable());
}

TEST_F(EventTest, EachWriteReleasesExactlyOneRead)
{
    ASSERT_EQ(Event_Write(fd_), 0);
    ASSERT_EQ(Event_Write(fd_), 0);
    EXPECT_EQ(Event_Read(fd_), 0);
    EXPECT_TRUE(Readable());  // semaphore mode: one taken, one left
    EXPECT_EQ(Event_Read(fd_), 0);
    EXPECT_FALSE(Readable());

    // A third read waits for the next write.
    std::atomic<bool> done{false};
    std::atomic<int> result{99};
    std::thread reader([&] {
        result = Event_Read(fd_);
        done = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done.load());
    ASSERT_EQ(Event_Write(fd_), 0);
    reader.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(Readable());
}

// Descriptor 0 is a descriptor like any other: with standard input closed
// the new event takes it and works.
TEST_F(EventTest, DescriptorZeroIsAnEvent)
{
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    const int fd = Event_CreateFd();
    const int wrote = fd == 0 ? Event_Write(fd) : -2;
    const int read = fd == 0 ? Event_Read(fd) : -2;
    ::dup2(saved, 0);  // also closes the event on 0
    ::close(saved);
    EXPECT_EQ(fd, 0);
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(read, 0);
}

TEST_F(EventTest, BadDescriptorIsLogged)
{
    EXPECT_EQ(Event_Read(-1), -1);
    EXPECT_EQ(Count("ERROR", "TSP", "Event Read Failed"), 1);
    EXPECT_EQ(Event_Write(-1), -1);
    EXPECT_EQ(Count("ERROR", "TSP", "Error: Event Write Failed"), 1);
}

}  // namespace
