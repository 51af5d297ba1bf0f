// Other PIDs added by hand, clearing of inputs, outputs and the whole TS
// configuration, the per-PID analysis of an input channel, the adapters
// the web reaches the TS model through, and the SSH service switch.
#include "web/web_input.h"

#include "board/cardtype.h"
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "descramble/biss.h"
#include "routing/cleardest.h"
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/muxlut.h"
#include "routing/outremove.h"
#include "routing/outstore.h"
#include "scan/bitrate.h"
#include "tsmodel/classify.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "web/web.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_pidtype.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr u32 kTSNotFound = 2055;
constexpr s64 kPidMax = 0x1FFF;  // the look-up tables hold 13-bit PIDs
constexpr u32 kProcReadMax = 1000;

bool IsCamCard(u32 type) { return type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2; }

// Reads port, channel and, when wanted, the PID; 0 or 774.
u32 ReadChannelRequest(std::string *response, u32 *real, s64 *pid, s64 *port, s64 *channel)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    bool ok = web_GetInteger(root, "port", port) && web_GetInteger(root, "channel", channel);
    if (ok && pid != nullptr) ok = web_GetInteger(root, "value", pid);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    *real = _web_GetInRealChannel(static_cast<u32>(*port), static_cast<u32>(*channel));
    return 0;
}

u32 ReadPidRequest(std::string *response, u32 *real, u16 *pid)
{
    s64 port = 0, channel = 0, value = 0;
    if (const u32 rc = ReadChannelRequest(response, real, &value, &port, &channel); rc != 0) return rc;
    if (value < 0 || value > kPidMax) {
        LOG_AT("DEBUG", "WEB", "PID %lld out of range\n", static_cast<long long>(value));
        return WEB_ERR_PARAM;
    }
    *pid = static_cast<u16>(value);
    return 0;
}

}  // namespace

WebTSModelLock::WebTSModelLock() { web_TSPMutexLock(); }
WebTSModelLock::~WebTSModelLock() { web_TSPMutexUnlock(); }
WebAutoScanLock::WebAutoScanLock() { web_TSPAutoScanMutexLock(); }
WebAutoScanLock::~WebAutoScanLock() { web_TSPAutoScanMutexUnlock(); }

TSParam_st *web_GetTSPramaHandle() { return TSP_GetTSParamHandle(); }

u32 web_GetInProgIndex(u16 inTSIndex, u16 serviceId, TSParam_st *store, u16 *index)
{
    return TSP_GetInputProgIndex(inTSIndex, serviceId, store, index);
}

u32 web_GetInOtherPIDIndex(u16 inTSIndex, u16 pid, TSParam_st *store, u16 *index)
{
    return TSP_GetInputOtherPIDIndex(inTSIndex, pid, store, index);
}

u32 web_GetInEmmPIDIndex(u16 inTSIndex, u16 caSystemId, u16 pid, TSParam_st *store, u16 *index)
{
    return TSP_GetInputEmmPIDIndex(inTSIndex, caSystemId, pid, store, index);
}

u32 web_GetInESPIDIndex(u16 inTSIndex, u16 serviceId, u16 pid, TSParam_st *store, u16 *index)
{
    return TSP_GetInputESPIDIndex(inTSIndex, serviceId, pid, store, index);
}

u32 web_GetInTSOtherPIDIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInTSOtherPIDIndexList(inTSIndex, store, list);
}

u32 web_GetInTSEMMPIDIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInTSEMMPIDIndexList(inTSIndex, store, list);
}

u32 web_GetInProgESPIDIndexList(u16 inProgIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInProgESPIDIndexList(inProgIndex, store, list);
}

u32 web_GetInProgPSECMPIDIndexList(u16 inProgIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInProgPSECMPIDIndexList(inProgIndex, store, list);
}

