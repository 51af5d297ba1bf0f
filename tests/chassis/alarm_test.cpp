// Alarms: the reports a loopback back board receives, the configuration
// filter, the real-time list and the back board's configuration file.
#include "chassis/alarm.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <cjson/cJSON.h>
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
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the alarm module and observes it from three sides: the packets a loopback listener
// records, the real-time list, and the configuration table with its file. QXALM_Trigger first asks
// the configuration, then updates the list and, on a card, sends a JSON report to the back board.
// Those outcomes are independent, so a report can leave for an event the list refuses. Destination
// addresses come from the resource records, but there is a single peer port, which has to be
// switched to the listener that should receive. The module's state outlives a test and is reset on
// both sides of it.
constexpr u32 BACK_BOARD_ADDR = 0x7F000015;  // 127.0.0.21
constexpr u32 OTHER_CARD_ADDR = 0x7F000016;  // 127.0.0.22
// The profile and the status record must both carry this slot, because the module compares events
// with the current slot when asked for active alarms.
constexpr u32 OWN_SLOT = 3;

struct Packet {
    IPCommHead_st head;
    std::string payload;
};

// A back board on a loopback address: records every frame and answers 1.
class Listener : public chassistest::FrameListener {
public:
    using FrameListener::FrameListener;

    // Returns copies, so packets taken earlier stay valid after the listener is cleared.
    std::vector<Packet> Packets()
    {
        std::vector<Packet> packets;
        for (const chassistest::Frame &f : Frames()) {
            packets.push_back({f.head, std::string(f.payload.begin(), f.payload.end())});
        }
        return packets;
    }
};

// Owns the parsed tree, and copying is forbidden because two owners would free it twice. Pointers
// from Get() and Event() last as long as the object. A text that does not parse leaves root null,
// which the lookups accept and answer with null.
struct JsonDoc {
    explicit JsonDoc(const std::string &text) : root(cJSON_Parse(text.c_str())) {}
    ~JsonDoc() { cJSON_Delete(root); }
    JsonDoc(const JsonDoc &) = delete;
    JsonDoc &operator=(const JsonDoc &) = delete;
    const cJSON *Get(const char *key) const { return cJSON_GetObjectItemCaseSensitive(Event(), key); }
    const cJSON *Event() const
    {
        // Looks at the first event alone; a test that cares about the number of events checks the
        // array size itself.
        return cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root, "data"), 0);
    }
    // A missing key gives -1, which no test here expects as a value, so an absent field cannot
    // pass for a zero one.
    double Num(const char *key) const { return Get(key) != nullptr ? Get(key)->valuedouble : -1; }
    cJSON *root;
};

class AlarmTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << OWN_SLOT << ", \"board_value\": 1}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimFpga_Reset();
        FPGA_REG_Map();
        // Read before the next line overwrites it; TearDown puts it back.
        savedSlot_ = Status_GetSlotID();
        Status_SetSlotID(OWN_SLOT);
        QXSYS_Reset();
        QXALM_Reset();
        // Port 0 means that the listener has no port to send to, and the tests would then see no
        // packets for the wrong reason.
        ASSERT_NE(backBoard_.Port(), 0);
        IPComm_SetPeerPort(backBoard_.Port());
        Resource_setBackBoardIpAddr(BACK_BOARD_ADDR);
    }

    void TearDown() override
    {
        QXALM_Reset();
        Resource_setBackBoardIpAddr(0);
        // The listener's port ends with the fixture, so the module must not go on sending to it.
        IPComm_SetPeerPort(8000);
        Status_SetSlotID(savedSlot_);
        testcommon::SelectPlatform("");
        testlog::LogCapture::TearDown();
    }

    static std::vector<AlarmEvent_st> List()
    {
        std::vector<AlarmEvent_st> out(QXALM_REALTIME_MAX);
        // The buffer is sized for a full list first and then cut to the number of entries actually
        // copied.
        out.resize(QXALM_RealTimeCopy(out.data(), QXALM_REALTIME_MAX));
        return out;
    }

    static AlarmEvent_st Event(u32 id, u32 active, u32 slot, u32 port, u32 channel, s64 time)
    {
        // Zeroes the extra data fields, which are not parameters here, so an event built this way
        // carries no extra text.
        AlarmEvent_st e{};
        e.u32Id = id;
        e.u32Active = active;
        e.s64Time = time;
        e.u32Location = ALARM_LOC_RF_RECEIVER;
        e.u32Slot = slot;
        e.u32Port = port;
        e.u32Channel = channel;
        return e;
    }

    // The message the back board received from the packets sent since the last clear.
    std::string Message()
    {
        // Joins the payloads in the order received, which puts a split report back together. With
        // two reports since the last clear the result would not be one JSON document, so tests
        // clear the listener between reports.
        std::string text;
        for (const Packet &p : backBoard_.Packets()) {
            text += p.payload;
        }
        return text;
    }

    // Constructed with the fixture, before SetUp runs, so its port is already known there.
    Listener backBoard_{BACK_BOARD_ADDR};
    u8 savedSlot_ = 0;
};

