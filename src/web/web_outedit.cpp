// Output service editing: the editing cycle, the views of the working copy
// and the commands that edit, show, apply and clear the output services.
#include "web/web_outedit.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "gather/pidtype.h"
#include "tsmodel/outstore.h"
#include "web/web.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The web thread's view buffers, kept between requests: a view is about
// 180 KB, too big to be had fresh for every poll.
TSWebInfo_st &ViewBuffer(int k = 0)
{
    static thread_local std::unique_ptr<TSWebInfo_st> s_views[2];
    if (!s_views[k]) s_views[k] = std::make_unique<TSWebInfo_st>();
    return *s_views[k];
}

std::atomic<bool> &CycleOpen()
{
    static std::atomic<bool> s_open{false};
    return s_open;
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

u8 WebSlot(u8 hwSlot) { return Web_GetWebSlot(Web_GetTQVType(), hwSlot); }

std::string TypeText(const TSWebPIDInfo_st &e)
{
    char text[WEB_TYPE_TEXT_LEN];
    web_GetPIDTypeDesc(e.u8PIDClass, e.u8StreamType, text);
    return text;
}

// A UTF-8 text converted to DVB text, cut to the 32-byte field and zero-filled.
void StoreName(const cJSON *item, char *field, u8 *length)
{
    const char *converted =
        web_UTF8ToServiceName(reinterpret_cast<const u8 *>(item->valuestring), std::strlen(item->valuestring));
    const size_t n = std::min<size_t>(std::strlen(converted), 32);
    std::memset(field, 0, 32);
    std::memcpy(field, converted, n);
    *length = static_cast<u8>(n);
}

void TakeName(const cJSON *object, const char *key, char *field, u8 *length)
{
    const cJSON *item = cJSON_GetObjectItem(object, key);
    if (cJSON_IsString(item)) StoreName(item, field, length);
}

template <typename T>
void TakeNumber(const cJSON *object, const char *key, T *field)
{
    s64 v = 0;
    if (web_GetInteger(object, key, &v)) *field = static_cast<T>(v);
}

void AddBypassSource(cJSON *entry, const TSWebInfo_st &v)
{
    cJSON *src = cJSON_AddObjectToObject(entry, "bypasssrc");
    cJSON_AddNumberToObject(src, "board", WebSlot(v.u8BypassSrcSlot));
    cJSON_AddStringToObject(src, "boardname", "");
    cJSON_AddNumberToObject(src, "port", v.u8SrcPort);
    cJSON_AddNumberToObject(src, "channel", v.u16BypassSrcChannel);
}

void AddOtherPids(cJSON *entry, const TSWebInfo_st &v)
{
    cJSON *list = cJSON_AddArrayToObject(entry, "otherpidlist");
    u32 n = 0;
    for (u16 k = 0; k < std::min<u16>(v.u16OtherPIDCount, WEB_VIEW_OTHER_PIDS); ++k) {
        if (v.arstOtherPID[k].u8PIDClass != WEB_PID_OTHER) continue;
        cJSON_AddItemToArray(list, cJSON_CreateNumber(v.arstOtherPID[k].u16PID));
        ++n;
    }
    cJSON_AddNumberToObject(entry, "otherpidnumber", n);
}

// A program of a TS entry; old carries the live values beside the edited ones.
void AddProgram(cJSON *list, u16 i, const TSWebProgInfo_st &p, const TSWebProgInfo_st &old, bool temp)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToArray(list, o);
    cJSON_AddNumberToObject(o, "program", i);
    cJSON_AddNumberToObject(o, "serviceid", p.u16ServiceID);
    if (temp) cJSON_AddNumberToObject(o, "oldserviceid", old.u16OldServiceID);
    cJSON_AddStringToObject(o, "servicename", Utf8(p.acServiceName, p.u8ServiceNameLen));
    cJSON_AddStringToObject(o, "providername", Utf8(p.acProviderName, p.u8ProviderNameLen));
    if (temp) cJSON_AddNumberToObject(o, "servicetype", p.u8ServiceType);
    cJSON_AddNumberToObject(o, "majorchannel", p.u16MajorChannel);
    cJSON_AddNumberToObject(o, "minorchannel", p.u16MinorChannel);
    if (!temp) cJSON_AddNumberToObject(o, "servicetype", p.u8ServiceType);
    cJSON *src = cJSON_AddObjectToObject(o, "src");
    cJSON_AddNumberToObject(src, "board", WebSlot(p.u8SrcSlot));
    cJSON_AddStringToObject(src, "boardname", "");
    cJSON_AddNumberToObject(src, "port", p.u8SrcPort);
    cJSON_AddNumberToObject(src, "channel", p.u16SrcChannel);
    cJSON_AddNumberToObject(src, "serviceid", p.u16OldServiceID);
    if (!temp) cJSON_AddNumberToObject(src, "oldserviceid", p.u16OldServiceID);
    cJSON *pids = cJSON_AddObjectToObject(o, "pids");
    cJSON_AddNumberToObject(pids, "pcr", p.u16PCRPID);
    cJSON_AddNumberToObject(pids, "oldpcr", old.u16OldPCRPID);
    cJSON_AddNumberToObject(pids, "pmt", p.u16PMTPID);
    cJSON_AddNumberToObject(pids, "oldpmt", old.u16OldPMTPID);
    cJSON *es = cJSON_AddArrayToObject(pids, "es");
    for (u16 j = 0; j < std::min<u16>(p.u16ESCount, WEB_VIEW_ES); ++j) {
        const TSWebPIDInfo_st &e = p.arstES[j];
        cJSON *x = cJSON_CreateObject();
        cJSON_AddItemToArray(es, x);
        cJSON_AddNumberToObject(x, "pid", e.u16PID);
        cJSON_AddNumberToObject(x, "oldpid", j < old.u16ESCount ? old.arstES[j].u16OldPID : e.u16OldPID);
        cJSON_AddNumberToObject(x, "pidtype", e.u8PIDClass);
        cJSON_AddStringToObject(x, "streamtype", TypeText(e).c_str());
    }
}

