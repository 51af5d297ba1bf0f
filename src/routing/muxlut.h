#pragma once
// The mux process: the output side of the live TS model becomes the FPGA's
// mux and bypass look-up tables (1104-1108 on the IP-output cards, 1024-1028
// on the CAM path), the output PSI/SI and the output channel states of this
// card's resource record. Callers hold the TS model lock; one build of a
// table runs at a time, and each table load holds its area's lock whole.
#include "core/types.h"

constexpr u32 TSP_MUX_LUT_ENTRIES = 2048;
constexpr u32 TSP_BYPASS_LUT_ENTRIES = 256;
constexpr u16 TSP_LUT_REF_DROPPED = 0xFFFF;
constexpr u32 TSP_LUT_ERR_PARAM = 0xC0000;
constexpr u32 TSP_LUT_ERR_SHORT = 0xC0015;
constexpr u32 TSP_LUT_ERR_FULL = 0xC0017;

// Mux entry halves as the FPGA takes them.
constexpr u32 TSP_MuxLUTHigh(u32 count, u32 src) { return (count & 0x1FF) << 20 | src >> 9; }
constexpr u32 TSP_MuxLUTLow(u32 src, u32 dest) { return src << 23 | dest; }
constexpr u32 TSP_BypassLUTHigh(u32 count) { return count >> 6; }
constexpr u32 TSP_BypassLUTLow(u32 count, u32 word) { return count << 26 | word; }

u32 TSP_MuxProcess();
u32 TSP_MuxProcess_CAM();
u32 TSP_ConflictProcess_CAM();

// The mux table: 0, 0xC0017 when entries past the 2048th were dropped (the
// first 2048 are written), or an error code with the FPGA table unchanged.
u32 TSP_WriteOutputLUTInfo();
u32 TSP_WriteOutputLUTInfo_CAM();
// The bypass table: 0, or 0xC0017 above 256 entries (FPGA table unchanged).
u32 TSP_WriteByPassOutputLUTInfo();
u32 TSP_WriteByPassOutputLUTInfo_CAM();
void TSP_InitOutputLUTInfo();
void TSP_InitOutputLUTInfo_CAM();

// Sorts keys ascending, moving refs along; equal keys keep their order.
u32 TSP_SortSrcInfo_CAM(u32 *keys, u16 *refs, u32 n);
// Over sorted keys: per run of equal keys one entry per destination word,
// ordered by it; a dropped entry's ref becomes 0xFFFF.
u32 TSP_DelSameSrcInfo_CAM(u32 *dests, u32 *keys, u16 *refs, u32 n);
// counts[i] = 0x100 | (length of the run of keys[i]) - 1.
u32 TSP_WriteSameSrcNum_CAM(u32 *counts, const u32 *keys, u32 n);

u32 TSP_SendOutputLUT();
u32 TSP_SendOutputLUT_CAM();
u32 TSP_SendByPassOutputLUT();
u32 TSP_SendByPassOutputLUT_CAM();
void TSP_ClearOutputLUT();
void TSP_ClearByPassOutputLUT();
u32 *Tsp_GetOutlutBypassBuffer0();
u32 *Tsp_GetOutlutBypassBuffer1();

// The working words of the last build (tests, debug views): dest, src, count.
const u32 *TSP_GetOutputLUTWords(u8 cam, u8 which);

u32 TSP_MuxOutputAllSI();
u32 TSP_MuxOutputAllSI_CAM();
u32 TSP_ClearAllSIInfo();
u32 TSP_ClearAllSIInfo_CAM();
u32 TSP_MuxTsSIProc_CAM(u16 outTSIndex);

// Recomputes the output channel states; reports them to the back board when
// they changed. They count as reported only once the send succeeded.
u32 TSP_UpdateResourceInfo();
