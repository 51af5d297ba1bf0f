// Alarm configuration, the real-time alarm list and the JSON reports.
#include "chassis/alarm.h"

#include "board/param.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "core/log.h"
#include "core/tools.h"
#include "core/platform.h"
#include "devices/fpga.h"

#include "chassis/ipclient.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <type_traits>

// Events and rows are copied as plain values between the shared tables and local buffers, so
// neither type may gain a member that owns memory.
static_assert(std::is_trivially_copyable_v<AlarmEvent_st>);
static_assert(std::is_trivially_copyable_v<AlarmConfigEntry_st>);
static_assert(sizeof(AlarmConfigEntry_st) == 12);

namespace {

struct AlarmName_st {
    u32 id;
    const char *name;
};

// In the order of the configuration table.
constexpr std::array<AlarmName_st, QXALM_ID_COUNT> ALARM_NAMES{{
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
}};

// Location numbers start at 1, so location n is at index n - 1. The first name also serves for
// numbers outside the table.
constexpr std::array<const char *, 17> LOCATION_NAMES{
    "Chassis", "Connection", "Output TSIP", "Input TSIP", "Output Modulator", "RF Receiver",
    "CAM",     "ASI",        "Encoder",     "Decoder",    "SRT",              "RIST",
    "ZIXI",    "HLS",        "Seamless RTP", "SYSTEM",    "IPTV",
};

// All bits set, so each test of a method bit succeeds.
constexpr u32 METHOD_ALL = 0xFFFFFFFF;
constexpr u32 ARG_MISSING = 4;

using ConfigTable = std::array<AlarmConfigEntry_st, QXALM_ID_COUNT>;

// One row per entry of ALARM_NAMES, in the same order, enabled and with all methods. The ids of
// the table come from here; QXALM_ConfigSetEntry replaces rows but never adds one.
ConfigTable BuiltInConfig()
{
    ConfigTable t{};
    for (u32 i = 0; i < QXALM_ID_COUNT; ++i) {
        t[i] = {1, ALARM_NAMES[i].id, METHOD_ALL};
    }
    return t;
}

// The three locks are never held together.
struct AlarmConfig_st {
    std::mutex s_AlarmConfigMutex;
    ConfigTable s_astAlarmConfig = BuiltInConfig();
};

// The first s_u32AlarmRealTimeNum entries are in use and the rest are zero. Each used entry is
// active and its key occurs once. The per-slot counters always equal the number of used entries
// with that slot, so any change to the list must update them under the same lock.
struct AlarmRealTime_st {
    std::mutex s_AlarmRealTimeMutex;
    std::array<AlarmEvent_st, QXALM_REALTIME_MAX> s_astAlarmRealTime{};
    u32 s_u32AlarmRealTimeNum = 0;
    std::array<u32, QXALM_SLOT_COUNT> s_au32AlarmSlotActiveNum{};
};

AlarmConfig_st &Config()
{
    static AlarmConfig_st s;
    return s;
}

AlarmRealTime_st &RealTime()
{
    static AlarmRealTime_st s;
    return s;
}

// Serialises reading and writing the configuration file. QXALM_ConfigWrite takes it itself, so a
// caller must not hold it then.
std::mutex &FileMutex()
{
    static std::mutex s_AlarmFileMutex;
    return s_AlarmFileMutex;
}

// Asks the FPGA rather than the status record: the record holds no slot above 15, so the back
// board's 16 could not be recognised there.
bool IsBackBoard()
{
    return FPGA_GetSlotID() == QXALM_BACKBOARD_SLOT;
}

// Returns a copy so that the lookups and the JSON code work without holding the lock.
ConfigTable ConfigCopy()
{
    AlarmConfig_st &c = Config();
    std::lock_guard lk(c.s_AlarmConfigMutex);
    return c.s_astAlarmConfig;
}

// The returned pointer points into t and is valid only as long as that table lives.
const AlarmConfigEntry_st *FindRow(const ConfigTable &t, u32 id)
{
    for (const AlarmConfigEntry_st &row : t) {
        if (row.u32Id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Two events are the same alarm when id and place agree. State, time and text are left out, so a
// clear finds the alarm that an earlier event raised.
bool SameKey(const AlarmEvent_st &a, const AlarmEvent_st &b)
{
    return a.u32Id == b.u32Id && a.u32Location == b.u32Location && a.u32Slot == b.u32Slot &&
           a.u32Port == b.u32Port && a.u32Channel == b.u32Channel;
}

struct CJsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

// Text printed by cJSON comes from its own allocator and must go back through cJSON_free, not
// delete.
struct CJsonTextDeleter {
    void operator()(char *t) const { cJSON_free(t); }
};
using JsonText = std::unique_ptr<char, CJsonTextDeleter>;

// Numbers on the wire are unsigned 32-bit; valueint would saturate.
u32 JsonU32(const cJSON *item)
{
    const double d = item->valuedouble;
    // Converting a NaN or an infinity to an integer is undefined, so these become 0.
    if (!std::isfinite(d)) {
        return 0;
    }
    if (d >= 0 && d <= 4294967295.0) {
        return static_cast<u32>(d);
    }
    // A negative number keeps its 32-bit pattern: -1 becomes 4294967295. A direct cast from a
    // negative double to unsigned would be undefined, hence the step through s32.
    if (d < 0 && d >= -2147483648.0) {
        return static_cast<u32>(static_cast<s32>(d));
    }
    return 0;
}

// Gives nullptr for a missing key; the cJSON_Is... checks answer false for that, so callers test
// the type without a separate null check.
const cJSON *Item(const cJSON *obj, const char *key)
{
    return cJSON_GetObjectItemCaseSensitive(obj, key);
}

// A double holds every 32-bit value exactly, so nothing is rounded.
bool AddNumber(cJSON *obj, const char *key, u32 value)
{
    return cJSON_AddNumberToObject(obj, key, static_cast<double>(value)) != nullptr;
}

// The back board only shows an event locally; it has nowhere to put it yet.
void QXALM_LocalOutput(const AlarmEvent_st &event)
{
    std::array<char, QXALM_TIME_TEXT_LEN> when{};
    QXALM_TimeToString(event.s64Time, when.data());
    const char *name = QXALM_GetAlarmName(event.u32Id);
    const char *where = QXALM_GetLocationName(event.u32Location);
    const u8 uiSlot = QXALM_SlotToUISlot(event.u32Slot);
    (void)name;
    (void)where;
    (void)uiSlot;
}

void QXALM_BackBoardEventProcess(const AlarmEvent_st &event)
{
    QXALM_RealTimeAdd(&event);
    QXALM_LocalOutput(event);
}

// Both results are ignored: an event that the local list refuses, for example for its slot number,
// is still sent to the back board.
void QXALM_CardEventProcess(const AlarmEvent_st &event)
{
    QXALM_RealTimeAdd(&event);
    QXALM_SendReport(QXALM_BACKBOARD_SLOT, &event);
}

// The buffer must hold QXALM_TIME_TEXT_LEN bytes, since no size is passed. On failure it holds an
// empty string, because strftime leaves it undefined when the text does not fit.
u32 TimeText(s64 seconds, char *buf, const char *format)
{
    if (buf == nullptr) {
        return ARG_MISSING;
    }
    buf[0] = '\0';
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    if (gmtime_r(&t, &utc) == nullptr || std::strftime(buf, QXALM_TIME_TEXT_LEN, format, &utc) == 0) {
        buf[0] = '\0';
        return 1;
    }
    return 0;
}

}  // namespace

// Entry point for raising (active 1) and clearing (active 0) an alarm. It builds the event with
// the current time and hands it to the list; a card also reports it to the back board. The result
// is 0 even when the event is dropped, as happens for a disabled id or one without a row.
u32 QXALM_Trigger(u32 id, u32 active, u32 location, u32 slot, u32 port, u32 channel, u32 extLen,
                  u32 extType, const char *extData)
{
    if (QXALM_IsEventEnable(id) == 0) {
        LOG_AT("ERROR", "SYS", "QXALM_IsEventEnable err\n");
        return 0;
    }
    AlarmEvent_st event{};
    event.u32Id = id;
    event.u32Active = active;
    // The time is taken here and is not part of the report, so the back board's list shows when it
    // received a card's report.
    event.s64Time = static_cast<s64>(std::time(nullptr));
    event.u32Location = location;
    event.u32Slot = slot;
    event.u32Port = port;
    event.u32Channel = channel;
    event.u32ExtDataLen = extLen;
    event.u32ExtDataType = extType;
    // The length must stay below the buffer size so that the zero after the text still fits.
    // Otherwise the event goes on without the text, but with the given length and type.
    if (extType == QXALM_EXT_TYPE_TEXT && extLen >= 1 && extLen < QXALM_EXT_DATA_LEN && extData != nullptr) {
        // Only the text itself: a caller's length may run past its zero.
        const size_t n = strnlen(extData, extLen);
        std::memcpy(event.aru8ExtData, extData, n);
        event.aru8ExtData[n] = '\0';
        LOG_AT("DEBUG", "SYS", "u32ExtDataLen:%d, u32ExtDataType:%d , aru8ExtData:%s\n", static_cast<int>(extLen),
               static_cast<int>(extType), event.aru8ExtData);
    }
    if (IsBackBoard()) {
        QXALM_BackBoardEventProcess(event);
    } else {
        QXALM_CardEventProcess(event);
    }
    return 0;
}

// Applies one event to the list. A known key is refreshed by active 1 and removed by active 0; an
// unknown key is added by active 1 only. Clearing an alarm that is not listed therefore changes
// nothing and still returns 0.
u32 QXALM_RealTimeAdd(const AlarmEvent_st *event)
{
    // The slot indexes the counter array below, so a slot outside it must be refused before
    // anything is stored.
    if (event == nullptr || event->u32Slot >= QXALM_SLOT_COUNT) {
        return ARG_MISSING;
    }
    AlarmRealTime_st &r = RealTime();
    std::lock_guard lk(r.s_AlarmRealTimeMutex);
    auto &list = r.s_astAlarmRealTime;
    auto &num = r.s_u32AlarmRealTimeNum;
    auto &perSlot = r.s_au32AlarmSlotActiveNum;
    for (u32 i = 0; i < num; ++i) {
        if (!SameKey(list[i], *event)) {
            continue;
        }
        if (event->u32Active == 1) {
            // A repeated alarm only gets the new time. The entry already counts for its slot, so
            // the counter stays.
            list[i].s64Time = event->s64Time;
            list[i].u32Active = 1;
        } else if (event->u32Active == 0) {
            // Read before the copy, which overwrites list[i] with its successor.
            const u32 slot = list[i].u32Slot;
            // Closes the gap and keeps the order: with 5 entries and i = 1, entries 2 to 4 move to
            // 1 to 3, and the old last place is cleared below.
            std::copy(list.begin() + i + 1, list.begin() + num, list.begin() + i);
            --num;
            list[num] = AlarmEvent_st{};
            // Keeps the unsigned counter from wrapping below zero.
            if (perSlot[slot] > 0) {
                --perSlot[slot];
            }
        }
        return 0;
    }
    if (event->u32Active != 1) {
        return 0;
    }
    AlarmEvent_st added = *event;
    // The list does not keep the text, only its length and type.
    std::memset(added.aru8ExtData, 0, sizeof(added.aru8ExtData));
    if (num < QXALM_REALTIME_MAX) {
        list[num++] = added;
    } else {
        // The list is full, so the entry with the earliest time gives way; among equal times the
        // lowest index does. The number of entries stays the same, but the slot of the dropped
        // entry loses one from its counter.
        u32 oldest = 0;
        for (u32 i = 1; i < num; ++i) {
            if (list[i].s64Time < list[oldest].s64Time) {
                oldest = i;
            }
        }
        if (perSlot[list[oldest].u32Slot] > 0) {
            --perSlot[list[oldest].u32Slot];
        }
        list[oldest] = added;
    }
    // Serves both branches: the new entry counts for its slot whether it was appended or took
    // another's place.
    ++perSlot[added.u32Slot];
    return 0;
}

// Answers from the counter of this card's slot, without a search through the list.
bool QXALM_RealTimeHasActiveAlarmOnCurSlot()
{
    const u32 slot = Status_GetSlotID();
    if (slot >= QXALM_SLOT_COUNT) {
        return false;
    }
    AlarmRealTime_st &r = RealTime();
    std::lock_guard lk(r.s_AlarmRealTimeMutex);
    return r.s_au32AlarmSlotActiveNum[slot] != 0;
}

// Alarm kinds that an operator's clear does not remove for card slots; see QXALM_RealTimeClear.
bool QXALM_IsKeptOnClear(u32 id)
{
    return id == ALARM_MODULE_TEMP_HIGH || id == ALARM_MODULE_LOADING_FAILURE ||
           id == ALARM_CHASSIS_COMM_FAILURE || id == ALARM_MODULE_OVERHEATED;
}

// Empties the list in two stages. Under the lock it saves the entries, clears everything and puts
// the kept kinds back. Without the lock it then triggers a clear for the others, which on a card
// also tells the back board.
void QXALM_RealTimeClear()
{
    AlarmRealTime_st &r = RealTime();
    // Allocated before the lock is taken. If this fails, copied stays 0: the list is still
    // emptied, but no kind is kept and no clear is sent.
    std::unique_ptr<AlarmEvent_st[]> copy(new (std::nothrow) AlarmEvent_st[QXALM_REALTIME_MAX]);
    u32 copied = 0;
    {
        std::lock_guard lk(r.s_AlarmRealTimeMutex);
        if (copy) {
            copied = r.s_u32AlarmRealTimeNum;
            std::copy(r.s_astAlarmRealTime.begin(), r.s_astAlarmRealTime.begin() + copied, copy.get());
        } else {
            LOG_AT("ERROR", "SYS", "QXALM_RealTimeClear malloc err\n");
        }
        r.s_astAlarmRealTime.fill(AlarmEvent_st{});
        r.s_u32AlarmRealTimeNum = 0;
        r.s_au32AlarmSlotActiveNum.fill(0);
        for (u32 i = 0; i < copied; ++i) {
            if (QXALM_IsKeptOnClear(copy[i].u32Id)) {
                AlarmEvent_st kept = copy[i];
                kept.u32Active = 1;
                // Cannot overflow: at most as many entries return as were in the list before.
                r.s_astAlarmRealTime[r.s_u32AlarmRealTimeNum++] = kept;
                // The counters were zeroed above, so each entry put back is counted again.
                ++r.s_au32AlarmSlotActiveNum[kept.u32Slot];
            }
        }
    }
    // Outside the list lock: each clear takes it again and reports.
    for (u32 i = 0; i < copied; ++i) {
        const AlarmEvent_st &e = copy[i];
        // Kept kinds are spared only for card slots. For the back board's slot they were put back
        // above, and this trigger removes them again, unless the id is disabled, since
        // QXALM_Trigger then drops the clear.
        if (e.u32Slot == QXALM_BACKBOARD_SLOT || !QXALM_IsKeptOnClear(e.u32Id)) {
            QXALM_Trigger(e.u32Id, 0, e.u32Location, e.u32Slot, e.u32Port, e.u32Channel, e.u32ExtDataLen,
                          e.u32ExtDataType, e.aru8ExtData);
        }
    }
}

u32 QXALM_RealTimeGet()
{
    return 0;
}

u32 QXALM_HistoryGet()
{
    return 0;
}

u32 QXALM_HistoryClear()
{
    return 0;
}

// With a null buffer it returns the number of listed alarms; otherwise it copies at most max of
// them and returns how many. The list may change between two such calls, so rely on the count
// returned with the copy.
u32 QXALM_RealTimeCopy(AlarmEvent_st *out, u32 max)
{
    AlarmRealTime_st &r = RealTime();
    std::lock_guard lk(r.s_AlarmRealTimeMutex);
    const u32 n = std::min(max, r.s_u32AlarmRealTimeNum);
    if (out != nullptr) {
        std::copy(r.s_astAlarmRealTime.begin(), r.s_astAlarmRealTime.begin() + n, out);
    }
    return out != nullptr ? n : r.s_u32AlarmRealTimeNum;
}

u32 QXALM_RealTimeSlotCount(u32 slot)
{
    if (slot >= QXALM_SLOT_COUNT) {
        return 0;
    }
    AlarmRealTime_st &r = RealTime();
    std::lock_guard lk(r.s_AlarmRealTimeMutex);
    return r.s_au32AlarmSlotActiveNum[slot];
}

// Builds {"name":"alarm_report","data":[{...}]} with a single event, in the form QXALM_RecvReport
// reads. Any failure gives an empty string, and root then frees the partly built tree.
std::string QXALM_BuildReport(const AlarmEvent_st *event)
{
    if (event == nullptr) {
        LOG_AT("ERROR", "SYS", "input nullptr\n");
        return {};
    }
    JsonPtr root(cJSON_CreateObject());
    if (!root || cJSON_AddStringToObject(root.get(), "name", "alarm_report") == nullptr) {
        LOG_AT("ERROR", "SYS", "cJSON_CreateObject err\n");
        return {};
    }
    cJSON *data = cJSON_AddArrayToObject(root.get(), "data");
    cJSON *item = cJSON_CreateObject();
    if (data == nullptr || item == nullptr || !cJSON_AddItemToArray(data, item)) {
        // Until it is added to the array, item does not belong to root and must be freed
        // separately. cJSON_Delete accepts a null pointer.
        cJSON_Delete(item);
        LOG_AT("ERROR", "SYS", "cJSON_AddItemToObject err\n");
        return {};
    }
    // The chain stops at the first member that cannot be added, so a report never leaves with
    // fields missing.
    bool ok = AddNumber(item, "id", event->u32Id) &&
              cJSON_AddBoolToObject(item, "active", event->u32Active != 0) != nullptr &&
              AddNumber(item, "location", event->u32Location) && AddNumber(item, "slot", event->u32Slot) &&
              AddNumber(item, "port", event->u32Port) && AddNumber(item, "channel", event->u32Channel);
    if (ok && event->u32ExtDataType == QXALM_EXT_TYPE_TEXT && event->u32ExtDataLen != 0) {
        // The list and the trigger keep the text terminated; a caller's record may not be.
        const size_t n = strnlen(event->aru8ExtData, sizeof(event->aru8ExtData));
        const std::string ext(event->aru8ExtData, n);
        ok = AddNumber(item, "ExtLen", event->u32ExtDataLen) && AddNumber(item, "ExtType", event->u32ExtDataType) &&
             cJSON_AddStringToObject(item, "ExtData", ext.c_str()) != nullptr;
    }
    if (!ok) {
        LOG_AT("ERROR", "SYS", "cJSON_AddItemToObject err\n");
        return {};
    }
    JsonText text(cJSON_Print(root.get()));
    if (!text) {
        LOG_AT("ERROR", "SYS", "cJSON_Print err\n");
        return {};
    }
    return std::string(text.get());
}

// Returns -1 both when the text cannot be built, which includes a null event, and when sending
// fails. There is no retry.
s32 QXALM_SendReport(u32 slot, const AlarmEvent_st *event)
{
    const std::string text = QXALM_BuildReport(event);
    if (text.empty()) {
        return -1;
    }
    // The text goes without its terminating zero.
    const u32 rc = IPComm_SendData2Slot(static_cast<u8>(slot), QXALM_CMD_REPORT,
                                        reinterpret_cast<const u8 *>(text.data()), static_cast<u32>(text.size()));
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "Send to Slot_%d err\n", static_cast<int>(slot));
        return -1;
    }
    return 0;
}

// The caller's array must have room for QXALM_ID_COUNT rows.
s32 QXALM_GetConfig(AlarmConfigEntry_st *table)
{
    if (table == nullptr) {
        LOG_AT("ERROR", "SYS", "input nullptr\n");
        return -1;
    }
    const ConfigTable copy = ConfigCopy();
    std::copy(copy.begin(), copy.end(), table);
    return 0;
}

// Replaces the whole table, so the argument must hold QXALM_ID_COUNT rows. A card keeps the result
// in memory only; the back board also stores it and passes it on to the cards.
s32 QXALM_SetConfig(const AlarmConfigEntry_st *table)
{
    if (table == nullptr) {
        LOG_AT("ERROR", "SYS", "input nullptr\n");
        return -1;
    }
    {
        AlarmConfig_st &c = Config();
        std::lock_guard lk(c.s_AlarmConfigMutex);
        std::copy(table, table + QXALM_ID_COUNT, c.s_astAlarmConfig.begin());
    }
    // The table lock has to be released by now: QXALM_ConfigWrite takes it again through
    // QXALM_GetConfig, and a std::mutex locked twice by one thread would hang. Writing comes first
    // because QXALM_SendConfig sends the content of the file.
    if (IsBackBoard()) {
        QXALM_ConfigWrite();
        QXALM_SendConfig();
    }
    return 0;
}

// Only the value 1 counts as enabled, and an id without a row is disabled.
u32 QXALM_IsEventEnable(u32 id)
{
    const ConfigTable t = ConfigCopy();
    const AlarmConfigEntry_st *row = FindRow(t, id);
    return row != nullptr && row->u32Enable == 1 ? 1 : 0;
}

// Looks at the method bit alone; whether the row is enabled is a separate question for
// QXALM_IsEventEnable.
u32 QXALM_IsEventEnableLog(u32 id)
{
    const ConfigTable t = ConfigCopy();
    const AlarmConfigEntry_st *row = FindRow(t, id);
    return row != nullptr && (row->u32Method & QXALM_METHOD_LOG) != 0 ? 1 : 0;
}

// Like the log query, this ignores the enable field; an unknown id gives 0.
u32 QXALM_IsEventEnableWebAlarm(u32 id)
{
    const ConfigTable t = ConfigCopy();
    const AlarmConfigEntry_st *row = FindRow(t, id);
    return row != nullptr && (row->u32Method & QXALM_METHOD_WEB) != 0 ? 1 : 0;
}

// Overwrites the row with the same id and returns 0. An unknown id returns 1 and leaves the table
// alone, so received or stored text cannot change its size or its set of ids.
u32 QXALM_ConfigSetEntry(const AlarmConfigEntry_st *row, AlarmConfigEntry_st *table)
{
    if (row == nullptr || table == nullptr) {
        return 1;
    }
    for (u32 i = 0; i < QXALM_ID_COUNT; ++i) {
        if (table[i].u32Id == row->u32Id) {
            table[i] = *row;
            return 0;
        }
    }
    return 1;
}

void QXALM_DefaultConfig(AlarmConfigEntry_st *table)
{
    if (table != nullptr) {
        const ConfigTable t = BuiltInConfig();
        std::copy(t.begin(), t.end(), table);
    }
}

// Only the back board loads the file. A card runs on the built-in table until QXALM_RecvConfig
// brings another, and so does the back board when the file is missing or unreadable.
u32 QXALM_Init()
{
    if (IsBackBoard()) {
        QXALM_ConfigRead();
    }
    return 0;
}

// Writes one object per row with "enable", "id" and "method", the keys that QXALM_ConfigRead and
// QXALM_RecvConfig look up. An empty string stands for any failure.
std::string QXALM_BuildConfig(const AlarmConfigEntry_st *table)
{
    if (table == nullptr) {
        return {};
    }
    JsonPtr root(cJSON_CreateObject());
    if (!root || cJSON_AddStringToObject(root.get(), "name", "alarm_config") == nullptr) {
        LOG_AT("ERROR", "SYS", "cJSON_CreateObject err\n");
        return {};
    }
    cJSON *data = cJSON_AddArrayToObject(root.get(), "data");
    if (data == nullptr) {
        LOG_AT("ERROR", "SYS", "cJSON_AddItemToObject err\n");
        return {};
    }
    for (u32 i = 0; i < QXALM_ID_COUNT; ++i) {
        cJSON *row = cJSON_CreateObject();
        if (row == nullptr || !cJSON_AddItemToArray(data, row)) {
            // The row is not part of the tree yet, so freeing root would not free it.
            cJSON_Delete(row);
            LOG_AT("ERROR", "SYS", "cJSON_CreateObject err\n");
            return {};
        }
        if (cJSON_AddBoolToObject(row, "enable", table[i].u32Enable == 1) == nullptr ||
            !AddNumber(row, "id", table[i].u32Id) || !AddNumber(row, "method", table[i].u32Method)) {
            LOG_AT("ERROR", "SYS", "cJSON_AddItemToObject err\n");
            return {};
        }
    }
    JsonText text(cJSON_Print(root.get()));
    if (!text) {
        LOG_AT("ERROR", "SYS", "cJSON_Print err\n");
        return {};
    }
    return std::string(text.get());
}

// Takes the table lock for the copy and the file lock for the write, one after the other, with the
// text built in between without a lock.
s32 QXALM_ConfigWrite()
{
    ConfigTable t{};
    if (QXALM_GetConfig(t.data()) != 0) {
        LOG_AT("ERROR", "SYS", "QXALM_GetConfig err\n");
        return -1;
    }
    const std::string text = QXALM_BuildConfig(t.data());
    if (text.empty()) {
        return -1;
    }
    u32 written = 0;
    {
        std::lock_guard lk(FileMutex());
        written = QXALM_StringToFile(text.c_str(), QXALM_CONFIG_FILE);
    }
    // QXALM_StringToFile returns the full length or 0, so a failed write shows up as a shorter
    // count.
    if (written < text.size()) {
        LOG_AT("ERROR", "SYS", "QXALM_StringToFile err\n");
        return -1;
    }
    return 0;
}

// Starts from the built-in table and lays the file's rows over it, so ids that the file lacks get
// their defaults. If the file cannot be read or parsed, it returns -1 and the active table stays
// as it was.
s32 QXALM_ConfigRead()
{
    ConfigTable t = BuiltInConfig();
    std::error_code ec;
    if (!std::filesystem::exists(Path_Resolve(QXALM_CONFIG_FILE), ec)) {
        LOG_AT("INFO", "SYS", "File does not exist\n");
        return -1;
    }
    std::unique_ptr<char[]> text;
    {
        std::lock_guard lk(FileMutex());
        text = QXALM_FileToString(QXALM_CONFIG_FILE);
    }
    if (!text) {
        LOG_AT("ERROR", "SYS", "QXALM_FileToString err\n");
        return -1;
    }
    JsonPtr root(cJSON_Parse(text.get()));
    if (!root) {
        LOG_AT("ERROR", "SYS", "cJSON_Parse rtn nullptr\n");
        return -1;
    }
    const cJSON *data = Item(root.get(), "data");
    if (!cJSON_IsArray(data)) {
        LOG_AT("ERROR", "SYS", "cJSON_GetObjectItem err\n");
        return -1;
    }
    const cJSON *el = nullptr;
    cJSON_ArrayForEach(el, data)
    {
        const cJSON *enable = Item(el, "enable");
        const cJSON *id = Item(el, "id");
        const cJSON *method = Item(el, "method");
        // An incomplete row is skipped as a whole and the default for its id remains.
        if (!cJSON_IsBool(enable) || !cJSON_IsNumber(id) || !cJSON_IsNumber(method)) {
            continue;
        }
        const AlarmConfigEntry_st row{cJSON_IsTrue(enable) ? 1u : 0u, JsonU32(id), JsonU32(method)};
        QXALM_ConfigSetEntry(&row, t.data());
    }
    // On the back board this also rewrites the file, now with a row for each id, and sends it to
    // the cards. The file lock from above must be released by then.
    QXALM_SetConfig(t.data());
    return 0;
}

// Sends the file's text, not the table in memory. If the file cannot be read, it is written from
// the table and read once more.
s32 QXALM_SendConfig()
{
    std::unique_ptr<char[]> text;
    {
        std::lock_guard lk(FileMutex());
        text = QXALM_FileToString(QXALM_CONFIG_FILE);
    }
    if (!text) {
        LOG_AT("WARNING", "SYS", "QXALM_FileToString err\n");
        // Must run before the lock on the next line, because it takes the file lock itself.
        QXALM_ConfigWrite();
        std::lock_guard lk(FileMutex());
        text = QXALM_FileToString(QXALM_CONFIG_FILE);
    }
    if (!text) {
        LOG_AT("ERROR", "SYS", "QXALM_FileToString err\n");
        return -1;
    }
    const u32 length = static_cast<u32>(std::strlen(text.get()));
    const u16 linked = Status_GetSubBoardIPCommflag();
    const u16 plugged = Status_GetSubBoardPlugStatus();
    for (u32 slot = 0; slot < QXALM_BACKBOARD_SLOT; ++slot) {
        // The shift binds tighter than the last &, so this tests bit number slot: a mask of 0x0005
        // sends to slots 0 and 2.
        if (((linked & plugged) >> slot & 1u) == 0) {
            continue;
        }
        // A failed slot is only logged, so the remaining cards still get the configuration and the
        // function returns 0.
        if (IPComm_SendData2Slot(static_cast<u8>(slot), QXALM_CMD_CONFIG, reinterpret_cast<const u8 *>(text.get()),
                                 length) != 0) {
            LOG_AT("ERROR", "SYS", "Send to Slot %d err\n", static_cast<int>(slot));
        }
    }
    return 0;
}

// Lays the received rows over the table now in use, so ids that the text does not mention keep
// their present setting; QXALM_ConfigRead starts from the defaults instead. The text must end with
// a zero.
s32 QXALM_RecvConfig(const char *text)
{
    if (text == nullptr) {
        LOG_AT("ERROR", "SYS", "input nullptr\n");
        return -1;
    }
    ConfigTable t{};
    if (QXALM_GetConfig(t.data()) != 0) {
        LOG_AT("ERROR", "SYS", "QXALM_GetConfig err\n");
        return -1;
    }
    JsonPtr root(cJSON_Parse(text));
    if (!root) {
        LOG_AT("ERROR", "SYS", "cJSON_Parse err\n");
        return -1;
    }
    const cJSON *data = Item(root.get(), "data");
    if (!cJSON_IsArray(data)) {
        LOG_AT("ERROR", "SYS", "cJSON_GetObjectItem err\n");
        return -1;
    }
    const cJSON *el = nullptr;
    cJSON_ArrayForEach(el, data)
    {
        const cJSON *id = Item(el, "id");
        const cJSON *method = Item(el, "method");
        // Unlike when reading the file, missing members do not skip the row: without "enable" the
        // alarm is turned off and without "method" it loses its methods. A missing id becomes 0,
        // which no built-in row has, so nothing is changed.
        const AlarmConfigEntry_st row{cJSON_IsTrue(Item(el, "enable")) ? 1u : 0u,
                                      cJSON_IsNumber(id) ? JsonU32(id) : 0u,
                                      cJSON_IsNumber(method) ? JsonU32(method) : 0u};
        QXALM_ConfigSetEntry(&row, t.data());
    }
    if (QXALM_SetConfig(t.data()) != 0) {
        LOG_AT("ERROR", "SYS", "QXALM_SetConfig err\n");
        return -1;
    }
    return 0;
}

// Feeds each element of "data" through QXALM_Trigger, as if the alarm had been raised here. This
// side's configuration therefore decides whether it is listed. The text must end with a zero.
s32 QXALM_RecvReport(const char *text)
{
    if (text == nullptr) {
        LOG_AT("ERROR", "SYS", "input nullptr\n");
        return -1;
    }
    JsonPtr root(cJSON_Parse(text));
    if (!root) {
        LOG_AT("ERROR", "SYS", "cJSON_Parse err\n");
        return -1;
    }
    const cJSON *data = Item(root.get(), "data");
    if (!cJSON_IsArray(data)) {
        LOG_AT("ERROR", "SYS", "cJSON_GetObjectItem err\n");
        return -1;
    }
    // Returns the fallback for a member that is absent or not a number. A missing id becomes 0,
    // for which the built-in table has no row, so the trigger drops that element.
    const auto number = [](const cJSON *el, const char *key, u32 otherwise) {
        const cJSON *i = Item(el, key);
        return cJSON_IsNumber(i) ? JsonU32(i) : otherwise;
    };
    const cJSON *el = nullptr;
    cJSON_ArrayForEach(el, data)
    {
        const cJSON *active = Item(el, "active");
        const u32 act = cJSON_IsTrue(active) ? 1u : cJSON_IsFalse(active) ? 0u : QXALM_NONE;
        const u32 extLen = number(el, "ExtLen", 0);
        const u32 extType = number(el, "ExtType", 0);
        std::array<char, QXALM_EXT_DATA_LEN> ext{};
        const cJSON *extData = Item(el, "ExtData");
        if (extType == QXALM_EXT_TYPE_TEXT && extLen != 0 && cJSON_IsString(extData) && extData->valuestring) {
            // Copies one byte less than the zeroed buffer holds, so a longer text is cut and still
            // ends with a zero. QXALM_Trigger checks the sender's length again before it uses the
            // text.
            std::strncpy(ext.data(), extData->valuestring, ext.size() - 1);
        }
        QXALM_Trigger(number(el, "id", 0), act, number(el, "location", QXALM_NONE), number(el, "slot", QXALM_NONE),
                      number(el, "port", QXALM_NONE), number(el, "channel", QXALM_NONE), extLen, extType,
                      ext.data());
    }
    return 0;
}

// Returns length on success and 0 on failure; empty data counts as a failure and leaves the file
// untouched.
u32 QXALM_MemoryToFile(const void *data, u32 length, const char *path)
{
    if (data == nullptr || path == nullptr || length == 0) {
        LOG_AT("ERROR", "SYS", "input err\n");
        return 0;
    }
    // Replaced whole, so a power cut never leaves half a configuration.
    if (PARAM_WriteFile(path, data, length) != PARAM_OK) {
        LOG_AT("ERROR", "SYS", "fopen err\n");
        return 0;
    }
    return length;
}

u32 QXALM_StringToFile(const char *text, const char *path)
{
    if (text == nullptr) {
        LOG_AT("ERROR", "SYS", "input err\n");
        return 0;
    }
    return QXALM_MemoryToFile(text, static_cast<u32>(std::strlen(text)), path);
}

// Returns the file's content in a zero-padded buffer, or nullptr when the file cannot be read or
// memory is short. The size is not returned, so a caller has to rely on the zero at the end.
std::unique_ptr<char[]> QXALM_FileToMemory(const char *path)
{
    if (path == nullptr) {
        LOG_AT("ERROR", "SYS", "input err\n");
        return nullptr;
    }
    std::string text;
    if (Common_ReadRegularFile(Path_Resolve(path), COMMON_TEXT_FILE_MAX, &text) != COMMON_READ_OK) {
        LOG_AT("ERROR", "SYS", "file open %s err\n", path);
        return nullptr;
    }
    const u32 size = static_cast<u32>(text.size());
    // Rounds up to a multiple of 4 with at least one spare byte: size 5 or 7 gives 8, size 8 gives
    // 12. The spare bytes are zeroed below and end the text.
    const u32 room = (size + 4) & ~u32{3};
    std::unique_ptr<char[]> buf(new (std::nothrow) char[room]);
    if (!buf) {
        LOG_AT("ERROR", "SYS", "malloc size %u err\n", room);
        return nullptr;
    }
    std::memset(buf.get(), 0, room);
    std::memcpy(buf.get(), text.data(), size);
    return buf;
}

std::unique_ptr<char[]> QXALM_FileToString(const char *path)
{
    return QXALM_FileToMemory(path);
}

// Returns static text that must not be freed, and a readable word instead of nullptr for an
// unknown id.
const char *QXALM_GetAlarmName(u32 id)
{
    for (const AlarmName_st &a : ALARM_NAMES) {
        if (a.id == id) {
            return a.name;
        }
    }
    return "Undefined";
}

const char *QXALM_GetLocationName(u32 location)
{
    // Location 2 gives "Connection"; 0 and numbers above 17 fall back to "Chassis".
    if (location >= 1 && location <= LOCATION_NAMES.size()) {
        return LOCATION_NAMES[location - 1];
    }
    return LOCATION_NAMES[0];
}

// Second 0 gives "19700101T00:00:00+0000".
u32 QXALM_TimeToIsoString(s64 seconds, char *buf)
{
    return TimeText(seconds, buf, "%Y%m%dT%H:%M:%S+0000");
}

// Also in UTC: second 0 gives "1970/01/01 00:00:00".
u32 QXALM_TimeToString(s64 seconds, char *buf)
{
    return TimeText(seconds, buf, "%Y/%m/%d %H:%M:%S");
}

// Converts to the user numbering and counts from 1 for display: user slot 3 is shown as 4.
// QXSYS_NO_SLOT, 255, wraps to 0 in the cast.
u8 QXALM_SlotToUISlot(u32 slot)
{
    return static_cast<u8>(QXSYS_HWSlot2UISlot(QXSYS_GetTqvType(), static_cast<u8>(slot)) + 1);
}

// Restores the start values in memory only and leaves the file alone. The inner block releases the
// table lock before the list lock is taken, so the two are never held together.
void QXALM_Reset()
{
    {
        AlarmConfig_st &c = Config();
        std::lock_guard lk(c.s_AlarmConfigMutex);
        c.s_astAlarmConfig = BuiltInConfig();
    }
    AlarmRealTime_st &r = RealTime();
    std::lock_guard lk(r.s_AlarmRealTimeMutex);
    r.s_astAlarmRealTime.fill(AlarmEvent_st{});
    r.s_u32AlarmRealTimeNum = 0;
    r.s_au32AlarmSlotActiveNum.fill(0);
}