void AddPrograms(cJSON *entry, const TSWebInfo_st &v, const TSWebInfo_st &old, bool temp)
{
    cJSON_AddNumberToObject(entry, "programnumber", v.u16ProgramCount);
    cJSON *list = cJSON_AddArrayToObject(entry, "programlist");
    for (u16 i = 0; i < std::min<u16>(v.u16ProgramCount, WEB_VIEW_PROGRAMS); ++i)
        AddProgram(list, i, v.arstProgram[i], i < old.u16ProgramCount ? old.arstProgram[i] : v.arstProgram[i], temp);
}

// The TS of "SetProgramParam.w" as each card numbers it.
u16 ProgramTSChannel(u32 port, u32 channel)
{
    if (Tuner_IsDVBS2FTA01() != 0) return static_cast<u16>(channel + 2);
    if (Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0) return static_cast<u16>(channel);
    return static_cast<u16>(_web_GetOutRealChannel(port, channel));
}

}  // namespace

u32 Web_OpenEditCycle()
{
    CycleOpen() = false;
    if (const u32 rc = TSP_InitOutputTempTSInfo(); rc != 0) return rc;
    if (const u32 rc = TSP_CopyOutputTempTSInfo(); rc != 0) return rc;
    CycleOpen() = true;
    return 0;
}

u32 Web_OpenEditCycleIfNone() { return CycleOpen() ? 0 : Web_OpenEditCycle(); }
void Web_CloseEditCycle() { CycleOpen() = false; }
bool Web_IsEditCycleOpen() { return CycleOpen(); }

u32 Web_GetTempTSWebInfo(u16 outputChannel, TSWebInfo_st *info)
{
    return TSP_SendTSInfoToWeb(outputChannel, info, TSP_GetTempTSParam());
}

u32 Web_GetTempProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info)
{
    return TSP_SendProgramInfoToWeb(fpgaChannel, serviceID, info, TSP_GetTempTSParam());
}

u32 Web_ModifyTSWebInfo(TSWebInfo_st *info, u8 *conflict) { return TSP_ModifyTSInfoByWeb(info, conflict); }

u32 Web_ModifyProWebInfo(u16 fpgaChannel, TSWebProgInfo_st *info, u8 *conflict)
{
    return TSP_ModifyProgramInfoByWeb(fpgaChannel, info, conflict);
}

