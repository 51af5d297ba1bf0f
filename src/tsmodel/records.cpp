#include "tsmodel/records.h"

#include "board/cardtype.h"
#include "board/numbering.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "core/log.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u8 TSP_CAM_NONE = 0xFF;

template <typename T>
void Zero(T &r)
{
    r = T{};
}

void FillDestSlots(u8 (&slots)[4]) { std::fill(std::begin(slots), std::end(slots), u8{0xFF}); }

} // namespace

void TSP_InitInputTS(u16 u16InTSIndex, u16 u16Channel, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), u16InTSIndex);
        return;
    }
    InputTS_st &ts = pstParamTS->pInputTS[u16InTSIndex];
    Zero(ts);
    ts.u32Version = TSP_GetStructVersion();
    ts.u8Valid = 1;
    ts.u8Slot = Status_GetSlotID();
    ts.u16Channel = u16Channel;
    ts.u16Index = u16InTSIndex;
    ts.u16FirstProgIndex = TSP_INDEX_NONE;
    ts.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    ts.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    ts.u16NITIndex = TSP_INDEX_NONE;
    std::fill(std::begin(ts.aru16ReservedTableHead), std::end(ts.aru16ReservedTableHead), TSP_INDEX_NONE);
    FillDestSlots(ts.aru8DestSlot);
    ts.u16Reserved300 = 0xFFFF;
    ts.u8CAMIndex = TSP_CAM_NONE;
    ts.u16FirstDescIndex = 0;  // read only while the count is not 0
}

void TSP_InitInputProgram(u16 u16InTSIndex, u16 u16InProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16InProgIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(pstParamTS), u16InTSIndex, u16InProgIndex);
        return;
    }
    const InputTS_st &ts = std::as_const(pstParamTS->pInputTS)[u16InTSIndex];
    InputProg_st &prog = pstParamTS->pInputProgram[u16InProgIndex];
    Zero(prog);
    prog.u32Version = TSP_GetStructVersion();
    prog.u8Valid = 1;
    prog.u8Slot = ts.u8Slot;
    prog.u16Channel = ts.u16Channel;
    prog.u16Index = u16InProgIndex;
    prog.u16NextIndex = TSP_INDEX_NONE;
    prog.u16TSIndex = u16InTSIndex;
    prog.u16FirstPSECMIndex = TSP_INDEX_NONE;
    prog.u16PCRIndex = TSP_INDEX_NONE;
    prog.u16FirstESIndex = TSP_INDEX_NONE;
    prog.u8CAMIndex = TSP_CAM_NONE;
    prog.u8ServiceType = Resource_GetSIMode() == 1 ? 2 : 1;
    prog.u8RunningStatus = 4;
    prog.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    prog.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
    prog.u16Reserved504 = 0xFFFF;
    FillDestSlots(prog.aru8DestSlot);
}

void TSP_InitInputPID(u8 u8PIDType, u16 u16SrcIndex, u16 u16InPIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), u16InPIDIndex);
        return;
    }
    const TSParam_st &c = *pstParamTS;
    bool parentOk = false;
    switch (u8PIDType) {
    case PID_TYPE_PCR:
    case PID_TYPE_ES:
    case PID_TYPE_PSECM: parentOk = u16SrcIndex < c.u32InputProgramNumber; break;
    case PID_TYPE_EMM:
    case PID_TYPE_OTHER: parentOk = u16SrcIndex < c.u32InputTSNumber; break;
    case PID_TYPE_ESECM: parentOk = u16SrcIndex < c.u32InputPIDNumber; break;
    default: break;
    }
    InputPID_st &pid = pstParamTS->pInputPID[u16InPIDIndex];
    Zero(pid);
    if (!parentOk) {
        // The slot stays zero, that is free.
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:u8PIDType[%u],u16SrcIndex[%u]\r\n", __func__, __LINE__,
                   u8PIDType, u16SrcIndex);
        return;
    }
    u8 slot = 0;
    u16 channel = 0, tsIndex = TSP_INDEX_NONE, progIndex = TSP_INDEX_NONE, parent = TSP_INDEX_NONE;
    u8 cam = TSP_CAM_NONE;
    if (u8PIDType == PID_TYPE_EMM || u8PIDType == PID_TYPE_OTHER) {
        const InputTS_st &ts = c.pInputTS[u16SrcIndex];
        slot = ts.u8Slot;
        channel = ts.u16Channel;
        tsIndex = u16SrcIndex;
    } else if (u8PIDType == PID_TYPE_ESECM) {
        const InputPID_st &es = c.pInputPID[u16SrcIndex];
        slot = es.u8Slot;
        channel = es.u16Channel;
        tsIndex = es.u16TSIndex;
        progIndex = es.u16ProgIndex;
        parent = u16SrcIndex;
    } else {
        const InputProg_st &prog = c.pInputProgram[u16SrcIndex];
        slot = prog.u8Slot;
        channel = prog.u16Channel;
        tsIndex = prog.u16TSIndex;
        progIndex = u16SrcIndex;
        if (u8PIDType == PID_TYPE_ES) cam = prog.u8CAMIndex;
    }
    pid.u32Version = TSP_GetStructVersion();
    pid.u8Valid = 1;
    pid.u8Slot = slot;
    pid.u16Channel = channel;
    pid.u16Index = u16InPIDIndex;
    pid.u16NextIndex = TSP_INDEX_NONE;
    pid.u16TSIndex = tsIndex;
    pid.u16ProgIndex = progIndex;
    pid.u16ParentPIDIndex = parent;
    pid.u16FirstESECMIndex = TSP_INDEX_NONE;
    pid.u8PIDType = u8PIDType;
    pid.u8CAMIndex = cam;
    FillDestSlots(pid.aru8DestSlot);
    pid.u16Reserved354 = 0xFFFF;
    pid.u16Reserved356 = 0xFFFF;
}

