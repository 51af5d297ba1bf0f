// CI application resources, and a whole bring-up on the simulated CAM.
#include "descramble/ci_mmi.h"
#include "descramble/ci_resources.h"
#include "tests/descramble/ci_fixture.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

using citest::CiTest;
using citest::Host;
using Bytes = std::vector<u8>;

class CiResourceTest : public CiTest {
protected:
    CiSlot_st *r = nullptr;
    CIMaxHandle_st handle{};

    void SetUp() override
    {
        CiTest::SetUp();
        handle = CIMaxHandle_st{};
        handle.u8Slot = 0;
        r = &CiSlot[0];
        r->u8Slot = 0;
        r->hSlotHandle = &handle;
        r->u16BufferSize = 768;
    }

    void Open(u16 nr, const CIResource &res)
    {
        r->astSessions[nr] = {1, 1, nr, &res};
        if (res.connect) res.connect(r, nr);
    }

    // The APDUs of the queued session_number SPDUs.
    std::vector<Bytes> Apdus()
    {
        std::vector<Bytes> out;
        for (Bytes &s : TakeSpdus(r))
            if (s.size() >= 4 && s[0] == 0x90) out.emplace_back(s.begin() + 4, s.end());
        return out;
    }

    void Data(const CIResource &res, u16 nr, const Bytes &apdu)
    {
        res.data(r, nr, apdu.data(), static_cast<u32>(apdu.size()));
    }
};

TEST_F(CiResourceTest, ProfileListsRegistryInOrder)
{
    Open(1, ResMgr);
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x80, 0x10, 0x00}}));
    Data(ResMgr, 1, {0x9F, 0x80, 0x10, 0x00});
    const Bytes want = {0x9F, 0x80, 0x11, 0x1C, 0x00, 0x01, 0x00, 0x41, 0x00, 0x02, 0x00, 0x41, 0x00, 0x03, 0x00, 0x41,
                        0x00, 0x24, 0x00, 0x41, 0x00, 0x40, 0x00, 0x41, 0x00, 0x10, 0x00, 0x41, 0x00, 0x02, 0x00, 0x42};
    EXPECT_EQ(Apdus(), std::vector<Bytes>{want});
    Data(ResMgr, 1, {0x9F, 0x80, 0x11, 0x00});
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x80, 0x12, 0x00}}));
}

TEST_F(CiResourceTest, ApplicationNameCutTo30)
{
    Open(2, AppInfo);
    EXPECT_EQ(r->u16AppInfoSession, 2);
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x80, 0x20, 0x00}}));
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40
    Bytes apdu = {0x9F, 0x80, 0x21, static_cast<u8>(6 + name.size()), 0x01, 0x01, 0x01, 0x02, 0x02,
                  static_cast<u8>(name.size())};
    apdu.insert(apdu.end(), name.begin(), name.end());
    Data(AppInfo, 2, apdu);
    EXPECT_STREQ(r->szAppName, name.substr(0, 30).c_str());
    EXPECT_EQ(r->u8AppNameLength, 40);
    Bytes msg = {1, 2, 0};
    msg.insert(msg.end(), name.begin(), name.begin() + 30);
    msg.push_back(0);
    ASSERT_FALSE(Host().messages.empty());
    EXPECT_EQ(Host().messages.back(), msg);
    // A menu length beyond the bytes present takes only what came.
    Host().messages.clear();
    Data(AppInfo, 2, {0x9F, 0x80, 0x21, 0x08, 0x01, 0x01, 0x01, 0x02, 0x02, 0x50, 'A', 'B'});
    EXPECT_STREQ(r->szAppName, "AB");
    // An APDU length beyond the bytes present is dropped.
    Data(AppInfo, 2, {0x9F, 0x80, 0x21, 0x40, 0x01, 0x01});
    EXPECT_EQ(Host().messages.size(), 1u);
}

