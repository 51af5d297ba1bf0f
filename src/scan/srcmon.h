#pragma once
// The source monitor: once per signal of the PMT change monitor it sets the
// descrambling up again, runs the mux of every flagged destination slot,
// rewrites the input look-up table and stores the TS configuration; on the
// DVB-S/S2 cards it also watches the per-channel input bytes (alarm 270).
#include "core/types.h"

#include <array>
#include <atomic>

struct TSParam_st;

constexpr u32 TSP_DEST_SLOTS = 17;            // chassis slots 0..16
constexpr u32 TSP_ALARM_INPUT_OVERFLOW = 270;
constexpr u32 TSP_REG_INPUT_BYTES_LOW = 858;  // channels 0..3
constexpr u32 TSP_REG_INPUT_BYTES_HIGH = 859; // channels 4..7, card type 3
constexpr u32 IPCOMM_CMD_TSP_MUX = 271;

// One program marked for descrambling, as the descrambling takes it.
constexpr u32 TSP_DESCRAMBLE_LIST_MAX = 100;
struct DescrambleProgInfo {
    u16 u16ServiceID;
    u16 u16InChannel;
    u8 u8CAMIndex;
    u8 u8ProgType;  // carried, not read
};
constexpr u32 TSP_DESPROG_MAX = TSP_DESCRAMBLE_LIST_MAX;

// Programs marked for descrambling.
struct CamPromInfo_st {
    u16 u16CAMCount;
    DescrambleProgInfo arstDescrambleProgInfoList[TSP_DESPROG_MAX];
};

// 1 = the slot needs a mux run; set by the PMT monitors, taken here by exchange.
extern std::array<std::atomic<u8>, TSP_DEST_SLOTS> s_destSlotFlag;
// The thread's wake-up event; -1 until TSP_SourceMonitoring creates it.
extern std::atomic<int> s32MonitorEventFd;

// Creates the event, then starts the detached thread; 0, or 1537.
u32 TSP_SourceMonitoring();
// The event alone (kept when it exists; the PMT monitors make it too when
// they post before the thread starts); 0, or 1537.
u32 TSP_CreateMonitorEvent();
void *TSP_SourceMonitorRoutine(void *);
// The thread's loop body: waits for one count, then one pass; the read's result.
int TSP_SourceMonitorCycle();
// One pass without the wait.
void TSP_SourceMonitorPass();
void TSP_RFInputSourceMonitor();
u32 TSP_GetPromDesInfo(CamPromInfo_st *pstCamPromInfo);

// Tests: the remembered bytes and alarm flags back to 0.
void TSP_ResetSourceMonitorState();
u8 TSP_GetInputSourceAlarm(u8 channel);
