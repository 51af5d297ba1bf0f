// Output SI table selection: which PSI/SI tables the card generates for each
// output TS, shown and set, the mux process run at once after a set.
#include "web/web_si.h"

#include "core/log.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/web.h"
#include "web/web_dispatch.h"
#include "web/web_input.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <memory>
#include <utility>

namespace {

constexpr u32 kErrInput = 2050;
constexpr u32 kErrNoTS = 2055;
constexpr u32 kChannelMax = 255;

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

PSITransparentFlags_st Defaults()
{
    PSITransparentFlags_st f{};
    f.pat = f.pmt = f.cat = f.sdt = f.tdt = f.mgt = f.vct = f.stt = 1;
    return f;
}

bool ReadFlag(const cJSON *flag, const char *key, u8 *value)
{
    s64 v = 0;
    if (!web_GetInteger(flag, key, &v)) return false;
    *value = static_cast<u8>(v & 0xFF);
    return true;
}

// One element of "channellist": 0, or 774 for a missing or mistyped key.
u32 SetChannel(const cJSON *element, TsipOutputParams *tsip, TSParam_st *store)
{
    s64 channel = 0, enable = 0;
    if (!web_GetInteger(element, "channel", &channel) || !web_GetInteger(element, "enable", &enable))
        return WEB_ERR_PARAM;
    const u16 out = web_SiOutChannel(0, static_cast<u32>(channel));
    // The block has 128 bytes: other channel numbers have none.
    if (channel >= 0 && channel < static_cast<s64>(TSIP_CHANNELS))
        tsip->aru8SIEnable[channel] = static_cast<u8>(enable & 0xFF);
    const cJSON *flag = cJSON_GetObjectItem(element, "flag");
    if (!cJSON_IsObject(flag)) return WEB_ERR_PARAM;
    PSITransparentFlags_st f{};
    u8 vctType = 0;
    if (!ReadFlag(flag, "pat", &f.pat) || !ReadFlag(flag, "pmt", &f.pmt) || !ReadFlag(flag, "cat", &f.cat) ||
        !ReadFlag(flag, "sdt", &f.sdt) || !ReadFlag(flag, "nit", &f.nit) || !ReadFlag(flag, "TDT", &f.tdt) ||
        !ReadFlag(flag, "TOT", &f.tot) || !ReadFlag(flag, "mgt", &f.mgt) || !ReadFlag(flag, "vct", &f.vct) ||
        !ReadFlag(flag, "stt", &f.stt) || !ReadFlag(flag, "vcttype", &vctType))
        return WEB_ERR_PARAM;
    if (enable == 0) return 0;
    f.u16SIChannel = out;
    f.u32VCTType = vctType;
    // A channel without output TS or with a bypassed one stays as it is.
    (void)web_SetPSITransparent(out, f, store);
    return 0;
}

}  // namespace

u32 web_GetPSITransparent(u16 channel, PSITransparentFlags_st *flags)
{
    if (channel > kChannelMax || flags == nullptr) {
        LOG_AT("ERROR", "WEB", "Input Error\n");
        return kErrInput;
    }
    *flags = PSITransparentFlags_st{};
    u16 index = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(channel, &index);
    if (index == TSP_INDEX_NONE) {
        *flags = Defaults();
        return 0;
    }
    const OutputTS_st &ts = std::as_const(*TSP_GetTSParam_CAM()).pOutputTS[index];
    flags->pat = ts.u8PATGenerate;
    flags->pmt = ts.u8PMTGenerate;
    flags->cat = ts.u8CATGenerate;
    flags->sdt = ts.u8SDTGenerate;
    flags->bat = ts.u8BATGenerate;
    flags->nit = ts.u8NITGenerate;
    flags->tdt = ts.u8TDTGenerate;
    flags->tot = ts.u8TOTGenerate;
    flags->eit = ts.u8EITGenerate;
    flags->mgt = ts.u8MGTGenerate;
    flags->vct = ts.u8VCTGenerate;
    flags->stt = ts.u8STTGenerate;
    flags->u16SIChannel = ts.u16PSIChannel;
    flags->u32VCTType = ts.u32VCTType;
    return 0;
}