TEST_F(AlarmTest, RaisedAlarmReachesTheBackBoardAsJsonAndClearingRemovesIt)
{
    EXPECT_FALSE(QXALM_RealTimeHasActiveAlarmOnCurSlot());
    // A key not yet listed is added and reported in one call. The extra length is 0 and its text
    // null, so the report has no Ext fields at all.
    EXPECT_EQ(QXALM_Trigger(ALARM_NO_LOCK, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 2, 0, 0, nullptr), 0u);

    std::vector<Packet> packets = backBoard_.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].head.u16CMD, QXALM_CMD_REPORT);
    EXPECT_EQ(packets[0].head.u8SlotID, OWN_SLOT);
    const std::string &text = packets[0].payload;
    // The payload length stops at the closing brace.
    EXPECT_EQ(text.back(), '}');                          // no terminating zero
    EXPECT_NE(text.find("\n\t"), std::string::npos);      // the formatted style
    {
        JsonDoc doc(text);
        ASSERT_NE(doc.root, nullptr) << text;
        EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(doc.root, "name")->valuestring, "alarm_report");
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(doc.root, "data")), 1);
        EXPECT_EQ(doc.Num("id"), 271);
        EXPECT_TRUE(cJSON_IsTrue(doc.Get("active")));
        EXPECT_EQ(doc.Num("location"), 6);
        EXPECT_EQ(doc.Num("slot"), OWN_SLOT);
        EXPECT_EQ(doc.Num("port"), 0);
        EXPECT_EQ(doc.Num("channel"), 2);
        EXPECT_EQ(doc.Get("ExtLen"), nullptr);
        EXPECT_EQ(doc.Get("ExtData"), nullptr);
        EXPECT_EQ(doc.Get("time"), nullptr);
    }
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(OWN_SLOT), 1u);
    EXPECT_TRUE(QXALM_RealTimeHasActiveAlarmOnCurSlot());

    backBoard_.Clear();
    // The same id, slot, port and channel with active 0 takes the entry out of the list, and the
    // report goes out with active false.
    QXALM_Trigger(ALARM_NO_LOCK, 0, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 2, 0, 0, nullptr);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(QXALM_RealTimeSlotCount(OWN_SLOT), 0u);
    EXPECT_FALSE(QXALM_RealTimeHasActiveAlarmOnCurSlot());
    {
        JsonDoc doc(Message());
        EXPECT_TRUE(cJSON_IsFalse(doc.Get("active")));
    }

    // Not listed: nothing changes, but the clear is still reported.
    backBoard_.Clear();
    // Port 1, channel 1 was not raised before.
    QXALM_Trigger(ALARM_NO_LOCK, 0, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 1, 1, 0, 0, nullptr);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(backBoard_.Packets().size(), 1u);

    // "None" is the unsigned value; slot 17 is refused by the list but reported.
    backBoard_.Clear();
    QXALM_Trigger(ALARM_MODULE_TEMP_HIGH, 1, ALARM_LOC_CHASSIS, 17, QXALM_NONE, QXALM_NONE, 0, 0, nullptr);
    EXPECT_TRUE(List().empty());
    // Searched in the raw text, since the written form matters: the value must appear as an
    // unsigned number and not as -1.
    EXPECT_NE(Message().find("\"port\":\t4294967295"), std::string::npos) << Message();
    JsonDoc doc(Message());
    EXPECT_EQ(doc.Num("slot"), 17);
    EXPECT_EQ(doc.Num("channel"), 4294967295.0);
}

