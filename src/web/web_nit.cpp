// NIT and LCN commands: JSON to descriptor bytes, on the working copy's NIT.
#include "web/web_si.h"

#include "board/cardtype.h"
#include "core/err.h"
#include "core/log.h"
#include "section/language.h"
#include "section/sitable.h"
#include "tsmodel/store.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_outedit.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr u8 kNetworkNameTag = 0x40;
constexpr u8 kSatelliteTag = 0x43;
constexpr u8 kCableTag = 0x44;
constexpr u32 kDeliveryBodyLen = 11;
constexpr s64 kNITTableId = 0x40;
constexpr u32 kBodyMax = 255;
constexpr u8 kUTF8Selector = 0x15;

// The descriptors the commands build: the first for the network descriptor,
// "AddDescriptor.w" and the second of "SetLCN.w", the other for the first.
NITDescriptor_st s_stNITDesc;
NITDescriptor_st s_stNITDescLCN;

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// Parse, token check and an open editing cycle.
u32 Begin(std::string *response, Json *root, u16 *channel)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    root->reset(parsed);
    if (u32 rc = web_SiReadOutChannel(parsed, channel)) return rc;
    if (u32 rc = Web_OpenEditCycleIfNone()) return rc;
    return 0;
}

// A position of the NIT: 0xC0000 beyond 16 bits.
bool Position(const cJSON *root, const char *key, u16 *value, u32 *rc)
{
    s64 v = 0;
    if (!web_GetInteger(root, key, &v)) {
        *rc = WEB_ERR_PARAM;
        return false;
    }
    if (v < 0 || v > 0xFFFF) {
        *rc = NIT_ERR_ARG;
        return false;
    }
    *value = static_cast<u16>(v);
    return true;
}

// The low 8 bits of an array element; 0 for anything that is no plain number.
u8 LowByte(const cJSON *item)
{
    if (!cJSON_IsNumber(item)) return 0;
    const double d = std::trunc(item->valuedouble);
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return 0;
    return static_cast<u8>(static_cast<s64>(d) & 0xFF);
}

// An array of numbers as a descriptor body: false (774) above 255 elements.
bool Body(const cJSON *array, NITDescriptor_st *desc)
{
    const int n = cJSON_GetArraySize(array);
    if (n < 0 || static_cast<u32>(n) > kBodyMax) {
        LOG_AT("DEBUG", "WEB", "descriptor data of %d bytes, at most 255\n", n);
        return false;
    }
    desc->u8Length = static_cast<u8>(n);
    u32 i = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, array) desc->aru8Data[i++] = LowByte(item);
    return true;
}

void Clear(NITDescriptor_st *desc) { *desc = NITDescriptor_st{}; }

// 8 BCD digits big-endian in bytes at..at+3.
void PutBcd32(u8 *p, u32 bcd)
{
    p[0] = static_cast<u8>(bcd >> 24);
    p[1] = static_cast<u8>(bcd >> 16);
    p[2] = static_cast<u8>(bcd >> 8);
    p[3] = static_cast<u8>(bcd);
}

// value × scale kept to its eight lowest decimal digits, as BCD.
u32 ScaledBcd(s64 value, u64 scale) { return _web_decToBcd(static_cast<u32>(static_cast<u64>(value) * scale % 100000000u)); }

// Seven BCD digits in bytes 7-9 and the high half of byte 10.
void PutSymbolRate(u8 *body, u32 bcd)
{
    body[7] = static_cast<u8>(bcd >> 20);
    body[8] = static_cast<u8>(bcd >> 12);
    body[9] = static_cast<u8>(bcd >> 4);
    body[10] = static_cast<u8>((body[10] & 0x0F) | ((bcd & 0x0F) << 4));
}

// The delivery system fields over the body from "data": 0 or 774.
u32 DeliveryFields(const cJSON *root, NITDescriptor_st *desc)
{
    if (desc->u8Tag != kSatelliteTag && desc->u8Tag != kCableTag) return 0;
    // The fields sit at fixed places of the whole 11-byte body.
    if (desc->u8Length < kDeliveryBodyLen) {
        LOG_AT("DEBUG", "WEB", "delivery system descriptor of %d bytes, 11 needed\n", desc->u8Length);
        return WEB_ERR_PARAM;
    }
    s64 frequency = 0, orbital = 0, symbolRate = 0;
    if (!web_GetInteger(root, "frequency", &frequency)) return WEB_ERR_PARAM;
    if (desc->u8Tag == kSatelliteTag && !web_GetInteger(root, "orbitalposition", &orbital)) return WEB_ERR_PARAM;
    if (!web_GetInteger(root, "symbolrate", &symbolRate)) return WEB_ERR_PARAM;
    u8 *body = desc->aru8Data;
    const u32 rate = ScaledBcd(symbolRate, 10);
    if (desc->u8Tag == kSatelliteTag) {
        PutBcd32(body, ScaledBcd(frequency, 100));
        const u32 pos = _web_decToBcd((static_cast<u32>(orbital) & 0xFFFF) * 10);
        body[4] = static_cast<u8>(pos >> 8);
        body[5] = static_cast<u8>(pos);
        if (rate > 0x9999999) {
            LOG_AT("DEBUG", "WEB", "satellite symbolrate > 0x9999999\n");
            return WEB_ERR_PARAM;
        }
    } else {
        PutBcd32(body, ScaledBcd(frequency, 10));
    }
    PutSymbolRate(body, rate);
    return 0;
}

