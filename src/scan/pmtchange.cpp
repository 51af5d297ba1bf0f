#include "scan/pmtchange.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "core/log.h"
#include "scan/monitor_ops.h"
#include "scan/siscan.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NO_MEMORY = 2052;
constexpr u32 SLOTS = 17;
constexpr u32 LOCAL_LENGTH_MAX = 0xFFFF;  // the local builder takes a u16 length
constexpr u8 CAM_INDEX_MAX = 1;

bool IsLocal(u16 slot) { return slot == Status_GetSlotID(); }

// This card's own outputs sit two above its CAM outputs, except on the CI cards.
u16 OutChannel(u16 slot, u16 channel)
{
    if (IsLocal(slot) && Tuner_IsDVBS2CI01() == 0 && Tuner_IsABSCI() == 0) return static_cast<u16>(channel + 2);
    return channel;
}

// One message to the destination; the failure is logged with the given texts.
u32 Deliver(u16 slot, u16 type, const u8 *payload, u32 length, const char *func, const char *linkErr,
            const char *localErr)
{
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    u32 rc = 0;
    if (IsLocal(slot)) {
        rc = ops.ConstructOutputTS(payload, type, static_cast<u16>(length));
        if (rc != 0) log_printf("ERROR", "TSP", localErr, func, __LINE__, rc);
    } else {
        rc = ops.SendData2Slot(static_cast<u8>(slot), type, payload, length);
        if (rc != 0) log_printf("ERROR", "TSP", linkErr, func, __LINE__, rc);
    }
    return rc;
}

constexpr const char *LINK_ERR = "[%s:%d] IPComm_SendData2Slot error,enErrCode[0x%x]\n";
constexpr const char *LOCAL_ERR = "[%s:%d] TSP_ConstructOutputTS error,enErrCode[0x%x]\n";

// Count byte and records, cut into messages the receiver takes whole.
template <typename R>
u32 SendBatches(const std::vector<R> &records, u16 slot, u16 type, const char *func)
{
    u32 per = TSP_MonitorOps().MaxRecordsPerMessage(type, static_cast<u8>(slot));
    if (IsLocal(slot)) per = std::min<u32>(per, (LOCAL_LENGTH_MAX - 1) / sizeof(R));
    per = std::max<u32>(per, 1);
    const u32 count = static_cast<u32>(records.size());
    const u32 bufLen = 1 + std::min(count, per) * u32{sizeof(R)};
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[bufLen]());
    if (!buf) {
        log_printf("ERROR", "TSP", "[%s:%d] malloc Error, size[%d]\n", func, __LINE__, bufLen);
        return ERR_NO_MEMORY;
    }
    for (u32 first = 0; first < count;) {
        const u32 n = std::min(per, count - first);
        buf[0] = static_cast<u8>(n);
        std::memcpy(buf.get() + 1, records.data() + first, n * sizeof(R));
        const u32 rc = Deliver(slot, type, buf.get(), 1 + n * u32{sizeof(R)}, func, LINK_ERR, LOCAL_ERR);
        if (rc != 0) return rc;
        first += n;
    }
    return 0;
}

template <typename V>
u32 Append(std::vector<V> &list, const V &record)
{
    try {
        list.push_back(record);
    } catch (const std::bad_alloc &) {
        log_printf("ERROR", "TSP", "[%s:%d] malloc size[%d] error!\n", __func__, __LINE__,
                   static_cast<int>(sizeof(V)));
        return ERR_NO_MEMORY;
    }
    return 0;
}

bool NullStore(const PMTChangePidInfo_st *store, const char *func)
{
    if (store != nullptr) return false;
    log_printf("ERROR", "TSP", "[%s:%d] Input Error, pstPMTChangePidInfo[%p]\n", func, __LINE__,
               static_cast<const void *>(store));
    return true;
}

