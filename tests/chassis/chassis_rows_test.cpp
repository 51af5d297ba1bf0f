// Alarms: every row of the name and location tables and of the built-in
// configuration, the ids kept on clear against their neighbours, and both
// sides of the list's and the extra text's limits.
#include "chassis/alarm.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr u32 BACK_BOARD_ADDR = 0x7F000015;  // 127.0.0.21
constexpr u32 OWN_SLOT = 3;
constexpr u32 NONE = 0xFFFFFFFF;

struct Name {
    u32 id;
    const char *name;
};

// The alarm names in the order of the id list.
const Name kAlarmNames[] = {
        {256, "Module Temperature High"},
        {257, "Power supply error"},
        {258, "Module loading failure"},
        {259, "Output overflow"},
        {260, "No bitrate"},
        {261, "Input overflow"},
        {262, "Link down"},
        {263, "Low fan speed"},
        {264, "Device Temperature High"},
        {266, "Communication failure between Chassis&Module"},
        {268, "Module overheated"},
        {269, "Output buffer overflow"},
        {270, "Input buffer overflow"},
        {271, "No Lock"},
        {272, "Bit error rate too high"},
        {273, "BISS decrytion failure"},
        {274, "CAM communication error"},
        {275, "CAM Reset by operator"},
        {276, "CAM Remove"},
        {277, "Descrambling failure"},
        {278, "HDMI Input Content Protected by HDCP"},
        {279, "HDMI Input Lock Loss"},
        {280, "HDMI Input Not Present"},
        {281, "No lock on SDI input"},
        {282, "Wrong SDI output format"},
        {283, "No video input detected"},
        {284, "No transport stream output"},
        {285, "No effective bitrate"},
        {286, "Half duplex link"},
        {287, "Reduced dataport link speed"},
        {288, "Video bitrate too high"},
        {289, "No Audio received"},
        {290, "No Audio encoded"},
        {291, "Input stream is scrambled"},
        {292, "Ts packet sync byte error"},
        {293, "No Signal"},
        {294, "Invalid PCR"},
        {295, "Frame length error"},
        {296, "Multiple Input Sources"},
        {297, "Excessive input stream jitter"},
        {298, "Unsupported IP segmentation format"},
        {299, "Unicast address is invalid"},
        {300, "Transmission connection failed"},
        {301, "Decryption error"},
        {302, "Transmission packet loss"},
        {304, "Net interface traffic exceeds 80%"},
        {305, "CPU usage exceeds 95%"},
        {306, "CPU usage exceeds 99%"},
        {307, "Memory usage exceeds 95%"},
        {308, "Memory usage exceeds 99%"},
        {309, "Disk usage exceeds 99%"},
        {310, "Disk usage nearly full"},
        {311, "ROOT usage exceeds 99%"},
        {312, "GPU usage exceeds 95%"},
        {313, "GPU usage exceeds 99%"},
        {314, "CPU Temperature exceeds 80℃"},
        {315, "Video decoding failed"},
        {316, "Audio decoding failed"},
        {317, "Video not encoded"},
        {318, "Audio not encoded"},
        {8000, "Channel abnormal closure!"},
        {8001, "CPU usage exceeds 85%!"},
        {8002, "Disk usage exceeds 90%"},
        {8003, "Memory usage exceeds 80%"},
        {8004, "Network cable not inserted!"},
        {8005, "Network receive usage exceeds 90%!"},
        {8006, "Network transmit usage exceeds 90%!"},
        {61440, "Clear Alarm History"},
};

class AlarmRowsTest : public testlog::LogCapture {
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
        savedSlot_ = Status_GetSlotID();
        Status_SetSlotID(OWN_SLOT);
        QXSYS_Reset();
        QXALM_Reset();
        ASSERT_NE(backBoard_.Port(), 0);
        IPComm_SetPeerPort(backBoard_.Port());
        Resource_setBackBoardIpAddr(BACK_BOARD_ADDR);
    }

    void TearDown() override
    {
        QXALM_Reset();
        Resource_setBackBoardIpAddr(0);
        IPComm_SetPeerPort(8000);
        Status_SetSlotID(savedSlot_);
        testcommon::SelectPlatform("");
        testlog::LogCapture::TearDown();
    }

    static std::vector<AlarmEvent_st> List()
    {
        std::vector<AlarmEvent_st> out(1100);
        out.resize(QXALM_RealTimeCopy(out.data(), static_cast<u32>(out.size())));
        return out;
    }

    static AlarmEvent_st Event(u32 id, u32 active, u32 slot, u32 channel, s64 time)
    {
        AlarmEvent_st e{};
        e.u32Id = id;
        e.u32Active = active;
        e.s64Time = time;
        e.u32Location = 6;
        e.u32Slot = slot;
        e.u32Port = 0;
        e.u32Channel = channel;
        return e;
    }

    // The ids of the reports the back board received.
    std::vector<int> ReportedIds()
    {
        std::vector<int> ids;
        for (const chassistest::Frame &f : backBoard_.Frames()) {
            const std::string text(f.payload.begin(), f.payload.end());
            cJSON *root = cJSON_Parse(text.c_str());
            const cJSON *e = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root, "data"), 0);
            const cJSON *id = cJSON_GetObjectItemCaseSensitive(e, "id");
            ids.push_back(id != nullptr ? id->valueint : -1);
            cJSON_Delete(root);
        }
        return ids;
    }

    chassistest::FrameListener backBoard_{BACK_BOARD_ADDR};
    u8 savedSlot_ = 0;
};

