#pragma once
// Web management interface: server start and readiness, and the helpers and
// tuner settings adapters that other subsystems call.
#include "core/types.h"
#include "web/web_tuner.h"

struct Resource_st;
struct BissKeyEntry;
struct TSParam_st;
struct TSWebInfo_st;

u32 TSP_SendTSInfoToWeb(u16 outputChannel, TSWebInfo_st *info, TSParam_st *store);
void web_ClearOutputTS();
BissKeyEntry *Web_getBissParamHandle(u8 entry);
Resource_st *Web_GetResourceHandle();
u8 Web_GetWebSlot(u8 chassisType, u8 hwSlot);
u32 web_RebootTuner(u8 port);

// Web folders and links, the log ring as the custom log output, the server thread.
u32 web_Start();
// Polls once a second, at most count times; the last answer (1 working).
u32 Web_WaitServerWorking(u32 count);
