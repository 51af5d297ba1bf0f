// CAM menu and BISS commands: the MMI a CAM shows, the operator's choices and
// PIN answers, the 64 BISS keys and which programs use which key.
#include "core/log.h"
#include "core/tools.h"
#include "descramble/biss.h"
#include "descramble/ci_mmi.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "web/web.h"
#include "web/web_ci.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_input.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string.h>
#include <vector>

u32 nCrrentSlot = 0;
char g_aru8MMIPIN[WEB_MMI_PIN_LEN] = {};

namespace {

constexpr u32 MMI_ROWS = MMI_TEXT_COUNT;
constexpr u32 MMI_ROW_LEN = 256;
constexpr u32 MMI_FIRST_ITEM = 3;
constexpr u32 BISS_SW_TEXT = 12;
constexpr u32 BISS_ESW_TEXT = 16;
constexpr u32 BISS_ID_TEXT = 14;
// Menu items fill rows 3 to 19: list positions 2 to 18.
constexpr s64 MMI_LAST_POSITION = 1 + static_cast<s64>(MMI_TEXT_COUNT - MMI_FIRST_ITEM);

u32 ReplySuccessData(std::string *response, cJSON *data)
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) {
        cJSON_Delete(data);
        return WEB_ERR_SERVER_PARAM;
    }
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddStringToObject(reply, "description", "SUCCESS");
    cJSON_AddItemToObject(reply, "data", data);
    web_WriteJsonResponse(reply, response);
    return 0;
}

const char *StatusText(u8 status)
{
    switch (status) {
    case MMI_STATUS_NO_CONTENT: return "Timeout, please try again...";
    case MMI_STATUS_NO_MODULE: return "Module has not been inserted...";
    case MMI_STATUS_NOT_READY: return "Module is not ready...";
    case MMI_STATUS_CLOSED: return "Exited from MMI ...";
    default: return "Busy, please try again...";
    }
}

void AddText(cJSON *object, const char *key, const char *row)
{
    cJSON_AddStringToObject(object, key,
                            web_StringConvertToUTF8(reinterpret_cast<const u8 *>(row), std::strlen(row)));
}

// A string key of exactly 2 * bytes characters into out; false otherwise.
bool KeyField(const cJSON *element, const char *key, u8 *out, u32 bytes)
{
    const cJSON *item = cJSON_GetObjectItem(element, key);
    if (!cJSON_IsString(item) || std::strlen(item->valuestring) != 2 * bytes) return false;
    Web_BissKeyBytes(item->valuestring, out, bytes);
    return true;
}

std::string Hex(const u8 *bytes, u32 count)
{
    char text[2 * BISS_ESW_TEXT];
    u32 capacity = sizeof text;
    const int n = byteToHexStr(bytes, count, text, &capacity);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// (port, channel) of the web to the input TS and its program list.
bool ChannelPrograms(TSParam_st *store, u32 port, u32 channel, IndexList_st *list)
{
    if (port >= _web_GetInPortNum() || channel >= _web_GetInChannelNumByPort()) return false;
    const u32 real = _web_GetInRealChannel(port, channel);
    u16 ts = TSP_INDEX_NONE;
    if (const u32 rc = web_GetInTSIndex(static_cast<u16>(real), store, &ts); rc != 0) {
        LOG_AT("DEBUG", "WEB", "web_GetInTSIndex error,enErrCode[%08X]\n", rc);
        return false;
    }
    if (const u32 rc = web_GetInTSProgIndexList(ts, store, list); rc != 0) {
        LOG_AT("DEBUG", "WEB", "web_GetInTSProgIndexList error,enErrCode[%08X]\n", rc);
        return false;
    }
    return true;
}

}  // namespace

// ---- BISS Web copy ----

void Web_BissKeyBytes(const char *text, u8 *out, u32 bytes)
{
    for (u32 i = 0; i < bytes; ++i)
        out[i] = static_cast<u8>((ConvertHexChar(text[2 * i]) & 0x0F) << 4 | (ConvertHexChar(text[2 * i + 1]) & 0x0F));
}

