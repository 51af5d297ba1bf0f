// SI insertion service: start-up of the SI tick and thread, and the service
// cycle on a controlled tick read back through the SI insertion recorder.
#include "si/siinsert.h"

#include "board/tsip_params.h"
#include "core/timer.h"
#include "outmodel_fixture.h"
#include "si/sitime.h"

#include <cerrno>

namespace {

void *Nothing(void *) { return nullptr; }
std::atomic<int> g_creates{0};
// Creates a thread that ends at once instead of the service or tick body.
int InertCreate(pthread_t *t, const pthread_attr_t *a, void *(*)(void *), void *)
{
    ++g_creates;
    return pthread_create(t, a, Nothing, nullptr);
}
int FailingCreate(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) { return EAGAIN; }

class SiInsertTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        UseTS(0, 3);
        ts_->u16TOTIndex = ts_->u16NITIndex = TSP_INDEX_NONE;
        ts_->u8TDTGenerate = 1;
        TSP_ResetTimeCounters();
        SSD_ClearTimeSI();
        Timer_SetTimeCnt(0);
        g_creates = 0;
        saved_ = Parameter_GetTsipParamsHandle()->interval;
        // One stored single-packet table.
        const sitest::Bytes pat = {0x00, 0xB0, 0x09, 0x04, 0x57, 0xC1, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(SSD_AddBroadcastSI(pat.data(), static_cast<u16>(pat.size()), 0, 0x0000), 0u);
    }
    void TearDown() override
    {
        Timer_End();
        Timer_SetThreadCreate(nullptr);
        SIPacket_SetThreadCreate(nullptr);
        Timer_SetTimeCnt(0);
        Parameter_GetTsipParamsHandle()->interval = saved_;
        sitest::OutModelTest::TearDown();
    }
    void Interval(u16 ms) { Parameter_GetTsipParamsHandle()->interval = ms; }
    // Packets of the stored table and time packets (PID 0x0014).
    struct Sent {
        u32 stored = 0, time = 0;
    };
    // One cycle at a tick count; what it sent.
    Sent CycleAt(u32 tick, u32 *result = nullptr)
    {
        Timer_SetTimeCnt(tick);
        const u64 mark = SimSi_LastSeq();
        const u32 rc = SIPacket_Cycle(&state_);
        if (result != nullptr) *result = rc;
        Sent s;
        for (const auto &img : SimSi_ImagesSince(mark)) {
            if (img.pid() == TSP_TIME_PID) {
                EXPECT_EQ(img.ram, 1) << "time tables always go to packet RAM 1";
                ++s.time;
            } else {
                ++s.stored;
            }
        }
        return s;
    }
    // Ticks (1-based) of the first n whose cycle sent time tables.
    std::vector<u32> TimeTicks(u32 n)
    {
        std::vector<u32> out;
        for (u32 t = 1; t <= n; ++t) {
            const Sent s = CycleAt(t);
            EXPECT_EQ(s.stored, 1u) << "the stored SI goes out on every tick";
            if (s.time != 0) out.push_back(t);
        }
        return out;
    }
    SIPacketState_st state_{};
    u16 saved_ = 0;
};

TEST_F(SiInsertTest, StartOnACISlotCardMakesAZeroIntervalTheDefault)
{
    ASSERT_NO_FATAL_FAILURE(Card(6));  // ABS-S CI: the tick follows the PSI interval
    Timer_SetThreadCreate(InertCreate);
    SIPacket_SetThreadCreate(InertCreate);
    Interval(0);
    EXPECT_EQ(SIP_SendSIServer(), 0u);
    EXPECT_EQ(Count("WARNING", "SIP", "u16PSIInterval is 0, set to default 100ms"), 1);
    EXPECT_EQ(Parameter_GetTsipParamsHandle()->interval, 100);
    EXPECT_EQ(Timer_GetPeriod(), 100000u);
    EXPECT_EQ(g_creates.load(), 2);
}

TEST_F(SiInsertTest, StartOnOtherCardsTicksEvery100msAndReportsAFailedThread)
{
    Timer_SetThreadCreate(InertCreate);
    SIPacket_SetThreadCreate(FailingCreate);
    Interval(40);
    EXPECT_EQ(SIP_SendSIServer(), 1282u);
    EXPECT_EQ(Timer_GetPeriod(), 100000u) << "DVB-C: fixed 100 ms tick";
    EXPECT_EQ(Parameter_GetTsipParamsHandle()->interval, 40);
    EXPECT_EQ(Count("ERROR", "COMM", "SIPacket thread create error"), 1);
}