void TSP_InitInputTable(u16 u16InTSIndex, u16 u16TableIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber ||
        u16TableIndex >= pstParamTS->u32InputTableNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16TableIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(pstParamTS), u16InTSIndex, u16TableIndex);
        return;
    }
    const InputTS_st &ts = std::as_const(pstParamTS->pInputTS)[u16InTSIndex];
    InputTable_st &t = pstParamTS->pInputTable[u16TableIndex];
    Zero(t);
    t.u32Version = TSP_GetStructVersion();
    t.u8Valid = 1;
    t.u8Slot = ts.u8Slot;
    t.u16Channel = ts.u16Channel;
    t.u16Index = u16TableIndex;
    t.u16NextIndex = TSP_INDEX_NONE;
    t.u16TSIndex = u16InTSIndex;
}

void TSP_InitInputDescriptor(u16 u16ProgramIndex, u16 u16DescriptorIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16ProgramIndex >= pstParamTS->u32InputProgramNumber ||
        u16DescriptorIndex >= pstParamTS->u32InputDescriptorNumber) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]Input Error:pstParamTS[%p],u16ProgramIndex[%u],u16DescriptorIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<void *>(pstParamTS), u16ProgramIndex, u16DescriptorIndex);
        return;
    }
    const InputProg_st &prog = std::as_const(pstParamTS->pInputProgram)[u16ProgramIndex];
    InputDesc_st &d = pstParamTS->pInputDescriptor[u16DescriptorIndex];
    Zero(d);
    d.u32Version = TSP_GetStructVersion();
    d.u8Valid = 1;
    d.u8Slot = prog.u8Slot;
    d.u16Channel = prog.u16Channel;
    d.u16ProgIndex = u16ProgramIndex;
    d.u16Index = u16DescriptorIndex;
    d.u16NextIndex = TSP_INDEX_NONE;
    d.u16TSIndex = prog.u16TSIndex;
}

void TSP_InitOutputTS(u16 u16OutTSIndex, u16 u16Channel, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16OutTSIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), u16OutTSIndex);
        return;
    }
    OutputTS_st &ts = pstParamTS->pOutputTS[u16OutTSIndex];
    Zero(ts);
    ts.u32Version = TSP_GetStructVersion();
    ts.u8Valid = 1;
    ts.u8Slot = Status_GetSlotID();
    // The CI cards keep the output TS of CAM n as channel 64 + n.
    const bool camChannels = Tuner_IsDVBS2CI01() || Tuner_IsABSCI();
    ts.u16Channel = static_cast<u16>(camChannels ? u16Channel + 64 : u16Channel);
    ts.u16FirstProgIndex = TSP_INDEX_NONE;
    ts.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    ts.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    ts.u16NITIndex = TSP_INDEX_NONE;
    ts.u16BATIndex = TSP_INDEX_NONE;
    ts.u16ReservedTableHead40 = TSP_INDEX_NONE;
    ts.u16TOTIndex = TSP_INDEX_NONE;
    ts.u16OtherNITIndex = TSP_INDEX_NONE;
    ts.u16OtherSDTIndex = TSP_INDEX_NONE;
    ts.u16FirstDescIndex = TSP_INDEX_NONE;
    ts.u16EMMSelectIndex = TSP_INDEX_NONE;
}

