#pragma once
// Card-to-card stream configuration messages: a record count byte and that
// many record images of the data type (output TS, program, PID, table,
// descriptor, delete record), or one PMT change record (275). The images of
// the TS model's records are the wire format, little-endian.
#include "core/types.h"
#include "tsmodel/records.h"

#include <cstddef>
#include <type_traits>

// Data types (the link's command field).
constexpr u16 IPCOMM_SEND_ADD_TS_MSG = 259, IPCOMM_SEND_ADD_PROG_MSG = 260, IPCOMM_SEND_ADD_PID_MSG = 261,
              IPCOMM_SEND_DEL_TS_MSG = 262, IPCOMM_SEND_DEL_PROG_MSG = 263, IPCOMM_SEND_UPDATE_RESOURCE_MSG = 264,
              IPCOMM_SEND_IGNORED_MSG = 267, IPCOMM_SEND_SET_SCR_PID_MSG = 268, IPCOMM_SEND_SET_SCR_MSG = 269,
              IPCOMM_SEND_DEL_SCR_MSG = 270, IPCOMM_SEND_ADD_NIT_MSG = 273, IPCOMM_SEND_DEL_PID_MSG = 274,
              IPCOMM_SEND_MONITOR_PID_MSG = 275, IPCOMM_SEND_ADD_DESC_MSG = 288, IPCOMM_SEND_DEL_DESC_MSG = 289;

constexpr u32 TSP_MSG_MAX_RECORDS = 255;

// Delete record of data types 262, 263, 274 and 289.
struct TSDelRecord {
    u8 u8SrcSlot;
    u8 u8Mode;        // 274: filter state 0 pass, 1 filtered out, 2 remove; else 0
    u16 u16Word2;     // 263, 274, 289: source channel; 262: 0
    u16 u16Word4;     // 262: source channel; others: output channel
    u16 u16Word6;     // 262: output channel; 263, 289: program index; 274: PID index
};
static_assert(sizeof(TSDelRecord) == 8);
static_assert(std::is_trivially_copyable_v<TSDelRecord>);
static_assert(offsetof(TSDelRecord, u8Mode) == 1);
static_assert(offsetof(TSDelRecord, u16Word2) == 2);
static_assert(offsetof(TSDelRecord, u16Word4) == 4);
static_assert(offsetof(TSDelRecord, u16Word6) == 6);

// PMT change record of data type 275 (no count byte).
struct TSPMonitorPID_st {
    u8 u8PIDType;        // 1 PMT, 2 PCR, 3 ES, 5 program ECM, 6 ES ECM
    u8 u8StreamType;
    u16 u16OldPID;
    u16 u16NewPID;
    u8 u8SrcSlot;
    u8 u8Pad7;
    u16 u16SrcChannel;
    u16 u16OutChannel;
    u16 u16SrcIndex;     // program index (type 1), else the PID's own index
    u16 u16CASID;
    u8 aru8Info[TSP_DESC_FIELD_LEN];
    u16 u16InfoLength;
    u16 u16DescIndex;
};
static_assert(sizeof(TSPMonitorPID_st) == 208);
static_assert(std::is_trivially_copyable_v<TSPMonitorPID_st>);
static_assert(offsetof(TSPMonitorPID_st, u8SrcSlot) == 6);
static_assert(offsetof(TSPMonitorPID_st, u16SrcChannel) == 8);
static_assert(offsetof(TSPMonitorPID_st, u16OutChannel) == 10);
static_assert(offsetof(TSPMonitorPID_st, u16SrcIndex) == 12);
static_assert(offsetof(TSPMonitorPID_st, u16CASID) == 14);
static_assert(offsetof(TSPMonitorPID_st, aru8Info) == 16);
static_assert(offsetof(TSPMonitorPID_st, u16InfoLength) == 204);
static_assert(offsetof(TSPMonitorPID_st, u16DescIndex) == 206);

// Offsets of the record images that senders and receiver rely on.
static_assert(offsetof(OutputTS_st, u16Reserved8) == 8 && offsetof(OutputTS_st, u16OrgNetworkID) == 12);
static_assert(offsetof(OutputTS_st, u8Slot) == 15 && offsetof(OutputTS_st, u8BypassSrcSlot) == 33);
static_assert(offsetof(OutputTS_st, u16BypassSrcStreamID) == 52 && offsetof(OutputTS_st, u8BypassSrcPort) == 54);
static_assert(offsetof(OutputProg_st, u8SourceSlotID) == 9 && offsetof(OutputProg_st, u16ProgramID) == 20);
static_assert(offsetof(OutputProg_st, u16SrcPCRPID) == 30 && offsetof(OutputProg_st, u16SrcPMTPID) == 32);
static_assert(offsetof(OutputProg_st, u16MajorChannel) == 504 && offsetof(OutputProg_st, u16MinorChannel) == 506);
static_assert(offsetof(OutputProg_st, u16InPortChannel) == 520 && offsetof(OutputProg_st, u16ProgOrgNetworkID) == 530);
static_assert(offsetof(OutputPID_st, u8SrcSlot) == 9 && offsetof(OutputPID_st, u8OutSlot) == 12);
static_assert(offsetof(OutputPID_st, u16CASID) == 46 && offsetof(OutputPID_st, u8StreamType) == 41);
static_assert(offsetof(InputTable_st, u8Slot) == 9 && offsetof(InputTable_st, u16Channel) == 10);
static_assert(offsetof(InputDesc_st, u16Channel) == 10 && offsetof(InputDesc_st, u16SrcIndex) == 1042);
static_assert(offsetof(InputDesc_st, u16SrcChannel) == 1050);