// The application information on both sides of its limits: five body bytes
// are too few, six carry an empty name; 30 name bytes are kept, 31 are cut.
TEST_F(CiResourceTest, ApplicationInfoLengthsOnBothSides)
{
    const auto info = [](const std::string &name, u8 menuLength) {
        Bytes a = {0x9F, 0x80, 0x21, static_cast<u8>(6 + name.size()), 0x01, 0x01, 0x01, 0x02, 0x02, menuLength};
        a.insert(a.end(), name.begin(), name.end());
        return a;
    };
    const std::string n30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", n31 = n30 + "4";
    struct Case {
        const char *name;
        Bytes apdu;
        const char *kept;  // nullptr: ignored
    };
    const Case cases[] = {
        {"five body bytes", {0x9F, 0x80, 0x21, 0x05, 0x01, 0x01, 0x01, 0x02, 0x02}, nullptr},
        {"six body bytes", info("", 0), ""},
        {"30-byte name", info(n30, 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"31-byte name", info(n31, 31), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
    };
    Open(2, AppInfo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(r->szAppName, "before");
        Host().messages.clear();
        Data(AppInfo, 2, c.apdu);
        if (c.kept == nullptr) {
            EXPECT_STREQ(r->szAppName, "before");
            EXPECT_TRUE(Host().messages.empty());
            continue;
        }
        EXPECT_STREQ(r->szAppName, c.kept);
        Bytes msg = {1, 2, 0};
        msg.insert(msg.end(), c.kept, c.kept + std::strlen(c.kept));
        msg.push_back(0);
        EXPECT_EQ(Host().messages, std::vector<Bytes>{msg});
    }
}

TEST_F(CiResourceTest, CicamResetPulsesResetLine)
{
    QXCI_SYSPowerOnModule(0);
    const u64 mark = SimFpga_JournalMark();
    Open(2, AppInfoV2);
    Apdus();
    Data(AppInfoV2, 2, {0x9F, 0x80, 0x23, 0x00});
    EXPECT_EQ(SimCam_State(0).resetPulses, 1u);
    std::vector<u32> resetWrites;
    for (const auto &w : SimFpga_WritesSince(mark))
        if (w.reg == 771) resetWrites.push_back(w.value);
    EXPECT_EQ(resetWrites, (std::vector<u32>{1, 0}));
}

TEST_F(CiResourceTest, CaInfoStoredAndReported)
{
    Open(3, CaSupport);
    EXPECT_EQ(r->u32CaSession, 3u);
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x80, 0x30, 0x00}}));
    Data(CaSupport, 3, {0x9F, 0x80, 0x31, 0x04, 0x01, 0x00, 0x05, 0x00});
    EXPECT_EQ(r->u16CaSystemCount, 2);
    EXPECT_EQ(r->au16CaSystemIds[0], 0x0100);
    EXPECT_EQ(r->au16CaSystemIds[1], 0x0500);
    EXPECT_EQ(Host().messages.back(), (Bytes{1, 3, 0, 2, 0x01, 0x00, 0x05, 0x00}));
    // 40 identifiers: 32 kept, eight logged.
    Bytes many = {0x9F, 0x80, 0x31, 0x50};
    for (u16 i = 0; i < 40; ++i) many.insert(many.end(), {static_cast<u8>(i >> 8), static_cast<u8>(i)});
    testlog::Clear();
    Data(CaSupport, 3, many);
    EXPECT_EQ(r->u16CaSystemCount, 32);
    EXPECT_EQ(testlog::Count("ERROR", "CI", "Too many CA system IDs"), 8);
    EXPECT_EQ(Host().messages.back().size(), 4u + 64);
}

