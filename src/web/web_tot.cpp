// TOT local time offset commands: the entry of one output TS's TOT in the
// working copy, shown and replaced.
#include "web/web_si.h"

#include "core/err.h"
#include "core/log.h"
#include "section/sitable.h"
#include "si/sitime.h"
#include "tsmodel/store.h"
#include "web/web_dispatch.h"
#include "web/web_outedit.h"

#include <cJSON.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr u8 kLTODescriptorTag = 0x58;
constexpr u8 kLTODescriptorLen = 13;
constexpr u8 kTOTSectionLen = 26;
constexpr u32 kCountryCodeLen = 3;

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

struct Entry {
    u32 u32CountryCode = 0;
    u8 u8RegionId = 0;
    u8 u8Polarity = 0;
    u16 u16Offset = 0;
    u8 aru8Change[5] = {};
    u16 u16NextOffset = 0;
};

const char *Text(const cJSON *item, u32 *length)
{
    *length = static_cast<u32>(std::strlen(item->valuestring));
    return item->valuestring;
}

// One "streamList" element, every key present and of its type, the texts in
// their forms and three country code letters: 0 or 774.
u32 ReadEntry(const cJSON *element, Entry *entry)
{
    const cJSON *code = cJSON_GetObjectItem(element, "CountryCode");
    const cJSON *region = cJSON_GetObjectItem(element, "CountryRegID");
    const cJSON *polarity = cJSON_GetObjectItem(element, "LocalTimeOffsetPol");
    const cJSON *offset = cJSON_GetObjectItem(element, "LocalTimeOffset");
    const cJSON *change = cJSON_GetObjectItem(element, "TimeOfChange");
    const cJSON *next = cJSON_GetObjectItem(element, "NextTimeOffset");
    if (!cJSON_IsArray(code) || !cJSON_IsNumber(region) || !cJSON_IsNumber(polarity) || !cJSON_IsString(offset) ||
        !cJSON_IsString(change) || !cJSON_IsString(next))
        return WEB_ERR_PARAM;
    if (cJSON_GetArraySize(code) != static_cast<int>(kCountryCodeLen)) {
        LOG_AT("DEBUG", "WEB", "CountryCode of %d letters, 3 needed\n", cJSON_GetArraySize(code));
        return WEB_ERR_PARAM;
    }
    u8 letters[kCountryCodeLen] = {};
    for (u32 i = 0; i < kCountryCodeLen; ++i) {
        const cJSON *letter = cJSON_GetArrayItem(code, static_cast<int>(i));
        if (!cJSON_IsNumber(letter)) return WEB_ERR_PARAM;
        letters[i] = static_cast<u8>(letter->valueint & 0xFF);
    }
    entry->u32CountryCode = TSP_CountryCodeW2Hex(letters);
    s64 v = 0;
    web_GetInteger(element, "CountryRegID", &v);
    entry->u8RegionId = static_cast<u8>(v & 0xFF);
    web_GetInteger(element, "LocalTimeOffsetPol", &v);
    entry->u8Polarity = static_cast<u8>(v & 0xFF);
    u32 len = 0;
    const char *t = Text(offset, &len);
    if (TSP_TimeOffsetW2Hex(t, len, &entry->u16Offset) != 0) return WEB_ERR_PARAM;
    t = Text(change, &len);
    if (TSP_TOTTimeW2Hex(t, len, entry->aru8Change) != 0) return WEB_ERR_PARAM;
    t = Text(next, &len);
    if (TSP_TimeOffsetW2Hex(t, len, &entry->u16NextOffset) != 0) return WEB_ERR_PARAM;
    return 0;
}

}  // namespace

u32 Web_TSP_GetTOTTableInfo(u16 channel, TOTInfo_st *tot) { return TSP_GetTOTTableInfo(channel, tot); }

u32 Web_TSP_AddTOT_LTODescriptor(u16 channel, const TOTBuf_st *buf) { return TSP_EditTOT_LTODescriptor(channel, buf); }

