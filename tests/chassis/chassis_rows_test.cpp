// Alarms: every row of the name and location tables and of the built-in
// configuration, the ids kept on clear against their neighbours, and both
// sides of the list's and the extra text's limits.
#include "chassis/alarm.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "chassis/reports.h"
#include "chassis/uartcomm.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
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

// The numbers the back board and the other cards see, as the chassis link lists them.
TEST(ChassisNumbersTest, AlarmIdsLocationsAndCommands)
{
    struct Row {
        u32 value, wire;
    };
    const Row alarms[] = {
        {ALARM_MODULE_TEMP_HIGH, 256},
        {ALARM_POWER_SUPPLY_ERROR, 257},
        {ALARM_MODULE_LOADING_FAILURE, 258},
        {ALARM_OUTPUT_OVERFLOW, 259},
        {ALARM_NO_BITRATE, 260},
        {ALARM_INPUT_OVERFLOW, 261},
        {ALARM_LINK_DOWN, 262},
        {ALARM_LOW_FAN_SPEED, 263},
        {ALARM_DEVICE_TEMP_HIGH, 264},
        {ALARM_CHASSIS_COMM_FAILURE, 266},
        {ALARM_MODULE_OVERHEATED, 268},
        {ALARM_OUTPUT_BUFFER_OVERFLOW, 269},
        {ALARM_INPUT_BUFFER_OVERFLOW, 270},
        {ALARM_NO_LOCK, 271},
        {ALARM_BER_TOO_HIGH, 272},
        {ALARM_BISS_DECRYPTION_FAILURE, 273},
        {ALARM_CAM_COMM_ERROR, 274},
        {ALARM_CAM_RESET_BY_OPERATOR, 275},
        {ALARM_CAM_REMOVE, 276},
        {ALARM_DESCRAMBLING_FAILURE, 277},
        {ALARM_HDMI_HDCP, 278},
        {ALARM_HDMI_LOCK_LOSS, 279},
        {ALARM_HDMI_NOT_PRESENT, 280},
        {ALARM_SDI_NO_LOCK, 281},
        {ALARM_SDI_WRONG_OUTPUT_FORMAT, 282},
        {ALARM_NO_VIDEO_INPUT, 283},
        {ALARM_NO_TS_OUTPUT, 284},
        {ALARM_NO_EFFECTIVE_BITRATE, 285},
        {ALARM_HALF_DUPLEX_LINK, 286},
        {ALARM_REDUCED_LINK_SPEED, 287},
        {ALARM_VIDEO_BITRATE_TOO_HIGH, 288},
        {ALARM_NO_AUDIO_RECEIVED, 289},
        {ALARM_NO_AUDIO_ENCODED, 290},
        {ALARM_INPUT_SCRAMBLED, 291},
        {ALARM_TS_SYNC_BYTE_ERROR, 292},
        {ALARM_NO_SIGNAL, 293},
        {ALARM_INVALID_PCR, 294},
        {ALARM_FRAME_LENGTH_ERROR, 295},
        {ALARM_MULTIPLE_INPUT_SOURCES, 296},
        {ALARM_INPUT_JITTER, 297},
        {ALARM_UNSUPPORTED_IP_SEGMENTATION, 298},
        {ALARM_UNICAST_ADDRESS_INVALID, 299},
        {ALARM_TRANSMISSION_CONNECT_FAILED, 300},
        {ALARM_DECRYPTION_ERROR, 301},
        {ALARM_TRANSMISSION_PACKET_LOSS, 302},
        {ALARM_NET_TRAFFIC_80, 304},
        {ALARM_CPU_95, 305},
        {ALARM_CPU_99, 306},
        {ALARM_MEMORY_95, 307},
        {ALARM_MEMORY_99, 308},
        {ALARM_DISK_99, 309},
        {ALARM_DISK_NEARLY_FULL, 310},
        {ALARM_ROOT_99, 311},
        {ALARM_GPU_95, 312},
        {ALARM_GPU_99, 313},
        {ALARM_CPU_TEMP_80, 314},
        {ALARM_VIDEO_DECODING_FAILED, 315},
        {ALARM_AUDIO_DECODING_FAILED, 316},
        {ALARM_VIDEO_NOT_ENCODED, 317},
        {ALARM_AUDIO_NOT_ENCODED, 318},
        {ALARM_CHANNEL_ABNORMAL_CLOSURE, 8000},
        {ALARM_CPU_85, 8001},
        {ALARM_DISK_90, 8002},
        {ALARM_MEMORY_80, 8003},
        {ALARM_NETWORK_CABLE_NOT_INSERTED, 8004},
        {ALARM_NET_RECEIVE_90, 8005},
        {ALARM_NET_TRANSMIT_90, 8006},
        {ALARM_CLEAR_HISTORY, 61440},
    };
    for (const Row &r : alarms) EXPECT_EQ(r.value, r.wire);
    const Row locations[] = {
        {ALARM_LOC_CHASSIS, 1},
        {ALARM_LOC_CONNECTION, 2},
        {ALARM_LOC_OUTPUT_TSIP, 3},
        {ALARM_LOC_INPUT_TSIP, 4},
        {ALARM_LOC_OUTPUT_MODULATOR, 5},
        {ALARM_LOC_RF_RECEIVER, 6},
        {ALARM_LOC_CAM, 7},
        {ALARM_LOC_ASI, 8},
        {ALARM_LOC_ENCODER, 9},
        {ALARM_LOC_DECODER, 10},
        {ALARM_LOC_SRT, 11},
        {ALARM_LOC_RIST, 12},
        {ALARM_LOC_ZIXI, 13},
        {ALARM_LOC_HLS, 14},
        {ALARM_LOC_SEAMLESS_RTP, 15},
        {ALARM_LOC_SYSTEM, 16},
        {ALARM_LOC_IPTV, 17},
    };
    for (const Row &r : locations) EXPECT_EQ(r.value, r.wire);
    const Row commands[] = {
        {IPCOMM_RESPONSE_SUCCESS, 1},
        {IPCOMM_RESPONSE_ERROR, 2},
        {IPCOMM_SEND_RESOURCE, 257},
        {IPCOMM_SEND_DEBUG_DATA, 258},
        {IPCOMM_SEND_ADD_TS, 259},
        {IPCOMM_SEND_ADD_PROG, 260},
        {IPCOMM_SEND_ADD_PID, 261},
        {IPCOMM_SEND_DEL_TS, 262},
        {IPCOMM_SEND_DEL_PROG, 263},
        {IPCOMM_SEND_UPDATE_RESOURCE, 264},
        {IPCOMM_SEND_CLEAR_SLOT, 265},
        {IPCOMM_SEND_CLEAR_DEST, 266},
        {IPCOMM_SEND_SET_SCR_PID, 268},
        {IPCOMM_SEND_SET_SCR, 269},
        {IPCOMM_SEND_DEL_SCR, 270},
        {IPCOMM_SEND_MUX, 271},
        {IPCOMM_SEND_ADD_NIT, 273},
        {IPCOMM_SEND_DEL_PID, 274},
        {IPCOMM_SEND_MONITOR_PID, 275},
        {IPCOMM_SEND_EIT_INFO, 278},
        {IPCOMM_SEND_EIT_DONE, 279},
        {IPCOMM_SEND_EIT_TSNUM, 281},
        {IPCOMM_SEND_ADD_DESC, 288},
        {IPCOMM_SEND_DEL_DESC, 289},
        {IPCOMM_SEND_PLUG_STATUS, 513},
        {IPCOMM_SEND_CHANGE_IP, 514},
        {IPCOMM_SEND_LED_STATUS, 515},
        {IPCOMM_SEND_IMPORT_PARAM, 516},
        {IPCOMM_SEND_BACKUP_PARAM, 517},
        {IPCOMM_SEND_SYSTEM_INFO, 518},
        {IPCOMM_SEND_STATUS_ALARM, 519},
        {IPCOMM_SEND_TUNER_STATUS, 520},
        {IPCOMM_SEND_ALARM_REPORT, 521},
        {IPCOMM_SEND_ALARM_CONFIG, 522},
        {IPCOMM_SEND_DEL_DEST_CHANNEL, 2068},
        {IPCOMM_SEND_UPGRADE, 3841},
        {IPCOMM_SEND_REBOOT, 3842},
        {IPCOMM_SEND_FTP_UPGRADE, 3843},
        {IPCOMM_SEND_BACKUP_DONE, 3844},
        {IPCOMM_SEND_NETWORK_TEST, 3846},
        {IPCOMM_SEND_UPGRADE_PROGRESS, 3847},
        {IPCOMM_SEND_SET_TIME, 3849},
        {IPCOMM_SEND_TEMPERATURE, 3850},
        {IPCOMM_SEND_IGNORED_267, 267},
        {IPCOMM_SEND_CLEAR_DEST_1, 276},
        {IPCOMM_SEND_CLEAR_DEST_2, 277},
        {IPCOMM_SEND_ACK_3845, 3845},
    };
    for (const Row &r : commands) EXPECT_EQ(r.value, r.wire);
    // The serial link's commands.
    const Row serial[] = {
        {UARTCOMM_IP_ACK, 1},          {UARTCOMM_REQUEST_IP, 2},      {UARTCOMM_IP_REPLY, 3},
        {UARTCOMM_REQUEST_BREAK, 4},   {UARTCOMM_BREAK_REPLY, 5},     {UARTCOMM_GET_TIME, 6},
        {UARTCOMM_TIME_REPLY, 7},      {UARTCOMM_ERROR_CODE, 8},      {UARTCOMM_ERROR_CODE_ACK, 9},
        {UARTCOMM_GET_SLOTMAP, 10},    {UARTCOMM_SLOTMAP_REPLY, 11},  {UARTCOMM_GET_RESOURCE, 14},
        {UARTCOMM_RESOURCE_REPLY, 15},
    };
    for (const Row &r : serial) EXPECT_EQ(r.value, r.wire);
    EXPECT_EQ(IPCOMM_CMD_UPGRADE, 3841);
    EXPECT_EQ(IPCOMM_CMD_IMPORT_PARAM, 516);
}

