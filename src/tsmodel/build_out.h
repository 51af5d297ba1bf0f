#pragma once
// Local build of a CAM's output TS from the input programs and PIDs chosen
// for descrambling: each service ID and PID is checked against what the
// output TS already carries, the choice is stored in the input record
// (u16NewServiceID, u16NewPMTPID, u16NewPCRPID, u16NewPID), and the records
// are copied. No lock: on the live store the caller holds the TS model lock.
#include "core/types.h"

struct TSParam_st;
struct PIDUseInfo_st;

constexpr u16 TSP_BUILD_FIRST_PID = 0x33;  // first PID handed out on a clash
constexpr u16 TSP_BUILD_LAST_PID = 8190;

// 0 also when the program is already in the output TS.
u32 TSP_ConstructOutputTSByAddProg(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
// u8PIDType: 4 (EMM) or 7 (other).
u32 TSP_ConstructOutputTSByAddPID(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);

u32 TSP_CheckServiceIDConflict(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_CheckPIDConflictOfProg(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);

// The PID choice for one element against a use table of TSP_PID_USE_ENTRIES
// entries (filled by TSP_GetPIDUseFlagOfOutputTS); the choice is entered in
// the table. u16Index: an input program for roles 1 and 2, an input PID otherwise.
u32 TSP_CheckPIDConflict(u8 u8PIDType, u16 u16Index, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckPMTPIDConflict(u16 u16InProgIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckPCRPIDConflict(u16 u16InProgIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckESPIDConflict(u16 u16InESIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckESECMPIDConflict(u16 u16InECMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckPSECMPIDConflict(u16 u16InECMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckEMMPIDConflict(u16 u16InEMMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);
u32 TSP_CheckOtherPIDConflict(u16 u16InOtherPIDIndex, TSParam_st *pstParamTS,
                              PIDUseInfo_st *arstOutputTSPIDUseInfo);

// Copies; a program enters its TS's list only once all its PIDs are added.
u32 TSP_AddProg2OutputTS(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
// u8PIDType: 2 (PCR), 3 (ES, with its ES-level ECMs) or 5 (program-level ECM).
u32 TSP_AddPID2OutputProg(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutProgIndex, TSParam_st *pstParamTS);
// An ES-level ECM under an output ES PID.
u32 TSP_AddPID2OutputPID(u16 u16InPIDIndex, u16 u16OutPIDIndex, TSParam_st *pstParamTS);
// u8PIDType: 4 (EMM) or 7 (other).
u32 TSP_AddPID2OutputTS(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
