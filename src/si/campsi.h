#pragma once
// PSI of the two CAM output streams: PAT, CAT, SDT and one PMT per program,
// matching exactly what each stream carries. Every ES and ECM of a program
// is listed; the PMT version is the program's own, never advanced here.
#include "core/types.h"

struct TSParam_st;
struct PATInfo_st;
struct CATInfo_st;
struct SDTInfo_st;
struct PMTInfo_st;

constexpr u32 TSP_CAM_PSI_ERR_PARAM = 2050;
constexpr u32 TSP_CAM_PSI_ERR_LIMIT = 2051;

// Rebuilds and queues the PSI of both CAM output streams under the SI
// rebuild lock; only their own SI is cleared first.
u32 TSP_ConstructSITableOfCIOutput(TSParam_st *store);
u32 TSP_ConstructSITable(u16 outTSIndex, TSParam_st *store);
u32 TSP_ConstructPAT(u16 outTSIndex, TSParam_st *store);
u32 TSP_ConstructCAT(u16 outTSIndex, TSParam_st *store);
u32 TSP_ConstructSDT(u16 outTSIndex, TSParam_st *store);
u32 TSP_ConstructPMTs(u16 outTSIndex, TSParam_st *store);
u32 TSP_ConstructPMTForProg(u16 outProgIndex, TSParam_st *store, u16 *length);
u32 TSP_GetOutputPATTable(u16 outTSIndex, TSParam_st *store, PATInfo_st *pat);
u32 TSP_GetOutputCATTable(u16 outTSIndex, TSParam_st *store, CATInfo_st *cat);
u32 TSP_GetOutputSDTTable(u16 outTSIndex, TSParam_st *store, SDTInfo_st *sdt);
u32 TSP_GetOutputPMTTable(u16 outProgIndex, TSParam_st *store, PMTInfo_st *pmt);
