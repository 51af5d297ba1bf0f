#pragma once
// The apply state: the mask of slots sent routing changes since the last
// apply, the apply flag and the program channels the apply withdraws. Kept
// with the model, which clears it with the configuration.
#include "core/types.h"
#include "tsmodel/records.h"

#include <type_traits>

// The apply mask: bit n = slot n was sent routing changes since the last
// apply. Set by the message senders, cleared by the apply and by the TS
// model's clearing of an input channel.

// 0, the mask in *pu32SlotMask; 0xC0000 without a place.
u32 TSP_GetApplySlotMask(u32 *pu32SlotMask);
void TSP_SetApplySlot(u8 slot);
// Clears the given bits only, so that a slot marked meanwhile stays marked.
void TSP_ClearApplySlots(u32 mask);
void TSP_ClearApplySlotMask();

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
