// Traps: built on the caller's thread, sent by the agent thread to the back
// board's receivers, received here on a loopback port of the test's own and
// decoded with the library's message parser.
#include "snmp/snmpd.h"

#include "snmp/snmp_agent.h"
#include "snmp/snmp_mib.h"
#include "web/tuner_card.h"
#include "web/web_common.h"

#include "common/snmp_agent_fixture.h"
#include "common/trap_listener.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsnmp::Received;

class SnmpTrap : public webtest::TunerCard {
protected:
    static inline std::unique_ptr<testsnmp::TrapListener> listener_;
    static inline pthread_t thread_{};

    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        if (listener_ == nullptr) StartAgent();
        ASSERT_TRUE(Snmp_IsAgentRunning());
        Drain();
    }
    void TearDown() override
    {
        if (listener_ != nullptr) {
            testsnmp::StopAgent(thread_);
            listener_.reset();
        }
        TunerCard::TearDown();
    }

    void StartAgent()
    {
        listener_ = std::make_unique<testsnmp::TrapListener>();
        ASSERT_TRUE(listener_->open());
        u16 port = 0;
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port, "rocommunity public 127.0.0.1\n",
                                         ", \"trap_port\": " + std::to_string(listener_->port()) +
                                             ", \"trap_community\": \"traptest\", \"trap_interface\": \"lo\""));
    }

    static void Receivers(u16 enable0, u32 addr0, u16 enable1, u32 addr1)
    {
        Resource_st *board = Resource_GetHandle(RESOURCE_BACKBOARD_SLOT);
        ASSERT_NE(board, nullptr);
        board->u16TrapEnable0 = enable0;
        board->u32TrapIPAddr0 = addr0;
        board->u16TrapEnable1 = enable1;
        board->u32TrapIPAddr1 = addr1;
    }

    static bool Receive(Received *out, int waitMs) { return listener_->Receive(out, waitMs); }
    static void Drain() { listener_->Drain(); }
    // After a send that must not reach anyone: a marker trap sent next is
    // the first datagram, so nothing came before it.
    static void ExpectNothingBefore()
    {
        ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_OUTPUT_LOCK, 99), 0u);
        Received r;
        ASSERT_TRUE(Receive(&r, 5000));
        ASSERT_EQ(r.vbs.size(), 3u);
        EXPECT_EQ(r.vbs[2].text, "Slot:" + std::to_string(Slot()) + " Output channel is lock! Channel number is: 100");
    }
    static u32 Slot() { return Web_GetWebSlot(Web_GetTQVType(), static_cast<u8>(FPGA_GetSlotID())) + 1u; }
};

TEST_F(SnmpTrap, InputUnlockReachesTheEnabledReceiver)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0x7F000001));
    // The card sits in hardware slot 2: user slot 2 counted from 0, sent as 3.
    ASSERT_EQ(Slot(), 3u);
    ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_UNLOCK, 0), 0u);
    Received r;
    ASSERT_TRUE(Receive(&r, 5000));
    EXPECT_EQ(r.version, SNMP_VERSION_2c);
    EXPECT_EQ(r.community, "traptest");
    EXPECT_EQ(r.command, SNMP_MSG_TRAP2);
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[0].name, (std::vector<oid>{1, 3, 6, 1, 2, 1, 1, 3, 0}));
    EXPECT_EQ(r.vbs[0].type, ASN_TIMETICKS);
    EXPECT_EQ(r.vbs[1].name, (std::vector<oid>{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}));
    EXPECT_EQ(r.vbs[1].type, ASN_OBJECT_ID);
    EXPECT_EQ(r.vbs[1].objectId, testsnmp::Oid({}));
    EXPECT_EQ(r.vbs[2].name, testsnmp::Oid({3, 13, 2, 17, 0}));
    EXPECT_EQ(r.vbs[2].type, ASN_OCTET_STR);
    EXPECT_EQ(r.vbs[2].text, "Slot:3 Input channel is unlock! Channel number is: 1");
    // Receiver 2 is off: that was the only datagram.
    EXPECT_FALSE(Receive(&r, 300));
}

