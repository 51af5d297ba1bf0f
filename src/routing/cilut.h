#pragma once
// The FPGA's CI unit: the CI output look-up table (the PIDs of each CAM's
// muxed CI output TS copied into the CAM's stream), the CI bypass table and
// the 64 PID monitors per CAM with their read-back on the CAM cards.
#include "core/types.h"

struct TSParam_st;
struct CIPIDInfo_st;

constexpr u32 TSP_CI_LUT_ENTRIES = 2048;
constexpr u32 TSP_CI_BYPASS_ENTRIES = 256;
constexpr u32 TSP_CI_BYPASS_TRIES = 11;

struct CIOutputLUTEntry {
    u8 u8Num;
    u8 u8SrcSlot;
    u16 u16SrcStream;
    u16 u16SrcPID;
    u16 u16DestStream;
    u16 u16DestPID;
};

u32 TSP_SetCIOutputLUT(TSParam_st *pstParamTS);
u32 TSP_GetCIOutputLUTEntry(TSParam_st *pstParamTS, CIOutputLUTEntry *arstLUTEntry, u16 *pu16EntryNum);
u8 TSP_IsCIOutputLUTEntryAlreadyExist(const CIOutputLUTEntry *pstEntry, const CIOutputLUTEntry *arstLUTEntry,
                                      u16 u16EntryNum);
void TSP_SortCIOutputLUTEntry(CIOutputLUTEntry *arstLUTEntry, u16 u16EntryNum);
void TSP_SumTheSameCIOutputLUTEntry(CIOutputLUTEntry *arstLUTEntry, u16 u16EntryNum);
// The register words of an entry (high to 1027, low to 1028).
u32 TSP_CIOutputLUTHigh(const CIOutputLUTEntry &e);
u32 TSP_CIOutputLUTLow(const CIOutputLUTEntry &e);
u32 TSP_CIBypassLUTLow(u8 slot, u32 port);

void TSP_BypassAllTS2CIOutput();
// CAM cards: monitors of the scrambling (type 8) and descrambling (type 9) card.
void TSP_SetScrambPidMonitor();
void TSP_SetDescrambPidMonitor();
// The watched PIDs of a CAM with their state from the monitors.
u32 TSP_GetOutputPIDInfo_Scramble(u8 u8CAMIndex, CIPIDInfo_st *arstPIDInfo, u8 *pu8PIDNum, TSParam_st *pstParamTS);
u32 TSP_GetInputPIDInfo_Descramble(u8 u8CAMIndex, CIPIDInfo_st *arstPIDInfo, u8 *pu8PIDNum, TSParam_st *pstParamTS);