TEST_F(AlarmRowsTest, EveryAlarmHasItsNameAndOthersAreUndefined)
{
    for (const Name &n : kAlarmNames) EXPECT_STREQ(QXALM_GetAlarmName(n.id), n.name) << n.id;
    // The gaps of the list and the numbers just past its ends.
    for (u32 id : {0u, 255u, 265u, 267u, 303u, 319u, 7999u, 8007u, 61439u, 61441u, 0xFFFFFFFFu})
        EXPECT_STREQ(QXALM_GetAlarmName(id), "Undefined") << id;
}

TEST_F(AlarmRowsTest, BuiltInConfigurationHasARowPerIdInListOrder)
{
    std::array<AlarmConfigEntry_st, 68> table{};
    ASSERT_EQ(QXALM_GetConfig(table.data()), 0);
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(kAlarmNames[i].id);
        EXPECT_EQ(table[i].u32Id, kAlarmNames[i].id);
        EXPECT_EQ(table[i].u32Enable, 1u);
        EXPECT_EQ(table[i].u32Method, 0xFFFFFFFFu);
        EXPECT_EQ(QXALM_IsEventEnable(kAlarmNames[i].id), 1u);
        EXPECT_EQ(QXALM_IsEventEnableLog(kAlarmNames[i].id), 1u);
        EXPECT_EQ(QXALM_IsEventEnableWebAlarm(kAlarmNames[i].id), 1u);
    }
    for (u32 id : {255u, 265u, 267u, 303u, 61441u}) EXPECT_EQ(QXALM_IsEventEnable(id), 0u) << id;

    // Method bit 0 is the log, bit 1 the web alarm, enable 1 the filter.
    struct Row {
        u32 enable, method;
        u32 on, log, web;
    };
    for (const Row r : {Row{1, 0, 1, 0, 0}, Row{1, 1, 1, 1, 0}, Row{1, 2, 1, 0, 1}, Row{0, 3, 0, 1, 1},
                        Row{2, 3, 0, 1, 1}}) {
        SCOPED_TRACE(r.enable * 10 + r.method);
        std::array<AlarmConfigEntry_st, 68> t = table;
        const AlarmConfigEntry_st row{r.enable, 273, r.method};
        ASSERT_EQ(QXALM_ConfigSetEntry(&row, t.data()), 0u);
        ASSERT_EQ(QXALM_SetConfig(t.data()), 0);
        EXPECT_EQ(QXALM_IsEventEnable(273), r.on);
        EXPECT_EQ(QXALM_IsEventEnableLog(273), r.log);
        EXPECT_EQ(QXALM_IsEventEnableWebAlarm(273), r.web);
        EXPECT_EQ(QXALM_IsEventEnable(272), 1u) << "the neighbour row keeps its values";
    }
    const AlarmConfigEntry_st unknown{1, 265, 0};
    EXPECT_EQ(QXALM_ConfigSetEntry(&unknown, table.data()), 1u);
}

TEST_F(AlarmRowsTest, EveryLocationHasItsName)
{
    const char *names[] = {"Chassis",   "Connection", "Output TSIP", "Input TSIP",   "Output Modulator", "RF Receiver",
                           "CAM",       "ASI",        "Encoder",     "Decoder",      "SRT",              "RIST",
                           "ZIXI",      "HLS",        "Seamless RTP", "SYSTEM",      "IPTV"};
    for (u32 loc = 1; loc <= 17; ++loc) EXPECT_STREQ(QXALM_GetLocationName(loc), names[loc - 1]) << loc;
    for (u32 loc : {0u, 18u, 255u, 0xFFFFFFFFu}) EXPECT_STREQ(QXALM_GetLocationName(loc), "Chassis") << loc;
}

