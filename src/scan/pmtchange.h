#pragma once
// PMT change propagation: the change store of one program, its five builders
// and five senders (stream configuration messages 289, 288, 275, 274 and 261
// to each destination slot and output channel, applied here when the slot is
// this card's), and the destination-slot checks. Callers hold the TS model lock.
#include "core/types.h"
#include "scan/stream_msg.h"
#include "section/sitable.h"
#include "tsmodel/records.h"

#include <cstddef>
#include <type_traits>
#include <vector>

struct TSParam_st;

// The 208-byte PMT change record, payload of message 275.
using MonitorPID_st = TSPMonitorPID_st;
static_assert(sizeof(MonitorPID_st) == 208);
static_assert(std::is_trivially_copyable_v<MonitorPID_st>);
static_assert(offsetof(MonitorPID_st, u8PIDType) == 0 && offsetof(MonitorPID_st, u8StreamType) == 1);
static_assert(offsetof(MonitorPID_st, u16OldPID) == 2 && offsetof(MonitorPID_st, u16NewPID) == 4);
static_assert(offsetof(MonitorPID_st, u8SrcSlot) == 6 && offsetof(MonitorPID_st, u16SrcChannel) == 8);
static_assert(offsetof(MonitorPID_st, u16OutChannel) == 10 && offsetof(MonitorPID_st, u16SrcIndex) == 12);
static_assert(offsetof(MonitorPID_st, u16CASID) == 14 && offsetof(MonitorPID_st, aru8Info) == 16);
static_assert(offsetof(MonitorPID_st, u16InfoLength) == 204 && offsetof(MonitorPID_st, u16DescIndex) == 206);
static_assert(sizeof(TSDelRecord) == 8);
// The descriptor image and the output PID image travel as record images.
static_assert(sizeof(InputDesc_st) == 1168 && offsetof(InputDesc_st, u8Slot) == 9);
static_assert(offsetof(InputDesc_st, u16Channel) == 10 && offsetof(InputDesc_st, u16ProgIndex) == 12);
static_assert(offsetof(InputDesc_st, aru8Descriptor) == 16 && offsetof(InputDesc_st, u16Index) == 1040);
static_assert(offsetof(InputDesc_st, u16SrcIndex) == 1042 && offsetof(InputDesc_st, u16NextIndex) == 1044);
static_assert(offsetof(InputDesc_st, u16TSIndex) == 1046 && offsetof(InputDesc_st, u16StreamID) == 1048);
static_assert(offsetof(InputDesc_st, u16SrcChannel) == 1050 && offsetof(InputDesc_st, u8SrcSlot) == 1052);
static_assert(sizeof(OutputPID_st) == 372 && offsetof(OutputPID_st, u8SrcSlot) == 9);
static_assert(offsetof(OutputPID_st, u16SrcChannel) == 10 && offsetof(OutputPID_st, u8OutSlot) == 12);
static_assert(offsetof(OutputPID_st, u8FilterFlag) == 13 && offsetof(OutputPID_st, u16ChannelID) == 14);
static_assert(offsetof(OutputPID_st, u16ProgramID) == 28 && offsetof(OutputPID_st, u16PIDID) == 30);
static_assert(offsetof(OutputPID_st, u16FirstESECMIndex) == 38 && offsetof(OutputPID_st, u8PIDType) == 40);
static_assert(offsetof(OutputPID_st, u8StreamType) == 41 && offsetof(OutputPID_st, u16SrcPID) == 42);
static_assert(offsetof(OutputPID_st, u16PID) == 44 && offsetof(OutputPID_st, u16CASID) == 46);
static_assert(offsetof(OutputPID_st, u16ESInfoLength) == 48 && offsetof(OutputPID_st, u16StreamID) == 50);
static_assert(offsetof(OutputPID_st, aru8ESInfo) == 52 && offsetof(OutputPID_st, u16CIPID) == 242);
static_assert(offsetof(OutputPID_st, u16CIStreamID) == 244);

constexpr u8 TSP_PID_DELETE_MODE_REMOVE = 2;

// The changes of one program. The lists grow to whatever one PMT can need,
// so a change never stops half taken into the model for want of room.
struct PMTChangePidInfo_st {
    u8 u8DelDescFlag = 0;
    TSDelRecord stDelDesc{};
    u8 u8AddDescFlag = 0;
    InputDesc_st stAddDesc{};
    std::vector<MonitorPID_st> vMonitor;
    std::vector<TSDelRecord> vDelPID;
    std::vector<OutputPID_st> vAddPID;
};
// Empties the store (keeps its memory).
void TSP_ClearPMTChangeStore(PMTChangePidInfo_st *store);
// True when nothing would be sent.
bool TSP_IsPMTChangeStoreEmpty(const PMTChangePidInfo_st *store);

u32 TSP_AddModifyPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex, u16 recordIndex, u8 kind,
                           u16 newPid, u8 entry, u8 caEntry, const PMTInfo_st *pmt);
u32 TSP_AddDelPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex, u16 pidIndex);
u32 TSP_AddDelDescriptorToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex);
u32 TSP_AddDescriptorToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 progIndex);
u32 TSP_AddPIDToTemp(PMTChangePidInfo_st *store, TSParam_st *ts, u16 pidIndex);

// 0 when there was nothing to send.
u32 TSP_SendDelDescriptorToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel);
u32 TSP_SendAddDescriptorToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel);
u32 TSP_SendMonitorPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel);
u32 TSP_SendDelPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel);
u32 TSP_SendAddPIDToOutputBoard(PMTChangePidInfo_st *store, u16 destSlot, u16 outChannel);

// Destination-slot flags: one byte per slot 0..16.
u8 TSP_IsDestSlotEmpty(const u8 *destSlotFlags);
u8 TSP_IsDestSlotExist(const u8 *destSlotFlags);