u32 web_GetInPIDESECMPIDIndexList(u16 inPIDIndex, TSParam_st *store, IndexList_st *list)
{
    return TSP_GetInPIDESECMPIDIndexList(inPIDIndex, store, list);
}

u8 web_GetInputPIDType(u16 inPIDIndex, TSParam_st *store) { return TSP_GetInputPIDType(inPIDIndex, store); }

u32 web_AddOneInputOtherPID(u16 inTSIndex, u16 pid, TSParam_st *store)
{
    return TSP_AddOneInputOtherPID(inTSIndex, pid, store);
}

u32 web_DelOneInputOtherPID(u16 inTSIndex, u16 pid, TSParam_st *store)
{
    return TSP_DelOneInputOtherPID(inTSIndex, pid, store);
}

u32 web_ClearTSConfiguration() { return TSP_ClearTSConfiguration(TSP_GetTSParamHandle()); }

u32 web_GetTSDestInfo(u16 inTSIndex, TSParam_st *store, DestInfo *dest)
{
    return TSP_GetTSDestInfo(inTSIndex, store, dest);
}

u32 web_GetProgDestInfo(u16 inProgIndex, TSParam_st *store, DestInfo *dest)
{
    return TSP_GetProgDestInfo(inProgIndex, store, dest);
}

u32 web_GetPIDDestInfo(u16 inPIDIndex, TSParam_st *store, DestInfo *dest)
{
    return TSP_GetPIDDestInfo(inPIDIndex, store, dest);
}

u32 web_GetTSBitrateInfo(u16 channel, TSBitInfo_st *info) { return TSP_GetTSBitrateInfo(channel, info); }

u32 web_GetPIDBitratebyChannel(u32 channel, u16 pid)
{
    return Bitrate_GetInputPidBitrate(static_cast<u16>(channel), pid);
}

u32 web_ClearPIDCc()
{
    TSP_ClearPIDCC();
    return 0;
}

void web_SetStreamIDBeforeGetPIDBitrate(u16 channel) { TSP_SetStreamIDBeforeGetPIDBitrate(channel); }

u32 web_GetPIDBitRate(u16 pid) { return TSP_GetPIDBitRate(pid); }

u32 web_ClearAllTS()
{
    const u32 type = Tuner_GetTunerType();
    const bool camCard = IsCamCard(type);
    // The cards that build output TS drop their outputs first.
    if (camCard || Tuner_IsDVBS2FTA01() != 0 || Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0) {
        TSP_SendClearCmd();
        TSP_ClearAllOutputTSInfo(TSP_GetTSParamHandle());
        if (camCard) {
            TSP_MuxProcess_CAM();
            IPComm_SendEITInfo();
        } else {
            TSP_MuxProcess();
        }
        TSP_UpdateResourceInfo();
    }
    return TSP_ClearTSConfiguration(TSP_GetTSParamHandle());
}

u32 web_ClearOutputTS()
{
    if (TSP_GetTSParamHandle() == nullptr) {
        LOG_AT("ERROR", "WEB", "pstTS is NULL\n");
        return 4;
    }
    TSP_SendClearCmd();
    if (Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0) {
        TSP_ClearOutputTSInfo();
    } else {
        TSP_FactoryOutputTSInfo();
    }
    TSP_MuxProcess();
    TSP_UpdateResourceInfo();
    return 0;
}

void Web_ConnectService(u8 flag)
{
    const bool start = flag == 1;
    const int rc = Cmd_Run({WEB_SSH_SCRIPT, start ? "start" : "stop"});
    if (rc != 0) LOG_AT("ERROR", "SOCKET", "%s %s return %d\n", WEB_SSH_SCRIPT, start ? "start" : "stop", rc);
    Timer_sleep(1);
    if (start) LOG_AT("INFO", "SOCKET", "Web open telnet Server!\n");
    else LOG_AT("INFO", "SOCKET", "Web close telnet Server!\n");
}

