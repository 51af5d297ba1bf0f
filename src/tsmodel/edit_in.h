#pragma once
// Editing of the input side of a store: appending programs and PIDs to their
// TS's lists, long program_info loops as descriptor records, the deletions
// with what each takes with it, and the manual other PIDs. Only the two
// channel-level deletions take the TS model lock (call them without it); on
// the live store the caller of every other operation holds it for its edit.
#include "core/types.h"
#include "tsmodel/store.h"

struct PMTInfo_st;
struct DestInfo;

// Append an initialised record (next index 0xFFFF) to the TS's list.
u32 TSP_AddProgToInputTS(u16 u16InTSIndex, u16 u16ProgIndex, TSParam_st *pstParamTS);
u32 TSP_AddEMMPIDToInputTS(u16 u16InTSIndex, u16 u16EMMPIDIndex, TSParam_st *pstParamTS);
u32 TSP_AddOhterPIDToInputTS(u16 u16InTSIndex, u16 u16OtherPIDIndex, TSParam_st *pstParamTS);
// Stores the PMT's program_info loop in a new descriptor record of the program.
u32 TSP_AddOneInputDescriptor(u16 u16ProgramIndex, const PMTInfo_st *pstPMTTable, TSParam_st *pstParamTS);

u32 TSP_DelInputDescriptor(u16 u16InDescIndex, TSParam_st *pstParamTS);
u32 TSP_DelInputPID(u16 u16InPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelInputProg(u16 u16InProgIndex, TSParam_st *pstParamTS);
u32 TSP_DelInputTS(u16 u16InTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelInputNitTable(u16 u16InTSIndex, TSParam_st *pstParamTS);

// Live store; they lock inside.
u32 TSP_DelInputTSByChannel(u16 u16Channel);
u32 TSP_ClearInputTSByChannel(u16 u16Channel);

u32 TSP_AddOneInputOtherPID(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS);
u32 TSP_DelOneInputOtherPID(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS);

// The neighbouring operations the deletions call: destinations, the FPGA
// rewrites, the mux process, the chassis link, the configuration store and
// the apply mask. Start-up installs routing's (until then they do nothing,
// logged once); the others start as their modules' own. A test may put
// others in their place (nullptr keeps one).
struct TSPEditInOps_st {
    u32 (*ProcessTSDest)(u16 inputTSIndex, const DestInfo *dest, TSParam_st *store);
    u32 (*ProcessProgDest)(u16 inputProgramIndex, const DestInfo *dest, TSParam_st *store);
    u32 (*ProcessPIDDest)(u16 inputPIDIndex, const DestInfo *dest, TSParam_st *store);
    u32 (*SetBypassAndMUXFlag)(TSParam_st *store);
    u32 (*SetInputLUT)(TSParam_st *store);
    u32 (*SendInputTSNum2EITBoard)(TSParam_st *store);
    u32 (*MuxProcess)();
    u32 (*SendCmd2Slot)(u8 slot, u32 command);
    u32 (*StoreTSConfiguration)();
    u32 (*GetApplySlotMask)(u32 *slotMask);
};
TSPEditInOps_st TSP_GetEditInOps();
void TSP_SetEditInOps(const TSPEditInOps_st &ops);
void TSP_ResetEditInOps();
