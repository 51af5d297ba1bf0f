// Routing commands: where input TS, programs and PIDs go, which PIDs of a
// program stay, which CAM descrambles what, and the apply.
#include "web/web_route.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "core/log.h"
#include "descramble/descramble.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "routing/mux.h"
#include "routing/muxlut.h"
#include "routing/routechange.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_input.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr u32 kTSNotFound = 2055;
constexpr u8 kBoardTypeDirectIP = 23;
constexpr u8 kNoCam = 255;
constexpr u8 kPidTypeEmm = 4;
constexpr u8 kPidTypeOther = 7;
constexpr u32 kMaskChannels = TSP_DEST_MASK_WORDS * 32;

using Request = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// Parses the body and checks the token; 0 and the request.
u32 ParseRequest(std::string *response, Request *request)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    request->reset(root);
    return 0;
}

TSParam_st *LiveStore()
{
    TSParam_st *store = web_GetTSPramaHandle();
    if (store == nullptr) LOG_AT("DEBUG", "WEB", "web_GetTSPrama return null!\n");
    return store;
}

// A mask word as the number helper takes it: the integer part, cut to 32 bits.
bool ArrayWord(const cJSON *item, u32 *word)
{
    if (!cJSON_IsNumber(item)) return false;
    const double d = item->valuedouble;
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
    *word = static_cast<u32>(static_cast<s64>(std::trunc(d)));
    return true;
}

// Words in order; a non-number keeps its place and leaves its word 0.
void ReadMaskWords(const cJSON *list, u32 *words)
{
    if (!cJSON_IsArray(list)) return;
    u32 at = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        if (at >= TSP_DEST_MASK_WORDS) break;
        u32 word = 0;
        if (ArrayWord(item, &word)) words[at] = word;
        ++at;
    }
}

// The destination set of a "destboardlist": one entry per element, up to
// four. 0, or 774 for a board that is no slot of the chassis.
u32 ReadDestBoardList(const cJSON *list, u8 chassisType, bool withBypass, DestInfo *dest)
{
    *dest = DestInfo{};
    if (!cJSON_IsArray(list)) return 0;
    const cJSON *element = nullptr;
    cJSON_ArrayForEach(element, list)
    {
        if (dest->u8DestNum >= TSP_DEST_NUM) break;
        DestEntry_st &entry = dest->arstDest[dest->u8DestNum];
        s64 board = 0;
        if (web_GetInteger(element, "board", &board)) {
            const u8 slot = Web_GetRealSlot(chassisType, static_cast<u8>(board & 0xFF));
            // Only slots 0 to 16 have a resource record.
            if (slot > TSP_SLOT_MAX) {
                LOG_AT("ERROR", "WEB", "board %d is no slot of the chassis\n", static_cast<int>(board & 0xFF));
                return WEB_ERR_PARAM;
            }
            entry.u8DestSlot = slot;
        }
        ReadMaskWords(cJSON_GetObjectItem(element, "channellist"), entry.aru32DestChannel);
        if (withBypass) ReadMaskWords(cJSON_GetObjectItem(element, "bypasslist"), entry.aru32BypassChannel);
        ++dest->u8DestNum;
    }
    return 0;
}

// The versions are required and only logged.
bool ReadVersions(const cJSON *root)
{
    s64 ts = 0, dest = 0;
    if (!web_GetInteger(root, "tsversion", &ts) || !web_GetInteger(root, "destversion", &dest)) return false;
    LOG_AT("DEBUG", "WEB", "tsversion = %lld, destversion = %lld\n", static_cast<long long>(ts),
           static_cast<long long>(dest));
    return true;
}

u16 RealChannel(s64 port, s64 channel)
{
    return static_cast<u16>(_web_GetInRealChannel(static_cast<u32>(port & 0xFF), static_cast<u32>(channel)));
}