// "editFlag": 1 add, 2 edit, 0 neither; -1 when missing.
int EditFlag(const cJSON *root)
{
    const cJSON *flag = cJSON_GetObjectItem(root, "editFlag");
    if (flag == nullptr) return -1;
    if (cJSON_IsFalse(flag)) return 1;
    if (cJSON_IsTrue(flag)) return 2;
    return 0;
}

u32 Done(std::string *response, u32 rc)
{
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

// A descriptor loop as JSON; false when it cannot be shown.
bool Loop(const u8 *loop, u32 length, cJSON *array)
{
    if (length == 0) return true;
    return _web_parseDescriptor(loop, std::min<u32>(length, SIP_NIT_DESC_MAX), array) == 0;
}

}  // namespace

u16 web_SiOutChannel(u32 port, u32 channel)
{
    u32 out = _web_GetOutRealChannel(port, channel);
    if (Tuner_IsDVBS2FTA01()) out += 2;
    return static_cast<u16>(out);
}

u32 web_SiReadOutChannel(const cJSON *root, u16 *channel)
{
    s64 port = 0, ch = 0;
    if (!web_GetInteger(root, "port", &port) || !web_GetInteger(root, "channel", &ch)) return WEB_ERR_PARAM;
    *channel = web_SiOutChannel(static_cast<u32>(port), static_cast<u32>(ch));
    return 0;
}

u32 Web_TSP_GetNITTableInfo(u16 channel, NITInfo_st *nit)
{
    TSP_ScopedModelLock lock;
    return TSP_GetNITTableInfo(channel, nit);
}

u32 Web_TSP_EditNITVersionNum(u16 channel, u16 version, u16 networkId)
{
    TSP_ScopedModelLock lock;
    return TSP_EditNITVersionNum(channel, version, networkId);
}

u32 Web_TSP_AddNetworkDescriptor(u16 channel, NITDescriptor_st desc)
{
    TSP_ScopedModelLock lock;
    return TSP_AddNetworkDescriptor(channel, desc);
}

u32 Web_TSP_DeleteNetworkDesc(u16 channel, u16 position)
{
    TSP_ScopedModelLock lock;
    return TSP_DeleteNetworkDesc(channel, position);
}

u32 Web_TSP_AddNIT_TS(u16 channel, u16 tsId, u16 originalNetworkId)
{
    TSP_ScopedModelLock lock;
    return TSP_AddNIT_TS(channel, tsId, originalNetworkId);
}

u32 Web_TSP_DelOneTSOfNIT(u16 channel, u16 entry)
{
    TSP_ScopedModelLock lock;
    return TSP_DelOneTSOfNIT(channel, entry);
}

u32 Web_TSP_DeleteOneTSDescOfNIT(u16 channel, u16 entry, u16 position)
{
    TSP_ScopedModelLock lock;
    return TSP_DeleteOneTSDescOfNIT(channel, entry, position);
}

u32 Web_TSP_AddDescriptor2NIT_Ts(u16 channel, u16 entry, NITDescriptor_st desc)
{
    TSP_ScopedModelLock lock;
    return TSP_AddDescriptor2NIT_Ts(channel, entry, &desc);
}

u32 Web_TSP_EditOneTSDescOfNIT(u16 channel, u16 entry, u16 position, NITDescriptor_st desc)
{
    TSP_ScopedModelLock lock;
    return TSP_EditOneTSDescOfNIT(channel, entry, position, &desc);
}

