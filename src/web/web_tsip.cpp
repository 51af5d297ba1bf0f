// TS-over-IP output settings: the read of the editing copy and the write
// that changes it key by key and applies it whole.
#include "web/web_tsip.h"

#include "board/resource.h"
#include "core/log.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <arpa/inet.h>
#include <cJSON.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr u32 kParamError = 4;  // "Parameter error!"

std::mutex &EditLock()
{
    static std::mutex s_lock;
    return s_lock;
}

template <typename T>
void TakeInteger(const cJSON *object, const char *key, T &field)
{
    s64 v = 0;
    if (web_GetInteger(object, key, &v)) field = static_cast<T>(v);
}

// Mbit/s with two decimals into units of 10 kbit/s, truncated.
void TakeRate(const cJSON *object, u16 &field)
{
    const cJSON *item = cJSON_GetObjectItem(object, "rate");
    if (!cJSON_IsNumber(item)) return;
    const double v = std::trunc(item->valuedouble * 100);
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return;
    field = static_cast<u16>(static_cast<s64>(v));
}

// The destination address as a number, or as the dotted text the read gives;
// false for a text that is no address (an octet above 255, a leading zero).
bool TakeAddress(const cJSON *object, u32 &field)
{
    const cJSON *item = cJSON_GetObjectItem(object, "ip");
    if (cJSON_IsString(item)) {
        in_addr a{};
        if (inet_pton(AF_INET, item->valuestring, &a) != 1) return false;
        field = ntohl(a.s_addr);
        return true;
    }
    TakeInteger(object, "ip", field);
    return true;
}

bool TakeChannel(const cJSON *object, u32 c, TsipOutputParams &p)
{
    if (!TakeAddress(object, p.ip[c])) return false;
    TakeInteger(object, "enable", p.enable[c]);
    TakeInteger(object, "sport", p.sport[c]);
    TakeInteger(object, "dport", p.dport[c]);
    TakeInteger(object, "protocol", p.protocol[c]);
    TakeInteger(object, "TSPN", p.TSPN[c]);
    TakeRate(object, p.rate[c]);
    TakeInteger(object, "ENMac", p.ENMac[c]);
    TakeInteger(object, "mac1", p.mac1[c]);
    TakeInteger(object, "mac2", p.mac2[c]);
    TakeInteger(object, "dataport", p.dataport[c]);
    return true;
}

// The card-wide output channel of (port, channel); false beyond the record's
// 128 entries.
bool CardChannel(s64 port, s64 channel, u32 *real)
{
    if (port < 0 || channel < 0 || port >= TSIP_CHANNELS || channel >= TSIP_CHANNELS) return false;
    *real = _web_GetOutRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    return *real < TSIP_CHANNELS;
}

// An output whose destination the request changed onto the address and port
// of another output; false when there is none.
bool Clash(const TsipOutputParams &before, const TsipOutputParams &after, u32 *changed, u32 *other)
{
    for (u32 k = 0; k < TSIP_CHANNELS; ++k) {
        if (after.ip[k] == before.ip[k] && after.dport[k] == before.dport[k]) continue;
        for (u32 j = 0; j < TSIP_CHANNELS; ++j) {
            if (j != k && after.ip[j] == after.ip[k] && after.dport[j] == after.dport[k]) {
                *changed = k;
                *other = j;
                return true;
            }
        }
    }
    return false;
}

void AddAddress(cJSON *object, const char *key, u32 a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    cJSON_AddStringToObject(object, key, text);
}

void AddMac(cJSON *object, const u8 *m)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    cJSON_AddStringToObject(object, "mac", text);
}

}  // namespace

std::unique_lock<std::mutex> web_LockTsipEdit() { return std::unique_lock<std::mutex>(EditLock()); }

u32 web_GetTsipOutputParams(TsipOutputParams *record)
{
    if (record == nullptr) return kParamError;
    std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
    *record = *Parameter_GetTsipParamsHandle_Web();
    return 0;
}

u32 web_SetTsipOutputParams(const TsipOutputParams *record)
{
    if (record == nullptr) return kParamError;
    TSIP_ModfiyOutputParameter(record);
    return 0;
}