// Sets the CAM of the program's ES PIDs; false when the program's other
// steps are to be left out.
bool SetProgramCam(const cJSON *element, u16 channel, u16 serviceId, u8 cam, TSParam_st *store)
{
    const cJSON *pids = cJSON_GetObjectItem(element, "pidlist");
    if (cJSON_IsArray(pids)) {
        const cJSON *object = nullptr;
        cJSON_ArrayForEach(object, pids)
        {
            s64 value = 0;
            if (!web_GetInteger(object, "value", &value)) continue;
            u16 ts = 0, pid = 0;
            u32 rc = web_GetInTSIndex(channel, store, &ts);
            if (rc == 0) rc = web_GetInESPIDIndex(ts, serviceId, static_cast<u16>(value), store, &pid);
            if (rc != 0) {
                LOG_AT("ERROR", "WEB", "web_GetInESPIDIndex Error,enErrCode[%08X]\n", rc);
                continue;
            }
            s64 own = 0;
            store->pInputPID[pid].u8CAMIndex = web_GetInteger(object, "descramble", &own) ? static_cast<u8>(own) : cam;
        }
        return true;
    }
    u16 ts = 0, prog = 0;
    u32 rc = web_GetInTSIndex(channel, store, &ts);
    if (rc == 0) rc = web_GetInProgIndex(ts, serviceId, store, &prog);
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "web_GetInProgIndex Error,enErrCode[%08X]\n", rc);
        return false;
    }
    auto list = std::make_unique<IndexList_st>();
    rc = web_GetInProgESPIDIndexList(prog, store, list.get());
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "web_GetInProgESPIDIndexList Error,enErrCode[%08X]\n", rc);
        return true;
    }
    for (u32 i = 0; i < list->u16IndexListNum && i < TSP_INDEX_LIST_MAX; ++i)
        store->pInputPID[list->aru16Index[i]].u8CAMIndex = cam;
    return true;
}

// Programs that ask for a CAM; the selection list holds 100.
u32 CamRequests(const cJSON *programs)
{
    u32 n = 0;
    const cJSON *element = nullptr;
    cJSON_ArrayForEach(element, programs)
    {
        s64 port = 0, channel = 0, sid = 0, type = 0, cam = 0;
        if (web_GetInteger(element, "port", &port) && web_GetInteger(element, "channel", &channel) &&
            web_GetInteger(element, "serviceid", &sid) && web_GetInteger(element, "type", &type) &&
            web_GetInteger(element, "descramble", &cam) && static_cast<u8>(cam) != kNoCam)
            ++n;
    }
    return n;
}

}  // namespace

u32 web_ProcessTSDest(u16 inTSIndex, const DestInfo *dest, TSParam_st *store)
{
    u32 rc = TSP_CheckTSDestParam(inTSIndex, dest, store);
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "TSP_CheckTSDestParam Error,enErrCode[%08X]\n", rc);
        return rc;
    }
    s_u8ApplyFlag = 1;
    rc = TSP_ProcessTSDest(inTSIndex, dest, store);
    if (rc != 0) LOG_AT("ERROR", "WEB", "TSP_ProcessTSDest Error,enErrCode[%08X]\n", rc);
    return rc;
}

u32 web_ProcessProgDest(u16 inProgIndex, const DestInfo *dest, TSParam_st *store)
{
    u32 rc = TSP_CheckProgDestParam(inProgIndex, dest, store);
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "TSP_CheckProgDestParam Error,enErrCode[%08X]\n", rc);
        return rc;
    }
    s_u8ApplyFlag = 1;
    rc = TSP_ProcessProgDest(inProgIndex, dest, store);
    if (rc != 0) LOG_AT("ERROR", "WEB", "TSP_ProcessProgDest Error,enErrCode[%08X]\n", rc);
    return rc;
}

u32 web_ProcessPIDDest(u16 inPIDIndex, const DestInfo *dest, TSParam_st *store)
{
    u32 rc = TSP_CheckPIDDestParam(inPIDIndex, dest, store);
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "TSP_CheckPIDDestParam Error,enErrCode[%08X]\n", rc);
        return rc;
    }
    s_u8ApplyFlag = 1;
    rc = TSP_ProcessPIDDest(inPIDIndex, dest, store);
    if (rc != 0) LOG_AT("ERROR", "WEB", "TSP_ProcessPIDDest Error,enErrCode[%08X]\n", rc);
    return rc;
}

u32 Web_SetESPIDFilterFlag(u16 inProgIndex, const s16 *keptPIDs, TSParam_st *store)
{
    return TSP_SetESPIDFilterFlag(inProgIndex, keptPIDs, store);
}

u32 web_ProcessDescramble(const DescrambleProgInfo *list, u16 count, TSParam_st *store)
{
    return TSP_ProcessDescramble(list, count, store);
}