u32 web_processGetNIT(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    std::unique_ptr<NITInfo_st> nit(new (std::nothrow) NITInfo_st{});
    if (!nit) return ERR_NO_MEMORY;
    if (u32 rc = Web_TSP_GetNITTableInfo(channel, nit.get())) return rc;

    Json reply(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(reply.get(), "code", 0);
    cJSON_AddNullToObject(reply.get(), "description");
    cJSON *data = cJSON_AddObjectToObject(reply.get(), "data");
    cJSON_AddNumberToObject(data, "networkid", nit->u16NetworkId);
    cJSON *network = cJSON_AddArrayToObject(data, "networkList");
    bool ok = Loop(nit->aru8NetworkDescriptor, nit->u16NetworkDescriptorLength, network);
    cJSON *streams = cJSON_AddArrayToObject(data, "streamList");
    const u32 count = std::min<u32>(nit->u16TransportStreamNum, SIP_NIT_TS_MAX);
    for (u32 i = 0; ok && i < count; ++i) {
        const NITTSInfo_st &e = nit->arstTS[i];
        cJSON *entry = cJSON_CreateObject();
        cJSON_AddItemToArray(streams, entry);
        cJSON_AddNumberToObject(entry, "originID", e.u16OriginalNetworkId);
        cJSON_AddNumberToObject(entry, "tsid", e.u16TransportStreamId);
        ok = Loop(e.aru8Descriptor, e.u16DescriptorLength, cJSON_AddArrayToObject(entry, "descriptors"));
    }
    if (!ok) {
        LOG_AT("DEBUG", "WEB", "_web_parseDescriptor failed!\n");
        return WEB_ERR_PARAM;
    }
    web_WriteJsonResponse(reply.release(), response);
    return 0;
}

u32 web_processSetNITVersion(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    s64 networkId = 0;
    if (!web_GetInteger(root.get(), "networkid", &networkId)) return WEB_ERR_PARAM;
    return Done(response, Web_TSP_EditNITVersionNum(channel, 0, static_cast<u16>(networkId)));
}

u32 web_processAddNITNetwork(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    const cJSON *tag = cJSON_GetObjectItem(root.get(), "tag");
    const cJSON *data = cJSON_GetObjectItem(root.get(), "data");
    if (!cJSON_IsString(tag) || !cJSON_IsString(data) || std::strlen(tag->valuestring) != 2) return WEB_ERR_PARAM;
    const char *text = data->valuestring;
    const u32 textLen = static_cast<u32>(std::strlen(text));
    Clear(&s_stNITDesc);
    s_stNITDesc.u8Tag = _web_hexPairToByte(tag->valuestring);
    if (s_stNITDesc.u8Tag == kNetworkNameTag) {
        // Converted into a buffer of our own: the shared text buffer cuts a
        // long name silently, and a name that does not fit is refused.
        u8 converted[kBodyMax + 2] = {};
        const u32 n = Language_UTF8ToDVBText(reinterpret_cast<const u8 *>(text), textLen, converted, sizeof converted);
        // The converter cuts what does not fit: plain text and UTF-8 keep
        // every byte when whole, the 8-bit sets stop short of the room.
        const bool plain = n > 0 && converted[0] >= 0x20;
        const bool whole = plain ? n == textLen : (converted[0] == kUTF8Selector ? n == textLen + 1 : n <= kBodyMax);
        if (n > kBodyMax || (textLen > 0 && !whole)) {
            LOG_AT("DEBUG", "WEB", "network name of %u bytes, at most 255\n", n);
            return WEB_ERR_PARAM;
        }
        std::memcpy(s_stNITDesc.aru8Data, converted, n);
        s_stNITDesc.u8Length = static_cast<u8>(n);
    } else {
        if (textLen % 2 != 0 || textLen > 2 * kBodyMax) return WEB_ERR_PARAM;
        for (u32 i = 0; i < textLen / 2; ++i) {
            const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
            s_stNITDesc.aru8Data[i] = _web_hexPairToByte(pair);
        }
        s_stNITDesc.u8Length = static_cast<u8>(textLen / 2);
    }
    return Done(response, Web_TSP_AddNetworkDescriptor(channel, s_stNITDesc));
}

u32 web_processDelNITNetwork(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    u16 position = 0;
    u32 rc = 0;
    if (!Position(root.get(), "NIT", &position, &rc)) return rc;
    return Done(response, Web_TSP_DeleteNetworkDesc(channel, position));
}

u32 web_processAddNITTS(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    s64 original = 0, tsid = 0;
    if (!web_GetInteger(root.get(), "originalID", &original) || !web_GetInteger(root.get(), "tsid", &tsid))
        return WEB_ERR_PARAM;
    return Done(response, Web_TSP_AddNIT_TS(channel, static_cast<u16>(tsid), static_cast<u16>(original)));
}

u32 web_processDelNITTS(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    u16 entry = 0;
    u32 rc = 0;
    if (!Position(root.get(), "NIT", &entry, &rc)) return rc;
    return Done(response, Web_TSP_DelOneTSOfNIT(channel, entry));
}

u32 web_processDelLCN(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    u16 entry = 0, position = 0;
    u32 rc = 0;
    if (!Position(root.get(), "NIT", &entry, &rc) || !Position(root.get(), "descriptor", &position, &rc)) return rc;
    return Done(response, Web_TSP_DeleteOneTSDescOfNIT(channel, entry, position));
}

u32 web_processSetLCN(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    Clear(&s_stNITDescLCN);
    Clear(&s_stNITDesc);
    u16 entry = 0, position = 0;
    u32 rc = 0;
    if (!Position(root.get(), "NIT", &entry, &rc) || !Position(root.get(), "descriptor", &position, &rc)) return rc;
    NITDescriptor_st *const descs[2] = {&s_stNITDescLCN, &s_stNITDesc};
    const char *const tagKeys[2] = {"tagId", "tagId2"};
    const char *const dataKeys[2] = {"data", "data2"};
    for (int k = 0; k < 2; ++k) {
        s64 tag = 0;
        if (web_GetInteger(root.get(), tagKeys[k], &tag)) descs[k]->u8Tag = static_cast<u8>(tag & 0xFF);
        const cJSON *data = cJSON_GetObjectItem(root.get(), dataKeys[k]);
        if (cJSON_IsArray(data) && !Body(data, descs[k])) return WEB_ERR_PARAM;
    }
    const int flag = EditFlag(root.get());
    if (flag < 0) {
        LOG_AT("DEBUG", "WEB", "editFlag error.\n");
        return WEB_ERR_PARAM;
    }
    if (s_stNITDescLCN.u8Length == 0 && s_stNITDesc.u8Length == 0) return WEB_ERR_PARAM;
    // The second first, so that in an edit the first is what stays in place.
    for (NITDescriptor_st *d : {&s_stNITDesc, &s_stNITDescLCN}) {
        if (d->u8Tag == 0 || flag == 0) continue;
        if (flag == 1) {
            LOG_AT("INFO", "WEB", "WEB: Service Configuration > NIT > Add LCNv2&LCNv1 descriptor[tag=0x%X]\n", d->u8Tag);
            rc = Web_TSP_AddDescriptor2NIT_Ts(channel, entry, *d);
            if (rc != 0) {
                LOG_AT("DEBUG", "WEB", "Add descriptor[tag=0x%X] failed 0x%x\n", d->u8Tag, rc);
                return rc;
            }
        } else {
            LOG_AT("INFO", "WEB", "WEB: Service Configuration > NIT > Edit LCN descriptor[tag=0x%X]\n", d->u8Tag);
            rc = Web_TSP_EditOneTSDescOfNIT(channel, entry, position, *d);
            if (rc != 0) {
                LOG_AT("DEBUG", "WEB", "Edit descriptor[tag=0x%X] failed 0x%x\n", d->u8Tag, rc);
                return rc;
            }
        }
    }
    return web_processSuccess(response);
}

u32 web_processAddDescriptor(std::string *response)
{
    Json root(nullptr, cJSON_Delete);
    u16 channel = 0;
    if (u32 rc = Begin(response, &root, &channel)) return rc;
    Clear(&s_stNITDesc);
    u16 entry = 0, position = 0;
    u32 rc = 0;
    if (!Position(root.get(), "NIT", &entry, &rc) || !Position(root.get(), "descriptor", &position, &rc)) return rc;
    s64 tableIndex = 0, tag = 0, tableId = 0;
    const cJSON *data = cJSON_GetObjectItem(root.get(), "data");
    if (!web_GetInteger(root.get(), "tableindex", &tableIndex) || !web_GetInteger(root.get(), "tagId", &tag) ||
        !web_GetInteger(root.get(), "tableid", &tableId) || !cJSON_IsArray(data))
        return WEB_ERR_PARAM;
    const int flag = EditFlag(root.get());
    if (flag < 0) {
        LOG_AT("DEBUG", "WEB", "editFlag error.\n");
        return WEB_ERR_PARAM;
    }
    s_stNITDesc.u8Tag = static_cast<u8>(tag & 0xFF);
    if (!Body(data, &s_stNITDesc)) return WEB_ERR_PARAM;
    if (u32 f = DeliveryFields(root.get(), &s_stNITDesc)) return f;
    if (tableId != kNITTableId || flag == 0) return web_processSuccess(response);
    rc = flag == 1 ? Web_TSP_AddDescriptor2NIT_Ts(channel, entry, s_stNITDesc)
                   : Web_TSP_EditOneTSDescOfNIT(channel, entry, position, s_stNITDesc);
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "Edit or Add descriptor failed 0x%x\n", rc);
        return rc;
    }
    return web_processSuccess(response);
}
