#pragma once
// Destinations of streams across the chassis, card-to-card stream
// configuration messages, the look-up tables and the mux process.
#include "board/streamid.h"
#include "core/types.h"
#include "routing/cilut.h"
#include "routing/cleardest.h"
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "routing/outremove.h"
#include "routing/outreset.h"
#include "routing/routechange.h"
#include "scan/clearts.h"
#include "tsmodel/outstore.h"

#include <type_traits>

struct TSParam_st;
struct IndexList_st;

// Program channels to withdraw at the next apply: routes accepted for new
// programs whose TS was already routed there. All zero = none.
constexpr u32 MAX_DELDEST_PROGRAM = 150;
struct MergeProgramSlot_st {
    u8 u8Slot;  // 255 = free
    u32 aru32DestChannel[TSP_DEST_MASK_WORDS];
};
struct MergeProgramRecord_st {
    u16 u16ProgIndex;
    u8 u8InUse;
    u8 u8SlotNum;
    MergeProgramSlot_st arstSlot[TSP_DEST_NUM];
};
struct MergeProgramDest_st {
    u32 u32RecordNum;
    MergeProgramRecord_st arstRecord[MAX_DELDEST_PROGRAM];
};
static_assert(sizeof(MergeProgramDest_st) == 22204);
static_assert(std::is_trivially_copyable_v<MergeProgramDest_st>);

extern MergeProgramDest_st mergePorgramDest;
extern u8 s_u8ApplyFlag;

// On CAM cards starts the input DDR rate thread; 0, or 1537.
u32 Dameon_ConfigDDRRate();
u8 IsMulticastAddress(u32 address);
// The scan compare's deletion of a channel's input TS; under the caller's TS model lock.
u32 TSP_DelInputTSByChannelInCompare(u16 channel);