TEST_F(SnmpTrap, LeavesFromTheCardsOwnAddress)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0x7F000001));
    // As on a chassis, where the card's address is that of its interface.
    // Every octet its own value, so that each must land in its place.
    for (const u32 own : {0x7F00000Du, 0x7F03020Du}) {  // 127.0.0.13, 127.3.2.13
        Resource_setSelfIpAddr(own);
        ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 0), 0u);
        Received r;
        ASSERT_TRUE(Receive(&r, 5000));
        EXPECT_EQ(r.source, own);
    }
    Received r;
    // A card without an address of its own yet: whatever the system picks.
    Resource_setSelfIpAddr(0);
    ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 0), 0u);
    ASSERT_TRUE(Receive(&r, 5000));
    EXPECT_EQ(r.source, 0x7F000001u);
}

TEST_F(SnmpTrap, BothReceiversOnGetOneEach)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 1, 0x7F000001));
    ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_CAM_DESCRAMBLE_FAIL, 0), 0u);
    for (int i = 0; i < 2; ++i) {
        Received r;
        ASSERT_TRUE(Receive(&r, 5000)) << "datagram " << i;
        ASSERT_EQ(r.vbs.size(), 3u);
        EXPECT_EQ(r.vbs[2].name, testsnmp::Oid({3, 13, 2, 20, 0}));
        // CAM events carry no channel number.
        EXPECT_EQ(r.vbs[2].text, "Slot:3 CAM1 Descramble fail!");
    }
}

// Every event with a text, on the wire: its code in the OID, the channel
// number (index + 1) on every event but the CAM ones; the last index without
// the flag bit (0x7F) is still sent.
TEST_F(SnmpTrap, EveryEventCarriesItsCodeAndTheChannelNumberButTheCamOnes)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    const struct {
        u32 event, index;
        const char *text;
    } cases[] = {
        {16, 0, "Slot:3 Input channel is lock! Channel number is: 1"},
        {17, 1, "Slot:3 Input channel is unlock! Channel number is: 2"},
        {19, 0, "Slot:3 CAM1 Descramble success!"},
        {19, 1, "Slot:3 CAM2 Descramble success!"},
        {20, 1, "Slot:3 CAM2 Descramble fail!"},
        {32, 2, "Slot:3 Output channel is lock! Channel number is: 3"},
        {33, 63, "Slot:3 Output channel is unlock! Channel number is: 64"},
        {34, 0, "Slot:3 Output BitRate is normal! Channel number is: 1"},
        {35, 0x7F, "Slot:3 Output BitRate is overflow! Channel number is: 128"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(SNMP_SendReportEventInfo(c.event, c.index), 0u) << c.event;
        Received r;
        ASSERT_TRUE(Receive(&r, 5000)) << c.event;
        ASSERT_EQ(r.vbs.size(), 3u);
        EXPECT_EQ(r.vbs[2].name, testsnmp::Oid({3, 13, 2, c.event, 0})) << c.event;
        EXPECT_EQ(r.vbs[2].text, c.text) << c.event << " " << c.index;
    }
}

// An installed hook takes every event in place of the trap and answers for it.
TEST_F(SnmpTrap, AHookTakesTheEventsInsteadOfTheReceivers)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    static u32 seenEvent = 0, seenChannel = 0;
    struct Unhook {
        ~Unhook() { SNMP_SetReportEventHook(nullptr); }
    } unhook;
    SNMP_SetReportEventHook([](u32 event, u32 channel) -> u32 {
        seenEvent = event;
        seenChannel = channel;
        return 7;
    });
    EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_UNLOCK, 3), 7u);
    SNMP_SetReportEventHook(nullptr);
    EXPECT_EQ(seenEvent, SNMP_EVENT_INPUT_UNLOCK);
    EXPECT_EQ(seenChannel, 3u);
    ASSERT_NO_FATAL_FAILURE(ExpectNothingBefore());
}

