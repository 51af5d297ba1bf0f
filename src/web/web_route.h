#pragma once
// Web commands of routing: the output cards of the chassis, the destinations
// of input TS, programs and PIDs, the PIDs a program keeps, the CAM choice,
// and the apply; with the adapters they reach routing through.
#include "core/types.h"

#include <string>

struct DestInfo;
struct DescrambleProgInfo;
struct TSParam_st;

u32 web_processGetOutputBoardInfo(std::string *response);
u32 web_processSetProgramPidList(std::string *response);
u32 web_processSetTsOutput(std::string *response);
u32 web_processSetProgramOutput(std::string *response);
u32 web_processSetPIDOutput(std::string *response);
u32 web_processApplyOutputSetting(std::string *response);

// The check, then the change; a passed check marks an apply pending. Callers
// hold the TS model lock.
u32 web_ProcessTSDest(u16 inTSIndex, const DestInfo *dest, TSParam_st *store);
u32 web_ProcessProgDest(u16 inProgIndex, const DestInfo *dest, TSParam_st *store);
u32 web_ProcessPIDDest(u16 inPIDIndex, const DestInfo *dest, TSParam_st *store);
// keptPIDs: up to 100, a 0 ends the list.
u32 Web_SetESPIDFilterFlag(u16 inProgIndex, const s16 *keptPIDs, TSParam_st *store);
u32 web_ProcessDescramble(const DescrambleProgInfo *list, u16 count, TSParam_st *store);
u32 Web_InputApply();