TEST_F(AlarmRowsTest, ReportsCarryTheirCommandsAndBytes)
{
    ASSERT_EQ(status_reportAlarm(1, 2, 3), 0u);
    ASSERT_EQ(Status_reportSystemInfo(), 0u);
    const std::vector<chassistest::Frame> frames = backBoard_.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].head.u16CMD, 519);
    EXPECT_EQ(frames[0].payload, (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(frames[1].head.u16CMD, 518);
    EXPECT_EQ(frames[1].payload.size(), 24u);
    for (const chassistest::Frame &f : frames) EXPECT_EQ(f.head.u8SlotID, OWN_SLOT);
}

TEST_F(AlarmRowsTest, FirstAndLastConfigurationRowsCanBeSet)
{
    std::array<AlarmConfigEntry_st, 68> table{};
    ASSERT_EQ(QXALM_GetConfig(table.data()), 0);
    for (u32 id : {256u, 61440u}) {
        const AlarmConfigEntry_st row{0, id, 1};
        ASSERT_EQ(QXALM_ConfigSetEntry(&row, table.data()), 0u) << id;
    }
    ASSERT_EQ(QXALM_SetConfig(table.data()), 0);
    EXPECT_EQ(QXALM_IsEventEnable(256), 0u);
    EXPECT_EQ(QXALM_IsEventEnable(61440), 0u);
    EXPECT_EQ(QXALM_IsEventEnableLog(61440), 1u);
    EXPECT_EQ(QXALM_IsEventEnable(257), 1u);
    EXPECT_EQ(QXALM_IsEventEnable(8006), 1u);
}

TEST_F(AlarmRowsTest, FileHelpersReportTheBytesWritten)
{
    const char *path = "/ombrix_data/alarm_helper.txt";
    EXPECT_EQ(QXALM_MemoryToFile("abcde", 5, path), 5u);
    EXPECT_EQ(QXALM_StringToFile("hello alarm", path), 11u);
    const std::unique_ptr<char[]> back = QXALM_FileToString(path);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back.get(), "hello alarm") << "the text and a zero after it";
    EXPECT_EQ(QXALM_MemoryToFile("abcde", 0, path), 0u);
    EXPECT_EQ(QXALM_MemoryToFile(nullptr, 5, path), 0u);
    // A folder where the file should be cannot be written.
    fs::create_directories(Path_Resolve("/ombrix_data/alarm_dir.txt"));
    EXPECT_EQ(QXALM_MemoryToFile("abcde", 5, "/ombrix_data/alarm_dir.txt"), 0u);
    EXPECT_EQ(QXALM_FileToString("/ombrix_data/missing.txt"), nullptr);
}

TEST(ChassisFrameRows, LoadDataWritesNothingForAPayloadAbove1400)
{
    auto frame = std::make_unique<IPCommData_st>();
    std::vector<u8> out(1500, 0x5A);
    for (const u32 length : {1400u, 1401u}) {
        SCOPED_TRACE(length);
        *frame = IPCommData_st{};
        frame->stHead.u32Length = length;
        std::fill(out.begin(), out.end(), 0x5A);
        u32 outLength = 77;
        IPComm_LoadData(frame.get(), out.data(), &outLength);
        EXPECT_EQ(outLength, length == 1400 ? 1420u : 77u);
        EXPECT_EQ(out[0], length == 1400 ? 0 : 0x5A);
        EXPECT_EQ(out[1420], 0x5A) << "nothing past the 1420 bytes of a frame";
    }
}

}  // namespace