bool NullArgs(const PMTChangePidInfo_st *store, const TSParam_st *ts, const char *func)
{
    if (store != nullptr && ts != nullptr) return false;
    log_printf("ERROR", "TSP", "[%s:%d] Input Error, pstPMTChangePidInfo[%p] pstTS[%p]\n", func, __LINE__,
               static_cast<const void *>(store), static_cast<const void *>(ts));
    return true;
}

void CopyInfo(MonitorPID_st &r, const u8 *bytes, u16 length, const char *tooLong, const char *func)
{
    r.u16InfoLength = length;
    if (length <= TSP_DESC_FIELD_LEN)
        std::memcpy(r.aru8Info, bytes, length);
    else
        log_printf("INFO", "TSP", tooLong, func, __LINE__);
}

}  // namespace

void TSP_ClearPMTChangeStore(PMTChangePidInfo_st *store)
{
    if (store == nullptr) return;
    store->u8DelDescFlag = 0;
    store->stDelDesc = TSDelRecord{};
    store->u8AddDescFlag = 0;
    store->stAddDesc = InputDesc_st{};
    store->vMonitor.clear();
    store->vDelPID.clear();
    store->vAddPID.clear();
}

bool TSP_IsPMTChangeStoreEmpty(const PMTChangePidInfo_st *store)
{
    return store == nullptr || (store->u8DelDescFlag == 0 && store->u8AddDescFlag == 0 && store->vMonitor.empty() &&
                                store->vDelPID.empty() && store->vAddPID.empty());
}

u32 TSP_AddModifyPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex, u16 recordIndex, u8 kind,
                           u16 newPid, u8 entry, u8 caEntry, const PMTInfo_st *pmt)
{
    if (store == nullptr || ts == nullptr || pmt == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, pstPMTChangePidInfo[%p] pstTS[%p], pstPMT[%p]\n", __func__,
                   __LINE__, static_cast<void *>(store), static_cast<void *>(ts), static_cast<const void *>(pmt));
        return ERR_ARG;
    }
    if (progIndex >= ts->u32InputProgramNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InProgIndex[%d]\n", __func__, __LINE__, progIndex);
        return ERR_ARG;
    }
    const bool needsRecord = kind == PID_TYPE_ES || kind == PID_TYPE_PSECM || kind == PID_TYPE_ESECM;
    const bool badEntry = ((kind == PID_TYPE_ES || kind == PID_TYPE_ESECM) && entry >= MAX_ES_NUM_IN_PMT) ||
                          (kind == PID_TYPE_PSECM && entry >= MAX_CASYS_NUM_IN_PMT) ||
                          (kind == PID_TYPE_ESECM && caEntry >= MAX_CASYS_NUM_IN_PMT);
    if ((needsRecord && recordIndex >= ts->u32InputPIDNumber.load()) || badEntry) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InProgIndex[%d]\n", __func__, __LINE__, progIndex);
        return ERR_ARG;
    }
    const InputProg_st &prog = ts->pInputProgram[progIndex];
    MonitorPID_st r{};
    r.u8PIDType = kind;
    r.u8SrcSlot = prog.u8Slot;
    r.u16SrcChannel = prog.u16Channel;
    r.u16SrcIndex = recordIndex;
    switch (kind) {
    case PID_TYPE_PMT:
        r.u16OldPID = prog.u16PMTPID;
        r.u16NewPID = newPid;
        CopyInfo(r, pmt->aru8ProgInfo, pmt->u16ProgInfoLen, "[%s:%d] ProgInfo length bigger than 188 bytes!\r\n",
                 __func__);
        break;
    case PID_TYPE_PCR:
        r.u16OldPID = prog.u16PCRPID;
        r.u16NewPID = pmt->u16PCRPID;
        break;
    case PID_TYPE_ES: {
        const PMTESInfo_st &es = pmt->arstEs[entry];
        r.u8StreamType = es.u8Type;
        r.u16OldPID = ts->pInputPID[recordIndex].u16PID;
        r.u16NewPID = es.u16Pid;
        if (es.u16ESInfoLen > TSP_DESC_FIELD_LEN) {
            log_printf("INFO", "TSP", "[%s:%d] ESInfo length bigger than 188 bytes!\r\n", __func__, __LINE__);
            // Whole descriptors that fit, as the input record keeps them.
            const u16 len = TSP_WholeDescriptorsWithin(es.aru8ESInfo, std::min<u16>(es.u16ESInfoLen, SIP_ES_INFO_MAX),
                                                       TSP_DESC_FIELD_LEN);
            CopyInfo(r, es.aru8ESInfo, len, "", __func__);
        } else {
            CopyInfo(r, es.aru8ESInfo, es.u16ESInfoLen, "", __func__);
        }
        break;
    }
    case PID_TYPE_PSECM:
        r.u16OldPID = ts->pInputPID[recordIndex].u16PID;
        r.u16NewPID = pmt->arstCaSys[entry].u16EcmPid;
        r.u16CASID = pmt->arstCaSys[entry].u16CaSysID;
        break;
    case PID_TYPE_ESECM:
        r.u16OldPID = ts->pInputPID[recordIndex].u16PID;
        r.u16NewPID = pmt->arstEs[entry].arstCaSys[caEntry].u16EcmPid;
        r.u16CASID = pmt->arstEs[entry].arstCaSys[caEntry].u16CaSysID;
        break;
    default: return ERR_ARG;
    }
    return Append(store->vMonitor, r);
}