TEST_F(CiResourceTest, CaPmtAfterCloseIsDiscarded)
{
    Open(3, CaSupport);
    Apdus();
    const Bytes pmt = {0x9F, 0x80, 0x32, 0x03, 0x03, 0x00, 0x01};
    EXPECT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), static_cast<u32>(pmt.size())), 0);
    EXPECT_EQ(Apdus(), std::vector<Bytes>{pmt});
    CaSupport.close(r, 3);
    EXPECT_EQ(r->u32CaSession, 0u);
    EXPECT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), static_cast<u32>(pmt.size())), 0);
    EXPECT_EQ(r->au16TxLength[0], 0);
    EXPECT_TRUE(Logged("PMT Discarded/No CA Session"));
    // Refused outright.
    EXPECT_EQ(CI_SendCAPMT2CAM(2, pmt.data(), 7), -1);
    EXPECT_EQ(CI_SendCAPMT2CAM(0, nullptr, 7), -1);
    EXPECT_EQ(CI_SendCAPMT2CAM(0, pmt.data(), 0), -1);
    Bytes big(1024, 0);
    EXPECT_EQ(CI_SendCAPMT2CAM(0, big.data(), 1024), -1);
}

TEST_F(CiResourceTest, DateTimeOnlyOnceSet)
{
    Open(4, DateTime);
    EXPECT_EQ(r->u32DateTimeSession, 4u);
    Data(DateTime, 4, {0x9F, 0x84, 0x40, 0x01, 0x00});
    EXPECT_TRUE(Apdus().empty());
    const u8 date[5] = {0xE8, 0x1A, 0x12, 0x34, 0x56};
    DateTime_SendDateTime(date);
    Data(DateTime, 4, {0x9F, 0x84, 0x40, 0x01, 0x00});
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x84, 0x41, 0x05, 0xE8, 0x1A, 0x12, 0x34, 0x56}}));
}

TEST_F(CiResourceTest, AuthenticationOnlyForTheConfiguredMaker)
{
    Open(5, Authentication);
    const Bytes req = {0x9F, 0x82, 0x00, 0x05, 0x00, 0x01, 0x12, 0x34, 0x56};
    Data(Authentication, 5, req);
    EXPECT_TRUE(Apdus().empty());
    EXPECT_TRUE(Logged("maker 1234 unsupported, no maker is answered"));
    const u8 answer[3] = {0x0A, 0x0B, 0x0C};
    CIHost_SetAuthentication(true, 0x1234, answer);
    Data(Authentication, 5, req);
    EXPECT_EQ(Apdus(), (std::vector<Bytes>{{0x9F, 0x82, 0x01, 0x05, 0x00, 0x01, 0x0A, 0x0B, 0x0C}}));
    CIHost_SetAuthentication(true, 0x4321, answer);
    Data(Authentication, 5, req);
    EXPECT_TRUE(Apdus().empty());
    // Data shorter than the maker, or a length past the bytes: no answer.
    CIHost_SetAuthentication(true, 0x1234, answer);
    Data(Authentication, 5, {0x9F, 0x82, 0x00, 0x03, 0x00, 0x01, 0x12});
    Data(Authentication, 5, {0x9F, 0x82, 0x00, 0x20, 0x00, 0x01, 0x12, 0x34});
    EXPECT_TRUE(Apdus().empty());
}