void TSP_InitOutputProg(OutputProg_st *pstOutProg, const InputProg_st *pstInProg)
{
    if (pstOutProg == nullptr || pstInProg == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstOutProg[%p],pstInProg[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstOutProg), static_cast<const void *>(pstInProg));
        return;
    }
    OutputProg_st &o = *pstOutProg;
    const InputProg_st &in = *pstInProg;
    o.u8SourceSlotID = Status_GetSlotID();
    o.u16SourceChannelID = in.u16Channel;
    o.u16StreamID = TSP_InputChannel2StreamID(in.u16Channel);
    u32 port = 0, channelInPort = 0;
    if (_web_GetInPortAndChannelByRealChannel(in.u16Channel, &port, &channelInPort) != 1) {
        port = 0;
        channelInPort = 0;
    }
    o.u8InPort = static_cast<u8>(port);
    o.u16InPortChannel = static_cast<u16>(channelInPort);
    o.u16ProgramID = in.u16Index;
    o.u16SrcServiceID = in.u16ServiceID;
    o.u16SrcPCRPID = in.u16PCRPID;
    o.u16SrcPMTPID = in.u16PMTPID;
    // Lengths come from files and peers: never past their 32-byte fields.
    o.u8ServiceNameLen = std::min<u8>(in.u8ServiceNameLen, TSP_NAME_LEN);
    o.u8ProviderNameLen = std::min<u8>(in.u8ProviderNameLen, TSP_NAME_LEN);
    std::memcpy(o.arServiceName, in.arServiceName, TSP_NAME_LEN);
    std::memcpy(o.arProviderName, in.arProviderName, TSP_NAME_LEN);
    o.u8ServiceType = in.u8ServiceType;
    o.u8RunningStatus = in.u8RunningStatus;
    o.u8FreeCAMode = in.u8FreeCAMode;
    o.u8EITScheduleFlag = in.u8EITScheduleFlag;
    o.u8EITPFFlag = in.u8EITPFFlag;
    o.u8CAMIndex = Tuner_GetTunerType() == TUNER_TYPE_CAM ? 2 : in.u8CAMIndex;
    o.u8DescrambleFlag = (in.u8CAMIndex == 0 || in.u8CAMIndex == 1) ? 1 : 0;
    o.u8Reserved522 = in.u8Reserved653;
    // program_info_length has 10 bits; a longer loop lives in a descriptor record.
    o.u16ProgramInfoLength = std::min<u16>(in.u16ProgramInfoLength, 1023);
    std::memcpy(o.aru8ProgramInfo, in.aru8ProgramInfo, TSP_DESC_FIELD_LEN);
    // The input side keeps its SDT descriptors in the field only.
    o.u16SDTInfoLength = std::min<u16>(in.u16SDTInfoLength, TSP_DESC_FIELD_LEN);
    std::memcpy(o.aru8SDTInfo, in.aru8SDTInfo, TSP_DESC_FIELD_LEN);
    o.u16ProgTSID = in.u16ProgTSID;
    o.u16ProgOrgNetworkID = in.u16ProgOrgNetworkID;
    o.u8VCTTableID = in.u8VCTTableID;
    o.u16MajorChannel = in.u16MajorChannel;
    o.u16MinorChannel = in.u16MinorChannel;
    o.u32CarrierFrequency = in.u32CarrierFrequency;
    o.u16ChannelTSID = in.u16ChannelTSID;
    o.u16SourceID = in.u16SourceID;
    o.u8ModulationMode = in.u8ModulationMode;
    o.u8VCTFlags = in.u8VCTFlags;
}

void TSP_InitOutputPID(OutputPID_st *pstOutPID, const InputPID_st *pstInPID)
{
    if (pstOutPID == nullptr || pstInPID == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstOutPID[%p],pstInPID[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstOutPID), static_cast<const void *>(pstInPID));
        return;
    }
    OutputPID_st &o = *pstOutPID;
    const InputPID_st &in = *pstInPID;
    o.u8SrcSlot = Status_GetSlotID();
    o.u16SrcChannel = in.u16Channel;
    o.u16ProgramID = in.u16ProgIndex;
    o.u8PIDType = in.u8PIDType;
    o.u8StreamType = in.u8StreamType;
    o.u16SrcPID = in.u16PID;
    o.u16PID = in.u16PID;
    o.u16CASID = in.u16CASID;
    o.u16ESInfoLength = in.u16ESInfoLength;
    std::memcpy(o.aru8ESInfo, in.aru8ESInfo, TSP_DESC_FIELD_LEN);
    o.u16StreamID = TSP_InputChannel2StreamID(in.u16Channel);
    o.u16CIPID = in.u16NewPID;
    o.u8FilterFlag = 0;
}

void TSP_InitOutputTable(InputTable_st *pstOutTable, const InputTable_st *pstInTable)
{
    if (pstOutTable == nullptr || pstInTable == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstOutTable[%p],pstOutTable[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstOutTable), static_cast<const void *>(pstInTable));
        return;
    }
    *pstOutTable = *pstInTable;
}

void TSP_InitOutputDescriptor(InputDesc_st *pstOutDesc, const InputDesc_st *pstInDesc)
{
    if (pstOutDesc == nullptr || pstInDesc == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstOutDesc[%p], pstInDesc[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstOutDesc), static_cast<const void *>(pstInDesc));
        return;
    }
    InputDesc_st &o = *pstOutDesc;
    const InputDesc_st &in = *pstInDesc;
    o.u32Version = TSP_GetStructVersion();
    o.u8SrcSlot = Status_GetSlotID();
    o.u16SrcChannel = in.u16Channel;
    o.u16StreamID = TSP_InputChannel2StreamID(in.u16Channel);
    o.u16ProgIndex = in.u16ProgIndex;
    o.u16SrcIndex = in.u16Index;
    const u32 len = std::min<u32>(in.u32DescLength, TSP_DESC_BLOCK_LEN);
    o.u32DescLength = len;
    std::memcpy(o.aru8Descriptor, in.aru8Descriptor, len);
    o.u8Valid = 1;
    o.u16Index = TSP_INDEX_NONE;
    o.u16NextIndex = TSP_INDEX_NONE;
    o.u16TSIndex = TSP_INDEX_NONE;
}
