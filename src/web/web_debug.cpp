// Debug page commands: what the FPGA was programmed with, the all-CI-output
// test mode, the tuner monitor's relock policy and the numbered operations.
#include "web/web_debug.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "descramble/capmt.h"
#include "routing/debugview.h"
#include "tuner/monitor.h"
#include "web/web_ci.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_input.h"
#include "web/web_system.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr u32 WEB_ERR_PARAMETER = 4;  // "Parameter error!"
constexpr u32 TUNER_MONITOR_PORTS = 256;

u32 ReplyData(std::string *response, cJSON *data)
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) {
        cJSON_Delete(data);
        return WEB_ERR_SERVER_PARAM;
    }
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON_AddItemToObject(reply, "data", data);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 TokenOnly(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    return 0;
}

// The look-up table replies hold thousands of objects: their text is written
// in one pass rather than through a tree of items.
// The look-up table replies: thousands of objects written in one pass, laid
// out as cJSON's indented print lays out {"code", "description", "data":
// {lists of objects of numbers}}, so the reply reads as every other.
class JsonText {
public:
    explicit JsonText(std::string *out) : m_out(*out)
    {
        m_out.assign("{\n\t\"code\":\t0,\n\t\"description\":\tnull,\n\t\"data\":\t{\n");
    }
    void BeginList(const char *key, bool first)
    {
        if (!first) m_out += ",\n";
        m_out += "\t\t\"";
        m_out += key;
        m_out += "\":\t[";
        m_firstItem = true;
    }
    void EndList() { m_out += ']'; }
    void BeginItem()
    {
        m_out += m_firstItem ? "{" : ", {";
        m_firstItem = false;
        m_firstField = true;
    }
    void EndItem() { m_out += "\n\t\t\t}"; }
    void Field(const char *key, u32 value)
    {
        m_out += m_firstField ? "\n" : ",\n";
        m_firstField = false;
        m_out += "\t\t\t\t\"";
        m_out += key;
        m_out += "\":\t";
        char digits[12];
        const auto r = std::to_chars(digits, digits + sizeof digits, value);
        m_out.append(digits, r.ptr);
    }
    void Close() { m_out += "\n\t}\n}"; }

private:
    std::string &m_out;
    bool m_firstItem = true;
    bool m_firstField = true;
};

// A number item as an unsigned integer by truncation (negative values wrap).
u32 Unsigned(const cJSON *item)
{
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return 0;
    const double d = std::trunc(item->valuedouble);
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return 0;
    return static_cast<u32>(static_cast<s64>(d));
}

s32 Signed(const cJSON *item) { return static_cast<s32>(Unsigned(item)); }

bool CiSlot(u32 slot, const char *what)
{
    if (slot <= 1) return true;
    LOG_AT("ERROR", "WEB", "%s: CI slot %u does not exist\n", what, slot);
    return false;
}

// One numbered operation; data receives what it reports.
void RunDebug(u8 type, const std::array<const cJSON *, WEB_DEBUG_PARAMS> &items,
              std::array<s64, WEB_DEBUG_PARAMS> &data)
{
    std::array<u32, WEB_DEBUG_PARAMS> p{};
    for (u32 i = 0; i < WEB_DEBUG_PARAMS; ++i) p[i] = Unsigned(items[i]);
    switch (type) {
    case 0:
        if (p[0] < 4) web_DebugPrintLUTInfo(p[0]);
        else web_DebugPrintCIOutputLUTInfo(p[0]);
        break;
    case 2: web_SetCIparam(p[0], p[1]); break;
    case 14: Web_ConnectService(p[0] == 1 ? 1 : 0); break;
    case 15: {
        u32 running = 0;
        Web_GetConnectService(&running);
        data[0] = running != 0 ? 1 : 0;
        break;
    }
    case 16: data[0] = Web_GetCopyCaDescriptorFlag(); break;
    case 17: Web_SetCopyCaDescriptorFlag(static_cast<u8>(p[0])); break;
    case 18:
        if (CiSlot(p[0], "print CA PMT")) Web_PrintSlotCapmt(static_cast<u8>(p[0]));
        break;
    case 19: {
        const cJSON *text = items[1];
        if (!CiSlot(p[0], "set CA PMT")) break;
        if (!cJSON_IsString(text)) {
            LOG_AT("ERROR", "WEB", "set CA PMT: no text\n");
            break;
        }
        if (std::strlen(text->valuestring) > WEB_DEBUG_CAPMT_TEXT_MAX) {
            LOG_AT("ERROR", "WEB", "set CA PMT: text above %u characters refused\n", WEB_DEBUG_CAPMT_TEXT_MAX);
            break;
        }
        Web_DebugSetCapmt(static_cast<u8>(p[0]), text->valuestring);
        break;
    }
    case 20: {
        u8 flag = 0;
        Web_GetFPGAMonitorFlag(&flag);
        data[0] = flag;
        break;
    }
    case 21: Web_SetFPGAMonitorFlag(p[0] & 0xFF); break;
    case 22: data[0] = Web_GetCatSameSystemIdEn(); break;
    case 23: Web_SetCatSameSystemIdEn(static_cast<u8>(p[0])); break;
    case 24: Web_EraseData(); break;
    case 26: {
        u8 flag = 0;
        s32 level = 0;
        Web_GetLevelControlFlag(&flag);
        Web_GetLevelControl(&level);
        data[0] = flag;
        data[1] = level;
        data[2] = Web_IsSupportAttenuator();
        break;
    }
    case 27: Web_SetLevelControlFlag(static_cast<u8>(p[0]), Signed(items[1])); break;
    default: break;
    }
}

}  // namespace