TEST_F(CiResourceTest, PmtLookups)
{
    // PMT: program info with one CA descriptor, two streams; CRC bytes at the end.
    const Bytes pmt = {0x02, 0xB0, 0x23, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x06,
                       0x09, 0x04, 0x01, 0x00, 0xE1, 0x10,                    // CA 0x0100
                       0x02, 0xE1, 0x01, 0xF0, 0x00,                          // video 0x101
                       0x04, 0xE1, 0x02, 0xF0, 0x06, 0x0A, 0x04, 'e', 'n', 'g', 0x00,  // audio 0x102
                       0xDE, 0xAD, 0xBE, 0xEF};
    u8 type = 0;
    u16 pid = 0;
    EXPECT_EQ(CI_PMT_GetESEntry(pmt.data(), 0, &type, &pid), 1u);
    EXPECT_EQ(type, 0x02);
    EXPECT_EQ(pid, 0x101);
    EXPECT_EQ(CI_PMT_GetESEntry(pmt.data(), 1, &type, &pid), 1u);
    EXPECT_EQ(pid, 0x102);
    EXPECT_EQ(CI_PMT_GetESEntry(pmt.data(), 2, &type, &pid), 0u);
    EXPECT_EQ(CI_PMT_GetDescriptor(pmt.data(), 0x09, 0), pmt.data() + 12);
    EXPECT_EQ(CI_PMT_GetDescriptor(pmt.data(), 0x09, 1), nullptr);
    EXPECT_EQ(CI_PMT_GetESDescriptor(pmt.data(), 1, 0x0A, 0), pmt.data() + 28);
    EXPECT_EQ(CI_PMT_GetESDescriptor(pmt.data(), 1, 0xFFFF, 0), pmt.data() + 28);
    EXPECT_EQ(CI_PMT_GetESDescriptor(pmt.data(), 0, 0xFFFF, 0), nullptr);
    EXPECT_EQ(CI_ProInfo_GetDescriptor(pmt.data() + 12, 6, 0xFFFF, 0), pmt.data() + 12);
    EXPECT_EQ(CI_ProInfo_GetDescriptor(pmt.data() + 12, -1, 0xFFFF, 0), nullptr);
    EXPECT_EQ(CI_ESInfo_GetESDescriptor(pmt.data() + 28, 6, 0xFFFF, 0), nullptr);
    EXPECT_EQ(CI_ESInfo_GetESDescriptor(pmt.data() + 28, 6, 0x0A, 0), pmt.data() + 28);
    // A descriptor counts only when its tag, length and body lie within the
    // loop: the last one kept ends on the loop's end, one byte short drops it.
    const Bytes loop = {0x09, 0x02, 0x01, 0x00, 0x52, 0x00};
    struct Walk {
        int length;
        u16 tag;
        u32 n;
        int at;  // offset in the loop, -1: none
    };
    for (const Walk &w : {Walk{6, 0x52, 0, 4}, Walk{5, 0x52, 0, -1}, Walk{6, 0xFFFF, 1, 4}, Walk{5, 0xFFFF, 1, -1},
                          Walk{4, 0x09, 0, 0}, Walk{3, 0x09, 0, -1}, Walk{2, 0x09, 0, -1}, Walk{0, 0xFFFF, 0, -1}}) {
        const u8 *want = w.at < 0 ? nullptr : loop.data() + w.at;
        EXPECT_EQ(CI_ProInfo_GetDescriptor(loop.data(), w.length, w.tag, w.n), want) << w.length << " " << w.tag;
        if (w.tag != 0xFFFF) {
            EXPECT_EQ(CI_ESInfo_GetESDescriptor(loop.data(), w.length, w.tag, w.n), want) << w.length << " " << w.tag;
        }
    }
    Bytes empty = pmt;
    empty[1] = 0xB0;
    empty[2] = 0x00;
    EXPECT_EQ(CI_PMT_GetESEntry(empty.data(), 0, &type, &pid), 0u);
    EXPECT_EQ(CI_PMT_GetDescriptor(empty.data(), 0xFFFF, 0), nullptr);
}

// The answ length field in each of its forms; an answer is at most 256 bytes.
TEST_F(CiResourceTest, AnswerLengthFieldAndCap)
{
    struct Case {
        u32 n;
        Bytes head;  // after the tag
        u32 sent;    // text bytes sent
    };
    const Case cases[] = {
        {126, {0x7F, 0x01}, 126},
        {127, {0x81, 0x80, 0x01}, 127},
        {254, {0x81, 0xFF, 0x01}, 254},
        {255, {0x82, 0x01, 0x00, 0x01}, 255},
        {256, {0x82, 0x01, 0x01, 0x01}, 256},
        {300, {0x82, 0x01, 0x01, 0x01}, 256},
    };
    r->u16MmiSession = 2;
    r->astSessions[2] = {1, 1, 2, nullptr};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        std::fill(std::begin(r->au16TxLength), std::end(r->au16TxLength), 0);
        const Bytes text(c.n, '7');
        CI_MMI_AnswerInput(0, text.data(), c.n);
        const std::vector<Bytes> apdus = Apdus();
        ASSERT_EQ(apdus.size(), 1u);
        Bytes want = {0x9F, 0x88, 0x08};
        want.insert(want.end(), c.head.begin(), c.head.end());
        want.insert(want.end(), c.sent, '7');
        EXPECT_EQ(apdus[0], want);
    }
}