TEST_F(AlarmTest, ConfigurationFiltersEvents)
{
    std::array<AlarmConfigEntry_st, QXALM_ID_COUNT> table{};
    ASSERT_EQ(QXALM_GetConfig(table.data()), 0);
    EXPECT_EQ(table[0].u32Id, 256u);
    EXPECT_EQ(table[QXALM_ID_COUNT - 1].u32Id, 61440u);
    // The fields are enable, id and method. Disabling and choosing methods are separate: the log
    // query below still answers 1 for this id, though the event itself is off.
    const AlarmConfigEntry_st off{0, ALARM_NO_LOCK, QXALM_METHOD_LOG};
    // Changes the local table only; the module takes it over with QXALM_SetConfig below. An id
    // that is not in the table is refused with 1.
    ASSERT_EQ(QXALM_ConfigSetEntry(&off, table.data()), 0u);
    const AlarmConfigEntry_st unknown{1, 265, 0};
    EXPECT_EQ(QXALM_ConfigSetEntry(&unknown, table.data()), 1u);
    ASSERT_EQ(QXALM_SetConfig(table.data()), 0);
    EXPECT_EQ(QXALM_SetConfig(nullptr), -1);
    EXPECT_EQ(QXALM_GetConfig(nullptr), -1);

    EXPECT_EQ(QXALM_IsEventEnable(ALARM_NO_LOCK), 0u);
    EXPECT_EQ(QXALM_IsEventEnableLog(ALARM_NO_LOCK), 1u);
    // The entry names the log method alone, so the web alarm query gives 0, while the untouched
    // entry for 272 still has both.
    EXPECT_EQ(QXALM_IsEventEnableWebAlarm(ALARM_NO_LOCK), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_BER_TOO_HIGH), 1u);
    EXPECT_EQ(QXALM_IsEventEnableWebAlarm(ALARM_BER_TOO_HIGH), 1u);
    EXPECT_EQ(QXALM_IsEventEnable(265), 0u);

    // Disabled and unknown ids go nowhere.
    Clear();
    QXALM_Trigger(ALARM_NO_LOCK, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, 0, 0, nullptr);
    QXALM_Trigger(265, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, 0, 0, nullptr);
    // One line for the disabled id and one for the unknown id: the filter treats both as not
    // enabled, before the list or the link is reached.
    EXPECT_EQ(Count("ERROR", "SYS", "QXALM_IsEventEnable err"), 2);
    EXPECT_TRUE(backBoard_.Packets().empty());
    EXPECT_TRUE(List().empty());

    // An id left enabled gets through in the same state, which shows that the silence above came
    // from the filter.
    QXALM_Trigger(ALARM_BER_TOO_HIGH, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, 0, 0, nullptr);
    ASSERT_EQ(backBoard_.Packets().size(), 1u);
    EXPECT_EQ(JsonDoc(Message()).Num("id"), 272);
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(AlarmTest, ReportLongerThanOnePacketIsSplitAndReassembles)
{
    // Control characters are written escaped (six bytes each): past 1400 bytes.
    const std::string ext(255, '\x01');
    // 255 bytes is the longest extra text that is copied. Escaped it takes 255 * 6 = 1530 bytes,
    // more than one packet holds.
    QXALM_Trigger(ALARM_NO_LOCK, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, 255, QXALM_EXT_TYPE_TEXT, ext.c_str());
    const std::vector<Packet> packets = backBoard_.Packets();
    ASSERT_EQ(packets.size(), 2u);
    for (u32 i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].head.u16CMD, QXALM_CMD_REPORT);
        EXPECT_EQ(packets[i].head.u32curPacket, i);
        EXPECT_EQ(packets[i].head.u32TotalPacket, 2u);
    }
    // The first packet is filled to the limit and the rest follows in the second, so neither part
    // is a JSON document by itself.
    EXPECT_EQ(packets[0].payload.size(), IPCOMM_MAX_PAYLOAD);
    const std::string text = Message();
    EXPECT_GT(text.size(), IPCOMM_MAX_PAYLOAD);
    JsonDoc doc(text);
    ASSERT_NE(doc.root, nullptr) << text;
    EXPECT_EQ(doc.Num("ExtLen"), 255);
    EXPECT_EQ(doc.Num("ExtType"), 1);
    ASSERT_TRUE(cJSON_IsString(doc.Get("ExtData")));
    EXPECT_EQ(std::string(doc.Get("ExtData")->valuestring), ext);
    // The list keeps no extra text.
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0].aru8ExtData[0], '\0');
    // The length is kept although the text is not, so a reader of the list must not take it as the
    // number of valid bytes in the array.
    EXPECT_EQ(List()[0].u32ExtDataLen, 255u);
}