u32 web_processGetIPOutServiceTS(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    if (const u32 rc = Web_OpenEditCycle(); rc != 0)
        log_printf("ERROR", "WEB", "[%s:%d] Web_OpenEditCycle return 0x%x!\n", __func__, __LINE__, rc);

    cJSON *data = nullptr;
    cJSON *reply = SuccessReply(&data);
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *ports = cJSON_AddArrayToObject(data, "portlist");
    TSWebInfo_st *view = &ViewBuffer(0);
    for (u32 port = 0; port < _web_GetOutPortNum(); ++port) {
        cJSON *p = cJSON_CreateObject();
        cJSON_AddItemToArray(ports, p);
        cJSON_AddNumberToObject(p, "port", port);
        cJSON *channels = cJSON_AddArrayToObject(p, "channellist");
        for (u32 k = 0; k < _web_GetOutChannelNumByPort(); ++k) {
            const u32 c = _web_GetOutRealChannel(port, k);
            if (const u32 rc = Web_GetTSWebInfo(static_cast<u16>(c), view); rc != 0) {
                log_printf("ERROR", "WEB", "[%s:%d] Web_GetTSWebInfo return 0x%x!\n", __func__, __LINE__, rc);
                continue;
            }
            if (view->u8ValidFlag != 1) continue;
            cJSON *e = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, e);
            cJSON_AddNumberToObject(e, "channel", k);
            cJSON_AddNumberToObject(e, "bypassflag", view->u8BypassFlag == 1 ? 1 : 0);
            cJSON_AddNumberToObject(e, "tsid", view->u16TSID);
            cJSON_AddNumberToObject(e, "originalnetworkid", view->u16ONID);
            AddBypassSource(e, *view);
            AddPrograms(e, *view, *view, false);
            AddOtherPids(e, *view);
        }
    }
    cJSON_AddNumberToObject(data, "isEmptyTsConfig", 1);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetIPOutServiceTS(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    std::unique_ptr<cJSON, void (*)(cJSON *)> hold(root, cJSON_Delete);
    s64 port = 0, channel = 0;
    (void)web_GetInteger(root, "port", &port);
    if (!web_GetInteger(root, "channel", &channel)) return WEB_ERR_PARAM;
    if (const u32 rc = Web_OpenEditCycleIfNone(); rc != 0) return rc;
    const u32 c = _web_GetOutRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    TSWebInfo_st *view = &ViewBuffer(0);
    if (const u32 rc = Web_GetTempTSWebInfo(static_cast<u16>(c), view); rc != 0) return rc;
    if (view->u8ValidFlag != 1) return WEB_ERR_PARAM;

    TakeNumber(root, "originalnetworkid", &view->u16ONID);
    TakeNumber(root, "tsid", &view->u16TSID);
    const cJSON *programs = cJSON_GetObjectItem(root, "programlist");
    if (cJSON_IsArray(programs)) {
        u16 i = 0;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, programs)
        {
            if (i >= view->u16ProgramCount) break;
            TSWebProgInfo_st &p = view->arstProgram[i++];
            TakeName(item, "servicename", p.acServiceName, &p.u8ServiceNameLen);
            TakeName(item, "providername", p.acProviderName, &p.u8ProviderNameLen);
            TakeNumber(item, "serviceid", &p.u16ServiceID);
        }
    }
    const cJSON *others = cJSON_GetObjectItem(root, "otherpidlist");
    if (cJSON_IsArray(others)) {
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, others)
        {
            s64 oldPid = 0, newValue = 0;
            if (!web_GetInteger(item, "oldpid", &oldPid) || !web_GetInteger(item, "newvalue", &newValue)) continue;
            for (u16 t = 0; t < std::min<u16>(view->u16OtherPIDCount, WEB_VIEW_OTHER_PIDS); ++t) {
                TSWebPIDInfo_st &e = view->arstOtherPID[t];
                if (e.u16PID == static_cast<u16>(oldPid) && e.u8PIDClass == WEB_PID_OTHER)
                    e.u16PID = static_cast<u16>(newValue);
            }
        }
    }
    log_printf("INFO", "WEB",
               "[%s:%d] WEB: TSoIP Output > Service Congfiguration > TS > click OK button!(Web_ModifyTSWebInfo)\n",
               __func__, __LINE__);
    u8 conflict = 0;
    if (const u32 rc = Web_ModifyTSWebInfo(view, &conflict); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_ModifyTSWebInfo return 0x%x\n", __func__, __LINE__, rc);
        return rc;
    }
    return web_processSuccess(response);
}

