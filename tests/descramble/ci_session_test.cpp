// CI session layer: numbering, open verdicts, closes and SPDU checks.
#include "descramble/ci_session.h"
#include "tests/descramble/ci_fixture.h"

#include <cstring>

namespace {

using citest::CiTest;
using Bytes = std::vector<u8>;

CiSlot_st &Record()
{
    CiSlot_st &r = CiSlot[0];
    r.u8Slot = 0;
    r.u16BufferSize = 768;
    return r;
}

Bytes OpenRequest(u32 id)
{
    return {0x91, 0x04, static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
            static_cast<u8>(id)};
}

Bytes OpenResponse(u8 status, u32 id, u16 nr)
{
    return {0x92, 0x07, status, static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
            static_cast<u8>(id), static_cast<u8>(nr >> 8), static_cast<u8>(nr)};
}

void Feed(CiSlot_st &r, const Bytes &spdu)
{
    Parse_SPDU(&r, spdu.data(), static_cast<u32>(spdu.size()));
}

// The open responses among the queued SPDUs.
std::vector<Bytes> Responses(CiSlot_st &r)
{
    std::vector<Bytes> out;
    for (Bytes &s : citest::CiTest::TakeSpdus(&r))
        if (!s.empty() && (s[0] == 0x92 || s[0] == 0x96)) out.push_back(s);
    return out;
}

struct TestRes {
    int connects = 0, closes = 0, datas = 0;
    u16 lastSession = 0;
};
TestRes g_res;

const CIResource kRefusing = {
    0x00990041, [](CiSlot_st *, u16) -> u32 { return ++g_res.connects, 1u; }, nullptr, nullptr,
    [](const CiSlot_st *, u16) -> u32 { return 0; }};
const CIResource kCounting = {
    0x00980041, [](CiSlot_st *, u16) -> u32 { return ++g_res.connects, 1u; },
    [](CiSlot_st *, u16 nr, const u8 *, u32) { ++g_res.datas, g_res.lastSession = nr; },
    [](CiSlot_st *, u16 nr) { ++g_res.closes, g_res.lastSession = nr; }, nullptr};

class CiSessionTest : public CiTest {
protected:
    void SetUp() override
    {
        CiTest::SetUp();
        g_res = TestRes{};
    }
    void TearDown() override
    {
        CI_UnregisterResource(&kRefusing);
        CI_UnregisterResource(&kCounting);
        CiTest::TearDown();
    }
};

TEST_F(CiSessionTest, SessionsNumberedInRequestOrder)
{
    CiSlot_st &r = Record();
    const u32 ids[] = {0x00010041, 0x00020041, 0x00030041, 0x00240041, 0x00100041};
    for (u32 id : ids) Feed(r, OpenRequest(id));
    const auto resp = Responses(r);
    ASSERT_EQ(resp.size(), 5u);
    for (u16 i = 0; i < 5; ++i) EXPECT_EQ(resp[i], OpenResponse(0x00, ids[i], static_cast<u16>(i + 1))) << i;
    EXPECT_EQ(r.u16AppInfoSession, 2);
    EXPECT_EQ(r.u32CaSession, 3u);
    EXPECT_EQ(r.u32DateTimeSession, 4u);
}

// Each resource the host registers opens and stays open; an identifier one
// byte away from a registered one, or not registered, is refused.
TEST_F(CiSessionTest, RegisteredResourcesOpenAndOthersAreRefused)
{
    struct Case {
        u32 id;
        bool opens;
    };
    const Case cases[] = {
        {0x00010041, true},  {0x00020041, true},  {0x00030041, true},  {0x00240041, true},
        {0x00400041, true},  {0x00100041, true},  {0x00020042, true},  {0x00020043, false},
        {0x01010041, false}, {0x00110041, false}, {0x00010141, false}, {0x00010040, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        CI_Init();
        CiSlot_st &r = Record();
        Feed(r, OpenRequest(c.id));
        std::vector<Bytes> answers;  // open responses and close requests; a resource may send its first APDU
        for (Bytes &b : TakeSpdus(&r))
            if (b[0] == 0x92 || b[0] == 0x95) answers.push_back(b);
        EXPECT_EQ(answers, (std::vector<Bytes>{OpenResponse(c.opens ? 0x00 : 0xF0, c.id, 1)}));
        EXPECT_EQ(r.astSessions[1].u8InUse, c.opens ? 1 : 0);
    }
}

// Every SPDU the host builds, byte for byte, with a session number whose
// two bytes differ.
TEST_F(CiSessionTest, HostSpdusByteForByte)
{
    const u8 apdu[3] = {0x9F, 0x80, 0x10};
    struct Case {
        const char *name;
        void (*send)(CiSlot_st &, const u8 *);
        Bytes spdu;
    };
    const Case cases[] = {
        {"open response", [](CiSlot_st &r, const u8 *) { Send_SPDU_OpenResponse(&r, 1, 0xF0, 0x00400041, 0x0102); },
         {0x92, 0x07, 0xF0, 0x00, 0x40, 0x00, 0x41, 0x01, 0x02}},
        {"close response", [](CiSlot_st &r, const u8 *) { Send_SPDU_CloseResponse(&r, 1, 0xF0, 0x0102); },
         {0x96, 0x03, 0xF0, 0x01, 0x02}},
        {"close request", [](CiSlot_st &r, const u8 *) { Send_SPDU_CloseRequest(&r, 1, 0x0102); },
         {0x95, 0x02, 0x01, 0x02}},
        {"create session", [](CiSlot_st &r, const u8 *) { Send_SPDU_CreateSession(&r, 1, 0x00240041, 0x0102); },
         {0x93, 0x06, 0x00, 0x24, 0x00, 0x41, 0x01, 0x02}},
        {"session number", [](CiSlot_st &r, const u8 *a) { Send_SPDU_Data(&r, 1, 0x0102, a, 3, false); },
         {0x90, 0x02, 0x01, 0x02, 0x9F, 0x80, 0x10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CiSlot_st &r = Record();
        std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
        c.send(r, apdu);
        EXPECT_EQ(TakeSpdus(&r), std::vector<Bytes>{c.spdu});
    }
}

TEST_F(CiSessionTest, UnknownVersionRefused)
{
    CiSlot_st &r = Record();
    Feed(r, OpenRequest(0x00020043));
    const auto resp = Responses(r);
    ASSERT_EQ(resp.size(), 1u);
    EXPECT_EQ(resp[0], OpenResponse(0xF0, 0x00020043, 1));
    EXPECT_EQ(r.astSessions[1].u8InUse, 0);
}

TEST_F(CiSessionTest, RefusedOpenAnsweredOnce)
{
    ASSERT_EQ(CI_RegisterResource(&kRefusing), 1u);
    CiSlot_st &r = Record();
    Feed(r, OpenRequest(0x00990041));
    const auto resp = Responses(r);
    ASSERT_EQ(resp.size(), 1u);
    EXPECT_EQ(resp[0], OpenResponse(0xF0, 0x00990041, 1));
    EXPECT_EQ(g_res.connects, 0);
    EXPECT_EQ(r.astSessions[1].u8InUse, 0);
    // One MMI session per slot: the second open is refused the same way.
    Feed(r, OpenRequest(0x00400041));
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{OpenResponse(0x00, 0x00400041, 1)}));
    Feed(r, OpenRequest(0x00400041));
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{OpenResponse(0xF0, 0x00400041, 2)}));
    EXPECT_EQ(r.u16MmiSession, 1);
}