u32 TSP_AddDelPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex, u16 pidIndex)
{
    if (NullArgs(store, ts, __func__)) return ERR_ARG;
    if (progIndex >= ts->u32InputProgramNumber.load() || pidIndex >= ts->u32InputPIDNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InProgIndex[%d] u16PIDID[%d]\n", __func__, __LINE__,
                   progIndex, pidIndex);
        return ERR_ARG;
    }
    const InputProg_st &prog = ts->pInputProgram[progIndex];
    return Append(store->vDelPID, TSDelRecord{prog.u8Slot, TSP_PID_DELETE_MODE_REMOVE, prog.u16Channel, 0, pidIndex});
}

u32 TSP_AddDelDescriptorToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex)
{
    if (NullArgs(store, ts, __func__)) return ERR_ARG;
    if (progIndex >= ts->u32InputProgramNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InProgIndex[%d]\n", __func__, __LINE__, progIndex);
        return ERR_ARG;
    }
    const InputProg_st &prog = ts->pInputProgram[progIndex];
    store->stDelDesc = TSDelRecord{prog.u8Slot, 0, prog.u16Channel, 0, progIndex};
    store->u8DelDescFlag = 1;
    return 0;
}

u32 TSP_AddDescriptorToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex)
{
    if (NullArgs(store, ts, __func__)) return ERR_ARG;
    const u16 desc =
        progIndex < ts->u32InputProgramNumber.load() ? ts->pInputProgram[progIndex].u16ProgramInfoDescriptorIndex
                                                     : TSP_INDEX_NONE;
    if (desc >= ts->u32InputDescriptorNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InProgIndex[%u]\n", __func__, __LINE__, progIndex);
        return ERR_ARG;
    }
    InputDesc_st image{};
    TSP_InitOutputDescriptor(&image, &ts->pInputDescriptor[desc]);
    image.u16ProgIndex = progIndex;
    store->stAddDesc = image;
    store->u8AddDescFlag = 1;
    return 0;
}

u32 TSP_AddPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 pidIndex)
{
    if (NullArgs(store, ts, __func__)) return ERR_ARG;
    if (pidIndex >= ts->u32InputPIDNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error, u16InPIDIndex[%u]\n", __func__, __LINE__, pidIndex);
        return ERR_ARG;
    }
    const InputPID_st &in = ts->pInputPID[pidIndex];
    u16 camStream = 0;
    if (in.u16ProgIndex == TSP_INDEX_NONE || in.u16ProgIndex >= ts->u32InputProgramNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] u16InPIDIndex[%d] get u16ProgramIndex[%d] error\n", __func__, __LINE__,
                   pidIndex, in.u16ProgIndex);
    } else {
        const u8 cam = ts->pInputProgram[in.u16ProgIndex].u8CAMIndex;
        if (cam <= CAM_INDEX_MAX) camStream = TSP_CICamIndex2StreamID(cam);
    }
    OutputPID_st image{};
    TSP_InitOutputPID(&image, &in);
    const bool esEcm = in.u8PIDType == PID_TYPE_ESECM;
    image.u16PIDID = esEcm ? in.u16ParentPIDIndex : pidIndex;
    image.u16FirstESECMIndex = esEcm ? pidIndex : 0;
    image.u16CIStreamID = camStream;
    image.u8FilterFlag = in.u8FilterFlag;
    return Append(store->vAddPID, image);
}

