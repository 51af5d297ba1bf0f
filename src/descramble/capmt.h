#pragma once
// CA PMT objects for the two CAMs, built from each CAM's CI output TS, the
// stream paths into the CAMs, and the per-slot copies the debug page shows.
#include "core/types.h"

#include <vector>

struct TSParam_st;

constexpr u8 CAPMT_LIST_MORE = 0;
constexpr u8 CAPMT_LIST_FIRST = 1;
constexpr u8 CAPMT_LIST_LAST = 2;
constexpr u8 CAPMT_LIST_ONLY = 3;
constexpr u8 CAPMT_LIST_CANCEL = 17;  // this system's own: the fixed cancel object
constexpr u32 QXCI_ERROR_CAPMT_SIZE = 200;
// The longest object with its two extra length bytes and the marker.
constexpr u32 CAPMT_BUFFER_LEN = 1029;
constexpr u32 CAPMT_MARKER_LIMIT = 1019;  // objects up to this size get "GGGG"
constexpr u32 CAPMT_TEXT_MAX = 1024;

// Tells the CAMs what to descramble now: 0 CAM 0, 1 CAM 1, other both.
u32 QXCI_UpdateSetting(u8 u8Mode);
// 0 sent (or stored); 193 bad arguments; 200 the object would not fit.
u32 QXCI_GenerateCAPMT(u8 cam, u16 u16OutProgIndex, TSParam_st *pstParamTS, u8 u8ListManagement);
u8 QXCI_CheckOutputPidIsDescramble(u16 u16OutProgIndex, u16 u16OutPidIndex, TSParam_st *pstParamTS);
u8 QXCI_IsCASysIdInList(u8 cam, u16 caSysId);
u8 QXCI_IsStreamTypeInList(u8 streamType);
extern const u8 g_pDefaultStreamTypeList[];

void QXCI_SetTSBypass2CAM(u8 cam, u32 streamId);
void QXCI_SetTSBypass2CAMFlag(u8 cam);
void QXCI_ClearTSBypass2CAMFlag(u8 cam);
// CAM-card start-up: the scrambling mode of the card type (register 560: 1 on
// the first CAM card, 2 on the second, nothing on others), then both CAM paths
// on, fed with input channels 0 and 1.
void FPGA_Init_Scrambing();

// One stored CA PMT and what its send gave (sent 0: refused or discarded).
struct QXCISlotCapmt_st {
    std::vector<u8> bytes;
    s32 s32SendResult;
    u8 u8Sent;
};
void QXCI_ClearSlotCapmt(u8 cam);
void QXCI_AddSlotCapmt(u8 cam, const u8 *bytes, u32 size);
std::vector<QXCISlotCapmt_st> QXCI_CopySlotCapmt(u8 cam);
void QXCI_PrintSlotCapmt(u8 cam);
u8 QXCI_DebugSetCapmt(u8 cam, const char *text);
// Blanks dropped, pairs of hex digits into out (at most outSize bytes):
// the number of bytes, 0 for an odd or empty text.
u32 QXCI_ParseHexString(const char *text, u8 *out, u32 outSize);
// Output program index of the last object built for the CAM.
u16 QXCI_GetLastDescrProgIndex(u8 cam);
// Tests: slot stores empty, last indexes 0.
void QXCI_ResetCapmtState();
