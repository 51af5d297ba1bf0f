#pragma once
// Output conflict resolution: makes one output TS self-consistent before its
// look-up tables and SI are built (no shared service ID, no two input PIDs on
// one output PID, on ATSC cards no shared virtual channel pair), and the PID
// check the web runs when a user types a new output PID. No lock, no state:
// the caller holds the TS model lock on the live store.
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;

constexpr u32 TSP_CONFLICT_ERR_INPUT = 0xC0000;       // bad input, wrong record type
constexpr u32 TSP_CONFLICT_ERR_LIST = 0xC0008;        // program list out of range
constexpr u32 TSP_CONFLICT_ERR_NO_PID = 0xC0009;      // nothing free in 0x33..0x1FFE
constexpr u32 TSP_CONFLICT_ERR_NO_CHANNEL = 0xC0019;  // no free major/minor pair

constexpr u16 TSP_CONFLICT_FIRST_PID = 0x33;
constexpr u16 TSP_CONFLICT_LAST_PID = 0x1FFE;  // 8191 (TSP_PID_MAX) is "no PCR"
constexpr u16 TSP_CHANNEL_NUMBER_MAX = 1023;
constexpr u8 TSP_PID_CONFLICT_RESULT = 2;    // web check: the new PID is taken

// One element: a PMT or PCR (kept in the program record) or a PID record.
struct PidMuxInfo {
    u32 ePidType;          // PIDType_en
    u16 u16PidOffset;      // program record for PMT and PCR, PID record otherwise
    u16 u16ProgramIndex;   // owning program; 0xFFFF for EMM and other PIDs
    u8 u8SrcSlot;
    u16 u16SrcChannel;
    u16 u16SrcPID;
    u16 u16OutPID;
};

u32 TSP_AddOutputTSHandleServID(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_AddOutputTSHandlePid(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_AddOutputProgramHandlePid(u16 u16OutTSIndex, u16 u16ProgramOffset, TSParam_st *pstParamTS);
u32 TSP_AddOutputPidHandlePid(u16 u16OutTSIndex, u32 ePidType, u16 u16ProgramIndex, u16 u16PidOffset,
                              TSParam_st *pstParamTS);
u32 TSP_ModifyOutputTSNewPid(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u16 u16NewPid, TSParam_st *pstParamTS);
u32 TSP_CheckOutPidInfo(u32 ePidType, u16 u16PidOffset, TSParam_st *pstParamTS);
u32 TSP_GetPidMuxInfo(u16 u16OutTSIndex, u32 ePidType, u16 u16PidOffset, TSParam_st *pstParamTS,
                      PidMuxInfo *pstInfo);

// Use tables: u32TableSize flags (at least 8191), cleared by the caller; a
// flag of 1 means the PID is held by an element the given one may not share with.
u32 TSP_GetPidUseListByIndex(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u32 u32TableSize,
                             TSParam_st *pstParamTS, u8 *pu8UseTable);
u32 TSP_GetPidUseListByOutputTsIdex(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u32 u32TableSize,
                                    TSParam_st *pstParamTS, u8 *pu8UseTable);
u32 TSP_GetPidUseList(u16 u16OutTSIndex, const PidMuxInfo *pstInfo, u32 u32TableSize, TSParam_st *pstParamTS,
                      u8 *pu8UseTable);

u32 TSP_CheckPidConflict(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u16 u16NewPid, TSParam_st *pstParamTS,
                         u8 *pu8Flag);
u32 TSP_ModifyBroadcastPid(u16 u16OutTSIndex, const PidMuxInfo *pstInfo, u16 u16NewPid, TSParam_st *pstParamTS);
// The web's PID edit: a taken PID writes 2 to the result and changes nothing;
// otherwise the element takes the PID and the result is left as it was.
u32 TSP_CheckOutputPidConflict(u16 u16OutTSIndex, u32 ePidType, u16 u16PidOffset, u16 u16NewPid,
                               TSParam_st *pstParamTS, u8 *pu8Result);

u32 TSP_AddOutProgHandleChannelNum(u16 u16OutTSIndex, u16 u16ProgramOffset, TSParam_st *pstParamTS);
u32 TSP_AddOutTSHandleChannelNum(u16 u16OutTSIndex, TSParam_st *pstParamTS);

// The routing walkers this module lists programs, EMM, other and ES-ECM PIDs
// with. Start-up installs routing's own (until then they list nothing, logged
// once); a test may put others in their place (nullptr keeps one).
struct TSPConflictOps_st {
    u32 (*GetOutTSProgIndexList)(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
    u32 (*GetOutTSEMMPIDIndexList)(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
    u32 (*GetOutTSOtherPIDIndexList)(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
    u32 (*GetOutESECMPIDIndexList)(u16 outESIndex, TSParam_st *store, IndexList_st *list);
};
TSPConflictOps_st TSP_GetConflictOps();
void TSP_SetConflictOps(const TSPConflictOps_st &ops);
void TSP_ResetConflictOps();
