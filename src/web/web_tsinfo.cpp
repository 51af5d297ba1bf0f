// Input TS views and channel search: what a scan found on each input
// channel and where it is routed.
#include "web/web_input.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "gather/pidtype.h"
#include "routing/dest.h"
#include "scan/scanreq.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <memory>

namespace {

constexpr u32 kViewVersion = 100;
constexpr u8 kNoCam = 255;
constexpr u32 kOtherPidCode = 7;  // PID_TYPE_OTHER
constexpr u32 kEmmPidCode = 4;    // the EMM code the page expects

bool IsCamCard() { return Tuner_GetTunerType() == TUNER_TYPE_CAM || Tuner_GetTunerType() == TUNER_TYPE_CAM2; }

// Which of the two views is built: they differ in a few keys and in what a
// read failure does.
enum class View { All, One };

struct Lists {
    std::unique_ptr<IndexList_st> a = std::make_unique<IndexList_st>();
    std::unique_ptr<IndexList_st> b = std::make_unique<IndexList_st>();
    std::unique_ptr<IndexList_st> c = std::make_unique<IndexList_st>();
};

void AddEmptyDest(cJSON *o)
{
    cJSON_AddNumberToObject(o, "destboardnumber", 0);
    cJSON_AddArrayToObject(o, "destboardlist");
}

void AddDest(cJSON *o, const DestInfo &dest)
{
    if (dest.u8DestNum == 0) {
        AddEmptyDest(o);
        return;
    }
    _web_addDestBoardList(&dest, o);
}

void AddBypass(cJSON *o, u32 channel, TSParam_st *store)
{
    u16 out = 0;
    u8 bypass = 0;
    if (TSP_GetCamOutputTSIndex(static_cast<u16>(channel), store, &out) == 0 && out < store->u32OutputTSNumber.load()) {
        const OutputTS_st &t = store->pOutputTS[out];
        bypass = t.u8Valid == 1 && t.u8BypassFlag != 0 ? 1 : 0;
    }
    cJSON_AddNumberToObject(o, "bypass", bypass);
}

void AddEsPid(cJSON *list, u32 position, u16 index, TSParam_st *store)
{
    const InputPID_st &p = store->pInputPID[index];
    const u8 cls = TSP_GetInputPIDType(index, store);
    char name[WEB_TYPE_TEXT_LEN] = {};
    web_GetPIDTypeDesc(cls, p.u8StreamType, name);
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToArray(list, o);
    cJSON_AddNumberToObject(o, "pid", position);
    cJSON_AddNumberToObject(o, "type", cls);
    cJSON_AddBoolToObject(o, "ismanualadd", p.u8ManualFlag == 1);
    cJSON_AddStringToObject(o, "name", name);
    cJSON_AddNumberToObject(o, "value", p.u16PID);
    cJSON_AddNumberToObject(o, "descramble", p.u8CAMIndex);
    DestInfo dest{};
    if (const u32 rc = TSP_GetPIDDestInfo(index, store, &dest); rc != 0) {
        LOG_AT("DEBUG", "WEB", "TSP_GetPIDDestInfo return 0x%x\n", rc);
        return;
    }
    AddDest(o, dest);
}

// 0, or the failure that ends the one-channel view.
u32 AddProgram(cJSON *programs, u32 position, u16 listed, u16 inTS, TSParam_st *store, View view, Lists &lists)
{
    const InputProg_st &entry = store->pInputProgram[listed];
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToArray(programs, o);
    cJSON_AddNumberToObject(o, "program", position);
    cJSON_AddNumberToObject(o, "newflag", entry.u8NewFlag);
    cJSON_AddStringToObject(o, "servicename",
                            web_StringConvertToUTF8(reinterpret_cast<const u8 *>(entry.arServiceName),
                                                    entry.u8ServiceNameLen));
    cJSON_AddNumberToObject(o, "serviceid", entry.u16ServiceID);
    u16 index = 0;
    u32 rc = TSP_GetInputProgIndex(inTS, entry.u16ServiceID, store, &index);
    if (rc == 0) rc = TSP_GetInProgESPIDIndexList(index, store, lists.b.get());
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "program %u of input TS %u, enErrCode[%08X]\n", entry.u16ServiceID, inTS, rc);
        return 0;
    }
    cJSON_AddNumberToObject(o, "pidnumber", lists.b->u16IndexListNum);
    cJSON *pids = cJSON_AddArrayToObject(o, "pidlist");
    for (u32 i = 0; i < lists.b->u16IndexListNum; ++i) AddEsPid(pids, i, lists.b->aru16Index[i], store);
    DestInfo dest{};
    if (const u32 d = TSP_GetProgDestInfo(index, store, &dest); d != 0) {
        LOG_AT(view == View::One ? "ERROR" : "DEBUG", "WEB", "TSP_GetProgDestInfo return 0x%x\n", d);
        if (view == View::One) return d;
        AddEmptyDest(o);
        return 0;
    }
    cJSON_AddNumberToObject(o, "descramble", store->pInputProgram[index].u8CAMIndex);
    AddDest(o, dest);
    return 0;
}

