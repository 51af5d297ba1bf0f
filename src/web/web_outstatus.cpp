// Output status commands: what every TS-over-IP output carries now, the
// per-PID figures of one output and one output program with its source.
#include "gather/outview.h"

#include "core/log.h"
#include "gather/pidtype.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <algorithm>
#include <memory>

namespace {

// The web thread's view buffers, kept between requests: a view is about
// 180 KB, too big to be had fresh for every poll.
TSWebInfo_st &ViewBuffer(int k = 0)
{
    static thread_local std::unique_ptr<TSWebInfo_st> s_views[2];
    if (!s_views[k]) s_views[k] = std::make_unique<TSWebInfo_st>();
    return *s_views[k];
}

const char *Utf8(const char *text, u8 length) { return web_StringConvertToUTF8(reinterpret_cast<const u8 *>(text), length); }

cJSON *SuccessReply(cJSON **data)
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return nullptr;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    *data = cJSON_AddObjectToObject(reply, "data");
    return reply;
}

void AddChannelEntry(cJSON *list, u32 channelInPort, const TsipOutputParams *tsip, u32 c, const TSWebInfo_st *view)
{
    cJSON *e = cJSON_CreateObject();
    cJSON_AddItemToArray(list, e);
    const bool on = view != nullptr;
    cJSON_AddNumberToObject(e, "channel", channelInPort);
    cJSON_AddNumberToObject(e, "ip", on ? tsip->ip[c] : 0);
    cJSON_AddNumberToObject(e, "udpport", on ? tsip->dport[c] : 0);
    cJSON_AddNumberToObject(e, "tRate", on ? view->u32TotalBitrate : 0);
    cJSON_AddNumberToObject(e, "eRate", on ? view->u32EffectiveBitrate : 0);
    cJSON_AddBoolToObject(e, "bypassflag", on && view->u8BypassFlag == 1);
    cJSON_AddNumberToObject(e, "status", on && view->u8OverflowFlag != 0 ? 1 : 0);
    cJSON *programs = cJSON_AddArrayToObject(e, "programlist");
    if (!on) return;
    for (u16 i = 0; i < view->u16ProgramCount; ++i) {
        const TSWebProgInfo_st &p = view->arstProgram[i];
        cJSON *o = cJSON_CreateObject();
        cJSON_AddItemToArray(programs, o);
        cJSON_AddNumberToObject(o, "program", i);
        cJSON_AddNumberToObject(o, "serviceid", p.u16ServiceID);
        cJSON_AddStringToObject(o, "servicename", Utf8(p.acServiceName, p.u8ServiceNameLen));
        cJSON_AddNumberToObject(o, "scrambled", 1);
    }
}

}  // namespace