TEST_F(CiSessionTest, FifteenthOpenGetsSessionZero)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CiSlot_st &r = Record();
    for (int i = 0; i < 14; ++i) Feed(r, OpenRequest(0x00980041));
    EXPECT_EQ(Responses(r).size(), 14u);
    Feed(r, OpenRequest(0x00980041));
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{OpenResponse(0xF0, 0x00980041, 0)}));
    EXPECT_EQ(g_res.connects, 14);
}

TEST_F(CiSessionTest, CloseRequestClosesOnce)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CiSlot_st &r = Record();
    for (int i = 0; i < 3; ++i) Feed(r, OpenRequest(0x00980041));
    Responses(r);
    Feed(r, {0x95, 0x02, 0x00, 0x03});
    EXPECT_EQ(g_res.closes, 1);
    EXPECT_EQ(g_res.lastSession, 3);
    EXPECT_EQ(r.astSessions[3].u8InUse, 0);
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{{0x96, 0x03, 0x00, 0x00, 0x03}}));
    // A number not in use is answered too, without a close.
    Feed(r, {0x95, 0x02, 0x00, 0x09});
    EXPECT_EQ(g_res.closes, 1);
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{{0x96, 0x03, 0x00, 0x00, 0x09}}));
    // The module's answer to a close frees the entry.
    Feed(r, {0x96, 0x03, 0x00, 0x00, 0x02});
    EXPECT_EQ(g_res.closes, 2);
    EXPECT_EQ(r.astSessions[2].u8InUse, 0);
}