u32 TSP_SendDelDescriptorToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel)
{
    if (NullStore(store, __func__)) return ERR_ARG;
    if (store->u8DelDescFlag == 0) return 0;
    store->stDelDesc.u16Word4 = OutChannel(destSlot, outChannel);
    std::vector<TSDelRecord> one{store->stDelDesc};
    return SendBatches(one, destSlot, IPCOMM_SEND_DEL_DESC_MSG, __func__);
}

u32 TSP_SendAddDescriptorToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel)
{
    if (NullStore(store, __func__)) return ERR_ARG;
    if (store->u8AddDescFlag == 0) return 0;
    store->stAddDesc.u8Slot = static_cast<u8>(destSlot);
    store->stAddDesc.u16Channel = OutChannel(destSlot, outChannel);
    std::vector<InputDesc_st> one{store->stAddDesc};
    return SendBatches(one, destSlot, IPCOMM_SEND_ADD_DESC_MSG, __func__);
}

u32 TSP_SendMonitorPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel)
{
    if (NullStore(store, __func__)) return ERR_ARG;
    const u16 channel = OutChannel(destSlot, outChannel);
    for (MonitorPID_st &r : store->vMonitor) {
        r.u16OutChannel = channel;
        const MonitorPID_st copy = r;
        const u32 rc = Deliver(destSlot, IPCOMM_SEND_MONITOR_PID_MSG, reinterpret_cast<const u8 *>(&copy),
                               sizeof(copy), __func__, "[%s:%d] IPComm_SendData2Slot error,enErrCode[%u]\r\n\n",
                               "[%s:%d] TSP_ConstructOutputTS error,enErrCode[%u]\r\n\n");
        if (rc != 0) return rc;
    }
    return 0;
}

u32 TSP_SendDelPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel)
{
    if (NullStore(store, __func__)) return ERR_ARG;
    if (store->vDelPID.empty()) return 0;
    const u16 channel = OutChannel(destSlot, outChannel);
    for (TSDelRecord &r : store->vDelPID) r.u16Word4 = channel;
    return SendBatches(store->vDelPID, destSlot, IPCOMM_SEND_DEL_PID_MSG, __func__);
}

u32 TSP_SendAddPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel)
{
    if (NullStore(store, __func__)) return ERR_ARG;
    if (store->vAddPID.empty()) return 0;
    const u16 channel = OutChannel(destSlot, outChannel);
    for (OutputPID_st &r : store->vAddPID) {
        r.u8OutSlot = static_cast<u8>(destSlot);
        r.u16ChannelID = channel;
    }
    return SendBatches(store->vAddPID, destSlot, IPCOMM_SEND_ADD_PID_MSG, __func__);
}

u8 TSP_IsDestSlotEmpty(const u8 *destSlotFlags)
{
    if (destSlotFlags == nullptr) return 1;
    return std::all_of(destSlotFlags, destSlotFlags + SLOTS, [](u8 f) { return f == 0; }) ? 1 : 0;
}

u8 TSP_IsDestSlotExist(const u8 *destSlotFlags)
{
    if (destSlotFlags == nullptr) return 1;
    for (u8 slot = 0; slot < SLOTS; ++slot) {
        if (destSlotFlags[slot] != 0 && Resource_getBoardType(slot) == 0) return 0;
    }
    return 1;
}