TEST_F(AlarmTest, ExtraTextIsCopiedOnlyWithinItsLimits)
{
    struct Case {
        std::string text;
        u32 length, type;
        bool hasExt;
        std::string sent;
    };
    const std::string longText(256, 'x');
    const Case cases[] = {
        {"tuner 1", 7, 1, true, "tuner 1"},
        {longText, 256, 1, true, ""},    // above 255: not copied
        {"short", 40, 1, true, "short"},  // a length past the text stops at its zero
        {"tuner 1", 7, 0, false, ""},     // not a text
        {"tuner 1", 0, 1, false, ""},
    };
    for (const Case &c : cases) {
        backBoard_.Clear();
        // Exactly sized, so that a read past the text's zero is caught.
        std::vector<char> owned(c.text.begin(), c.text.end());
        owned.push_back('\0');
        owned.shrink_to_fit();
        // Every round raises the same key, so the list stays at one entry while a report still
        // goes out each time.
        QXALM_Trigger(ALARM_NO_LOCK, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, c.length, c.type, owned.data());
        JsonDoc doc(Message());
        ASSERT_NE(doc.root, nullptr);
        EXPECT_EQ(doc.Get("ExtData") != nullptr, c.hasExt) << c.length << "/" << c.type;
        if (c.hasExt) {
            // ExtLen repeats the length passed in, not that of the text sent: 256 comes with an
            // empty text, and 40 with the five letters of "short".
            EXPECT_EQ(doc.Num("ExtLen"), c.length);
            EXPECT_STREQ(doc.Get("ExtData")->valuestring, c.sent.c_str());
        }
    }
}

// A report goes to the slot it names as command 521 and says whether it left:
// the last card slot and the back board's slot 16 take it, slot 17 has no
// address, nor has a back board whose address is not known yet.
TEST_F(AlarmTest, ReportSaysWhetherItWasSent)
{
    const AlarmEvent_st e = Event(ALARM_NO_LOCK, 1, OWN_SLOT, 0, 1, 1000);
    // The same builder output is later compared with the payload, so the test covers the sending
    // and leaves the content to the other tests.
    const std::string text = QXALM_BuildReport(&e);
    ASSERT_FALSE(text.empty());
    Resource_st *last = Resource_GetHandle(15);
    ASSERT_NE(last, nullptr);
    const u32 savedAddr = last->u32IPAddr;
    // The handle points at the live record, so this redirects slot 15 to the listener until the
    // address is put back at the end.
    last->u32IPAddr = BACK_BOARD_ADDR;

    const struct {
        u32 slot;
        u32 backBoardAddr;
        bool withEvent;
        s32 result;
        // Null means that no error line is expected. The missing event fails without one, unlike
        // the two rows whose slot has no address.
        const char *logged;
    } cases[] = {
        {16, BACK_BOARD_ADDR, true, 0, nullptr},
        {15, BACK_BOARD_ADDR, true, 0, nullptr},
        {17, BACK_BOARD_ADDR, true, -1, "Send to Slot_17 err"},
        {16, 0, true, -1, "Send to Slot_16 err"},
        {16, BACK_BOARD_ADDR, false, -1, nullptr},
    };
    for (const auto &c : cases) {
        // Message needs its namespace here, because the bare name is the fixture's own method.
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.backBoardAddr << " " << c.withEvent);
        // Set for each row, since the fourth row runs with the address at 0 and the fifth needs it
        // again.
        Resource_setBackBoardIpAddr(c.backBoardAddr);
        backBoard_.Clear();
        Clear();
        EXPECT_EQ(QXALM_SendReport(c.slot, c.withEvent ? &e : nullptr), c.result);
        const std::vector<Packet> packets = backBoard_.Packets();
        if (c.result == 0) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].head.u16CMD, QXALM_CMD_REPORT);
            EXPECT_EQ(packets[0].payload, text);
        } else {
            EXPECT_TRUE(packets.empty());
        }
        // Counts by the common prefix, so an error naming a different slot would be noticed too.
        EXPECT_EQ(Count("ERROR", "SYS", "Send to Slot_"), c.logged != nullptr ? 1 : 0);
        if (c.logged != nullptr) {
            EXPECT_EQ(Count("ERROR", "SYS", c.logged), 1);
        }
    }
    last->u32IPAddr = savedAddr;
}

