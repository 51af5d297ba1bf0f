#pragma once
// TDT and TOT of every output channel on PID 0x0014, rebuilt from the clock on
// each time-table step of the SI insertion thread; the user TOT of an output
// TS (web edits on the edit store) and the text forms of its coded fields.
#include "core/types.h"
#include "section/sitable.h"
#include "si/sip.h"

#include <ctime>

struct TSParam_st;
struct IndexList_st;

constexpr u16 TSP_TIME_PID = 0x0014;
constexpr u32 TSP_TOT_BUF_MAX = 40000;
constexpr u32 TSP_TIME_CHANNELS = 256;
constexpr u32 TSP_TIME_ERR_TEXT = 0xC0000;  // text too short, not digits or a field out of range
constexpr u32 TSP_TIME_BUSY = 1;            // the TS model was busy: try again at the next tick

// The TOT sections of one output TS back to back.
struct TOTBuf_st {
    u16 u16TOTLength;
    u32 u32TOTOffset;
    u8 aru8TOTBuf[TSP_TOT_BUF_MAX];
};

// The time-table step: in DVB SI mode rebuilds the time area from the live
// model and sends it to packet RAM 1. The TS model lock is only tried: 0 done
// (or nothing to do), TSP_TIME_BUSY when another thread held it.
u32 SSD_SendTimeSITable();
// Queue the TDT, resp. TOT, of every eligible channel; the caller holds the
// TS model lock.
u32 TSP_ConstructTDT();
u32 TSP_ConstructTOT();

void TSP_InitTOT(TOTInfo_st *tot);
void TSP_GetUTCTime(u8 utc[5]);
u16 TSP_CalMJD(u16 year, u16 month, u16 day);
u8 TSP_CalBCD(u16 value);

u8 TSP_IsTOTTableChangedByUser(u16 outTSIndex, TSParam_st *store);
// 1 when the output TS has no TOT.
u32 TSP_GetOutputTOTTable(u16 outTSIndex, TSParam_st *store, TOTBuf_st *buf);
u32 TSP_GetOneTSTOTSectionCnt(const TOTBuf_st *buf);
u32 TSP_GetTOTSectionLen(const u8 *section);
u32 TSP_GetOneTSTOTSectionCnt_OneSectionBuf(const TOTBuf_st *buf);

// Web side, on the edit store; the channel is the output channel.
u32 TSP_GetTOTTableInfo(u16 channel, TOTInfo_st *tot);
u32 TSP_EditTOT_LTODescriptor(u16 channel, const TOTBuf_st *buf);
u32 TSP_TOTBuf2TSOutputTable(u16 outTSIndex, const TOTBuf_st *buf);
u32 TSP_DelActualTOT(u16 outTSIndex);
u32 TSP_DelTOT(u16 channel);

// Text forms. The readers take the text's length and write nothing on a
// refused text.
u32 TSP_TOTTimeW2Hex(const char *text, u32 length, u8 out[5]);
u32 TSP_TOTTimeHex2W(char text[32], const u8 in[5]);
u32 TSP_CountryCodeW2Hex(const u8 *bytes);
u32 TSP_CountryCodeHex2W(u32 code, char text[32]);
u32 TSP_TimeOffsetW2Hex(const char *text, u32 length, u16 *out);
u32 TSP_TimeOffsetHex2W(u16 offset, char text[32]);

// The clock UTC is read from; nullptr restores the machine clock. Tests.
using TSPClockFn = std::time_t (*)();
void TSP_SetUTCClock(TSPClockFn fn);
// Every channel's continuity counter back to 0. Tests.
void TSP_ResetTimeCounters();