void AddOtherAndEmm(cJSON *o, u16 inTS, TSParam_st *store, View view, Lists &lists)
{
    IndexList_st &other = *lists.c;
    IndexList_st &emm = *lists.b;
    other.u16IndexListNum = 0;
    emm.u16IndexListNum = 0;
    const u32 rcOther = TSP_GetInTSOtherPIDIndexList(inTS, store, &other);
    const u32 rcEmm = rcOther == 0 ? TSP_GetInTSEMMPIDIndexList(inTS, store, &emm) : rcOther;
    if (rcOther != 0 || rcEmm != 0) {
        LOG_AT("DEBUG", "WEB", "PID lists of input TS %u, enErrCode[%08X]\n", inTS, rcOther != 0 ? rcOther : rcEmm);
        if (view == View::All) return;
        if (rcOther != 0) other.u16IndexListNum = 0;
        if (rcEmm != 0) emm.u16IndexListNum = 0;
    }
    cJSON_AddNumberToObject(o, "pidnumber", other.u16IndexListNum + emm.u16IndexListNum);
    cJSON *list = cJSON_AddArrayToObject(o, "pidlist");
    for (u32 i = 0; i < other.u16IndexListNum; ++i) {
        const u16 index = other.aru16Index[i];
        const InputPID_st &p = store->pInputPID[index];
        cJSON *e = cJSON_CreateObject();
        cJSON_AddItemToArray(list, e);
        cJSON_AddNumberToObject(e, "pid", i);
        cJSON_AddNumberToObject(e, "type", kOtherPidCode);
        cJSON_AddBoolToObject(e, "ismanualadd", p.u8ManualFlag == 1);
        cJSON_AddStringToObject(e, "name", "Other PID");
        cJSON_AddNumberToObject(e, "value", p.u16PID);
        cJSON_AddNumberToObject(e, "descramble", p.u8CAMIndex);
        DestInfo dest{};
        if (TSP_GetPIDDestInfo(index, store, &dest) == 0) AddDest(e, dest);
    }
    for (u32 i = 0; i < emm.u16IndexListNum; ++i) {
        const u16 index = emm.aru16Index[i];
        const InputPID_st &p = store->pInputPID[index];
        cJSON *e = cJSON_CreateObject();
        cJSON_AddItemToArray(list, e);
        cJSON_AddNumberToObject(e, "pid", other.u16IndexListNum + i);
        cJSON_AddNumberToObject(e, "casystemid", p.u16CASID);
        cJSON_AddNumberToObject(e, "type", kEmmPidCode);
        cJSON_AddBoolToObject(e, "ismanualadd", p.u8ManualFlag == 1);
        cJSON_AddStringToObject(e, "name", "Emm PID");
        cJSON_AddNumberToObject(e, "value", p.u16PID);
        if (view == View::All) cJSON_AddNumberToObject(e, "descramble", kNoCam);
        DestInfo dest{};
        if (TSP_GetPIDDestInfo(index, store, &dest) == 0) AddDest(e, dest);
    }
}

// The TS part of a channel object; under the TS model lock. 0, or for the
// one-channel view the failure that discards it.
u32 AddTSView(cJSON *o, u16 inTS, TSParam_st *store, View view)
{
    Lists lists;
    DestInfo dest{};
    u32 rc = TSP_GetTSDestInfo(inTS, store, &dest);
    if (rc == 0) rc = TSP_GetInTSProgIndexList(inTS, store, lists.a.get());
    if (rc != 0) {
        LOG_AT(view == View::One ? "ERROR" : "DEBUG", "WEB", "input TS %u, enErrCode[%08X]\n", inTS, rc);
        return rc;
    }
    if (view == View::All) cJSON_AddNumberToObject(o, "descramble", store->pInputTS[inTS].u8CAMIndex);
    AddDest(o, dest);
    const IndexList_st &programsOfTS = *lists.a;
    cJSON_AddNumberToObject(o, "programnumber", programsOfTS.u16IndexListNum);
    cJSON *programs = cJSON_AddArrayToObject(o, "programlist");
    for (u32 k = 0; k < programsOfTS.u16IndexListNum; ++k) {
        if (const u32 p = AddProgram(programs, k, programsOfTS.aru16Index[k], inTS, store, view, lists); p != 0)
            return p;
    }
    AddOtherAndEmm(o, inTS, store, view, lists);
    return 0;
}