std::recursive_mutex &Web_BissCopyLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

BissKeyEntry *Web_getBissParamHandle(u8 entry) { return getWebBissParamHandle(entry); }

u32 web_setBisskey()
{
    std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
    const u32 rc = qx_bissSetBissKey();
    if (rc != 0) LOG_AT("ERROR", "WEB", "qx_bissSetBissKey error,enErrCode[%08X]\n", rc);
    return rc;
}

// ---- CAM menu ----

u32 web_processGetMMIList(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, false); rc != 0) return rc;
    cJSON_Delete(root);
    const auto info = std::make_unique<MMIInfo_st>(QXCI_MMI_GetMenuInfo());
    std::vector<std::array<char, MMI_ROW_LEN>> rows(MMI_ROWS);
    for (auto &r : rows) r.fill('\0');
    const u32 items = std::min<u32>(info->u8ItemNum, MMI_ROWS - MMI_FIRST_ITEM);
    if (info->u8Status == MMI_STATUS_OK) {
        for (u32 i = 0; i < items + MMI_FIRST_ITEM; ++i) {
            const u32 start = info->au16Offset[i];
            if (start >= MMI_TEXT_AREA) continue;
            const char *text = info->acText + start;
            const size_t room = std::min<size_t>(MMI_ROW_LEN - 1, MMI_TEXT_AREA - start);
            const size_t n = strnlen(text, room);
            std::memcpy(rows[i].data(), text, n);
        }
    } else {
        std::strcpy(rows[0].data(), StatusText(info->u8Status));
    }
    cJSON *data = cJSON_CreateObject();
    cJSON_AddNumberToObject(data, "cam_index", nCrrentSlot);
    cJSON *list = cJSON_AddArrayToObject(data, "mmi_list");
    cJSON_AddItemToArray(list, cJSON_CreateString("MENU"));
    cJSON_AddItemToArray(list, cJSON_CreateString("ESC"));
    for (u32 i = 0; i < items; ++i) {
        const char *row = rows[MMI_FIRST_ITEM + i].data();
        cJSON_AddItemToArray(
            list, cJSON_CreateString(web_StringConvertToUTF8(reinterpret_cast<const u8 *>(row), std::strlen(row))));
    }
    AddText(data, "title", rows[0].data());
    AddText(data, "sub_title", rows[1].data());
    cJSON_AddStringToObject(data, "pin_code", "");
    return ReplySuccessData(response, data);
}

u32 web_processSetMMI(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, false); rc != 0) return rc;
    s64 cam = 0, position = 0;
    const cJSON *pin = cJSON_GetObjectItem(root, "ping");
    u32 rc = 0;
    if (!web_GetInteger(root, "camIndex", &cam)) {
        LOG_AT("DEBUG", "WEB", "index get fail.\n");
        rc = WEB_ERR_PARAM;
    } else if (!web_GetInteger(root, "mmiIndex", &position)) {
        LOG_AT("DEBUG", "WEB", "mmi_index get fail.\n");
        rc = WEB_ERR_PARAM;
    } else if (!cJSON_IsString(pin)) {
        LOG_AT("DEBUG", "WEB", "pin_code get fail.\n");
        rc = WEB_ERR_PARAM;
    } else if (std::strlen(pin->valuestring) > WEB_MMI_PIN_LEN - 1) {
        LOG_AT("DEBUG", "WEB", "pin_code too long.\n");
        rc = WEB_ERR_PARAM;
    } else if (position < 0 || position > MMI_LAST_POSITION) {
        // Beyond the menu's items the command would be a PIN answer or a close.
        LOG_AT("DEBUG", "WEB", "mmi_index %lld names no menu entry.\n", static_cast<long long>(position));
        rc = WEB_ERR_PARAM;
    }
    if (rc != 0) {
        cJSON_Delete(root);
        return rc;
    }
    nCrrentSlot = static_cast<u32>(cam);
    explicit_bzero(g_aru8MMIPIN, sizeof g_aru8MMIPIN);
    std::memcpy(g_aru8MMIPIN, pin->valuestring, std::strlen(pin->valuestring));
    explicit_bzero(pin->valuestring, std::strlen(pin->valuestring));
    cJSON_Delete(root);
    const u8 command = static_cast<u8>(position <= 1 ? position : position + 1);
    const u8 slot = cam >= 0 && cam <= 0xFF ? static_cast<u8>(cam) : 0xFF;
    LOG_AT("INFO", "WEB",
           "WEB: CI > click MMI Settings button > click  Apply button!(QXCI_MMI_CommandProcess)\n");
    QXCI_MMI_CommandProcess(slot, command, g_aru8MMIPIN, WEB_MMI_PIN_LEN - 1, 5000);
    // Handed over: the answer does not stay in this buffer.
    explicit_bzero(g_aru8MMIPIN, sizeof g_aru8MMIPIN);
    return web_processSuccess(response);
}

