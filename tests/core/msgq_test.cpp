/*
 * Exercises the message queue wrappers against the kernel's real POSIX and System V queues. The
 * fixture prepares a closed record for a queue named after the process and the test; a test opens
 * it through the record's function pointers and checks return values, errno, the record's fields
 * and the captured error lines. Opening has to come before sending, receiving or changing
 * attributes, and the fixture closes and unlinks whatever is left. Separate tests cover null
 * records and the System V calls.
 */
#include "core/msgq.h"

#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class MsgQTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        // The base class goes first, since it prepares the log capture and the root that the tests
        // use.
        LogCapture::SetUp();
        name_ = "/coretools-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removes a queue left under the same name by an earlier run. An existing queue keeps its
        // own attributes, so the small sizes set below would not take effect on it.
        mq_unlink(name_.c_str());
        MsgQ_ParamsInit(&q_, name_.c_str(), O_RDWR, 0666);
        // Small queues: every queue of this user counts against one memory
        // limit (800 KB here), and the system default of 10 x 8 KB per test,
        // with a suite running side by side, would use it up.
        q_.attr.mq_maxmsg = 4;
        q_.attr.mq_msgsize = 64;
    }
    void TearDown() override
    {
        // Some tests never open the queue or have closed it already; -1 marks both cases.
        if (q_.mqd != static_cast<mqd_t>(-1)) mq_close(q_.mqd);
        mq_unlink(name_.c_str());
        LogCapture::TearDown();
    }
    std::string name_;
    MsgQParams_st q_{};
};

TEST_F(MsgQTest, InitFillsTheRecordClosed)
{
    EXPECT_EQ(q_.u32OpenFlag, 0u);
    EXPECT_EQ(q_.mqd, static_cast<mqd_t>(-1));
    EXPECT_STREQ(q_.name, name_.c_str());
    EXPECT_NE(q_.MsgQ_Open, nullptr);
    EXPECT_NE(q_.MsgQ_Close, nullptr);
    EXPECT_NE(q_.MsgQ_Unlink, nullptr);
    EXPECT_NE(q_.MsgQ_Getattr, nullptr);
    EXPECT_NE(q_.MsgQ_Setattr, nullptr);
    EXPECT_NE(q_.MsgQ_Send, nullptr);
    EXPECT_NE(q_.MsgQ_Receive, nullptr);
    EXPECT_NE(q_.MsgQ_Notify, nullptr);
}

TEST_F(MsgQTest, CreationUsesTheRecordsAttributesAndAnExistingQueueStaysAsItIs)
{
    q_.attr.mq_maxmsg = 3;
    q_.attr.mq_msgsize = 300;
    // The sizes in the record are used at creation. Getattr then overwrites q_.attr with the
    // kernel's values, so the checks below compare the real queue and not the numbers just
    // assigned.
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Getattr(&q_), 0);
    EXPECT_EQ(q_.attr.mq_maxmsg, 3);
    EXPECT_EQ(q_.attr.mq_msgsize, 300);
    MsgQParams_st other{};
    MsgQ_ParamsInit(&other, name_.c_str(), O_RDWR, 0600);
    other.attr.mq_maxmsg = 5;
    other.attr.mq_msgsize = 100;
    ASSERT_EQ(other.MsgQ_Open(&other), 0);
    ASSERT_EQ(other.MsgQ_Getattr(&other), 0);
    // The second record asked for 100 bytes but gets the 300 of the queue that already exists.
    EXPECT_EQ(other.attr.mq_msgsize, 300);
    other.MsgQ_Close(&other);
}

TEST_F(MsgQTest, NamesAreExactOnTheCardsRootAndOwnUnderAnother)
{
    const std::string here = MsgQ_ResolveName("/TableProcess_TBP");
    EXPECT_EQ(here.rfind("/TableProcess_TBP.", 0), 0u);
    // A POSIX queue name may have a slash at its start but no other, so the ending added for a
    // different root must not contain one.
    EXPECT_EQ(here.find('/', 1), std::string::npos);
    Platform_SetRoot(root_.string() + "/other");
    EXPECT_NE(MsgQ_ResolveName("/TableProcess_TBP"), here);
    Platform_SetRoot("/");
    EXPECT_EQ(MsgQ_ResolveName("/TableProcess_TBP"), "/TableProcess_TBP");
    // Gives the fixture's own root back before the teardown runs.
    Platform_SetRoot(root_.string());
}

