// CI parameter commands: EMM choice, CAM bit-rate, automatic resets and CAT
// rotation of both CAMs, the operator reset, the slot details and the CI EIT
// path; and the thin adapters to the CAM manager.
#include "web/web_ci.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "core/log.h"
#include "descramble/cadesc.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_manager.h"
#include "descramble/descramble.h"
#include "routing/eitlink.h"
#include "si/outpsi.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_input.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <algorithm>
#include <memory>

namespace {

constexpr u32 WEB_ERR_PARAMETER = 4;  // "Parameter error!"
constexpr u16 CAT_PID = 1;

// Replies {"code":0,"description":null,"data":data}; data is taken over.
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

void Key(cJSON *object, const char *base, u32 cam, double value)
{
    std::string key(base);
    key += static_cast<char>('0' + cam);
    cJSON_AddNumberToObject(object, key.c_str(), value);
}

// A present number key cut to its width, else the fallback.
u32 Setting(const cJSON *root, const char *base, u32 cam, u32 mask, u32 fallback)
{
    std::string key(base);
    key += static_cast<char>('0' + cam);
    s64 v = 0;
    return web_GetInteger(root, key.c_str(), &v) ? static_cast<u32>(v) & mask : fallback;
}

void AddCamOutput(cJSON *data, u8 cam, TSParam_st *store)
{
    cJSON *list = cJSON_CreateArray();
    u32 valid = 0, bypass = 1, select = 0;
    u16 ts = TSP_INDEX_NONE;
    if (TSP_GetCamOutputTSIndex(cam, store, &ts) == 0 && ts < store->u32OutputTSNumber) {
        const OutputTS_st &o = store->pOutputTS[ts];
        const bool camCard = Tuner_GetTunerType() == TUNER_TYPE_CAM2;
        valid = o.u8Valid;
        bypass = o.u8BypassFlag;
        if (camCard && IsPSITableInOtherPID(ts, CAT_PID) != 0) bypass = 1;
        select = o.u16EMMSelectIndex;
        auto emm = std::make_unique<IndexList_st>();
        if (TSP_GetOutTSEMMPIDIndexList(ts, store, emm.get()) == 0) {
            for (u32 i = 0; i < emm->u16IndexListNum; ++i) {
                const u16 idx = emm->aru16Index[i];
                if (idx >= store->u32OutputPIDNumber) continue;
                const OutputPID_st &p = store->pOutputPID[idx];
                u32 port = 0, channel = 0;
                if (!camCard) _web_GetInPortAndChannelByRealChannel(p.u16SrcChannel, &port, &channel);
                cJSON *e = cJSON_CreateObject();
                cJSON_AddNumberToObject(e, "index", idx);
                cJSON_AddNumberToObject(e, "port", port);
                cJSON_AddNumberToObject(e, "channel", channel);
                cJSON_AddNumberToObject(e, "emmpid", camCard ? p.u16PID : p.u16SrcPID);
                cJSON_AddNumberToObject(e, "caSystemId", p.u16CASID);
                cJSON_AddItemToArray(list, e);
            }
        }
    }
    std::string key = "EmmList";
    key += static_cast<char>('0' + cam);
    cJSON_AddItemToObject(data, key.c_str(), list);
    Key(data, "validFlag", cam, valid);
    Key(data, "bypassFlag", cam, bypass);
    Key(data, "EmmSelectIndex", cam, select);
}

void AddSlot(cJSON *array, u8 cam, TSParam_st *store)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToArray(array, o);
    auto st = std::make_unique<CIStatus_st>();
    if (web_GetCIStatus(cam, st.get(), store) != 0) return;
    cJSON_AddNumberToObject(o, "index", cam);
    cJSON_AddNumberToObject(o, "insertstatus", st->u8Inserted);
    cJSON_AddNumberToObject(o, "initstatus", st->u8Initialised);
    cJSON_AddStringToObject(o, "manufacturer",
                            web_StringConvertToUTF8(reinterpret_cast<const u8 *>(st->szText), QXCI_TEXT_LEN));
    cJSON_AddStringToObject(o, "camname",
                            web_StringConvertToUTF8(reinterpret_cast<const u8 *>(st->szText2), QXCI_TEXT_LEN));
    cJSON *ids = cJSON_AddArrayToObject(o, "casystemidlist");
    const u32 idCount = std::min<u32>(st->u8CaSysIdNum, QXCI_MAX_CA_SYSTEMS);
    for (u32 i = 0; i < idCount; ++i) cJSON_AddItemToArray(ids, cJSON_CreateNumber(st->au16CaSysId[i]));
    cJSON *programs = cJSON_AddArrayToObject(o, "programlist");
    const u32 progCount = std::min<u32>(st->u8PIDNum, QXCI_MAX_PIDS);
    for (u32 i = 0; i < progCount; ++i) {
        const CIPIDInfo_st &p = st->astPID[i];
        u32 port = 0, channel = 0;
        _web_GetInPortAndChannelByRealChannel(p.u16Channel, &port, &channel);
        cJSON *e = cJSON_CreateObject();
        cJSON_AddNumberToObject(e, "pid", p.u16PID);
        cJSON_AddNumberToObject(e, "type", p.u8PIDType);
        cJSON_AddNumberToObject(e, "port", port);
        cJSON_AddNumberToObject(e, "channel", channel);
        cJSON_AddNumberToObject(e, "serviceid", p.u16ServiceID);
        cJSON_AddNumberToObject(e, "status", p.u8PIDState);
        cJSON_AddStringToObject(e, "servicename",
                                web_StringConvertToUTF8(reinterpret_cast<const u8 *>(p.acServiceName),
                                                        sizeof(p.acServiceName)));
        cJSON_AddNumberToObject(e, "isdescramble", p.u8ProgChangeFlag);
        cJSON_AddItemToArray(programs, e);
    }
}

}  // namespace