TEST_F(CiResourceTest, AnswerTextMaskedInDumps)
{
    const Bytes answ = {0x90, 0x02, 0x00, 0x05, 0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'};
    testlog::Clear();
    Send_T_DataLong(r, 1, answ.data(), static_cast<u32>(answ.size()), false);
    EXPECT_EQ(CI_ReallyWriteData(r, r->au16TxLength[0], r->au8TxData[0]), 1u);  // written
    const auto lines = testlog::Lines();
    for (const auto &l : lines) {
        EXPECT_EQ(l.text.find(" 31 "), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("]31 "), std::string::npos) << l.text;
    }
    EXPECT_GE(testlog::Count("DEBUG", "CI", "slot[0] **"), 8);
}

// An enquiry logs its flag byte, the blind bit and the answer length, each
// from its own byte, and goes to the manager with its prompt.
TEST_F(CiResourceTest, EnquiryLinesAndMessage)
{
    struct Case {
        Bytes enq;
        std::vector<std::string> lines;
        Bytes message;  // empty: nothing sent
    };
    const Case cases[] = {
        {{0x9F, 0x88, 0x07, 0x05, 0x03, 0x06, 'P', 0x86, 'N'},
         {"[MMI_Data] MMI Enquiry: User Input, Choices:03", "[MMI_Data] Blind Answer 01",
          "[MMI_Data] Answer Text Length 06", "[MMI_Data] Text: P N"},
         {5, 0, 0x00, 0x07, 1, 6, 'P', ' ', 'N', 0}},
        {{0x9F, 0x88, 0x07, 0x03, 0x02, 0xFF, 'Q'},
         {"[MMI_Data] MMI Enquiry: User Input, Choices:02", "[MMI_Data] Blind Answer 00",
          "[MMI_Data] Answer Text Length FF", "[MMI_Data] Text: Q"},
         {5, 0, 0x00, 0x07, 0, 0xFF, 'Q', 0}},
        {{0x9F, 0x88, 0x07, 0x02, 0x01, 0x04},
         {"[MMI_Data] MMI Enquiry: User Input, Choices:01", "[MMI_Data] Blind Answer 01",
          "[MMI_Data] Answer Text Length 04"},
         {5, 0, 0x00, 0x07, 1, 4, 0}},
        // Only the six control codes become blanks, not their neighbours.
        {{0x9F, 0x88, 0x07, 0x10, 0x00, 0x08, 0x85, 0x86, 0x87, 0x88, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95,
          0x96, 0x97, 0x98},
         {"[MMI_Data] Blind Answer 00", "[MMI_Data] Answer Text Length 08"},
         {5, 0, 0x00, 0x07, 0, 8, 0x85, ' ', ' ', 0x88, 0x8D, ' ', 0x8F, 0x92, ' ', 0x94, 0x95, ' ', ' ', 0x98, 0}},
        {{0x9F, 0x88, 0x07, 0x01, 0x01}, {}, {}},  // no answer length
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.enq));
        Host().messages.clear();
        testlog::Clear();
        r->u16MmiSession = 0;
        Open(7, MMI);
        Data(MMI, 7, c.enq);
        for (const std::string &l : c.lines) EXPECT_EQ(testlog::Count("INFO", "CI", l), 1) << l;
        if (c.message.empty()) {
            EXPECT_TRUE(Host().messages.empty());
            EXPECT_EQ(testlog::Count("INFO", "CI", "Answer Text Length"), 0);
            continue;
        }
        EXPECT_EQ(Host().messages, std::vector<Bytes>{c.message});
    }
}

