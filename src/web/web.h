#pragma once
// Web management interface: server start and readiness, and the helpers and
// tuner settings adapters that other subsystems call.
#include "core/types.h"
#include "tuner/reboot.h"
#include "web/web_common.h"
#include "web/web_server.h"
#include "web/web_tuner.h"

struct Resource_st;
struct BissKeyEntry;
struct TSParam_st;
struct TSWebInfo_st;
struct TSBitInfo_st;

u32 TSP_SendTSInfoToWeb(u16 outputChannel, TSWebInfo_st *info, TSParam_st *store);
// Per-PID view of an output channel (kbit/s), for the bit-rate refresh.
u32 TSP_SendTSBitInfoToWeb(u16 outputChannel, TSBitInfo_st *info);
// Clears the output configuration of this card; 0, or 4 without a TS model.
u32 web_ClearOutputTS();
BissKeyEntry *Web_getBissParamHandle(u8 entry);
// The working copy goes live and the mux process runs; its result.
u32 Web_MuxProcess();
// The mux process after a PSI/SI pass-through change; always 0.
u32 Web_MuxProcessForPSITransparent();