// ---- Forwarders ----

void Web_getDebugInputLUT(DebugInputBypassEntry *bypass, DebugInputMuxEntry *mux) { Debug_InputLUT(bypass, mux); }
void Web_getDebugOutputLUT(DebugCIOutputBypassEntry *bypass, DebugCIOutputMuxEntry *mux)
{
    Debug_CIOutputLUTInfo(bypass, mux);
}
void Web_getDebugOutputIPInfo(DebugOutputIPEntry *entries) { Debug_OutputIPInfo(entries); }
void Web_getDebugCamInfo(DebugCAMEntry *entries) { Debug_StreamBypassToCAMInfo(entries); }
DebugAllCIOutputParams *Web_GetDebugAllCIOutputParams() { return Debug_GetAllCIOutputParams(); }
DebugAllCIOutputParams *Web_GetDebugAllCIOutputParams_S2Ci01() { return Debug_GetAllCIOutputParams_S2Ci01(); }

u32 Web_SetDebugAllCIOutput(const DebugAllCIOutputParams *params)
{
    if (params == nullptr) return WEB_ERR_PARAMETER;
    Debug_SetDebugAllCIOutput(params);
    return 0;
}

u32 Web_SetDebugAllCIOutput_S2Ci01(const DebugAllCIOutputParams *params)
{
    if (params == nullptr) return WEB_ERR_PARAMETER;
    Debug_SetDebugAllCIOutput_S2Ci01(params);
    return 0;
}

void Web_PrintSlotCapmt(u8 cam) { QXCI_PrintSlotCapmt(cam); }
u8 Web_DebugSetCapmt(u8 cam, const char *text) { return QXCI_DebugSetCapmt(cam, text); }
void web_DebugPrintLUTInfo(u32) {}
void web_DebugPrintCIOutputLUTInfo(u32) {}

// ---- Commands ----

u32 web_processGetDebug(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    cJSON *data = cJSON_CreateObject();
    cJSON_AddNumberToObject(data, "capmt", web_GetReconstructCAdescFlag() != 0 ? 1 : 0);
    cJSON_AddNumberToObject(data, "capmtype", web_GetCAPMTverUse() != 0 ? 1 : 0);
    return ReplyData(response, data);
}

u32 web_processDebug(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 type = 0;
    if (!web_GetInteger(root, "type", &type)) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    // Items past the 16 parameter slots are ignored.
    std::array<const cJSON *, WEB_DEBUG_PARAMS> items{};
    const cJSON *params = cJSON_GetObjectItem(root, "params");
    if (cJSON_IsArray(params)) {
        u32 i = 0;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, params)
        {
            if (i >= WEB_DEBUG_PARAMS) break;
            items[i++] = cJSON_IsNull(item) ? nullptr : item;
        }
    }
    std::array<s64, WEB_DEBUG_PARAMS> values{};
    RunDebug(static_cast<u8>(type), items, values);
    cJSON_Delete(root);
    cJSON *data = cJSON_CreateArray();
    for (s64 v : values) cJSON_AddItemToArray(data, cJSON_CreateNumber(static_cast<double>(v)));
    return ReplyData(response, data);
}

