#pragma once
// Content of the CI output TSs: CA descriptors of their programs pointed at
// the PIDs the ECMs take in the CAM stream, their EMM and other PIDs rebuilt
// from the input TSs each CAM serves, and the operator's choice of EMM. The
// output SI's PMT builders use the CA descriptor rewrite too.
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;

constexpr u8 TSP_CA_DESC_TAG = 0x09;
constexpr u8 TSP_CA_DESC_LEN = 6;

// Every CA descriptor (tag 0x09) of the loop whose CA_system_ID and CA_PID
// equal a listed ECM record's CA system id and source PID gets that record's
// output PID (reserved bits 1); the loop length does not change. The number
// of CA descriptors seen; 0 after a log for a missing argument.
u8 TSP_ModifyCaDescriptors(u8 *loop, u16 length, TSParam_st *store, const IndexList_st *ecms);
// Removes every CA descriptor of the loop; 0, 2050 for a missing argument.
u32 TSP_DelAllCaDescriptors(u8 *loop, u16 *length);
// Appends one CA descriptor while the loop stays within 188 bytes; 0, 2051
// when it would not, 2050 for a missing argument.
u32 TSP_AddCaDescriptor2ProgInfo(u16 caSystemId, u16 caPid, u8 *loop, u16 *length);

u32 TSP_ChangeCADescriptorsOfOutProg(u16 u16OutProgIndex, TSParam_st *pstParamTS);
u32 TSP_ChangeCAMCADescriptorsOfOutProg(TSParam_st *pstParamTS);

// lists: two records, CAM 0 first, each naming every input TS with a program for that CAM.
u32 TSP_AddEmmAndOtherPidAuto(const IndexList_st *lists, TSParam_st *pstParamTS);
u32 TSP_AddInputEmmPidToCiOutputTs(u16 u16InTSIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelAllEmmInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelAllOthersPidInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS);
// The EMM each CAM's CI output TS lists first in its CAT: an EMM PID record
// of that TS, or 0xFFFF for none; any other index is refused for that CAM.
void TSP_SetCAMEmmPidSelectIndex(u16 u16Cam0Index, u16 u16Cam1Index);