TEST_F(AlarmRowsTest, OnlyFourIdsAreKeptOnClear)
{
    const std::set<u32> kept = {256, 258, 266, 268};
    for (const Name &n : kAlarmNames) EXPECT_EQ(QXALM_IsKeptOnClear(n.id), kept.count(n.id) == 1) << n.id;

    // This card's events: the kept ones stay, active; each other one is
    // removed and its clear reported.
    const u32 ids[] = {255, 256, 257, 258, 259, 264, 266, 267, 268, 269, 271};
    u32 channel = 1;
    for (u32 id : ids) {
        AlarmEvent_st e = Event(id, 1, OWN_SLOT, channel++, 10);
        ASSERT_EQ(QXALM_RealTimeAdd(&e), 0u);
    }
    QXALM_RealTimeClear();
    std::vector<u32> left;
    for (const AlarmEvent_st &e : List()) {
        left.push_back(e.u32Id);
        EXPECT_EQ(e.u32Active, 1u);
    }
    EXPECT_EQ(left, (std::vector<u32>{256, 258, 266, 268}));
    EXPECT_EQ(QXALM_RealTimeSlotCount(OWN_SLOT), 4u);
    // 255 and 267 have no configuration row: their clears are dropped.
    EXPECT_EQ(ReportedIds(), (std::vector<int>{257, 259, 264, 269, 271}));
}

TEST_F(AlarmRowsTest, SlotsUpTo16AreListed)
{
    for (u32 slot = 0; slot <= 16; ++slot) {
        AlarmEvent_st e = Event(271, 1, slot, 1, 5);
        EXPECT_EQ(QXALM_RealTimeAdd(&e), 0u) << slot;
        EXPECT_EQ(QXALM_RealTimeSlotCount(slot), 1u) << slot;
    }
    AlarmEvent_st e = Event(271, 1, 17, 1, 5);
    EXPECT_EQ(QXALM_RealTimeAdd(&e), 4u);
    EXPECT_EQ(List().size(), 17u);
    EXPECT_TRUE(QXALM_RealTimeHasActiveAlarmOnCurSlot());
    // Clearing this card's one event empties its counter.
    AlarmEvent_st clear = Event(271, 0, OWN_SLOT, 1, 6);
    EXPECT_EQ(QXALM_RealTimeAdd(&clear), 0u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(OWN_SLOT), 0u);
    EXPECT_FALSE(QXALM_RealTimeHasActiveAlarmOnCurSlot());
    EXPECT_EQ(List().size(), 16u);
}

TEST_F(AlarmRowsTest, ListHolds1024EventsThenReplacesTheOldest)
{
    for (u32 i = 0; i < 1023; ++i) {
        AlarmEvent_st e = Event(271, 1, 2, i + 1, 100 + i);
        ASSERT_EQ(QXALM_RealTimeAdd(&e), 0u);
    }
    AlarmEvent_st e1024 = Event(271, 1, 4, 5000, 10);  // the oldest of all, last in place
    ASSERT_EQ(QXALM_RealTimeAdd(&e1024), 0u);
    std::vector<AlarmEvent_st> list = List();
    ASSERT_EQ(list.size(), 1024u) << "the 1024th is appended";
    EXPECT_EQ(list[1023].u32Channel, 5000u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(4), 1u);
    AlarmEvent_st e1025 = Event(271, 1, 5, 6000, 2000);
    ASSERT_EQ(QXALM_RealTimeAdd(&e1025), 0u);
    list = List();
    ASSERT_EQ(list.size(), 1024u);
    EXPECT_EQ(list[1023].u32Channel, 6000u) << "the oldest place is taken over";
    EXPECT_EQ(list[0].u32Channel, 1u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(4), 0u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(5), 1u);
    EXPECT_EQ(QXALM_RealTimeSlotCount(2), 1023u);
}

TEST_F(AlarmRowsTest, ExtraTextUpTo255Characters)
{
    struct Case {
        u32 length;
        bool copied;
    };
    for (const Case c : {Case{1, true}, Case{254, true}, Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(c.length);
        backBoard_.Clear();
        const std::string text(c.length, 'e');
        ASSERT_EQ(QXALM_Trigger(271, 1, 6, OWN_SLOT, 0, c.length, c.length, 1, text.c_str()), 0u);
        std::string msg;
        for (const chassistest::Frame &f : backBoard_.Frames()) msg.append(f.payload.begin(), f.payload.end());
        cJSON *root = cJSON_Parse(msg.c_str());
        const cJSON *e = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root, "data"), 0);
        const cJSON *data = cJSON_GetObjectItemCaseSensitive(e, "ExtData");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(data->valuestring), c.copied ? text : std::string());
        cJSON_Delete(root);
    }
}

}  // namespace