u32 web_processGetDebugInputLut(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    std::vector<DebugInputBypassEntry> bypass(DEBUG_INPUT_LUT_ENTRIES);
    std::vector<DebugInputMuxEntry> mux(DEBUG_INPUT_LUT_ENTRIES);
    Web_getDebugInputLUT(bypass.data(), mux.data());
    response->reserve(DEBUG_INPUT_LUT_ENTRIES * 260);
    JsonText j(response);
    j.BeginList("bypass", true);
    for (const auto &e : bypass) {
        j.BeginItem();
        j.Field("enable", e.enable);
        j.Field("address", e.address);
        j.Field("bypass", e.bypass);
        j.Field("dest", e.dest);
        j.EndItem();
    }
    j.EndList();
    j.BeginList("mux", false);
    for (const auto &e : mux) {
        j.BeginItem();
        j.Field("enable", e.enable);
        j.Field("address", e.address);
        j.Field("dest", e.dest);
        j.Field("sourceid", e.sourceid);
        j.Field("sourcepid", e.sourcepid);
        j.EndItem();
    }
    j.EndList();
    j.Close();
    return 0;
}

u32 web_processGetDebugOutputLut(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    // 256 bypass entries are read; the list shows 2048.
    std::vector<DebugCIOutputBypassEntry> bypass(DEBUG_CI_MUX_ENTRIES);
    std::vector<DebugCIOutputMuxEntry> mux(DEBUG_CI_MUX_ENTRIES);
    Web_getDebugOutputLUT(bypass.data(), mux.data());
    response->reserve(DEBUG_CI_MUX_ENTRIES * 400);
    JsonText j(response);
    j.BeginList("bypass", true);
    for (const auto &e : bypass) {
        j.BeginItem();
        j.Field("enable", e.enable);
        j.Field("address", e.address);
        j.Field("dest", e.dest);
        j.Field("srcslot", e.srcslot);
        j.Field("srcstreamid", e.srcstreamid);
        j.Field("deststreamid", e.deststreamid);
        j.EndItem();
    }
    j.EndList();
    j.BeginList("mux", false);
    for (const auto &e : mux) {
        j.BeginItem();
        j.Field("enable", e.enable);
        j.Field("address", e.address);
        j.Field("dest", e.dest);
        j.Field("srcslot", e.srcslot);
        j.Field("srcstreamid", e.srcstreamid);
        j.Field("srcpid", e.srcpid);
        j.Field("deststreamid", e.deststreamid);
        j.Field("destpid", e.destpid);
        j.EndItem();
    }
    j.EndList();
    j.Close();
    return 0;
}

u32 web_processGetDebugOutputIPInfo(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    std::array<DebugOutputIPEntry, DEBUG_OUTPUT_IP_ENTRIES> entries{};
    Web_getDebugOutputIPInfo(entries.data());
    cJSON *data = cJSON_CreateObject();
    cJSON *list = cJSON_AddArrayToObject(data, "channellist");
    for (const auto &e : entries) {
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "channel", e.channel);
        cJSON_AddNumberToObject(o, "ip", e.ip);
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", e.mac[0], e.mac[1], e.mac[2], e.mac[3],
                      e.mac[4], e.mac[5]);
        cJSON_AddStringToObject(o, "mac", mac);
        cJSON_AddNumberToObject(o, "port", e.port);
        cJSON_AddItemToArray(list, o);
    }
    return ReplyData(response, data);
}

u32 web_processGetDebugCamInfo(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    std::array<DebugCAMEntry, DEBUG_CAM_ENTRIES> entries{};
    Web_getDebugCamInfo(entries.data());
    cJSON *data = cJSON_CreateObject();
    cJSON *list = cJSON_AddArrayToObject(data, "camlist");
    for (const auto &e : entries) {
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "index", e.index);
        cJSON_AddNumberToObject(o, "streamid", e.streamid);
        cJSON_AddNumberToObject(o, "bypass", e.bypass);
        cJSON_AddItemToArray(list, o);
    }
    return ReplyData(response, data);
}