TEST_F(SiInsertTest, OneSendPerTickChangeMissedTicksNotMadeUp)
{
    Interval(100);
    u32 rc = 9;
    EXPECT_EQ(CycleAt(0, &rc).stored, 0u);
    EXPECT_EQ(rc, 0u) << "no tick yet";
    // Five ticks passed while the thread was busy: one send.
    EXPECT_EQ(CycleAt(5, &rc).stored, 1u);
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(CycleAt(5, &rc).stored, 0u);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(state_.u32LastCnt, 5u);
    EXPECT_EQ(state_.u16SendCnt, 1u) << "one send counted, not five";
    EXPECT_EQ(CycleAt(6).stored, 1u);
}

TEST_F(SiInsertTest, TimeTablesFollowTheQuotientOfTheInterval)
{
    struct Case {
        u16 interval;
        u32 ticks;
        std::vector<u32> want;
    };
    const Case cases[] = {
        {40, 750, {375, 750}},     // DVB-C at a fixed 100 ms tick: every 37.5 s
        {100, 300, {150, 300}},    // every 15 s
        {0, 150, {150}},           // 0 stands for 100
        {20000, 3, {1, 2, 3}},     // above 15 s: every tick
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        state_ = {};
        Interval(c.interval);
        EXPECT_EQ(TimeTicks(c.ticks), c.want);
    }
}

TEST_F(SiInsertTest, AtscModeSendsStoredSIButNoTimeTables)
{
    ASSERT_NO_FATAL_FAILURE(Card(4));  // 8VSB
    Interval(100);
    EXPECT_EQ(TimeTicks(300), std::vector<u32>{});
}

TEST_F(SiInsertTest, ABusyModelDefersTheTimeTablesToTheNextTick)
{
    Interval(100);
    for (u32 t = 1; t < 150; ++t) ASSERT_EQ(CycleAt(t).time, 0u);
    TSP_MutexLock();
    const Sent held = CycleAt(150);
    TSP_MutexUnlock();
    EXPECT_EQ(held.stored, 1u) << "the packet send never waits for the model";
    EXPECT_EQ(held.time, 0u);
    EXPECT_EQ(CycleAt(151).time, 1u) << "the TDT at the next tick";
    EXPECT_EQ(state_.u16SendCnt, 0u);
    std::vector<u32> next;
    for (u32 t = 152; t <= 301; ++t)
        if (CycleAt(t).time != 0) next.push_back(t);
    EXPECT_EQ(next, std::vector<u32>{301});

    // A count held due by a busy model stops at 65535 and stays due.
    state_.u16SendCnt = 0xFFFE;
    TSP_MutexLock();
    const Sent first = CycleAt(400);
    const Sent second = CycleAt(401);
    TSP_MutexUnlock();
    EXPECT_EQ(first.time + second.time, 0u);
    EXPECT_EQ(state_.u16SendCnt, 0xFFFF) << "no wrap to 0";
    EXPECT_EQ(CycleAt(402).time, 1u) << "still due once the model is free";
    EXPECT_EQ(state_.u16SendCnt, 0u);
}

TEST_F(SiInsertTest, PsiIntervalGetAndSet)
{
    u16 v = 1;
    Interval(0);
    ASSERT_EQ(TSP_GetPSIInterval(&v), 0u);
    EXPECT_EQ(v, 0) << "passed on unchanged";
    EXPECT_EQ(TSP_SetPSIInterval(0), 0u);
    EXPECT_EQ(Parameter_GetTsipParamsHandle()->interval, 100);
    EXPECT_EQ(Timer_GetPeriod(), 100000u);
    EXPECT_EQ(Count("WARNING", "SIP", "u16PSIInterval is 0, set to default 100ms"), 1);
    EXPECT_EQ(TSP_SetPSIInterval(40), 0u);
    EXPECT_EQ(Timer_GetPeriod(), 40000u);
    EXPECT_NE(TSP_GetPSIInterval(nullptr), 0u);
}

}  // namespace