// ---- Adapters ----

u32 web_GetCIStatus(u8 cam, CIStatus_st *status, TSParam_st *store)
{
    if (cam > 1 || status == nullptr || store == nullptr) return WEB_ERR_PARAMETER;
    return QXCI_GetCIStatus(cam, status, store);
}

u32 Web_SetCIPIDInfo(u8, CIPIDInfo_st *, u8, TSParam_st *) { return 0; }

u32 web_SetCAMBitrate(u8 cam, u32 code)
{
    SetParamChangeFlag(1);
    return TSMUX_CI_SetMaxBitrate(cam, code);
}

u32 web_GetCAMBitrate(u8 cam) { return TSMUX_CI_GetMaxBitrate(cam); }

u32 web_GetAutoResetFlag(u8 *flags)
{
    if (flags == nullptr) return WEB_ERR_PARAMETER;
    flags[0] = QXCI_GetAutoResetFlag(0);
    flags[1] = QXCI_GetAutoResetFlag(1);
    return 0;
}

u32 web_GetCatAutoUpdateTime(u8 cam) { return QXCI_GetCatAutoUpdateTime(cam); }

u32 web_ResetCAM(u8 cam)
{
    if (cam > 1) return QXCI_ERROR_PARAMS;
    return QXCI_ResetCAMbyWeb(cam);
}

u32 web_SetCIparam(u32 reconstructCAdesc, u32 caPmtVerUse)
{
    LOG_AT("INFO", "WEB", "ReconstructCAdesc = %u, CApmtVerUse = %u\n", reconstructCAdesc, caPmtVerUse);
    QXCI_CIparmSet(reconstructCAdesc, caPmtVerUse);
    return 0;
}

u32 web_GetReconstructCAdescFlag() { return QXCI_getReconstructCAdescFlag(); }
u32 web_GetCAPMTverUse() { return QXCI_getCAPMTverUse(); }
u8 Web_GetCopyCaDescriptorFlag() { return QXCI_GetCopyCaDescriptorFlag(); }
void Web_SetCopyCaDescriptorFlag(u8 flag) { QXCI_SetCopytCaDescriptorFlag(flag); }
u8 Web_GetCatSameSystemIdEn() { return GetCatSameSystemIdEn(); }

void Web_SetCatSameSystemIdEn(u8 flag)
{
    if (const u32 rc = SetCatSameSystemIdEn(flag); rc != 0)
        LOG_AT("ERROR", "WEB", "SetCatSameSystemIdEn error,enErrCode[%08X]\n", rc);
}

u8 Web_SetCIEITEnableFlag(u32 flag)
{
    LOG_AT("INFO", "WEB", "CIEITEnableFlag = %u\n", flag);
    return static_cast<u8>(TSP_SetCIEITEnableFlag(static_cast<u8>(flag)));
}

u8 Web_GetCIEITEnableFlag() { return TSP_GetCIEITEnableFlag(); }
void Web_SetCAMEmmPidSelectIndex(u16 cam0, u16 cam1) { TSP_SetCAMEmmPidSelectIndex(cam0, cam1); }

u8 web_IsProgSet2BeDescrambled(u32 inProgIndex, TSParam_st *store)
{
    return TSP_IsProgSet2BeDescrambled(static_cast<u16>(inProgIndex), store);
}

// ---- Commands ----

u32 web_processGetCIParam(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_CreateObject();
    {
        WebTSModelLock lock;
        AddCamOutput(data, 0, store);
        AddCamOutput(data, 1, store);
    }
    u8 autoReset[2] = {};
    web_GetAutoResetFlag(autoReset);
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "cambitrate", cam, web_GetCAMBitrate(cam));
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "autoreset", cam, autoReset[cam]);
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "maxResetNumber", cam, QXCI_CIparmGetMaxResetNumber(cam));
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "ResetCount", cam, QXCI_CIparmGetResetCount(cam));
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "autoUpdateCAT", cam, QXCI_GetCatAutoUpdate(cam));
    for (u8 cam = 0; cam < 2; ++cam) Key(data, "autoUpdateTime", cam, web_GetCatAutoUpdateTime(cam));
    return ReplyData(response, data);
}