u32 web_processGetTOT_LTODescriptor(std::string *response)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    Json root(parsed, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = web_SiReadOutChannel(parsed, &channel)) return rc;
    if (u32 rc = Web_OpenEditCycleIfNone()) return rc;

    TOTInfo_st tot{};
    char country[32] = "43484E", offset[32] = "00:00", next[32] = "00:00", change[32] = "2022/01/01 00:00:00";
    u8 region = 8, polarity = 0;
    if (const u32 rc = Web_TSP_GetTOTTableInfo(channel, &tot); rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_TSP_GetTOTTableInfo failed 0x%x.\n", rc);
    } else {
        region = tot.u8CountryRegID;
        polarity = tot.u8LocalTimeOffsetPol;
        TSP_CountryCodeHex2W(tot.u32CountryCode, country);
        TSP_TimeOffsetHex2W(tot.u16LocalTimeOffset, offset);
        TSP_TimeOffsetHex2W(tot.u16NextTimeOffset, next);
        TSP_TOTTimeHex2W(change, tot.aru8TimeOfChange);
    }
    Json reply(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(reply.get(), "code", 0);
    cJSON_AddNullToObject(reply.get(), "description");
    cJSON *data = cJSON_AddObjectToObject(reply.get(), "data");
    cJSON *list = cJSON_AddArrayToObject(data, "streamList");
    cJSON *entry = cJSON_CreateObject();
    cJSON_AddItemToArray(list, entry);
    cJSON_AddNumberToObject(entry, "CountryRegID", region);
    cJSON_AddNumberToObject(entry, "LocalTimeOffsetPol", polarity);
    cJSON_AddStringToObject(entry, "CountryCode", country);
    cJSON_AddStringToObject(entry, "LocalTimeOffset", offset);
    cJSON_AddStringToObject(entry, "NextTimeOffset", next);
    cJSON_AddStringToObject(entry, "TimeOfChange", change);
    web_WriteJsonResponse(reply.release(), response);
    return 0;
}

u32 web_processSetTOT_LTODescriptor(std::string *response)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    Json root(parsed, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = web_SiReadOutChannel(parsed, &channel)) return rc;

    TOTInfo_st tot{};
    const cJSON *list = cJSON_GetObjectItem(parsed, "streamList");
    if (cJSON_IsArray(list)) {
        // The TOT carries one entry: later elements are checked, not used.
        bool first = true;
        const cJSON *element = nullptr;
        cJSON_ArrayForEach(element, list)
        {
            Entry e;
            if (u32 rc = ReadEntry(element, &e)) return rc;
            if (!first) continue;
            first = false;
            tot.u32CountryCode = e.u32CountryCode;
            tot.u8CountryRegID = e.u8RegionId;
            tot.u8LocalTimeOffsetPol = e.u8Polarity;
            tot.u16LocalTimeOffset = e.u16Offset;
            std::memcpy(tot.aru8TimeOfChange, e.aru8Change, sizeof tot.aru8TimeOfChange);
            tot.u16NextTimeOffset = e.u16NextOffset;
        }
    }
    if (u32 rc = Web_OpenEditCycleIfNone()) return rc;
    tot.u8SectionLength = kTOTSectionLen;
    TSP_GetUTCTime(tot.aru8UTCTime);
    tot.u8DescriptorTag = kLTODescriptorTag;
    tot.u8DescriptorLength = kLTODescriptorLen;
    std::unique_ptr<TOTBuf_st> buf(new (std::nothrow) TOTBuf_st{});
    if (!buf) return ERR_NO_MEMORY;
    u16 length = 0;
    if (u32 rc = SIP_ConstructTOT(&tot, static_cast<u16>(sizeof buf->aru8TOTBuf), buf->aru8TOTBuf, &length)) return rc;
    buf->u16TOTLength = length;
    buf->u32TOTOffset = length;
    LOG_AT("INFO", "WEB",
           "WEB: Service Congfiguration > SI Setting > TOT Edit > Add TOT!(Web_TSP_AddTOTLTODescriptor)\n");
    if (const u32 rc = Web_TSP_AddTOT_LTODescriptor(channel, buf.get()); rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_TSP_AddTOTLTODescriptor return 0x%x\n", rc);
        return rc;
    }
    return web_processSuccess(response);
}