void AddEmptyChannel(cJSON *o, bool withPids)
{
    AddEmptyDest(o);
    cJSON_AddNumberToObject(o, "programnumber", 0);
    cJSON_AddArrayToObject(o, "programlist");
    if (withPids) {
        cJSON_AddNumberToObject(o, "pidnumber", 0);
        cJSON_AddArrayToObject(o, "pidlist");
    }
}

cJSON *Reply()
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return nullptr;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    return reply;
}

}  // namespace

u32 web_processGetSubboardTSInfo(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    TSParam_st *store = TSP_GetTSParamHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *reply = Reply();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    const u32 ports = _web_GetInPortNum();
    const u32 perPort = _web_GetInChannelNumByPort();
    const bool cam = IsCamCard();
    cJSON *search = cJSON_AddArrayToObject(data, "searchlist");
    for (u32 p = 0; p < ports; ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddItemToArray(search, port);
        cJSON_AddNumberToObject(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        for (u32 c = 0; c < perPort; ++c) {
            cJSON *channel = cJSON_CreateObject();
            cJSON_AddNumberToObject(channel, "channel", c);
            cJSON_AddItemToArray(channels, channel);
        }
    }
    cJSON *portList = cJSON_AddArrayToObject(data, "portlist");
    {
        WebTSModelLock hold;
        for (u32 p = 0; p < ports; ++p) {
            cJSON *port = cJSON_CreateObject();
            cJSON_AddItemToArray(portList, port);
            cJSON_AddNumberToObject(port, "port", p);
            cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
            for (u32 c = 0; c < perPort; ++c) {
                const u32 real = _web_GetInRealChannel(p, c);
                u16 inTS = 0;
                const bool found = web_GetInTSIndex(static_cast<u16>(real), store, &inTS) == 0;
                if (!found && cam) continue;
                cJSON *channel = cJSON_CreateObject();
                cJSON_AddNumberToObject(channel, "channel", c);
                if (!found) {
                    AddEmptyChannel(channel, true);
                    cJSON_AddItemToArray(channels, channel);
                    continue;
                }
                if (cam) AddBypass(channel, real, store);
                if (AddTSView(channel, inTS, store, View::All) != 0) {
                    cJSON_Delete(channel);
                    continue;
                }
                cJSON_AddItemToArray(channels, channel);
            }
        }
    }
    cJSON_AddNumberToObject(data, "version", kViewVersion);
    cJSON_AddNumberToObject(data, "scantime", Web_GetScanTime());
    cJSON_AddNumberToObject(data, "sitablescantime", Web_GetSiTableScanTime());
    cJSON_AddNumberToObject(data, "searchType", Web_GetSearchType());
    cJSON_AddBoolToObject(data, "isconfigsaved", Web_GetApplyFlag() == 0);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processGetChannelSearchInfo(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channelInPort = 0, searchFlag = 0;
    if (!web_GetInteger(root, "port", &port) || !web_GetInteger(root, "channel", &channelInPort) ||
        !web_GetInteger(root, "searchflag", &searchFlag)) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    s64 scanTime = 1000, siTime = 5000, searchType = 0;
    web_GetInteger(root, "scantime", &scanTime);
    web_GetInteger(root, "sitablescantime", &siTime);
    web_GetInteger(root, "searchType", &searchType);
    cJSON_Delete(root);
    const u32 real = _web_GetInRealChannel(static_cast<u32>(port), static_cast<u32>(channelInPort));
    TSParam_st *store = TSP_GetTSParamHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;

    if (searchFlag == 0) {
        TSP_SetOneSlotScanFlag(static_cast<u8>(real <= 0xFF ? real : 0xFF));
        LOG_AT("INFO", "WEB",
               "WEB: Service Congfiguration > click Channel Scan button!(Web_SetChannelReScanTS)\n");
        Web_SetScanTime(static_cast<u32>(scanTime));
        Web_SetSiTableScanTime(static_cast<u32>(siTime));
        Web_SetSearchType(static_cast<u32>(searchType));
        Web_SetChannelReScanTS(real);
        return web_processSuccess(response);
    }

    cJSON *reply = Reply();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddNumberToObject(data, "port", static_cast<double>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channelInPort));
    {
        WebTSModelLock hold;
        if (IsCamCard()) AddBypass(data, real, store);
        u16 inTS = 0;
        if (web_GetInTSIndex(static_cast<u16>(real), store, &inTS) != 0) {
            AddEmptyChannel(data, false);
        } else if (const u32 rc = AddTSView(data, inTS, store, View::One); rc != 0) {
            cJSON_Delete(reply);
            return rc;
        }
    }
    cJSON_AddNumberToObject(data, "version", kViewVersion);
    web_WriteJsonResponse(reply, response);
    return 0;
}
