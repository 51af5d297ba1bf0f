#pragma once
// The SI scan of one input channel into a scratch TS store, and the model
// fillers that turn one parsed table into input records of a store (also
// used by the table-parser scan).
#include "core/types.h"
#include "section/sitable.h"

struct TSParam_st;

constexpr u32 TSP_ERR_SI_TABLE = 2069;  // an SI table the scan failed to take in
constexpr u32 TSP_NIT_PARAM_ERROR = 4;
constexpr u32 TSP_SCAN_NO_PAT_PIDS = 200;
constexpr u32 TSP_SCAN_OTHER_PIDS = 50;

// Scans the channel with the scanner into the scratch TS record tsIndex of
// store; 0 lets the caller merge the store.
u32 TSP_ParseSI(u16 channel, u8 siMode, u8 scanner, u16 tsIndex, TSParam_st *store);

u32 TSP_SetInputPATInfo(u16 tsIndex, const PATInfo_st *pat, TSParam_st *store);
u32 TSP_SetInputPATInfoBySDTScan(u16 tsIndex, const PATInfo_st *pat, TSParam_st *store);
u32 TSP_SetInputPMTInfo(u16 progIndex, const PMTInfo_st *pmt, TSParam_st *store);
u32 TSP_SetInputCATInfo(u16 tsIndex, const CATInfo_st *cat, TSParam_st *store);
u32 TSP_SetInputNITInfo(u16 tsIndex, TSParam_st *store, const u8 *section, u16 tableIndex);
u32 TSP_SetInputSDTInfo(u16 tsIndex, const SDTInfo_st *sdt, TSParam_st *store);
u32 TSP_SetInputSDTInfoBySDTScan(u16 tsIndex, const SDTInfo_st *sdt, TSParam_st *store);
u32 TSP_SetInputVCTInfo(u16 tsIndex, u8 tableId, const VCTInfo_st *vct, TSParam_st *store);
u32 TSP_SetInputOtherPIDInfo(u16 tsIndex, u16 pid, TSParam_st *store);
// Unlinks a program whose PMT was never read and frees its record.
u32 TSP_DelInValidInputProgram(TSParam_st *store, u16 progIndex);

// Length of the whole descriptors at the head of a loop that fit max bytes.
u16 TSP_WholeDescriptorsWithin(const u8 *loop, u16 length, u16 max);
