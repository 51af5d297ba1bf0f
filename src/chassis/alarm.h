#pragma once
// Alarms: raise and clear with one call, filtered by the alarm configuration,
// kept in the real-time list and reported to the back board as JSON. The
// back board's side (configuration file, its distribution, receipt of reports
// and configurations) is chosen at run time by FPGA slot 16.
#include "core/types.h"

#include <memory>
#include <string>

enum AlarmId_en : u32 {
    ALARM_MODULE_TEMP_HIGH = 256,
    ALARM_POWER_SUPPLY_ERROR = 257,
    ALARM_MODULE_LOADING_FAILURE = 258,
    ALARM_OUTPUT_OVERFLOW = 259,
    ALARM_NO_BITRATE = 260,
    ALARM_INPUT_OVERFLOW = 261,
    ALARM_LINK_DOWN = 262,
    ALARM_LOW_FAN_SPEED = 263,
    ALARM_DEVICE_TEMP_HIGH = 264,
    ALARM_CHASSIS_COMM_FAILURE = 266,
    ALARM_MODULE_OVERHEATED = 268,
    ALARM_OUTPUT_BUFFER_OVERFLOW = 269,
    ALARM_INPUT_BUFFER_OVERFLOW = 270,
    ALARM_NO_LOCK = 271,
    ALARM_BER_TOO_HIGH = 272,
    ALARM_BISS_DECRYPTION_FAILURE = 273,
    ALARM_CAM_COMM_ERROR = 274,
    ALARM_CAM_RESET_BY_OPERATOR = 275,
    ALARM_CAM_REMOVE = 276,
    ALARM_DESCRAMBLING_FAILURE = 277,
    ALARM_HDMI_HDCP = 278,
    ALARM_HDMI_LOCK_LOSS = 279,
    ALARM_HDMI_NOT_PRESENT = 280,
    ALARM_SDI_NO_LOCK = 281,
    ALARM_SDI_WRONG_OUTPUT_FORMAT = 282,
    ALARM_NO_VIDEO_INPUT = 283,
    ALARM_NO_TS_OUTPUT = 284,
    ALARM_NO_EFFECTIVE_BITRATE = 285,
    ALARM_HALF_DUPLEX_LINK = 286,
    ALARM_REDUCED_LINK_SPEED = 287,
    ALARM_VIDEO_BITRATE_TOO_HIGH = 288,
    ALARM_NO_AUDIO_RECEIVED = 289,
    ALARM_NO_AUDIO_ENCODED = 290,
    ALARM_INPUT_SCRAMBLED = 291,
    ALARM_TS_SYNC_BYTE_ERROR = 292,
    ALARM_NO_SIGNAL = 293,
    ALARM_INVALID_PCR = 294,
    ALARM_FRAME_LENGTH_ERROR = 295,
    ALARM_MULTIPLE_INPUT_SOURCES = 296,
    ALARM_INPUT_JITTER = 297,
    ALARM_UNSUPPORTED_IP_SEGMENTATION = 298,
    ALARM_UNICAST_ADDRESS_INVALID = 299,
    ALARM_TRANSMISSION_CONNECT_FAILED = 300,
    ALARM_DECRYPTION_ERROR = 301,
    ALARM_TRANSMISSION_PACKET_LOSS = 302,
    ALARM_NET_TRAFFIC_80 = 304,
    ALARM_CPU_95 = 305,
    ALARM_CPU_99 = 306,
    ALARM_MEMORY_95 = 307,
    ALARM_MEMORY_99 = 308,
    ALARM_DISK_99 = 309,
    ALARM_DISK_NEARLY_FULL = 310,
    ALARM_ROOT_99 = 311,
    ALARM_GPU_95 = 312,
    ALARM_GPU_99 = 313,
    ALARM_CPU_TEMP_80 = 314,
    ALARM_VIDEO_DECODING_FAILED = 315,
    ALARM_AUDIO_DECODING_FAILED = 316,
    ALARM_VIDEO_NOT_ENCODED = 317,
    ALARM_AUDIO_NOT_ENCODED = 318,
    ALARM_CHANNEL_ABNORMAL_CLOSURE = 8000,
    ALARM_CPU_85 = 8001,
    ALARM_DISK_90 = 8002,
    ALARM_MEMORY_80 = 8003,
    ALARM_NETWORK_CABLE_NOT_INSERTED = 8004,
    ALARM_NET_RECEIVE_90 = 8005,
    ALARM_NET_TRANSMIT_90 = 8006,
    ALARM_CLEAR_HISTORY = 61440,
};

enum AlarmLocation_en : u32 {
    ALARM_LOC_CHASSIS = 1,
    ALARM_LOC_CONNECTION = 2,
    ALARM_LOC_OUTPUT_TSIP = 3,
    ALARM_LOC_INPUT_TSIP = 4,
    ALARM_LOC_OUTPUT_MODULATOR = 5,
    ALARM_LOC_RF_RECEIVER = 6,
    ALARM_LOC_CAM = 7,
    ALARM_LOC_ASI = 8,
    ALARM_LOC_ENCODER = 9,
    ALARM_LOC_DECODER = 10,
    ALARM_LOC_SRT = 11,
    ALARM_LOC_RIST = 12,
    ALARM_LOC_ZIXI = 13,
    ALARM_LOC_HLS = 14,
    ALARM_LOC_SEAMLESS_RTP = 15,
    ALARM_LOC_SYSTEM = 16,
    ALARM_LOC_IPTV = 17,
};