// Each MMI message to the manager names the slot and both bytes of the
// session; the module's close_mmi also closes the session.
TEST_F(CiResourceTest, MmiMessagesNameSlotAndSession)
{
    constexpr u16 kSession = 0x0102;
    r->u8Slot = 1;
    struct Case {
        const char *name;
        Bytes apdu;  // empty: the host closes the session
        u8 type;
        bool closeRequest;
    };
    const Case cases[] = {
        {"host close", {}, 9, false},
        {"module close_mmi", {0x9F, 0x88, 0x00, 0x01, 0x00}, 9, true},
        {"enquiry", {0x9F, 0x88, 0x07, 0x02, 0x00, 0x04}, 5, false},
        {"menu", {0x9F, 0x88, 0x09, 0x06, 0x00, 0x9F, 0x88, 0x03, 0x01, 'T'}, 2, false},
        {"list", {0x9F, 0x88, 0x0C, 0x06, 0x00, 0x9F, 0x88, 0x03, 0x01, 'T'}, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host().messages.clear();
        std::fill(std::begin(r->au16TxLength), std::end(r->au16TxLength), 0);
        r->u16MmiSession = kSession;
        if (c.apdu.empty())
            MMI.close(r, kSession);
        else
            Data(MMI, kSession, c.apdu);
        ASSERT_EQ(Host().messages.size(), 1u);
        const Bytes &m = Host().messages[0];
        ASSERT_GE(m.size(), 4u);
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{c.type, 1, 0x01, 0x02}));
        std::vector<Bytes> closes;
        for (Bytes &b : TakeSpdus(r))
            if (b[0] == 0x95) closes.push_back(b);
        const std::vector<Bytes> none, close = {{0x95, 0x02, 0x01, 0x02}};
        EXPECT_EQ(closes, c.closeRequest ? close : none);
        EXPECT_EQ(r->u16MmiSession, c.type == 9 ? 0 : kSession);
    }
}

// Power-on to four open sessions and the CA systems, checked against the
// module's own record and journal.
TEST_F(CiTest, SimulatedModuleRunsResources)
{
    ASSERT_EQ(BringUp(0), 1u);
    for (int cycle = 0; cycle < 40 && SimCam_State(0).sessions.size() < 4; ++cycle) Poll(0, 1);
    Poll(0, 10);
    const SimCamState_st st = SimCam_State(0);
    ASSERT_EQ(st.sessions.size(), 4u);
    const std::vector<std::pair<u32, u16>> want = {
        {0x00010041, 1}, {0x00020041, 2}, {0x00030041, 3}, {0x00240041, 4}};
    EXPECT_EQ(st.sessions, want);
    EXPECT_TRUE(st.profileOk);
    EXPECT_EQ(st.hostProfile.size(), 7u);
    EXPECT_TRUE(st.dateTimes.empty());  // the date is not set: the enquiry stays unanswered
    EXPECT_STREQ(CiSlot[0].szAppName, "SimCam Module");
    EXPECT_EQ(CiSlot[0].u16CaSystemCount, 2);
    const std::vector<Bytes> msgs = Host().messages;
    const Bytes ca = {1, 3, 0, 2, 0x01, 0x00, 0x05, 0x00};
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), ca), msgs.end());
    // Every APDU the host sent reached the module: the three enquiries.
    int enquiries = 0;
    for (const auto &j : st.journal)
        if (j.dir == "host" && j.layer == "apdu" && j.bytes.size() == 4 && j.bytes[0] == 0x9F && j.bytes[3] == 0)
            ++enquiries;
    EXPECT_GE(enquiries, 3);
    std::ifstream f(root / "var/sim/cam.jsonl");
    std::string line;
    int lines = 0;
    while (std::getline(f, line)) ++lines;
    EXPECT_EQ(static_cast<size_t>(lines), st.journal.size());
}

}  // namespace