u32 web_processGetIPOutputSettings(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    auto p = std::make_unique<TsipOutputParams>();
    web_GetTsipOutputParams(p.get());

    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddNumberToObject(data, "networkenable", p->networkenable);
    cJSON_AddNumberToObject(data, "ipaddress", p->ipaddress);
    cJSON_AddNumberToObject(data, "netmask", p->netmask);
    cJSON_AddNumberToObject(data, "gateway", p->gateway);
    cJSON_AddNumberToObject(data, "interval", p->interval);
    cJSON_AddNumberToObject(data, "delpackage", p->delpackage);
    const Resource_st *self = Web_GetResourceHandle();
    const u8 none[6] = {};
    AddMac(data, self != nullptr ? self->au8MacAddr : none);
    cJSON *ports = cJSON_AddArrayToObject(data, "portlist");
    const u32 perPort = _web_GetOutChannelNumByPort();
    for (u32 port = 0; port < _web_GetOutPortNum(); ++port) {
        cJSON *po = cJSON_CreateObject();
        cJSON_AddItemToArray(ports, po);
        cJSON_AddNumberToObject(po, "port", port);
        cJSON *channels = cJSON_AddArrayToObject(po, "channellist");
        for (u32 c = 0; c < perPort; ++c) {
            u32 k = 0;
            if (!CardChannel(port, c, &k)) break;
            cJSON *o = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, o);
            cJSON_AddNumberToObject(o, "channel", c);
            cJSON_AddNumberToObject(o, "enable", p->enable[k]);
            cJSON_AddNumberToObject(o, "sport", p->sport[k]);
            AddAddress(o, "ip", p->ip[k]);
            cJSON_AddNumberToObject(o, "dport", p->dport[k]);
            cJSON_AddNumberToObject(o, "protocol", p->protocol[k]);
            cJSON_AddNumberToObject(o, "TSPN", p->TSPN[k]);
            cJSON_AddNumberToObject(o, "rate", p->rate[k] / 100.0);
            cJSON_AddNumberToObject(o, "ENMac", p->ENMac[k]);
            const u8 mac[6] = {static_cast<u8>(p->mac1[k] >> 24), static_cast<u8>(p->mac1[k] >> 16),
                               static_cast<u8>(p->mac1[k] >> 8),  static_cast<u8>(p->mac1[k]),
                               static_cast<u8>(p->mac2[k] >> 8),  static_cast<u8>(p->mac2[k])};
            AddMac(o, mac);
            cJSON_AddNumberToObject(o, "dataport", p->dataport[k]);
        }
    }
    cJSON_AddNumberToObject(data, "isdataportedit", 0);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetIPOutputSetting(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    std::unique_ptr<cJSON, void (*)(cJSON *)> request(root, cJSON_Delete);
    // A card without TS-over-IP outputs has no settings to apply or store.
    if (_web_GetOutChannelNum() == 0) {
        LOG_AT("ERROR", "WEB", "this card has no IP outputs\n");
        return kParamError;
    }
    auto edit = web_LockTsipEdit();
    TsipOutputParams *p = Parameter_GetTsipParamsHandle_Web();
    bool apply = false;
    {
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        // Taken into a copy: a request refused whole changes nothing.
        const auto before = std::make_unique<TsipOutputParams>(*p);
        const auto edited = std::make_unique<TsipOutputParams>(*p);
        p = edited.get();
        TakeInteger(root, "networkenable", p->networkenable);
        TakeInteger(root, "ipaddress", p->ipaddress);
        TakeInteger(root, "netmask", p->netmask);
        TakeInteger(root, "gateway", p->gateway);
        TakeInteger(root, "interval", p->interval);
        TakeInteger(root, "delpackage", p->delpackage);
        const cJSON *ports = cJSON_GetObjectItem(root, "portlist");
        if (!cJSON_IsArray(ports)) {
            // Refused whole: the card-wide values taken above are dropped too.
            LOG_AT("DEBUG", "WEB", "get port list error !\n");
            return kParamError;
        }
        {
            apply = true;
            const cJSON *po = nullptr;
            cJSON_ArrayForEach(po, ports)
            {
                s64 port = 0;
                const cJSON *channels = cJSON_GetObjectItem(po, "channellist");
                if (!web_GetInteger(po, "port", &port) || !cJSON_IsArray(channels)) continue;
                const cJSON *o = nullptr;
                cJSON_ArrayForEach(o, channels)
                {
                    s64 channel = 0;
                    u32 k = 0;
                    if (!web_GetInteger(o, "channel", &channel)) continue;
                    if (!CardChannel(port, channel, &k)) {
                        LOG_AT("ERROR", "WEB", "output channel %lld of port %lld is out of range\n",
                               static_cast<long long>(channel), static_cast<long long>(port));
                        return kParamError;
                    }
                    if (!TakeChannel(o, k, *p)) {
                        // Refused whole: the copy is dropped.
                        LOG_AT("ERROR", "WEB", "output channel %u: destination address is not valid\n", k);
                        return kParamError;
                    }
                }
            }
        }
        u32 changed = 0, other = 0;
        if (Clash(*before, *edited, &changed, &other)) {
            LOG_AT("ERROR", "WEB", "output channel %u: destination port %u already used by output channel %u\n",
                   changed, static_cast<u32>(edited->dport[changed]), other);
            return kParamError;
        }
        p = Parameter_GetTsipParamsHandle_Web();
        *p = *edited;
        // The ARP thread leaves the editing copy alone until the apply is done.
        if (apply) g_isSetTsipParameter.store(1);
    }
    if (!apply) return kParamError;
    LOG_AT("INFO", "WEB", "WEB: IP Output > click Apply button!(web_SetTsipOutputParams)\n");
    web_SetTsipOutputParams(p);
    return web_processSuccess(response);
}