TEST_F(MsgQTest, OpenCreatesForOwnerOnlyAndOnlyOnce)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    EXPECT_EQ(q_.u32OpenFlag, 1u);
    struct stat st {};
    ASSERT_EQ(fstat(q_.mqd, &st), 0);  // a queue descriptor is a file descriptor here
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // 0666 was asked for

    // With the name gone, a second open would create the queue again.
    const mqd_t first = q_.mqd;
    ASSERT_EQ(mq_unlink(name_.c_str()), 0);
    // The record is already open, so this call succeeds without touching the kernel. The failing
    // mq_unlink below proves that no new queue was created under the name.
    EXPECT_EQ(q_.MsgQ_Open(&q_), 0);
    EXPECT_EQ(q_.mqd, first);
    EXPECT_EQ(mq_unlink(name_.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(MsgQTest, CloseThenOpenOpensAgain)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Close(&q_), 0);
    EXPECT_EQ(q_.mqd, static_cast<mqd_t>(-1));
    // The first close stored -1 in the record, so a second one is refused and logged and does not
    // close a descriptor number that may belong to something else by then.
    EXPECT_EQ(q_.MsgQ_Close(&q_), -1);
    EXPECT_EQ(Count("ERROR", "MSGQ", "Params Error: pstMsgQParams->mqd = -1"), 1);
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    EXPECT_NE(q_.mqd, static_cast<mqd_t>(-1));
    EXPECT_EQ(q_.MsgQ_Send(&q_, "x", 1, 0, nullptr), 0);
}

TEST_F(MsgQTest, UnlinkClearsTheOpenFlag)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Unlink(&q_), 0);
    EXPECT_EQ(q_.u32OpenFlag, 0u);
    EXPECT_EQ(q_.MsgQ_Unlink(&q_), -1);
    // The name is already gone, which the kernel reports as ENOENT, number 2.
    EXPECT_EQ(Count("ERROR", "MSGQ", "mq_unlink errno: 2"), 1);

    MsgQParams_st nameless{};
    MsgQ_ParamsInit(&nameless, nullptr, O_RDWR, 0600);
    EXPECT_EQ(nameless.MsgQ_Unlink(&nameless), -1);
    EXPECT_EQ(nameless.MsgQ_Open(&nameless), -1);
    // One message from the unlink and one from the open.
    EXPECT_EQ(Count("ERROR", "MSGQ", "Params Error: pstMsgQParams->name = NULL"), 2);
}

TEST_F(MsgQTest, SendAndReceiveByPriority)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Send(&q_, "low", 3, 1, nullptr), 0);
    ASSERT_EQ(q_.MsgQ_Send(&q_, "high", 4, 7, nullptr), 0);
    ASSERT_EQ(q_.MsgQ_Getattr(&q_), 0);
    EXPECT_EQ(q_.attr.mq_curmsgs, 2);
    // mq_receive refuses a buffer smaller than the queue's message size, even for a short message,
    // so the size is taken from the attributes.
    std::vector<char> buf(static_cast<size_t>(q_.attr.mq_msgsize));
    u32 prio = 0;
    // The later message comes out first because its priority is higher. The return value is the
    // length in bytes, and the text carries no terminator.
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), &prio, nullptr), 4);
    EXPECT_EQ(prio, 7u);
    EXPECT_EQ(std::string(buf.data(), 4), "high");
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), &prio, nullptr), 3);
    EXPECT_EQ(prio, 1u);
    // An empty message still carries its priority.
    ASSERT_EQ(q_.MsgQ_Send(&q_, "", 0, 9, nullptr), 0);
    // Here 0 is the length of an empty message and no error; failures return -1.
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), &prio, nullptr), 0);
    EXPECT_EQ(prio, 9u);

    // An empty queue with a time-out already past gives up.
    timespec past{};
    // The time-out is an absolute point on the real-time clock, so the present moment has already
    // passed when the call looks at it.
    clock_gettime(CLOCK_REALTIME, &past);
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), &prio, &past), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(MsgQTest, SetattrSavesTheOldAttributes)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Getattr(&q_), 0);
    EXPECT_EQ(q_.attr.mq_flags & O_NONBLOCK, 0);
    // The flags are the part of the attributes that mq_setattr can change. The previous values go
    // to oldAttr, and receiving from the empty queue then fails at once instead of waiting.
    q_.attr.mq_flags = O_NONBLOCK;
    ASSERT_EQ(q_.MsgQ_Setattr(&q_), 0);
    EXPECT_EQ(q_.oldAttr.mq_flags & O_NONBLOCK, 0);
    std::vector<char> buf(static_cast<size_t>(q_.attr.mq_msgsize));
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(MsgQTest, SendOnAFullQueueWaitsForRoom)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    ASSERT_EQ(q_.MsgQ_Getattr(&q_), 0);
    // Fills the queue to its limit of 4, so that the next send has no room.
    for (long i = 0; i < q_.attr.mq_maxmsg; ++i) {
        ASSERT_EQ(q_.MsgQ_Send(&q_, "m", 1, 0, nullptr), 0);
    }
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        EXPECT_EQ(q_.MsgQ_Send(&q_, "last", 4, 0, nullptr), 0);
        sent = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load());
    std::vector<char> buf(static_cast<size_t>(q_.attr.mq_msgsize));
    // Equal priorities leave in the order they arrived, so this is a one-byte "m" and not the
    // waiting "last". Its removal lets the sender finish, and the queue is full again.
    EXPECT_EQ(q_.MsgQ_Receive(&q_, buf.data(), buf.size(), nullptr, nullptr), 1);
    sender.join();
    EXPECT_TRUE(sent.load());
    ASSERT_EQ(q_.MsgQ_Getattr(&q_), 0);
    EXPECT_EQ(q_.attr.mq_curmsgs, q_.attr.mq_maxmsg);
}

