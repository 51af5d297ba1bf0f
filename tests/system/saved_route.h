#pragma once
// A card's saved TS configuration written before it starts: input 0's whole
// TS routed to output channels of another slot.
#include "core/platform.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace systest {

// Input channel 0 of the card in `slot` carries TS `tsid`; it goes to the
// channels of `channelMask` on `destSlot`. Call through ASSERT_NO_FATAL_FAILURE.
inline void WriteSavedTsRoute(const std::filesystem::path &root, u8 slot, u16 tsid, u8 destSlot, u32 channelMask)
{
    Platform_SetRoot(root.string());
    std::filesystem::create_directories(root / "ombrix_data");
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    InputTS_st &t = s.pInputTS[0];
    t = InputTS_st{};
    t.u8Valid = 1;
    t.u8Slot = slot;
    t.u16Channel = 0;
    t.u16TSID = tsid;
    t.u8CAMIndex = 0xFF;
    t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = t.u16NITIndex = 0xFFFF;
    std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
    t.aru8DestSlot[0] = destSlot;
    t.aru32DestChannel[0][0] = channelMask;
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
}

// Output channel 0 of the card in `slot` holds an output TS `tsid` without
// programs. Call through ASSERT_NO_FATAL_FAILURE.
inline void WriteSavedOutputTs(const std::filesystem::path &root, u8 slot, u16 tsid)
{
    Platform_SetRoot(root.string());
    std::filesystem::create_directories(root / "ombrix_data");
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    OutputTS_st &t = s.pOutputTS[0];
    t = OutputTS_st{};
    ASSERT_EQ(TSP_InitOneOutputTSStream_CAM(&t), 0u);
    t.u16Channel = 0;
    t.u8Slot = slot;
    t.u16TSID = tsid;
    t.u16EMMSelectIndex = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
}

}  // namespace systest
