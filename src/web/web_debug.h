#pragma once
// Web commands of the debug page: FPGA table read-backs, the all-CI-output
// test mode, the tuner monitor's relock policy and the numbered operations.
#include "core/types.h"

#include <string>

struct DebugInputBypassEntry;
struct DebugInputMuxEntry;
struct DebugOutputIPEntry;
struct DebugCIOutputBypassEntry;
struct DebugCIOutputMuxEntry;
struct DebugCAMEntry;
struct DebugAllCIOutputParams;

constexpr u32 WEB_DEBUG_PARAMS = 16;
constexpr u32 WEB_DEBUG_CAPMT_TEXT_MAX = 1024;

u32 web_processGetDebug(std::string *response);
u32 web_processDebug(std::string *response);
u32 web_processGetDebugInputLut(std::string *response);
u32 web_processGetDebugOutputLut(std::string *response);
u32 web_processGetDebugOutputIPInfo(std::string *response);
u32 web_processGetDebugCamInfo(std::string *response);
u32 web_processGetDebugAllCIInfo(std::string *response);
u32 web_processSetDebugAllCIInfo(std::string *response);
u32 web_processGetDebugTunerMonitorInfo(std::string *response);
u32 web_processSetDebugTunerMonitorInfo(std::string *response);

void Web_getDebugInputLUT(DebugInputBypassEntry *bypass, DebugInputMuxEntry *mux);
void Web_getDebugOutputLUT(DebugCIOutputBypassEntry *bypass, DebugCIOutputMuxEntry *mux);
void Web_getDebugOutputIPInfo(DebugOutputIPEntry *entries);
void Web_getDebugCamInfo(DebugCAMEntry *entries);
DebugAllCIOutputParams *Web_GetDebugAllCIOutputParams();
DebugAllCIOutputParams *Web_GetDebugAllCIOutputParams_S2Ci01();
// 4 without a record, else 0.
u32 Web_SetDebugAllCIOutput(const DebugAllCIOutputParams *params);
u32 Web_SetDebugAllCIOutput_S2Ci01(const DebugAllCIOutputParams *params);
void Web_PrintSlotCapmt(u8 cam);
u8 Web_DebugSetCapmt(u8 cam, const char *text);
// The print operations of the look-up tables do nothing.
void web_DebugPrintLUTInfo(u32 which);
void web_DebugPrintCIOutputLUTInfo(u32 which);