TEST_F(AlarmTest, RealTimeListKeysReplacementAndSlots)
{
    // The same key twice: one entry, the later time, counted once.
    AlarmEvent_st e = Event(ALARM_NO_LOCK, 1, 2, 0, 1, 100);
    ASSERT_EQ(QXALM_RealTimeAdd(&e), 0u);
    // The time is not part of the key, so the second add replaces the entry instead of making
    // another.
    e.s64Time = 200;
    ASSERT_EQ(QXALM_RealTimeAdd(&e), 0u);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0].s64Time, 200);
    EXPECT_EQ(QXALM_RealTimeSlotCount(2), 1u);
    // Another channel is another key; this card (slot 3) has none.
    AlarmEvent_st other = Event(ALARM_NO_LOCK, 1, 2, 0, 2, 150);
    QXALM_RealTimeAdd(&other);
    EXPECT_EQ(QXALM_RealTimeSlotCount(2), 2u);
    EXPECT_FALSE(QXALM_RealTimeHasActiveAlarmOnCurSlot());
    // Removal moves the later ones down.
    e.u32Active = 0;
    // Removes the entry at index 0, and channel 2 moves into its place. The event's time plays no
    // part in finding it.
    QXALM_RealTimeAdd(&e);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_EQ(List()[0].u32Channel, 2u);
    // Refused: no event, slot above 16; a clear of an unknown key changes nothing.
    EXPECT_EQ(QXALM_RealTimeAdd(nullptr), 4u);
    AlarmEvent_st bad = Event(ALARM_NO_LOCK, 1, 17, 0, 1, 1);
    EXPECT_EQ(QXALM_RealTimeAdd(&bad), 4u);
    AlarmEvent_st clearUnknown = Event(ALARM_NO_BITRATE, 0, 2, 0, 1, 1);
    // Success, because the alarm is already absent; 4 is kept for events that cannot be listed at
    // all.
    EXPECT_EQ(QXALM_RealTimeAdd(&clearUnknown), 0u);
    EXPECT_EQ(List().size(), 1u);

    // Full list: the oldest goes; with equal times the first place.
    QXALM_Reset();
    for (u32 i = 0; i < QXALM_REALTIME_MAX; ++i) {
        // Channel i + 1 makes every key different, slots 0 and 1 take turns, and all times are
        // equal, so eviction has to fall back on position.
        AlarmEvent_st f = Event(ALARM_NO_LOCK, 1, i % 2, 0, i + 1, 50);
        ASSERT_EQ(QXALM_RealTimeAdd(&f), 0u);
    }
    EXPECT_EQ(QXALM_RealTimeSlotCount(0), 512u);
    AlarmEvent_st newer = Event(ALARM_NO_LOCK, 1, 5, 0, 5000, 60);
    QXALM_RealTimeAdd(&newer);
    std::vector<AlarmEvent_st> list = List();
    ASSERT_EQ(list.size(), QXALM_REALTIME_MAX);
    // The new entry takes the place of the evicted one instead of going to the end. The slot
    // counts follow: slot 0 falls from 512 to 511 and slot 5 rises to 1.
    EXPECT_EQ(list[0].u32Channel, 5000u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(0), 511u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(5), 1u);
    // Now entry 1 (time 50, slot 1) is the oldest.
    AlarmEvent_st newest = Event(ALARM_NO_LOCK, 1, 5, 0, 5001, 70);
    QXALM_RealTimeAdd(&newest);
    list = List();
    EXPECT_EQ(list[0].u32Channel, 5000u);
    // Entry 0 now has time 60, so it is passed over, and the first of the entries with time 50
    // gives way.
    EXPECT_EQ(list[1].u32Channel, 5001u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(1), 511u);
}