// Session numbers run to 14: the last one is closed either way, 15 and
// above are no session and change nothing.
TEST_F(CiSessionTest, ClosesTakeTheLastSessionAndRefuseTheFirstPastIt)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    struct Case {
        const char *what;
        Bytes spdu;
        int closes;
        bool answered;
    } cases[] = {
        {"close request 14", {0x95, 0x02, 0x00, 0x0E}, 1, true},
        {"close request 15", {0x95, 0x02, 0x00, 0x0F}, 0, false},
        {"close request 0xFFFF", {0x95, 0x02, 0xFF, 0xFF}, 0, false},
        {"close response 14", {0x96, 0x03, 0x00, 0x00, 0x0E}, 1, false},
        {"close response 15", {0x96, 0x03, 0x00, 0x00, 0x0F}, 0, false},
        {"close response 0x0100", {0x96, 0x03, 0x00, 0x01, 0x00}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CiSlot[0] = CiSlot_st{};
        CiSlot_st &r = Record();
        g_res = TestRes{};
        for (int i = 0; i < 14; ++i) Feed(r, OpenRequest(0x00980041));
        ASSERT_EQ(Responses(r).size(), 14u);
        ASSERT_EQ(r.astSessions[14].u8InUse, 1);
        const CiSlot_st before = r;
        testlog::TakeTexts();
        Feed(r, c.spdu);
        EXPECT_EQ(g_res.closes, c.closes);
        EXPECT_EQ(Responses(r).size(), c.answered ? 1u : 0u);
        EXPECT_EQ(r.astSessions[14].u8InUse, c.closes == 1 ? 0 : 1);
        EXPECT_EQ(Logged("CI is referencing invalid session handle"), c.closes == 0);
        if (c.closes == 0) {
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "nothing past the table is touched";
        }
    }
}

// Each SPDU needs its whole body: one byte short, it is refused before
// anything is read, even where the bytes behind it would name a session.
TEST_F(CiSessionTest, AnSpduOneByteShortOfItsBodyIsRefused)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    struct Case {
        const char *what;
        Bytes bytes;  // the SPDU and, behind its length, what a longer one would hold
        u32 length;   // what the module sent
        int closes, datas;
    } cases[] = {
        {"close response of 3", {0x96, 0x03, 0x00, 0x00, 0x01}, 5, 1, 0},
        {"close response of 2", {0x96, 0x02, 0x00, 0x00, 0x01}, 4, 0, 0},
        {"close request of 2", {0x95, 0x02, 0x00, 0x01}, 4, 1, 0},
        {"close request of 1", {0x95, 0x01, 0x00, 0x01}, 3, 0, 0},
        {"data of 2", {0x90, 0x02, 0x00, 0x01, 0x9F}, 5, 0, 1},
        {"data of 1", {0x90, 0x01, 0x00, 0x01, 0x9F}, 3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CiSlot[0] = CiSlot_st{};
        CiSlot_st &r = Record();
        g_res = TestRes{};
        Feed(r, OpenRequest(0x00980041));
        Responses(r);
        ASSERT_EQ(r.astSessions[1].u8InUse, 1);
        testlog::TakeTexts();
        Parse_SPDU(&r, c.bytes.data(), c.length);
        EXPECT_EQ(g_res.closes, c.closes);
        EXPECT_EQ(g_res.datas, c.datas);
        EXPECT_EQ(r.astSessions[1].u8InUse, c.closes == 0 ? 1 : 0);
        EXPECT_EQ(Logged("too short"), c.closes + c.datas == 0);
    }
    // An open request of 3 bytes opens nothing.
    CiSlot[0] = CiSlot_st{};
    CiSlot_st &r = Record();
    g_res = TestRes{};
    const Bytes open = OpenRequest(0x00980041);
    Bytes shortOpen = open;
    shortOpen[1] = 0x03;
    Parse_SPDU(&r, shortOpen.data(), 5);
    EXPECT_TRUE(Responses(r).empty());
    EXPECT_EQ(r.astSessions[1].u8InUse, 0);
}