TEST_F(SnmpTrap, EventsWithoutTextAndFlaggedIndexSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    const struct {
        u32 event, index;
    } cases[] = {{18, 0}, {21, 0}, {0, 0}, {SNMP_EVENT_INPUT_LOCK, 0x80}, {SNMP_EVENT_CAM_DESCRAMBLE_OK, 0x81}};
    for (const auto &c : cases) EXPECT_EQ(SNMP_SendReportEventInfo(c.event, c.index), 1u) << c.event;
    ASSERT_NO_FATAL_FAILURE(ExpectNothingBefore());
}

TEST_F(SnmpTrap, ReceiverOffOrNotOneIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(0, 0x7F000001, 2, 0x7F000001));
    EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 3), 0u);
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectNothingBefore());
}

TEST_F(SnmpTrap, SimulatedCardRefusesAReceiverOffLoopback)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0xC0A80001, 0, 0));  // 192.168.0.1
    EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 0), 0u);
    EXPECT_EQ(Count("ERROR", "WEB", "receiver 192.168.0.1 refused"), 1);
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectNothingBefore());
}

TEST_F(SnmpTrap, IndexAndSlotWrapAtOneByte)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x7F000001, 0, 0));
    ASSERT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_BITRATE_OVERFLOW, 0x17F), 0u);
    Received r;
    ASSERT_TRUE(Receive(&r, 5000));
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[2].text, "Slot:3 Output BitRate is overflow! Channel number is: 128");
}

TEST_F(SnmpTrap, InterfaceWithoutAddressGivesNoAddress)
{
    char address[SNMP_ADDR_TEXT_LEN];
    ASSERT_EQ(SNMP_getIpAddr("lo", address), 0u);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(SNMP_getIpAddr("nosuchif0", address), 1u);
    EXPECT_EQ(Count("ERROR", "WEB", "ioctl error"), 1);
    // No name or no buffer fails the same way, before anything is asked.
    EXPECT_EQ(SNMP_getIpAddr(nullptr, address), 1u);
    EXPECT_EQ(SNMP_getIpAddr("lo", nullptr), 1u);
    EXPECT_EQ(Count("ERROR", "WEB", "ioctl error"), 1);
}

TEST_F(SnmpTrap, ReceiverFields)
{
    ASSERT_NO_FATAL_FAILURE(Receivers(1, 0x0A0B0C0D, 7, 0xC0A80102));
    EXPECT_EQ(SNMP_GetMaxSnmpNum(), 2u);
    EXPECT_EQ(SNMP_GetIfTrapEnable(0), 1u);
    EXPECT_EQ(SNMP_GetIfTrapEnable(1), 7u);
    EXPECT_EQ(SNMP_GetIfTrapEnable(2), 0u);
    char text[SNMP_ADDR_TEXT_LEN] = "unchanged";
    ASSERT_EQ(SNMP_GetTrapAddr(0, text), 0u);
    EXPECT_STREQ(text, "10.11.12.13");
    ASSERT_EQ(SNMP_GetTrapAddr(1, text), 0u);
    EXPECT_STREQ(text, "192.168.1.2");
    std::snprintf(text, sizeof text, "unchanged");
    EXPECT_EQ(SNMP_GetTrapAddr(2, text), 1u);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(SNMP_GetTrapAddr(0, nullptr), 1u);
}

TEST_F(SnmpTrap, CamTextsFollowTheTunerType)
{
    ASSERT_NO_FATAL_FAILURE(Card(7, 0, 6));
    const u32 types[] = {TUNER_TYPE_CAM2, TUNER_TYPE_CAM};
    for (const u32 type : types) {
        ASSERT_EQ(PARAM_WriteFile(TUNER_SELECT_CAM_FILE, &type, 4), PARAM_OK);
        Tuner_ResetTypeState();
        Tuner_checkType();
        ASSERT_EQ(Tuner_GetTunerType(), type);
        const std::string word = type == TUNER_TYPE_CAM ? "Sramble" : "Descramble";
        const struct {
            u32 event, index;
            std::string text;
        } cases[] = {{19, 0, "CAM1 " + word + " success!"},
                     {19, 1, "CAM2 " + word + " success!"},
                     {19, 5, "CAM2 " + word + " success!"},
                     {20, 0, "CAM1 " + word + " fail!"},
                     {20, 1, "CAM2 " + word + " fail!"}};
        for (const auto &c : cases) {
            char text[64] = {};
            ASSERT_EQ(ALARM_GetInfo(c.event, c.index, text, sizeof text), 0u);
            EXPECT_EQ(std::string(text), c.text) << type << " " << c.event << " " << c.index;
        }
    }
}