u32 web_processSetCIParam(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    for (u8 cam = 0; cam < 2; ++cam) {
        std::string key = "cambitrate";
        key += static_cast<char>('0' + cam);
        s64 code = 0;
        if (!web_GetInteger(root, key.c_str(), &code)) continue;
        if (const u32 rc = web_SetCAMBitrate(cam, static_cast<u32>(code)); rc != 0) {
            cJSON_Delete(root);
            return rc;
        }
    }
    // Absent keys take their defaults: the form always sends both CAMs.
    u32 autoReset[2], catUpdate[2], catTime[2], emm[2], maxReset[2];
    for (u32 cam = 0; cam < 2; ++cam) {
        autoReset[cam] = Setting(root, "autoreset", cam, 0xFF, 0);
        maxReset[cam] = Setting(root, "maxResetNumber", cam, 0xFF, 1);
        catUpdate[cam] = Setting(root, "autoUpdateCAT", cam, 0xFF, 0);
        catTime[cam] = Setting(root, "autoUpdateTime", cam, 0xFFFF, 0);
        emm[cam] = Setting(root, "EmmSelectIndex", cam, 0xFFFF, 0);
    }
    cJSON_Delete(root);
    QXCI_CIparmSetAutoReset(static_cast<u8>(autoReset[0]), static_cast<u8>(autoReset[1]));
    QXCI_SetCatAutoUpdate(static_cast<u8>(catUpdate[0]), static_cast<u8>(catUpdate[1]));
    QXCI_SetCatAutoUpdateTime(static_cast<u16>(catTime[0]), static_cast<u16>(catTime[1]));
    {
        WebTSModelLock lock;
        Web_SetCAMEmmPidSelectIndex(static_cast<u16>(emm[0]), static_cast<u16>(emm[1]));
    }
    QXCI_CIparmSetMaxResetNumber(maxReset[0], maxReset[1]);
    return web_processSuccess(response);
}

u32 web_processResetCIParam(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 index = 0;
    const bool present = web_GetInteger(root, "ciflag", &index);
    cJSON_Delete(root);
    if (!present) return web_processSuccess(response);
    // Beyond 8 bits must not wrap onto slot 0 or 1.
    const u32 rc = web_ResetCAM(index >= 0 && index <= 0xFF ? static_cast<u8>(index) : 0xFF);
    return rc != 0 ? rc : web_processSuccess(response);
}

u32 web_processSetCIPIDInfo(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 cam = 0;
    if (!web_GetInteger(root, "camindex", &cam)) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) {
        cJSON_Delete(root);
        return WEB_ERR_SERVER_PARAM;
    }
    auto st = std::make_unique<CIStatus_st>();
    const u8 slot = cam >= 0 && cam <= 1 ? static_cast<u8>(cam) : 0xFF;
    if (const u32 rc = web_GetCIStatus(slot, st.get(), store); rc != 0) {
        cJSON_Delete(root);
        return rc;
    }
    const u32 count = std::min<u32>(st->u8PIDNum, QXCI_MAX_PIDS);
    const cJSON *list = cJSON_GetObjectItem(root, "programlist");
    const cJSON *item = nullptr;
    if (cJSON_IsArray(list)) {
        cJSON_ArrayForEach(item, list)
        {
            s64 port = 0, sid = 0, choice = 0;
            if (!cJSON_IsObject(item) || !web_GetInteger(item, "port", &port) ||
                !web_GetInteger(item, "serviceid", &sid) || !web_GetInteger(item, "isdescramble", &choice))
                continue;
            for (u32 i = 0; i < count; ++i) {
                CIPIDInfo_st &p = st->astPID[i];
                if (p.u16Channel == port && p.u16ServiceID == sid) p.u8ProgChangeFlag = static_cast<u8>(choice);
            }
        }
    }
    cJSON_Delete(root);
    Web_SetCIPIDInfo(slot, st->astPID, static_cast<u8>(count), store);
    return web_processSuccess(response);
}

u32 web_processGetSubBoardCIDetail(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_CreateArray();
    {
        WebTSModelLock lock;
        AddSlot(data, 0, store);
        AddSlot(data, 1, store);
    }
    return ReplyData(response, data);
}

u32 web_processSetCIEITEnableFlag(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const cJSON *item = cJSON_GetObjectItem(root, "CIEITEnableFlag");
    if (item == nullptr) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    s64 v = 0;
    if (!web_GetInteger(root, "CIEITEnableFlag", &v)) v = cJSON_IsTrue(item) ? 1 : 0;
    cJSON_Delete(root);
    const u8 feedback = Web_SetCIEITEnableFlag(static_cast<u32>(v) & 0xFF);
    cJSON *data = cJSON_CreateObject();
    cJSON_AddNumberToObject(data, "EITEnablefeedback", feedback);
    cJSON_AddNumberToObject(data, "SlotIndex", feedback == 3 ? TSP_DestSlotNeedClearForEIT() : 255);
    return ReplyData(response, data);
}

u32 web_processGetCIEITEnableFlag(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    cJSON *data = cJSON_CreateObject();
    cJSON_AddNumberToObject(data, "CIEITEnableFlag", Web_GetCIEITEnableFlag());
    return ReplyData(response, data);
}