TEST_F(AlarmTest, ClearingTheListKeepsBoardAlarmsAndReportsTheOthers)
{
    QXALM_Trigger(ALARM_MODULE_TEMP_HIGH, 1, ALARM_LOC_CHASSIS, OWN_SLOT, QXALM_NONE, QXALM_NONE, 0, 0, nullptr);
    QXALM_Trigger(ALARM_NO_LOCK, 1, ALARM_LOC_RF_RECEIVER, OWN_SLOT, 0, 1, 0, 0, nullptr);
    AlarmEvent_st fromBackBoard = Event(ALARM_MODULE_OVERHEATED, 1, 16, QXALM_NONE, QXALM_NONE, 10);
    // Put straight into the list, as an alarm received from elsewhere would be, so nothing is sent
    // for it here.
    QXALM_RealTimeAdd(&fromBackBoard);
    ASSERT_EQ(List().size(), 3u);
    // Drops the two reports of the triggers, leaving only what the clearing sends.
    backBoard_.Clear();

    QXALM_RealTimeClear();
    const std::vector<AlarmEvent_st> list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].u32Id, 256u);
    EXPECT_EQ(list[0].u32Active, 1u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(OWN_SLOT), 1u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(16), 0u);
    // Clears for 271 and for the back board's kept alarm; none for 256.
    const std::vector<Packet> packets = backBoard_.Packets();
    // The clears arrive in list order, 271 before 268, and name the slot each alarm was listed
    // under.
    ASSERT_EQ(packets.size(), 2u);
    JsonDoc first(packets[0].payload);
    EXPECT_EQ(first.Num("id"), 271);
    EXPECT_TRUE(cJSON_IsFalse(first.Get("active")));
    JsonDoc second(packets[1].payload);
    EXPECT_EQ(second.Num("id"), 268);
    EXPECT_EQ(second.Num("slot"), 16);
}

TEST_F(AlarmTest, CardKeepsItsBuiltInConfigurationAndReadsFilesOnlyWhenAsked)
{
    // A card's start-up leaves a file of the back board unread.
    const std::string file = R"({"name": "alarm_config", "data": [
        {"enable": false, "id": 271, "method": 1},
        {"enable": 1, "id": 272, "method": 0},
        {"enable": false, "id": "273", "method": 0},
        {"enable": false, "id": 9999, "method": 0},
        {"enable": true, "id": 256, "method": 4294967295}]})";
    std::ofstream(Path_Resolve(QXALM_CONFIG_FILE)) << file;
    // The profile puts this card in slot 3, so start-up succeeds without touching the file, and id
    // 271 stays enabled.
    EXPECT_EQ(QXALM_Init(), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_NO_LOCK), 1u);

    // The explicit read takes the file regardless of the slot. Rows with an id that is not a
    // number or is not known are passed over, and the others still count.
    EXPECT_EQ(QXALM_ConfigRead(), 0);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_NO_LOCK), 0u);
    EXPECT_EQ(QXALM_IsEventEnableLog(ALARM_NO_LOCK), 1u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_BER_TOO_HIGH), 1u);  // "enable": 1 is skipped
    // The file has this id as the string "273", so its row is skipped and the default stays.
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_BISS_DECRYPTION_FAILURE), 1u);
    EXPECT_EQ(QXALM_IsEventEnableWebAlarm(ALARM_MODULE_TEMP_HIGH), 1u);

    // The received form reads "enable": 1 as off and missing numbers as 0.
    QXALM_Reset();
    // Here the string id counts as 0, which matches no entry, so 273 keeps its default by a
    // different way than in the file reader.
    EXPECT_EQ(QXALM_RecvConfig(file.c_str()), 0);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_BER_TOO_HIGH), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_NO_LOCK), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_BISS_DECRYPTION_FAILURE), 1u);
    // Data that is not an array, a text that does not parse and a null pointer all give -1.
    EXPECT_EQ(QXALM_RecvConfig("{\"data\": 5}"), -1);
    EXPECT_EQ(QXALM_RecvConfig("not json"), -1);
    EXPECT_EQ(QXALM_RecvConfig(nullptr), -1);

    fs::remove(Path_Resolve(QXALM_CONFIG_FILE));
    Clear();
    EXPECT_EQ(QXALM_ConfigRead(), -1);
    // A missing file is logged as information, not as an error, though the caller still gets -1.
    EXPECT_EQ(Count("INFO", "SYS", "File does not exist"), 1);
}