class SnmpTrapSettings : public webtest::TunerCard {};

TEST_F(SnmpTrapSettings, WithoutARunningAgentDroppedTrapsAreLoggedAtErrorOncePerStart)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_FALSE(Snmp_IsAgentRunning());
    SNMP_NoteAgentStart();
    for (u32 channel = 0; channel < 3; ++channel)
        EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_UNLOCK, channel), 1u);
    EXPECT_EQ(Count("ERROR", "WEB", "SNMP agent not running: traps are dropped"), 1);
    // The next start that does not bring the agent up says it again.
    SNMP_NoteAgentStart();
    EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 0), 1u);
    EXPECT_EQ(Count("ERROR", "WEB", "SNMP agent not running: traps are dropped"), 2);
}

// Traps leave through the interface of the settings: one without an IPv4
// address sends none, even to an enabled receiver.
TEST_F(SnmpTrapSettings, AnInterfaceWithoutAnAddressSendsNoTrap)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    testsnmp::TrapListener listener;
    ASSERT_TRUE(listener.open());
    pthread_t thread{};
    u16 port = 0;
    ASSERT_TRUE(testsnmp::StartAgent(&thread, &port, "rocommunity public 127.0.0.1\n",
                                     ", \"trap_port\": " + std::to_string(listener.port()) +
                                         ", \"trap_interface\": \"nosuchif0\""));
    struct Stop {
        pthread_t thread;
        ~Stop() { testsnmp::StopAgent(thread); }
    } stop{thread};
    Resource_st *board = Resource_GetHandle(RESOURCE_BACKBOARD_SLOT);
    ASSERT_NE(board, nullptr);
    board->u16TrapEnable0 = 1;
    board->u32TrapIPAddr0 = 0x7F000001;
    EXPECT_EQ(SNMP_SendReportEventInfo(SNMP_EVENT_INPUT_LOCK, 0), 1u);
    Received r;
    EXPECT_FALSE(listener.Receive(&r, 300));
}

TEST_F(SnmpTrapSettings, SimulatedDefaultsAndRefusals)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    std::filesystem::create_directories(Path_Resolve(SNMP_CONFIG_DIR));
    std::filesystem::remove(Path_Resolve(SNMP_AGENT_SETTINGS_FILE));
    SnmpAgentSettings s;
    ASSERT_EQ(Snmp_ReadAgentSettings(&s), 0u);
    EXPECT_EQ(s.trapCommunity, "vordex");
    EXPECT_EQ(s.trapPort, 1162);
    EXPECT_EQ(s.trapInterface, "lo");
    const char *refused[] = {"{\"trap_port\": 0}", "{\"trap_port\": 70000}", "{\"trap_community\": \"\"}",
                             "{\"trap_interface\": \"an-interface-name-too-long\"}", "{\"trap_interface\": 5}"};
    for (const char *text : refused) {
        std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE)) << text;
        EXPECT_EQ(Snmp_ReadAgentSettings(&s), 1u) << text;
        EXPECT_EQ(s.trapPort, 1162) << text;
        EXPECT_EQ(s.trapCommunity, "vordex") << text;
        EXPECT_EQ(s.trapInterface, "lo") << text;
    }
    std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE))
        << "{\"trap_port\": 162, \"trap_community\": \"ops\", \"trap_interface\": \"eth1\"}";
    ASSERT_EQ(Snmp_ReadAgentSettings(&s), 0u);
    EXPECT_EQ(s.trapPort, 162);
    EXPECT_EQ(s.trapCommunity, "ops");
    EXPECT_EQ(s.trapInterface, "eth1");
}

}  // namespace