// A process whose name is the service's, found in the process table.
void Web_GetConnectService(u32 *running)
{
    if (running == nullptr) return;
    *running = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(Path_Resolve("/proc"), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "comm");
        char text[kProcReadMax + 1] = {};
        in.read(text, kProcReadMax);
        if (std::string_view(text, static_cast<size_t>(in.gcount())).find("dropbear") != std::string_view::npos) {
            *running = 1;
            return;
        }
    }
}

u32 web_processGetTSDetailStatus(std::string *response)
{
    s64 port = 0, channel = 0;
    u32 real = 0;
    if (const u32 rc = ReadChannelRequest(response, &real, nullptr, &port, &channel); rc != 0) return rc;
    Bitrate_SetMonitorInputPidFlag();
    Bitrate_ResetMonitorOutputFlag();
    Bitrate_ResetMonitorOutputPidFlag();
    Bitrate_SetMonitorInputChannel(real);

    auto view = std::make_unique<TSBitInfo_st>();
    u32 rc = 0;
    {
        WebTSModelLock hold;
        rc = web_GetTSBitrateInfo(static_cast<u16>(real), view.get());
    }
    if (rc != 0) LOG_AT("DEBUG", "WEB", "web_GetTSBitrateInfo return 0x%x\n", rc);
    const bool valid = rc == 0 && view->u8Valid != 0;

    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddNumberToObject(data, "port", static_cast<double>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channel));
    const u32 count = valid ? std::min<u32>(view->u16PIDNum, BITRATE_PID_MAX) : 0;
    cJSON_AddNumberToObject(data, "pidnumber", count);
    if (valid) cJSON_AddNumberToObject(data, "totalbitrate", view->u32TotalBitrate / 1000);
    cJSON *list = cJSON_AddArrayToObject(data, "pidlist");
    for (u32 i = 0; i < count; ++i) {
        const PIDBitrateInfo_st &e = view->arstPIDBitrateInfo[i];
        char type[WEB_TYPE_TEXT_LEN] = {};
        web_GetPIDTypeDesc(e.u8PIDType, 0, type);
        cJSON *o = cJSON_CreateObject();
        cJSON_AddItemToArray(list, o);
        cJSON_AddNumberToObject(o, "pid", e.u16PID);
        cJSON_AddStringToObject(o, "type", type);
        cJSON_AddNumberToObject(o, "bitrate", e.u32Bitrate / 1000);
        cJSON_AddNumberToObject(o, "ccerr", e.u8CCErrorNum);
        cJSON_AddNumberToObject(o, "samepidnum", e.u16Count);
        const u32 length = std::min<u32>(e.u8ServiceNameLen, sizeof e.acServiceName);
        cJSON_AddStringToObject(o, "servicename",
                                web_StringConvertToUTF8(reinterpret_cast<const u8 *>(e.acServiceName), length));
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processClearAllErr(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    LOG_AT("INFO", "WEB", "WEB: Status > TS Analysis > click Reset Counter button!(web_ClearPIDCc)\n");
    web_ClearPIDCc();
    return web_processSuccess(response);
}

u32 web_processAddOtherPID(std::string *response)
{
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) {
        LOG_AT("DEBUG", "WEB", "web_GetTSPrama return null!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    u32 real = 0;
    u16 pid = 0;
    if (const u32 rc = ReadPidRequest(response, &real, &pid); rc != 0) return rc;
    u32 rc = 0;
    {
        WebTSModelLock hold;
        u16 inTS = 0;
        rc = web_GetInTSIndex(static_cast<u16>(real), store, &inTS);
        if (rc == kTSNotFound) {
            // A PID may be added to a channel that was never scanned.
            auto list = std::make_unique<IndexList_st>();
            rc = TSP_GetUnusedInputTSIndexList(list.get(), store, 1);
            if (rc != 0) {
                LOG_AT("ERROR", "WEB", "TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n", rc);
                return rc;
            }
            inTS = list->aru16Index[0];
            TSP_InitInputTS(inTS, static_cast<u16>(real), store);
        }
        if (rc == 0) {
            LOG_AT("INFO", "WEB", "WEB: Service Configuration > click Other PID button!(web_AddOneInputOtherPID)\n");
            rc = web_AddOneInputOtherPID(inTS, pid, store);
        }
    }
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processDeleteOtherPID(std::string *response)
{
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) {
        LOG_AT("DEBUG", "WEB", "web_GetTSPrama return null!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    u32 real = 0;
    u16 pid = 0;
    if (const u32 rc = ReadPidRequest(response, &real, &pid); rc != 0) return rc;
    u32 rc = 0;
    {
        WebTSModelLock hold;
        u16 inTS = 0;
        rc = web_GetInTSIndex(static_cast<u16>(real), store, &inTS);
        if (rc == 0) {
            LOG_AT("INFO", "WEB", "WEB: Service Configuration > click Other PID button!(web_DelOneInputOtherPID)\n");
            rc = web_DelOneInputOtherPID(inTS, pid, store);
        }
    }
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processClearOneChannelProg(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 channel = 0;
    web_GetInteger(root, "channel", &channel);
    cJSON_Delete(root);
    const u16 out = static_cast<u16>(channel);

    LOG_AT("INFO", "WEB", "WEB: Send DelDestChannelNum To InputBoard!\n");
    if (const u32 rc = TSP_SendDelDestChannelNumToInputBoard(out); rc != 0) {
        LOG_AT("DEBUG", "WEB", "TSP_SendDelDestChannelNumToInputBoard return 0x%x\n", rc);
        return rc;
    }
    // No acknowledgement lowers the count: a notified card gets the whole wait.
    for (u32 polls = 0; g_DelDestChannelNum.load() != 0;) {
        Timer_sleep(1);
        ++polls;
        std::printf("==debug==> u32TimeCount = %d\n", static_cast<int>(polls));
        if (polls >= WEB_DELETE_WAIT_POLLS) {
            LOG_AT("INFO", "WEB", "WEB:Ready time out! set g_DelDestChannelNum 0 and break!\n");
            g_DelDestChannelNum = 0;
        }
    }

    TSParam_st *store = web_GetTSPramaHandle();
    u32 deleted = 0;
    {
        WebTSModelLock hold;
        u16 outTS = 0;
        if (TSP_GetOutputTSIndex(out, store, &outTS) != 0) {
            LOG_AT("ERROR", "WEB", "TSP_GetOutputTSIndexByTS return error\n");
        } else {
            LOG_AT("INFO", "WEB", "WEB:TSP_DelOutputTS!\n");
            deleted = TSP_DelOutputTS(outTS, store);
            if (deleted != 0) LOG_AT("ERROR", "WEB", "TSP_DelOutputTS return error\n");
            // What a failed delete did remove still leaves the outputs.
            TSP_MuxProcess();
        }
    }
    TSP_UpdateResourceInfo();
    if (deleted != 0) return deleted;
    return web_processSuccess(response);
}

u32 web_processClearInputTS(std::string *response)
{
    s64 port = 0, channel = 0;
    u32 real = 0;
    if (const u32 rc = ReadChannelRequest(response, &real, nullptr, &port, &channel); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: web_processClearInputTS! u32Channel:%d\n", static_cast<int>(real));
    if (const u32 rc = TSP_ClearInputTSByChannel(static_cast<u16>(real)); rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processClearAllTS(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    LOG_AT("INFO", "WEB", "WEB: Service Congfiguration > click Clear Config button!(web_ClearAllTS)\n");
    u32 rc = 0;
    {
        WebAutoScanLock hold;
        rc = web_ClearAllTS();
    }
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "web_ClearAllTS return 0x%x\n", rc);
        return rc;
    }
    qx_bissCheckAndUpdataBissEntry();
    return web_processSuccess(response);
}