TEST_F(AlarmTest, BackBoardWritesAndDistributesItsConfiguration)
{
    SimFpga_Poke(16, 16);  // the back board's slot
    // Marks slot 2 alone as plugged, so that card is the one to receive the configuration.
    Status_SetSubBoardPlugStatus(1u << 2);
    Resource_st *card2 = Resource_GetHandle(2);
    ASSERT_NE(card2, nullptr);
    const u32 savedAddr = card2->u32IPAddr;
    Listener other(OTHER_CARD_ADDR);
    ASSERT_NE(other.Port(), 0);
    card2->u32IPAddr = OTHER_CARD_ADDR;
    // From here on the other card's listener gets the traffic; sends use this port whatever
    // address they go to.
    IPComm_SetPeerPort(other.Port());

    std::array<AlarmConfigEntry_st, QXALM_ID_COUNT> table{};
    QXALM_DefaultConfig(table.data());
    table[1].u32Enable = 0;  // 257
    // On the back board this does more than replace the table: it also writes the file and sends
    // it to the plugged card.
    ASSERT_EQ(QXALM_SetConfig(table.data()), 0);

    // Written whole and sent to the plugged card as command 522.
    std::unique_ptr<char[]> text = QXALM_FileToString(QXALM_CONFIG_FILE);
    ASSERT_NE(text, nullptr);
    const std::vector<Packet> sent = other.Packets();
    // The number of packets depends on the length of the text, so the parts are joined before they
    // are compared with the file.
    ASSERT_GE(sent.size(), 1u);
    std::string message;
    for (const Packet &p : sent) {
        EXPECT_EQ(p.head.u16CMD, QXALM_CMD_CONFIG);
        message += p.payload;
    }
    EXPECT_EQ(message, std::string(text.get()));
    cJSON *root = cJSON_Parse(text.get());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(root, "name")->valuestring, "alarm_config");
    const cJSON *data = cJSON_GetObjectItemCaseSensitive(root, "data");
    ASSERT_EQ(cJSON_GetArraySize(data), static_cast<int>(QXALM_ID_COUNT));
    const cJSON *row = cJSON_GetArrayItem(data, 1);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(row, "enable")));
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(row, "id")->valuedouble, 257);
    // The default method has all 32 bits set and must be written unsigned, as 4294967295.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(row, "method")->valuedouble, 4294967295.0);
    cJSON_Delete(root);

    // Its start-up reads the file back; its own events are listed, not sent.
    QXALM_Reset();
    EXPECT_EQ(QXALM_Init(), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(ALARM_POWER_SUPPLY_ERROR), 0u);
    // Points the port at the fixture's listener again, so a report sent by mistake would be
    // recorded there and fail the empty check.
    IPComm_SetPeerPort(backBoard_.Port());
    backBoard_.Clear();
    QXALM_Trigger(ALARM_LOW_FAN_SPEED, 1, ALARM_LOC_CHASSIS, 16, QXALM_NONE, QXALM_NONE, 0, 0, nullptr);
    EXPECT_EQ(List().size(), 1u);
    EXPECT_TRUE(backBoard_.Packets().empty());

    // A card's report, received: listed here.
    EXPECT_EQ(QXALM_RecvReport(R"({"name":"alarm_report","data":[{"id":271,"active":true,"location":6,
        "slot":4,"port":1,"channel":2}]})"), 0);
    // The received event has no time field and is accepted without one; an object with no data is
    // refused below.
    EXPECT_EQ(QXALM_RealTimeSlotCount(4), 1u);
    EXPECT_EQ(QXALM_RecvReport("{}"), -1);

    // TearDown does not restore this address or the plug mask, so the test does it here.
    card2->u32IPAddr = savedAddr;
    Status_SetSubBoardPlugStatus(0);
}

