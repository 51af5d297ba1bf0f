#pragma once
// The PSI of each output TS built from the output model: PAT, CAT, SDT, one
// PMT per program and, in ATSC SI mode, MGT and TVCT; each queued in the SI
// packet store on its PID. Run under the SI rebuild lock, with the TS model
// lock held by the caller; the records and the section buffer are module
// scratch.
#include "core/types.h"

struct TSParam_st;
struct OutputProg_st;
struct PATInfo_st;
struct CATInfo_st;
struct SDTInfo_st;
struct PMTInfo_st;
struct VCTInfo_st;
struct VCTChannelInfo_st;

constexpr u32 TSP_PSI_ERR_PARAM = 0xC0000;
constexpr u32 TSP_PSI_ERR_LIMIT = 0xC0008;
constexpr u32 TSP_PSI_BUF_LEN = 10240;

// Advance a table's 5-bit version once when its changed flag is set.
u32 TSP_IncreasePATVersionNum_CAM(u16 outTSIndex, TSParam_st *store);
u32 TSP_IncreaseSDTVersionNum_CAM(u16 outTSIndex, TSParam_st *store);
u32 TSP_IncreaseCATVersionNum_CAM(u16 outTSIndex, TSParam_st *store);
u32 TSP_IncreasePMTVersionNum_CAM(u16 outProgIndex, TSParam_st *store);

// Table getters: fill the record from the output model (versions advanced).
u32 TSP_GetOutputPATTable_CAM(u16 outTSIndex, TSParam_st *store, PATInfo_st *pat);
u32 TSP_GetOutputCATTable_CAM(u16 outTSIndex, TSParam_st *store, CATInfo_st *cat);
u32 TSP_GetOutputSDTTable_CAM(u16 outTSIndex, TSParam_st *store, SDTInfo_st *sdt);
u32 TSP_GetOutputPMTTable_CAM(u16 outProgIndex, TSParam_st *store, PMTInfo_st *pmt);
u32 TSP_GetVctTypeAndModulation(u8 *kind, u8 *modulation);
u32 TSP_GetOutputVCTTable_CAM(u16 outTSIndex, u8 tableId, TSParam_st *store, VCTInfo_st *vct);
u32 TSP_ConstructNewVCTChannelInfo_CAM(const OutputProg_st *prog, TSParam_st *store, u8 tableId, u8 modulation,
                                       VCTChannelInfo_st *channel);

// 1 when one of the output TS's other PIDs has this output PID: the table
// is passed through from the input. A failed walk is logged and answers 0.
u8 IsPSITableInOtherPID(u16 outTSIndex, u16 pid);

// Constructors: build and queue one table (or all PMTs) of an output TS.
u32 TSP_ConstructPAT_CAM(u16 outTSIndex);
u32 TSP_ConstructCAT_CAM(u16 outTSIndex);
u32 TSP_ConstructSDT_CAM(u16 outTSIndex);
u32 TSP_ConstructPMTs_CAM(u16 outTSIndex);
u32 TSP_ConstructPMTForProg_CAM(u16 outProgIndex, u16 *length);
u32 TSP_ConstructPSIP_CAM(u16 outTSIndex);
// The section buffer the constructors build into.
const u8 *TSP_GetPSISectionBuffer();