// ---- BISS keys ----

u32 web_processGetBissList(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, false); rc != 0) return rc;
    cJSON_Delete(root);
    cJSON *data = cJSON_CreateObject();
    cJSON *list = cJSON_AddArrayToObject(data, "list");
    {
        std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
        for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) {
            const BissKeyEntry *e = Web_getBissParamHandle(static_cast<u8>(n));
            if (e == nullptr || e->u8Mode == BISS_MODE_OFF) continue;
            cJSON *o = cJSON_CreateObject();
            cJSON_AddNumberToObject(o, "id", n + 1);
            cJSON_AddNumberToObject(o, "bissmode", e->u8Mode);
            std::string key;
            if (e->u8Mode == BISS_MODE_1) key = Hex(e->au8SessionWord, sizeof e->au8SessionWord);
            if (e->u8Mode == BISS_MODE_E) key = Hex(e->au8EncryptedWord, sizeof e->au8EncryptedWord);
            cJSON_AddStringToObject(o, "bisskey", key.c_str());
            cJSON_AddStringToObject(o, "injectedid", Hex(e->au8InjectedId, sizeof e->au8InjectedId).c_str());
            cJSON_AddItemToArray(list, o);
        }
    }
    return ReplySuccessData(response, data);
}

u32 web_processSetBissList(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    // Only the DVB-S2 cards keep BISS keys over a restart: elsewhere nothing is taken.
    if (!Biss_CardHasBiss()) {
        LOG_AT("DEBUG", "WEB", "no BISS on this card type.\n");
        cJSON_Delete(root);
        return BISS_ERR_NO_BISS;
    }
    const cJSON *list = cJSON_GetObjectItem(root, "list");
    // The list replaces every key: a body without one must not erase them.
    if (!cJSON_IsArray(list)) {
        LOG_AT("DEBUG", "WEB", "Get list error.\n");
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    // Built aside and put in whole, so that nothing half done is ever seen.
    auto table = std::make_unique<std::array<BissKeyEntry, BISS_KEY_ENTRIES>>();
    table->fill(BissKeyEntry{});
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        s64 id = 0;
        if (!web_GetInteger(item, "id", &id)) continue;
        // Only key numbers 1 to 64 name an entry.
        if (id < 1 || id > static_cast<s64>(BISS_KEY_ENTRIES)) continue;
        BissKeyEntry *e = &(*table)[static_cast<size_t>(id - 1)];
        s64 mode = 0;
        if (web_GetInteger(item, "bissmode", &mode)) e->u8Mode = static_cast<u8>(mode);
        if (e->u8Mode == BISS_MODE_1) KeyField(item, "bisskey", e->au8SessionWord, BISS_SW_TEXT / 2);
        if (e->u8Mode == BISS_MODE_E) KeyField(item, "bisskey", e->au8EncryptedWord, BISS_ESW_TEXT / 2);
        KeyField(item, "injectedid", e->au8InjectedId, BISS_ID_TEXT / 2);
    }
    cJSON_Delete(root);
    u32 rc = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
        for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) {
            if (BissKeyEntry *e = Web_getBissParamHandle(static_cast<u8>(n))) *e = (*table)[n];
        }
        LOG_AT("INFO", "WEB", "WEB: Biss > click Apply button!(web_setBisskey)\n");
        rc = web_setBisskey();
    }
    explicit_bzero(table.get(), sizeof *table);
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processGetBissProgramList(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_CreateObject();
    cJSON *ports = cJSON_AddArrayToObject(data, "portlist");
    auto programs = std::make_unique<IndexList_st>();
    WebTSModelLock lock;
    const u32 portCount = _web_GetInPortNum();
    const u32 perPort = _web_GetInChannelNumByPort();
    for (u32 p = 0; p < portCount; ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddNumberToObject(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        cJSON_AddItemToArray(ports, port);
        for (u32 c = 0; c < perPort; ++c) {
            if (!ChannelPrograms(store, p, c, programs.get())) continue;
            for (u32 k = 0; k < programs->u16IndexListNum; ++k) {
                const u16 idx = programs->aru16Index[k];
                if (idx >= store->u32InputProgramNumber) continue;
                const InputProg_st &prog = store->pInputProgram[idx];
                cJSON *o = cJSON_CreateObject();
                cJSON_AddNumberToObject(o, "channel", c);
                cJSON_AddNumberToObject(o, "program", k);
                cJSON_AddNumberToObject(o, "serviceid", prog.u16ServiceID);
                const u32 len = std::min<u32>(prog.u8ServiceNameLen, sizeof prog.arServiceName);
                cJSON_AddStringToObject(o, "servicename",
                                        web_StringConvertToUTF8(reinterpret_cast<const u8 *>(prog.arServiceName), len));
                cJSON_AddNumberToObject(o, "bissid", prog.u8BissId);
                cJSON_AddNumberToObject(o, "status", prog.u32BissDescrambleFlag);
                cJSON_AddItemToArray(channels, o);
            }
        }
    }
    return ReplySuccessData(response, data);
}

u32 web_processSetBissProgramList(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const cJSON *ports = cJSON_GetObjectItem(root, "portlist");
    if (!cJSON_IsArray(ports)) {
        LOG_AT("DEBUG", "WEB", "Get portlist error.\n");
        cJSON_Delete(root);
        return WEB_ERR_SERVER_PARAM;
    }
    LOG_AT("INFO", "WEB", "WEB: Biss > click Apply button!(web_processSetBissProgramList)\n");
    TSParam_st *store = web_GetTSPramaHandle();
    auto programs = std::make_unique<IndexList_st>();
    {
        WebTSModelLock lock;
        s64 port = 0, program = 0;
        const cJSON *p = nullptr;
        cJSON_ArrayForEach(p, ports)
        {
            web_GetInteger(p, "port", &port);
            const cJSON *channels = cJSON_GetObjectItem(p, "channellist");
            if (!cJSON_IsArray(channels) || store == nullptr) continue;
            const cJSON *c = nullptr;
            cJSON_ArrayForEach(c, channels)
            {
                s64 channel = 0;
                if (!web_GetInteger(c, "channel", &channel)) continue;
                if (port < 0 || channel < 0 || port > 0xFF || channel > 0xFF) continue;
                if (!ChannelPrograms(store, static_cast<u32>(port), static_cast<u32>(channel), programs.get()))
                    continue;
                web_GetInteger(c, "program", &program);
                s64 key = 0;
                if (!web_GetInteger(c, "bissid", &key)) continue;
                // A position past the TS's programs names no program.
                if (program < 0 || program >= programs->u16IndexListNum) continue;
                const u16 idx = programs->aru16Index[program];
                if (idx < store->u32InputProgramNumber) store->pInputProgram[idx].u8BissId = static_cast<u8>(key);
            }
        }
        cJSON_Delete(root);
        qx_bissProcessBissKeyEntry();
        if (const u32 rc = TSP_StoreTSConfiguration(); rc != 0)
            LOG_AT("ERROR", "WEB", "TSP_StoreTSConfiguration error,enErrCode[%08X]\n", rc);
    }
    return web_processSuccess(response);
}