u32 web_processGetDebugAllCIInfo(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    u32 type = 0;
    if (const u32 rc = Web_getTunerType(&type); rc != 0) return rc;
    const DebugAllCIOutputParams *params = Web_GetDebugAllCIOutputParams();
    if (params == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_CreateObject();
    cJSON_AddNumberToObject(data, "tunertype", type);
    const u32 card = Tuner_GetTunerType();
    if (card == TUNER_TYPE_DVBS2FTA) cJSON_AddNumberToObject(data, "s2ftatype", Tuner_IsDVBS2FTA01() ? 1 : 0);
    if (card == TUNER_TYPE_DVBS2) cJSON_AddNumberToObject(data, "s2citype", Tuner_IsDVBS2CI01() ? 1 : 0);
    cJSON_AddNumberToObject(data, "enable", params->enable);
    cJSON *list = cJSON_AddArrayToObject(data, "camlist");
    for (const auto &c : params->cam) {
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "enable", c.enable);
        cJSON_AddNumberToObject(o, "cambypass", c.cambypass);
        cJSON_AddNumberToObject(o, "streamid", c.streamid);
        cJSON_AddNumberToObject(o, "ipaddress", c.ipaddress);
        cJSON_AddNumberToObject(o, "port", c.port);
        cJSON_AddItemToArray(list, o);
    }
    return ReplyData(response, data);
}

u32 web_processSetDebugAllCIInfo(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    DebugAllCIOutputParams params{};
    s64 v = 0;
    if (web_GetInteger(root, "enable", &v)) params.enable = static_cast<u8>(v);
    const cJSON *list = cJSON_GetObjectItem(root, "camlist");
    if (!cJSON_IsArray(list)) {
        LOG_AT("ERROR", "WEB", "get port list error !\n");
        cJSON_Delete(root);
        return WEB_ERR_PARAMETER;
    }
    u32 i = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        // The record has two CAM entries: later items are ignored.
        if (i >= DEBUG_CAM_ENTRIES) break;
        DebugCIOutputCam_st &c = params.cam[i++];
        if (web_GetInteger(item, "enable", &v)) c.enable = static_cast<u8>(v);
        if (web_GetInteger(item, "cambypass", &v)) c.cambypass = static_cast<u8>(v);
        if (web_GetInteger(item, "streamid", &v)) c.streamid = static_cast<u16>(v);
        if (web_GetInteger(item, "ipaddress", &v)) c.ipaddress = static_cast<u32>(v);
        if (web_GetInteger(item, "port", &v)) c.port = static_cast<u16>(v);
    }
    cJSON_Delete(root);
    log_printf("INFO", "WEB", "[%s:%d] WEB: IP Output > click Apply button!(web_SetTsipOutputParams)\n", __func__,
               __LINE__);
    if (Tuner_IsDVBS2CI01()) Web_SetDebugAllCIOutput_S2Ci01(&params);
    else Web_SetDebugAllCIOutput(&params);
    return web_processSuccess(response);
}

u32 web_processGetDebugTunerMonitorInfo(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    cJSON *data = cJSON_CreateObject();
    cJSON *list = cJSON_AddArrayToObject(data, "tunerlist");
    const u32 channels = std::min<u32>(_web_GetInChannelNum(), TUNER_MONITOR_PORTS);
    for (u32 c = 0; c < channels; ++c) {
        const u8 port = static_cast<u8>(c);
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "channel", c);
        cJSON_AddNumberToObject(o, "level", Tuner_GetTunerMonitorLevel(port));
        cJSON_AddNumberToObject(o, "processCnt", Tuner_GetTunerMonitorProcessCnt(port));
        cJSON_AddNumberToObject(o, "maxCnt", Tuner_GetTunerMonitorMaxProcessCnt(port));
        cJSON_AddItemToArray(list, o);
    }
    return ReplyData(response, data);
}

u32 web_processSetDebugTunerMonitorInfo(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const cJSON *list = cJSON_GetObjectItem(root, "tunerlist");
    if (!cJSON_IsArray(list)) {
        LOG_AT("ERROR", "WEB", "get port list error !\n");
        cJSON_Delete(root);
        return WEB_ERR_PARAMETER;
    }
    u32 i = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        // Item 256 would wrap onto port 0.
        if (i >= TUNER_MONITOR_PORTS) break;
        const u8 port = static_cast<u8>(i++);
        s64 v = 0;
        if (web_GetInteger(item, "level", &v)) Tuner_SetTunerMonitorLevel(port, static_cast<u32>(v));
        if (web_GetInteger(item, "processCnt", &v)) Tuner_SetTunerMonitorProcessCnt(port, static_cast<u32>(v));
        if (web_GetInteger(item, "maxCnt", &v)) Tuner_SetTunerMonitorMaxProcessCnt(port, static_cast<u32>(v));
    }
    cJSON_Delete(root);
    log_printf("INFO", "WEB", "[%s:%d] WEB: IP Output > click Apply button!(web_processSetDebugTunerMonitorInfo)\n",
               __func__, __LINE__);
    return web_processSuccess(response);
}