u32 web_SetPSITransparent(u16 channel, PSITransparentFlags_st flags, TSParam_st *store)
{
    if (channel > kChannelMax || store == nullptr) {
        LOG_AT("ERROR", "WEB", "Input Error\n");
        return kErrInput;
    }
    u16 index = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(channel, &index);
    if (index == TSP_INDEX_NONE || index >= store->u32OutputTSNumber.load()) return kErrNoTS;
    OutputTS_st &ts = store->pOutputTS[index];
    if (ts.u8BypassFlag == 1) return kErrInput;
    ts.u8PATGenerate = flags.pat;
    ts.u8PMTGenerate = flags.pmt;
    ts.u8CATGenerate = flags.cat;
    ts.u8SDTGenerate = flags.sdt;
    ts.u8BATGenerate = flags.bat;
    ts.u8NITGenerate = flags.nit;
    ts.u8TDTGenerate = flags.tdt;
    ts.u8TOTGenerate = flags.tot;
    ts.u8EITGenerate = flags.eit;
    ts.u8MGTGenerate = flags.mgt;
    ts.u8VCTGenerate = flags.vct;
    ts.u8STTGenerate = flags.stt;
    ts.u16PSIChannel = flags.u16SIChannel;
    ts.u32VCTType = flags.u32VCTType;
    return 0;
}

u32 web_GetSubboardPSIPChannel(std::string *response)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    Json root(parsed, cJSON_Delete);
    if (Parameter_GetTsipParamsHandle() == nullptr) {
        LOG_AT("DEBUG", "WEB", "PARAMS_GetOutputTSIP1Handler return NULL!\n");
        return 4;
    }
    Json reply(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(reply.get(), "code", 0);
    cJSON_AddNullToObject(reply.get(), "description");
    cJSON *ports = cJSON_AddArrayToObject(cJSON_AddObjectToObject(reply.get(), "data"), "portlist");
    cJSON *port = cJSON_CreateObject();
    cJSON_AddItemToArray(ports, port);
    cJSON_AddNumberToObject(port, "port", 0);
    cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
    WebTSModelLock lock;
    const u32 count = _web_GetOutChannelNumByPort();
    for (u32 c = 0; c < count; ++c) {
        const u16 out = web_SiOutChannel(0, c);
        u16 index = TSP_INDEX_NONE;
        TSP_GetOutputTSIndexByTS_CAM(out, &index);
        if (index == TSP_INDEX_NONE) continue;
        PSITransparentFlags_st f{};
        if (u32 rc = web_GetPSITransparent(out, &f)) return rc;
        const bool bypass = std::as_const(*TSP_GetTSParam_CAM()).pOutputTS[index].u8BypassFlag == 1;
        cJSON *entry = cJSON_CreateObject();
        cJSON_AddItemToArray(channels, entry);
        cJSON_AddNumberToObject(entry, "channel", c);
        cJSON_AddNumberToObject(entry, "port", 0);
        cJSON_AddNumberToObject(entry, "enable", 1);
        cJSON_AddNumberToObject(entry, "isBypass", bypass ? 1 : 0);
        cJSON *flag = cJSON_AddObjectToObject(entry, "flag");
        const std::pair<const char *, u32> keys[] = {{"pat", f.pat}, {"pmt", f.pmt}, {"cat", f.cat},
                                                     {"sdt", f.sdt}, {"tdt", f.tdt}, {"tot", f.tot},
                                                     {"bat", f.bat}, {"nit", f.nit}, {"eit", f.eit},
                                                     {"mgt", f.mgt}, {"vct", f.vct}, {"stt", f.stt},
                                                     {"vcttype", f.u32VCTType}};
        for (const auto &k : keys) cJSON_AddNumberToObject(flag, k.first, k.second);
    }
    web_WriteJsonResponse(reply.release(), response);
    return 0;
}

u32 web_SetSubboardPSIPChannel(std::string *response)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    Json root(parsed, cJSON_Delete);
    TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    if (tsip == nullptr) {
        LOG_AT("DEBUG", "WEB", "PARAMS_GetOutputTSIP1Handler return NULL!\n");
        return 4;
    }
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) {
        LOG_AT("DEBUG", "WEB", "web_GetTSPramaHandle return null!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    const cJSON *ports = cJSON_GetObjectItem(parsed, "portlist");
    if (!cJSON_IsArray(ports)) {
        LOG_AT("DEBUG", "WEB", "get port list error !\n");
        return 4;
    }
    WebTSModelLock lock;
    const cJSON *port = cJSON_GetArrayItem(ports, 0);
    const cJSON *list = cJSON_GetObjectItem(port, "channellist");
    if (cJSON_IsNumber(cJSON_GetObjectItem(port, "port")) && cJSON_IsArray(list)) {
        const cJSON *element = nullptr;
        cJSON_ArrayForEach(element, list)
        {
            if (u32 rc = SetChannel(element, tsip, store)) return rc;
        }
    }
    LOG_AT("INFO", "WEB", "WEB:Service Configuration > SI > OK > [web_SetPSITransparent]\n");
    (void)Web_MuxProcessForPSITransparent();
    return web_processSuccess(response);
}