u32 web_processGetIPOutStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    Bitrate_SetMonitorOutputFlag();
    Bitrate_ResetMonitorInputFlag();
    Bitrate_ResetMonitorInputPidFlag();

    cJSON *data = nullptr;
    cJSON *reply = SuccessReply(&data);
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    const TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    cJSON *ports = cJSON_AddArrayToObject(data, "portlist");
    TSWebInfo_st *view = &ViewBuffer();
    for (u32 port = 0; port < _web_GetOutPortNum(); ++port) {
        cJSON *p = cJSON_CreateObject();
        cJSON_AddItemToArray(ports, p);
        cJSON_AddNumberToObject(p, "port", port);
        cJSON *channels = cJSON_AddArrayToObject(p, "channellist");
        for (u32 k = 0; k < _web_GetOutChannelNumByPort(); ++k) {
            const u32 c = _web_GetOutRealChannel(port, k);
            // The settings hold 128 channels; a card that counts more shows them off.
            const bool enabled = tsip != nullptr && c < TSIP_CHANNELS && tsip->enable[c] != 0;
            if (!enabled) {
                AddChannelEntry(channels, k, tsip, c, nullptr);
                continue;
            }
            if (const u32 rc = Web_GetTSWebInfo(static_cast<u16>(c), view); rc != 0) {
                log_printf("ERROR", "WEB", "[%s:%d] Get channel[%d] param Err[%d]!\n", __func__, __LINE__,
                           static_cast<int>(c), static_cast<int>(rc));
                continue;
            }
            AddChannelEntry(channels, k, tsip, c, view);
        }
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processGetOutputTSDetailStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channel = 0;
    (void)web_GetInteger(root, "port", &port);
    const bool ok = web_GetInteger(root, "channel", &channel);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    Bitrate_SetMonitorOutputPidFlag();
    Bitrate_ResetMonitorInputFlag();
    Bitrate_ResetMonitorInputPidFlag();
    const u32 real = _web_GetOutRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    Bitrate_SetMonitorOutputChannel(real);

    cJSON *data = nullptr;
    cJSON *reply = SuccessReply(&data);
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(data, "port", static_cast<double>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channel));
    auto info = std::make_unique<TSBitInfo_st>();
    const u32 rc = real > 0xFFFF ? 1 : Web_GetTSStatus(static_cast<u16>(real), info.get());
    if (rc != 0) log_printf("ERROR", "WEB", "[%s:%d] Web_GetTSStatus return 0x%x\n", __func__, __LINE__, rc);
    if (rc != 0 || info->u8Valid == 0) {
        cJSON_AddNumberToObject(data, "pidnumber", 0);
        cJSON_AddArrayToObject(data, "pidlist");
        web_WriteJsonResponse(reply, response);
        return 0;
    }
    const u16 n = std::min<u16>(info->u16PIDNum, BITRATE_PID_MAX);
    cJSON_AddNumberToObject(data, "pidnumber", n);
    cJSON_AddNumberToObject(data, "totalbitrate", info->u32TotalBitrate);
    cJSON *list = cJSON_AddArrayToObject(data, "pidlist");
    char type[WEB_TYPE_TEXT_LEN];
    for (u16 i = 0; i < n; ++i) {
        const PIDBitrateInfo_st &e = info->arstPIDBitrateInfo[i];
        cJSON *o = cJSON_CreateObject();
        cJSON_AddItemToArray(list, o);
        cJSON_AddNumberToObject(o, "pid", e.u16PID);
        web_GetPIDTypeDesc(e.u8PIDType, 0, type);
        cJSON_AddStringToObject(o, "type", type);
        cJSON_AddNumberToObject(o, "bitrate", e.u32Bitrate);
        cJSON_AddNumberToObject(o, "ccerr", e.u8CCErrorNum);
        cJSON_AddNumberToObject(o, "samepidnum", e.u16Count);
        cJSON_AddStringToObject(o, "servicename", Utf8(e.acServiceName, std::min<u8>(e.u8ServiceNameLen, 32)));
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processGetOutputProgramStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channel = 0, serviceId = 0;
    (void)web_GetInteger(root, "port", &port);
    const bool ok = web_GetInteger(root, "channel", &channel) && web_GetInteger(root, "serviceid", &serviceId);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    const u32 real = _web_GetOutRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    const u16 ts = Web_MapOutputChannel(static_cast<u16>(real), WEB_OUT_PROGRAM).u16FPGAChannel;
    auto rec = std::make_unique<TSWebProgInfo_st>();
    if (const u32 rc = Web_GetProgramInfoToWeb(ts, static_cast<u16>(serviceId), rec.get()); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_GetProgramInfoToWeb return 0x%x!\n", __func__, __LINE__, rc);
        return rc;
    }
    cJSON *data = nullptr;
    cJSON *reply = SuccessReply(&data);
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(data, "port", static_cast<double>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channel));
    cJSON_AddStringToObject(data, "servicename", Utf8(rec->acServiceName, rec->u8ServiceNameLen));
    cJSON_AddNumberToObject(data, "serviceid", rec->u16ServiceID);
    cJSON *pids = cJSON_AddObjectToObject(data, "pids");
    cJSON_AddNumberToObject(pids, "pcr", rec->u16PCRPID);
    cJSON_AddNumberToObject(pids, "pmt", rec->u16PMTPID);
    cJSON *es = cJSON_AddArrayToObject(pids, "es");
    char text[WEB_TYPE_TEXT_LEN];
    for (u16 j = 0; j < std::min<u16>(rec->u16ESCount, WEB_VIEW_ES); ++j) {
        const TSWebPIDInfo_st &e = rec->arstES[j];
        cJSON *o = cJSON_CreateObject();
        cJSON_AddItemToArray(es, o);
        cJSON_AddNumberToObject(o, "pid", e.u16PID);
        cJSON_AddNumberToObject(o, "pidtype", e.u8PIDClass);
        web_GetStreamTypeAndDesc(e.u8PIDClass, e.u8StreamType, text);
        cJSON_AddStringToObject(o, "streamtype", text);
    }
    cJSON *src = cJSON_AddObjectToObject(data, "src");
    cJSON_AddNumberToObject(src, "board", Web_GetWebSlot(Web_GetTQVType(), rec->u8SrcSlot));
    cJSON_AddStringToObject(src, "boardname", "");
    cJSON_AddNumberToObject(src, "port", rec->u8SrcPort);
    cJSON_AddNumberToObject(src, "channel", rec->u16SrcChannel);
    cJSON_AddNumberToObject(src, "serviceid", rec->u16OldServiceID);
    cJSON_AddStringToObject(src, "servicename", "");
    cJSON_AddNumberToObject(src, "scrambled", 1);
    web_WriteJsonResponse(reply, response);
    return 0;
}