TEST_F(AlarmTest, NamesAndTimeTexts)
{
    struct Name {
        u32 id;
        const char *name;
    };
    for (const Name &n : {Name{256, "Module Temperature High"}, Name{271, "No Lock"},
                          Name{314, "CPU Temperature exceeds 80℃"}, Name{8006, "Network transmit usage exceeds 90%!"},
                          Name{61440, "Clear Alarm History"}, Name{265, "Undefined"}, Name{0, "Undefined"}}) {
        EXPECT_STREQ(QXALM_GetAlarmName(n.id), n.name);
    }
    std::array<AlarmConfigEntry_st, QXALM_ID_COUNT> table{};
    QXALM_DefaultConfig(table.data());
    // Each id of the built-in table must have a name of its own, so a new id without a name entry
    // fails here.
    for (const AlarmConfigEntry_st &row : table) {
        EXPECT_STRNE(QXALM_GetAlarmName(row.u32Id), "Undefined") << row.u32Id;
        EXPECT_EQ(row.u32Enable, 1u);
        EXPECT_EQ(row.u32Method, 0xFFFFFFFFu);
    }
    EXPECT_STREQ(QXALM_GetLocationName(6), "RF Receiver");
    EXPECT_STREQ(QXALM_GetLocationName(17), "IPTV");
    EXPECT_STREQ(QXALM_GetLocationName(0), "Chassis");
    // 18 lies past the last named location and falls back to the same text as 0, so the name alone
    // does not tell the two apart.
    EXPECT_STREQ(QXALM_GetLocationName(18), "Chassis");

    std::array<char, QXALM_TIME_TEXT_LEN> buf{};
    // One day and 3661 seconds: the second of January, 01:01:01.
    ASSERT_EQ(QXALM_TimeToIsoString(86400 + 3661, buf.data()), 0u);
    EXPECT_STREQ(buf.data(), "19700102T01:01:01+0000");
    ASSERT_EQ(QXALM_TimeToString(86400 + 3661, buf.data()), 0u);
    EXPECT_STREQ(buf.data(), "1970/01/02 01:01:01");
    EXPECT_EQ(QXALM_TimeToString(0, nullptr), 4u);
    // A time no calendar year holds is a failure with an empty text, never
    // a success with whatever the buffer held.
    for (auto *text : {QXALM_TimeToString, QXALM_TimeToIsoString}) {
        // Leaves the buffer without a terminating zero, so the empty text must have been written
        // by the call itself.
        buf.fill('x');
        // The largest s64 as seconds gives a year that does not fit the int field of struct tm, so
        // the conversion has to fail.
        EXPECT_NE(text(std::numeric_limits<s64>::max(), buf.data()), 0u);
        EXPECT_STREQ(buf.data(), "");
    }

    // The shown number is the user slot plus one. With type 0 slot 4 stays 4 and shows as 5; with
    // type 1 hardware slot 8 is user slot 2 and shows as 3.
    EXPECT_EQ(QXALM_SlotToUISlot(4), 5);
    QXSYS_SetTqvType(1);
    EXPECT_EQ(QXALM_SlotToUISlot(8), 3);
    QXSYS_SetTqvType(0);
}

}  // namespace