u32 web_processSetIPOutServiceProgram(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    std::unique_ptr<cJSON, void (*)(cJSON *)> hold(root, cJSON_Delete);
    s64 port = 0, channel = 0, oldServiceId = 0;
    (void)web_GetInteger(root, "port", &port);
    if (!web_GetInteger(root, "channel", &channel) || !web_GetInteger(root, "oldserviceid", &oldServiceId))
        return WEB_ERR_PARAM;
    if (const u32 rc = Web_OpenEditCycleIfNone(); rc != 0) return rc;
    const u16 ts = ProgramTSChannel(static_cast<u32>(port), static_cast<u32>(channel));
    auto rec = std::make_unique<TSWebProgInfo_st>();
    if (const u32 rc = Web_GetTempProgramInfoToWeb(ts, static_cast<u16>(oldServiceId), rec.get()); rc != 0) return rc;

    TakeName(root, "servicename", rec->acServiceName, &rec->u8ServiceNameLen);
    TakeNumber(root, "serviceid", &rec->u16ServiceID);
    TakeNumber(root, "majorchannel", &rec->u16MajorChannel);
    TakeNumber(root, "minorchannel", &rec->u16MinorChannel);
    TakeName(root, "providername", rec->acProviderName, &rec->u8ProviderNameLen);
    TakeNumber(root, "servicetype", &rec->u8ServiceType);
    const cJSON *pids = cJSON_GetObjectItem(root, "pids");
    if (cJSON_IsObject(pids)) {
        TakeNumber(pids, "pcr", &rec->u16PCRPID);
        TakeNumber(pids, "pmt", &rec->u16PMTPID);
        const cJSON *es = cJSON_GetObjectItem(pids, "es");
        if (cJSON_IsArray(es)) {
            u16 j = 0;
            const cJSON *item = nullptr;
            cJSON_ArrayForEach(item, es)
            {
                if (j >= std::min<u16>(rec->u16ESCount, WEB_VIEW_ES)) break;
                TakeNumber(item, "pid", &rec->arstES[j++].u16PID);
            }
        }
    }
    log_printf("INFO", "WEB",
               "[%s:%d] WEB: TSoIP Output > Service Congfiguration > Program > click OK button!(Web_ModifyProWebInfo)\n",
               __func__, __LINE__);
    u8 conflict = 0;
    if (const u32 rc = Web_ModifyProWebInfo(ts, rec.get(), &conflict); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_ModifyProWebInfo return 0x%x\n", __func__, __LINE__, rc);
        return rc;
    }
    return web_processSuccess(response);
}

u32 web_processGetIPOutServiceTempTS(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channel = 0;
    (void)web_GetInteger(root, "port", &port);
    const bool ok = web_GetInteger(root, "channel", &channel);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    if (const u32 rc = Web_OpenEditCycleIfNone(); rc != 0) return rc;
    const u32 c = _web_GetOutRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    TSWebInfo_st *temp = &ViewBuffer(0);
    if (const u32 rc = Web_GetTempTSWebInfo(static_cast<u16>(c), temp); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_GetTempTSWebInfo return 0x%x!\n", __func__, __LINE__, rc);
        return rc;
    }
    if (temp->u8ValidFlag != 1) {
        log_printf("ERROR", "WEB", "[%s:%d] ValidFlag = %d.\n", __func__, __LINE__, temp->u8ValidFlag);
        return WEB_ERR_PARAM;
    }
    TSWebInfo_st *live = &ViewBuffer(1);
    if (const u32 rc = Web_GetTSWebInfo(static_cast<u16>(c), live); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_GetOutTSInfo return 0x%x!\n", __func__, __LINE__, rc);
        return rc;
    }
    if (live->u8ValidFlag != 1) {
        log_printf("ERROR", "WEB", "[%s:%d] stWebOutOldInfo ValidFlag = %d.\n", __func__, __LINE__, live->u8ValidFlag);
        return WEB_ERR_PARAM;
    }
    cJSON *data = nullptr;
    cJSON *reply = SuccessReply(&data);
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(data, "port", static_cast<double>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channel));
    cJSON_AddNumberToObject(data, "bypassflag", temp->u8BypassFlag == 1 ? 1 : 0);
    cJSON_AddNumberToObject(data, "tsid", temp->u16TSID);
    cJSON_AddNumberToObject(data, "originalnetworkid", temp->u16ONID);
    AddBypassSource(data, *temp);
    AddPrograms(data, *temp, *live, true);
    AddOtherPids(data, *temp);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processIPOutApplyService(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    // Without a cycle the working copy is not the live model edited: applying
    // it would replace the output configuration.
    if (!Web_IsEditCycleOpen()) {
        log_printf("ERROR", "WEB", "[%s:%d] no output editing in progress, nothing applied\n", __func__, __LINE__);
        return WEB_ERR_PARAM;
    }
    log_printf("INFO", "WEB",
               "[%s:%d] WEB: TSoIP Output > Service Configuration > click Apply button!(Web_MuxProcess)\n", __func__,
               __LINE__);
    if (const u32 rc = Web_MuxProcess(); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_MuxProcess return 0x%x!\n", __func__, __LINE__, rc);
        return rc;
    }
    return web_processSuccess(response);
}

u32 web_processIPOutClearService(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    log_printf("INFO", "WEB",
               "[%s:%d] WEB: TSoIP Output > Service Configuration > click Clear Config button!(web_ClearAllTS)\n",
               __func__, __LINE__);
    Web_CloseEditCycle();
    if (const u32 rc = web_ClearOutputTS(); rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Web_ClearTS return 0x%x!\n", __func__, __LINE__, rc);
        return rc;
    }
    return web_processSuccess(response);
}