TEST_F(CiSessionTest, DataRoutedAndBadSessionsDropped)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CiSlot_st &r = Record();
    Feed(r, OpenRequest(0x00980041));
    Responses(r);
    Feed(r, {0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x10, 0x00});
    EXPECT_EQ(g_res.datas, 1);
    Feed(r, {0x90, 0x02, 0x00, 0x14, 0x9F, 0x80, 0x10, 0x00});
    EXPECT_EQ(g_res.datas, 1);
    EXPECT_TRUE(Logged("Data4Session 0014"));
    EXPECT_TRUE(Logged("Fatal Error, invalid Session handle"));
    Feed(r, {0x90, 0x02, 0x00, 0x05, 0x9F, 0x80, 0x10, 0x00});  // not in use
    EXPECT_EQ(g_res.datas, 1);
}

TEST_F(CiSessionTest, ShortSpdusIgnored)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CiSlot_st &r = Record();
    const std::vector<Bytes> cases = {
        {0x91, 0x04, 0x00, 0x98},      // identifier cut
        {0x90, 0x02, 0x00},            // session number cut
        {0x95, 0x02, 0x00},            // close cut
        {0x96, 0x03, 0x00, 0x00},      // close response cut
        {0x91, 0x82, 0x00},            // length field cut
        {0x91},                        // tag alone
    };
    for (const Bytes &c : cases) Feed(r, c);
    EXPECT_TRUE(Responses(r).empty());
    EXPECT_EQ(g_res.connects, 0);
}

TEST_F(CiSessionTest, RegistryRules)
{
    EXPECT_EQ(CI_RegisterResource(&ResMgr), 0u);
    EXPECT_TRUE(Logged("[CI_RegisterResource]pRes alredy registered"));
    // 7 registered by CI_Init; 13 more fill the table.
    std::vector<CIResource> extra(14);
    for (u32 i = 0; i < 13; ++i) {
        extra[i] = {0x00A00041 + (i << 16), nullptr, nullptr, nullptr, nullptr};
        EXPECT_EQ(CI_RegisterResource(&extra[i]), 1u) << i;
    }
    extra[13] = {0x00FF0041, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(CI_RegisterResource(&extra[13]), 0u);
    EXPECT_TRUE(Logged("[CI_RegisterResource]list full"));
    // A full registry is searched to its end, and no further.
    CiSlot_st &r = Record();
    Feed(r, OpenRequest(0x00A00041 + (12u << 16)));
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{OpenResponse(0x00, 0x00A00041 + (12u << 16), 1)}));
    Feed(r, OpenRequest(0x00FF0041));
    EXPECT_EQ(Responses(r), (std::vector<Bytes>{OpenResponse(0xF0, 0x00FF0041, 2)}));
    for (auto &e : extra) CI_UnregisterResource(&e);
}

TEST_F(CiSessionTest, ModuleRemovedClosesEverySession)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CIMaxHandle_st h{};
    CI_ModuleInserted(&h, 0);
    EXPECT_EQ(citest::Host().messages.back(), (Bytes{1, 1, 0}));
    CiSlot_st &r = Record();
    for (int i = 0; i < 4; ++i) Feed(r, OpenRequest(0x00980041));
    CI_ModuleRemoved(&h, 0);
    EXPECT_EQ(g_res.closes, 4);
    EXPECT_EQ(citest::Host().messages.back(), (Bytes{1, 0, 0}));
    EXPECT_EQ(CiSlot[0].astSessions[1].u8InUse, 0);
    EXPECT_EQ(CiSlot[0].u16BufferSize, 0);
}

TEST_F(CiSessionTest, ModuleRemovedWithAnotherHandleStillClearsTheRecord)
{
    ASSERT_EQ(CI_RegisterResource(&kCounting), 1u);
    CIMaxHandle_st mine{}, other{};
    CI_ModuleInserted(&mine, 0);
    CiSlot_st &r = Record();
    for (int i = 0; i < 2; ++i) Feed(r, OpenRequest(0x00980041));
    ASSERT_EQ(CiSlot[0].astSessions[1].u8InUse, 1);
    CI_ModuleRemoved(&other, 0);
    EXPECT_TRUE(Logged("record of another module"));
    EXPECT_EQ(g_res.closes, 2);
    EXPECT_EQ(citest::Host().messages.back(), (Bytes{1, 0, 0}));
    EXPECT_EQ(CiSlot[0].hSlotHandle, nullptr);
    EXPECT_EQ(CiSlot[0].astSessions[1].u8InUse, 0);
}

}  // namespace
