#pragma once
// Views of this card's output TSs for the web pages, the SNMP agent and the
// LED and trap thread: one flat record per output TS, one per program and the
// per-PID view the bit-rate thread fills; the channel numbering they use; and
// the output status commands that show them.
#include "core/types.h"

#include <string>

struct TSParam_st;
struct TSBitInfo_st;

constexpr u32 WEB_VIEW_PROGRAMS = 200;
constexpr u32 WEB_VIEW_ES = 100;
constexpr u32 WEB_VIEW_OTHER_PIDS = 100;

// Result codes of the views (no texts).
constexpr u32 WEB_VIEW_ERR_INPUT = 0xC0000;
constexpr u32 WEB_VIEW_ERR_RANGE = 0xC0015;
constexpr u32 WEB_VIEW_ERR_NO_PROGRAM = 0xC0018;

struct TSWebPIDInfo_st {
    u8 u8StreamType;
    u16 u16OldPID;
    u16 u16PID;
    u8 u8PIDClass;  // WebPIDType_en
};

struct TSWebProgInfo_st {
    u8 u8ServiceNameLen;
    u8 u8ProviderNameLen;
    char acServiceName[32];  // DVB text
    char acProviderName[32];
    u8 u8SrcSlot;
    u8 u8SrcPort;
    u16 u16SrcChannel;
    u16 u16OldServiceID, u16OldPCRPID, u16OldPMTPID;
    u16 u16ServiceID, u16PCRPID, u16PMTPID;
    u16 u16ESCount;
    u8 u8ServiceType;
    u16 u16MajorChannel, u16MinorChannel;
    TSWebPIDInfo_st arstES[WEB_VIEW_ES];
};

// About 180 KB: callers keep it on the heap.
struct TSWebInfo_st {
    u8 u8ValidFlag;
    u16 u16OutChannel;
    u8 u8BypassFlag;
    u8 u8BypassSrcSlot;
    u8 u8SrcPort;
    u16 u16BypassSrcChannel;
    u16 u16TSID;
    u16 u16ONID;
    u16 u16ProgramCount;
    u16 u16OtherPIDCount;
    u32 u32TotalBitrate;      // kbit/s
    u32 u32EffectiveBitrate;  // kbit/s
    u8 u8OverflowFlag;
    TSWebProgInfo_st arstProgram[WEB_VIEW_PROGRAMS];
    TSWebPIDInfo_st arstOtherPID[WEB_VIEW_OTHER_PIDS];
};

// The head of the TS view alone: whether the channel has an output TS, and
// its rates and overflow. The SNMP status reads these on every poll of a row;
// the whole view would be built and thrown away for them.
struct TSWebRate_st {
    u8 u8ValidFlag;
    u8 u8BypassFlag;
    u32 u32TotalBitrate;      // kbit/s
    u32 u32EffectiveBitrate;  // kbit/s
    u8 u8OverflowFlag;
};

// Where a web output channel lives: the FPGA output channel (output TS record
// and bit-rate caches) and the TS-over-IP settings index. The TS view, the
// per-PID view and the program look-ups map differently on some cards.
enum WebOutView_en : u8 {
    WEB_OUT_TS_VIEW = 0,   // +2 on every card but the DVB-S2 CI and ABS-S CI cards
    WEB_OUT_PID_VIEW = 1,  // +2 on the DVB-S2 free-to-air card; settings index 0 on non-output cards
    WEB_OUT_PROGRAM = 2,   // +2 on the DVB-S2 free-to-air card only
};
struct WebOutChannel_st {
    u16 u16FPGAChannel;
    u16 u16TsipIndex;
};
WebOutChannel_st Web_MapOutputChannel(u16 webChannel, WebOutView_en view);

// The views. Each takes the TS model lock unless the caller holds it; the
// per-PID view reads the FPGA counters outside it.
u32 TSP_SendTSInfoToWeb(u16 outputChannel, TSWebInfo_st *info, TSParam_st *store);
u32 TSP_SendTSRateToWeb(u16 outputChannel, TSWebRate_st *rate, TSParam_st *store);
u32 TSP_SendProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info, TSParam_st *store);
u32 TSP_SendTSBitInfoToWeb(u16 outputChannel, TSBitInfo_st *info);
u32 TSP_WriteSamePIDNum(TSBitInfo_st *info, u16 count);

u32 Web_GetTSWebInfo(u16 outputChannel, TSWebInfo_st *info);
u32 Web_GetProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info);
u32 Web_GetTSStatus(u16 outputChannel, TSBitInfo_st *info);
u32 Web_getRateStatus(u32 inputChannel, u32 *total, u32 *effective);

// Output status commands.
u32 web_processGetIPOutStatus(std::string *response);
u32 web_processGetOutputTSDetailStatus(std::string *response);
u32 web_processGetOutputProgramStatus(std::string *response);