// Atomic because SIGEV_THREAD runs the callback on a thread of its own while the test polls the
// value.
std::atomic<int> g_notified{0};
void OnMessage(sigval) { ++g_notified; }

TEST_F(MsgQTest, NotifyOnArrival)
{
    ASSERT_EQ(q_.MsgQ_Open(&q_), 0);
    g_notified = 0;
    sigevent sev{};
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = OnMessage;
    ASSERT_EQ(q_.MsgQ_Notify(&q_, &sev), 0);
    EXPECT_EQ(q_.MsgQ_Notify(&q_, &sev), -1);  // one registration at a time
    ASSERT_EQ(q_.MsgQ_Send(&q_, "n", 1, 0, nullptr), 0);
    // Waits up to 2000 x 5 ms, ten seconds, but leaves as soon as the callback has run.
    for (int i = 0; i < 2000 && g_notified.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(g_notified.load(), 1);
}

TEST_F(MsgQTest, NullRecordIsRefusedByEveryOperation)
{
    char buf[4];
    EXPECT_EQ(MsgQ_Open(nullptr), -1);
    EXPECT_EQ(MsgQ_Close(nullptr), -1);
    EXPECT_EQ(MsgQ_Unlink(nullptr), -1);
    EXPECT_EQ(MsgQ_Getattr(nullptr), -1);
    EXPECT_EQ(MsgQ_Setattr(nullptr), -1);
    EXPECT_EQ(MsgQ_Send(nullptr, "x", 1, 0, nullptr), -1);
    EXPECT_EQ(MsgQ_Receive(nullptr, buf, sizeof buf, nullptr, nullptr), -1);
    EXPECT_EQ(MsgQ_Notify(nullptr, nullptr), -1);
    EXPECT_EQ(MsgQ_Msgget(nullptr, 0), -1);
    EXPECT_EQ(MsgQ_Msgsnd(nullptr, buf, 1, 0), -1);
    EXPECT_EQ(MsgQ_Msgrcv(nullptr, buf, 1, 0, 0), -1);
    EXPECT_EQ(MsgQ_Msgctl(nullptr, IPC_STAT, nullptr), -1);
    // Eight POSIX and four System V wrappers, with one message from each call.
    EXPECT_EQ(Count("ERROR", "MSGQ", "Params Error: pstMsgQParams = NULL"), 12);
}

TEST_F(MsgQTest, SystemVQueueIsOwnerOnly)
{
    MsgQSysV_st sv{IPC_PRIVATE, -1};
    // IPC_PRIVATE creates a new queue on each call, so no key can clash. The mode asks for 0666,
    // and the check below expects the wrapper to narrow it to 0600.
    ASSERT_EQ(MsgQ_Msgget(&sv, IPC_CREAT | 0666), 0);
    ASSERT_GE(sv.msgid, 0);
    msqid_ds ds{};
    ASSERT_EQ(MsgQ_Msgctl(&sv, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);

    struct {
        long type;
        char text[8];
    } out{3, "hello"}, in{};
    // A System V message starts with its type as a long, and the size passed counts just the text
    // behind it, 8 bytes here.
    EXPECT_EQ(MsgQ_Msgsnd(&sv, &out, sizeof out.text, 0), 0);
    EXPECT_EQ(MsgQ_Msgrcv(&sv, &in, sizeof in.text, 3, IPC_NOWAIT), static_cast<ssize_t>(sizeof in.text));
    EXPECT_STREQ(in.text, "hello");
    // Such a queue outlives the process, so it has to be removed explicitly.
    EXPECT_EQ(MsgQ_Msgctl(&sv, IPC_RMID, nullptr), 0);

    MsgQSysV_st missing{static_cast<s32>(0x7C000000 | getpid()), -1};
    // Without IPC_CREAT an unused key is an error, ENOENT, which is the 2 in the logged line.
    EXPECT_EQ(MsgQ_Msgget(&missing, 0), -1);
    EXPECT_EQ(Count("ERROR", "MSGQ", "msgget errno:2"), 1);
}

}  // namespace