u32 Web_InputApply()
{
    SetParamChangeFlag(1);
    return TSP_InputApply();
}

u32 web_processGetOutputBoardInfo(std::string *response)
{
    // A "chassistype" of this very request counts from the next one.
    const u8 chassisType = Web_GetTQVType();
    if (TSP_UpdateResourceInfo() != 0) {
        LOG_AT("DEBUG", "WEB", "Parameter Err!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    request.reset();

    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON *boards = cJSON_AddArrayToObject(data, "boardlist");
    const u8 self = Status_GetSlotID();
    for (u8 ui = 0; ui < RESOURCE_SLOT_COUNT; ++ui) {
        const u8 slot = Web_GetRealSlot(chassisType, ui);
        if (slot >= RESOURCE_SLOT_COUNT || !web_IsOutputBoard(slot)) continue;
        const u32 ports = slot == self ? 1 : web_GetBoardPortNum(slot);
        const u32 channels = web_GetOutputChannelNum(slot) & 0xFFFF;
        if (ports == 0 || channels == 0) continue;
        std::array<u32, TSP_DEST_MASK_WORDS> usable{}, known{};
        for (u32 c = 0; c < channels && c < kMaskChannels; ++c) {
            const u32 status = web_GetOutputChannelStatus(slot, static_cast<u8>(c));
            if (status > 2) continue;
            known[c / 32] |= 1u << (c % 32);
            if (status != 1) usable[c / 32] |= 1u << (c % 32);
        }
        cJSON *board = cJSON_CreateObject();
        cJSON_AddItemToArray(boards, board);
        cJSON_AddNumberToObject(board, "board", ui);
        if (web_GetBoardType(slot) == kBoardTypeDirectIP) {
            cJSON_AddStringToObject(board, "boardname", "Direct IP output");
        } else {
            u8 name[RESOURCE_NAME_LEN] = {};
            web_GetBoardDescriptor(slot, name);
            cJSON_AddStringToObject(board, "boardname", web_StringConvertToUTF8(name, RESOURCE_NAME_LEN));
        }
        cJSON_AddNumberToObject(board, "portnumber", ports);
        cJSON_AddNumberToObject(board, "channelnumber", channels);
        cJSON *portList = cJSON_AddArrayToObject(board, "portlist");
        for (u32 p = 0; p < ports; ++p) cJSON_AddItemToArray(portList, cJSON_CreateNumber(channels / ports));
        cJSON *channelList = cJSON_AddArrayToObject(board, "channellist");
        cJSON *typeList = cJSON_AddArrayToObject(board, "channeltypelist");
        for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
            cJSON_AddItemToArray(channelList, cJSON_CreateNumber(usable[w]));
            cJSON_AddItemToArray(typeList, cJSON_CreateNumber(known[w]));
        }
    }
    cJSON_AddNumberToObject(data, "version", 100);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetTsOutput(std::string *response)
{
    const u8 chassisType = Web_GetTQVType();
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    TSParam_st *store = LiveStore();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    s64 port = 0, channel = 0;
    if (!ReadVersions(request.get()) || !web_GetInteger(request.get(), "port", &port) ||
        !web_GetInteger(request.get(), "channel", &channel))
        return WEB_ERR_PARAM;
    const u16 real = RealChannel(port, channel);
    DestInfo dest{};
    if (const u32 rc = ReadDestBoardList(cJSON_GetObjectItem(request.get(), "destboardlist"), chassisType, true,
                                         &dest);
        rc != 0)
        return rc;
    request.reset();

    u32 rc = 0;
    {
        WebTSModelLock hold;
        u16 inTS = 0;
        rc = web_GetInTSIndex(real, store, &inTS);
        if (rc == kTSNotFound) {
            // A channel that was never scanned can still go out whole.
            auto list = std::make_unique<IndexList_st>();
            rc = TSP_GetUnusedInputTSIndexList(list.get(), store, 1);
            if (rc != 0) {
                LOG_AT("ERROR", "WEB", "TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n", rc);
                return rc;
            }
            inTS = list->aru16Index[0];
            TSP_InitInputTS(inTS, real, store);
        }
        if (rc != 0) return rc;
        LOG_AT("INFO", "WEB",
               "WEB: Service Congfiguration > Destination Settings(TS) > click OK button!(web_ProcessTSDest)\n");
        rc = web_ProcessTSDest(inTS, &dest, store);
    }
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processSetProgramOutput(std::string *response)
{
    const u8 chassisType = Web_GetTQVType();
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    TSParam_st *store = LiveStore();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    if (!ReadVersions(request.get())) return WEB_ERR_PARAM;
    const cJSON *programs = cJSON_GetObjectItem(request.get(), "programlist");
    if (!cJSON_IsArray(programs)) return WEB_ERR_PARAM;
    // A CAM choice that does not fit the list is refused before anything changes.
    if (CamRequests(programs) > TSP_DESCRAMBLE_LIST_MAX) {
        LOG_AT("ERROR", "WEB", "more than %u programs to descramble\n", TSP_DESCRAMBLE_LIST_MAX);
        return WEB_ERR_PARAM;
    }

    WebTSModelLock hold;
    bool select = cJSON_GetArraySize(programs) == 0;
    auto list = std::make_unique<std::array<DescrambleProgInfo, TSP_DESCRAMBLE_LIST_MAX>>();
    u16 count = 0;
    int position = 0;
    const cJSON *element = nullptr;
    cJSON_ArrayForEach(element, programs)
    {
        const int at = position++;
        s64 port = 0, channel = 0, sid = 0;
        if (!web_GetInteger(element, "port", &port)) {
            LOG_AT("ERROR", "WEB", "Error:NULL == port==[%d]\n", at);
            continue;
        }
        if (!web_GetInteger(element, "channel", &channel)) {
            LOG_AT("ERROR", "WEB", "Error:NULL == channel==[%d]\n", at);
            continue;
        }
        if (!web_GetInteger(element, "serviceid", &sid)) {
            LOG_AT("ERROR", "WEB", "Error:NULL == serviceid==[%d]\n", at);
            continue;
        }
        const u16 real = RealChannel(port, channel);
        const u16 serviceId = static_cast<u16>(sid);
        s64 type = 0, cam = 0;
        if (web_GetInteger(element, "type", &type) && web_GetInteger(element, "descramble", &cam)) {
            select = true;
            const u8 camIndex = static_cast<u8>(cam);
            if (camIndex != kNoCam && count < TSP_DESCRAMBLE_LIST_MAX)
                (*list)[count++] = DescrambleProgInfo{serviceId, real, camIndex, static_cast<u8>(type)};
            if (!SetProgramCam(element, real, serviceId, camIndex, store)) continue;
            // Only a part of the descrambling choice.
            if (static_cast<u8>(type) == 1 && serviceId == 0xFFFF) continue;
        }
        const cJSON *boards = cJSON_GetObjectItem(element, "destboardlist");
        if (!cJSON_IsArray(boards)) continue;
        DestInfo dest{};
        u16 ts = 0, prog = 0;
        u32 rc = ReadDestBoardList(boards, chassisType, false, &dest);
        if (rc == 0) rc = web_GetInTSIndex(real, store, &ts);
        if (rc == 0) rc = web_GetInProgIndex(ts, serviceId, store, &prog);
        if (rc == 0) rc = web_ProcessProgDest(prog, &dest, store);
        if (rc != 0) return rc;
    }

    const cJSON *others = cJSON_GetObjectItem(request.get(), "pidlist");
    if (!cJSON_IsArray(others)) others = nullptr;
    cJSON_ArrayForEach(element, others)
    {
        s64 port = 0, channel = 0, value = 0, type = 0;
        if (!web_GetInteger(element, "port", &port) || !web_GetInteger(element, "channel", &channel) ||
            !web_GetInteger(element, "value", &value) || !web_GetInteger(element, "type", &type))
            continue;
        if (type != kPidTypeOther) return WEB_ERR_PARAM;
        u16 ts = 0, pid = 0;
        u32 rc = web_GetInTSIndex(RealChannel(port, channel), store, &ts);
        if (rc == 0) rc = web_GetInOtherPIDIndex(ts, static_cast<u16>(value), store, &pid);
        if (rc != 0) return rc;
        s64 cam = 0;
        if (web_GetInteger(element, "descramble", &cam)) store->pInputPID[pid].u8CAMIndex = static_cast<u8>(cam);
    }
    request.reset();

    if (select && Tuner_GetTunerType() != TUNER_TYPE_CAM) {
        LOG_AT("INFO", "WEB",
               "WEB: Service Congfiguration >Destination Settings(Program) > click OK "
               "button!(web_ProcessDescramble)\n");
        if (const u32 rc = web_ProcessDescramble(list->data(), count, store); rc != 0) return rc;
    }
    return web_processSuccess(response);
}

u32 web_processSetPIDOutput(std::string *response)
{
    const u8 chassisType = Web_GetTQVType();
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    TSParam_st *store = LiveStore();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    const cJSON *root = request.get();
    s64 port = 0, channel = 0, value = 0, type = 0;
    if (!ReadVersions(root) || !web_GetInteger(root, "port", &port) || !web_GetInteger(root, "channel", &channel) ||
        !web_GetInteger(root, "value", &value) || !web_GetInteger(root, "type", &type))
        return WEB_ERR_PARAM;
    if (type != kPidTypeEmm && type != kPidTypeOther) return WEB_ERR_PARAM;
    const u16 pid = static_cast<u16>(value);

    WebTSModelLock hold;
    u16 ts = 0, index = 0;
    if (const u32 rc = web_GetInTSIndex(RealChannel(port, channel), store, &ts); rc != 0) return rc;
    u32 rc = 0;
    if (type == kPidTypeEmm) {
        s64 caSystem = 0;
        if (!web_GetInteger(root, "casystemid", &caSystem)) return WEB_ERR_PARAM;
        rc = web_GetInEmmPIDIndex(ts, static_cast<u16>(caSystem), pid, store, &index);
    } else {
        rc = web_GetInOtherPIDIndex(ts, pid, store, &index);
    }
    if (rc != 0) return rc;
    const cJSON *boards = cJSON_GetObjectItem(root, "destboardlist");
    if (!cJSON_IsArray(boards)) return web_processSuccess(response);
    DestInfo dest{};
    if (rc = ReadDestBoardList(boards, chassisType, false, &dest); rc != 0) return rc;
    LOG_AT("INFO", "WEB",
           "WEB: Service Congfiguration >Destination Settings(PID) > click OK button!(web_ProcessPIDDest)\n");
    if (rc = web_ProcessPIDDest(index, &dest, store); rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processSetProgramPidList(std::string *response)
{
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    TSParam_st *store = LiveStore();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    const cJSON *root = request.get();
    s64 port = 0, channel = 0, sid = 0;
    const cJSON *pids = cJSON_GetObjectItem(root, "pidlist");
    if (!web_GetInteger(root, "port", &port) || !web_GetInteger(root, "channel", &channel) ||
        !web_GetInteger(root, "serviceid", &sid) || !cJSON_IsArray(pids))
        return WEB_ERR_PARAM;
    std::array<s16, TSP_PASS_PID_LIST_MAX> kept{};
    u32 count = 0, read = 0;
    const cJSON *element = nullptr;
    cJSON_ArrayForEach(element, pids)
    {
        if (read++ >= TSP_PASS_PID_LIST_MAX) break;
        s64 pid = 0;
        // A 0 would end the list and drop the PIDs after it.
        if (!web_GetInteger(element, "pid", &pid) || static_cast<u16>(pid) == 0) continue;
        kept[count++] = static_cast<s16>(static_cast<u16>(pid));
    }
    const u16 real = static_cast<u16>(
        _web_GetInRealChannel(static_cast<u32>(port & 0xFF), static_cast<u32>(channel & 0xFF)));
    request.reset();

    WebTSModelLock hold;
    u16 ts = 0, prog = 0;
    u32 rc = web_GetInTSIndex(real, store, &ts);
    if (rc == 0) rc = web_GetInProgIndex(ts, static_cast<u16>(sid), store, &prog);
    if (rc == 0) rc = Web_SetESPIDFilterFlag(prog, kept.data(), store);
    if (rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processApplyOutputSetting(std::string *response)
{
    Request request(nullptr, cJSON_Delete);
    if (const u32 rc = ParseRequest(response, &request); rc != 0) return rc;
    request.reset();
    LOG_AT("INFO", "WEB", "WEB: Service Congfiguration > click Apply button!(Web_InputApply)\n");
    if (const u32 rc = Web_InputApply(); rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_InputApply return 0x%x\n", rc);
        return rc;
    }
    return web_processSuccess(response);
}