constexpr u32 QXALM_ID_COUNT = 68;
constexpr u32 QXALM_REALTIME_MAX = 1024;
constexpr u32 QXALM_SLOT_COUNT = 17;        // cards 0..15, back board 16
constexpr u32 QXALM_BACKBOARD_SLOT = 16;
constexpr u32 QXALM_EXT_DATA_LEN = 256;
constexpr u32 QXALM_EXT_TYPE_TEXT = 1;
constexpr u32 QXALM_NONE = 0xFFFFFFFF;      // no port, no channel
constexpr u32 QXALM_TIME_TEXT_LEN = 32;
constexpr u16 QXALM_CMD_REPORT = 521;       // IP-link alarm report
constexpr u16 QXALM_CMD_CONFIG = 522;       // IP-link alarm configuration
constexpr u32 QXALM_METHOD_LOG = 1u << 0;
constexpr u32 QXALM_METHOD_WEB = 1u << 1;
constexpr const char *QXALM_CONFIG_FILE = "/ombrix_data/cfg_alarm.json";

struct AlarmEvent_st {
    u32 u32Id;           // AlarmId_en
    u32 u32Active;       // 1 raise, 0 clear
    s64 s64Time;         // seconds since 1970 when the event was made
    u32 u32Location;     // AlarmLocation_en
    u32 u32Slot;         // source slot 0..16
    u32 u32Port;         // QXALM_NONE for none
    u32 u32Channel;      // from 1; QXALM_NONE for none
    u32 u32ExtDataLen;
    u32 u32ExtDataType;  // QXALM_EXT_TYPE_TEXT: the extra data is a text
    char aru8ExtData[QXALM_EXT_DATA_LEN];
};

struct AlarmConfigEntry_st {
    u32 u32Enable;  // 1: the alarm is on
    u32 u32Id;
    u32 u32Method;  // QXALM_METHOD_LOG, QXALM_METHOD_WEB
};

// Raises (active 1) or clears (active 0) an alarm; always 0. A disabled or
// unknown id goes nowhere; a report that fails is logged and not retried.
u32 QXALM_Trigger(u32 id, u32 active, u32 location, u32 slot, u32 port, u32 channel, u32 extLen,
                  u32 extType, const char *extData);

// The real-time list. 4 for a missing event or a slot above 16.
u32 QXALM_RealTimeAdd(const AlarmEvent_st *event);
bool QXALM_RealTimeHasActiveAlarmOnCurSlot();
void QXALM_RealTimeClear();
bool QXALM_IsKeptOnClear(u32 id);
// The card keeps no history and hands out no copy of the list: no effect.
u32 QXALM_RealTimeGet();
u32 QXALM_HistoryGet();
u32 QXALM_HistoryClear();
// Tests and diagnostics: the listed events (at most max) in list order, and
// the count of a slot.
u32 QXALM_RealTimeCopy(AlarmEvent_st *out, u32 max);
u32 QXALM_RealTimeSlotCount(u32 slot);

// The report text of IP command 521 (empty on failure) and its sending.
std::string QXALM_BuildReport(const AlarmEvent_st *event);
s32 QXALM_SendReport(u32 slot, const AlarmEvent_st *event);

// Configuration: a table is QXALM_ID_COUNT rows in id order.
s32 QXALM_GetConfig(AlarmConfigEntry_st *table);
s32 QXALM_SetConfig(const AlarmConfigEntry_st *table);
u32 QXALM_IsEventEnable(u32 id);
u32 QXALM_IsEventEnableLog(u32 id);
u32 QXALM_IsEventEnableWebAlarm(u32 id);
// 1 when no row of the table has the row's id.
u32 QXALM_ConfigSetEntry(const AlarmConfigEntry_st *row, AlarmConfigEntry_st *table);
// The built-in table (every row on, every method).
void QXALM_DefaultConfig(AlarmConfigEntry_st *table);

// Back board (FPGA slot 16).
u32 QXALM_Init();
s32 QXALM_ConfigRead();
s32 QXALM_ConfigWrite();
s32 QXALM_SendConfig();
std::string QXALM_BuildConfig(const AlarmConfigEntry_st *table);
s32 QXALM_RecvReport(const char *text);
s32 QXALM_RecvConfig(const char *text);

// Files at fixed paths. MemoryToFile replaces the file whole and returns the
// bytes written (0 on failure); FileToMemory returns the content followed by
// at least one zero byte, or none.
u32 QXALM_MemoryToFile(const void *data, u32 length, const char *path);
u32 QXALM_StringToFile(const char *text, const char *path);
std::unique_ptr<char[]> QXALM_FileToMemory(const char *path);
std::unique_ptr<char[]> QXALM_FileToString(const char *path);

const char *QXALM_GetAlarmName(u32 id);
const char *QXALM_GetLocationName(u32 location);
// UTC texts into QXALM_TIME_TEXT_LEN bytes; 4 for a missing buffer.
u32 QXALM_TimeToIsoString(s64 seconds, char *buf);
u32 QXALM_TimeToString(s64 seconds, char *buf);
u8 QXALM_SlotToUISlot(u32 slot);

// Tests: the built-in configuration and an empty list.
void QXALM_Reset();
