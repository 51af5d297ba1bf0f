/*
 * Builds linked input records for routing tests straight in the live store's arrays. A builder
 * overwrites its record, marks it valid, and sets its links to TSP_INDEX_NONE and its destination
 * slots to 0xFF, so a record starts unrouted. Records name each other by array index, and programs
 * and PIDs copy the channel of their TS, so the TS has to be built first. Route and Channels then
 * write and read the per-slot channel bitmaps in those records.
 */
#pragma once
// Input records on the live store (the clear and EIT code read that one),
// with a peer card on a loopback address journalling what it is sent.
#include "routing/mux.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include "send_fixture.h"

#include <algorithm>
#include <vector>

namespace livetest {

using sendtest::OWN_SLOT;
using sendtest::REMOTE;
using sendtest::REMOTE_ADDR;

class LiveInputTest : public sendtest::StreamSendTest {
protected:
    void SetUp() override
    {
        sendtest::StreamSendTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        // These two globals outlive a test, so they are set here as well as in TearDown, whatever
        // ran before.
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        IsCIEITEnableFlag = 1;
    }
    void TearDown() override
    {
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        IsCIEITEnableFlag = 1;
        sendtest::StreamSendTest::TearDown();
    }

    static TSParam_st &Live() { return *TSP_GetTSParamHandle(); }

    static InputTS_st &LTS(u16 ts, u16 channel)
    {
        InputTS_st &t = Live().pInputTS[ts];
        // Rebuilding a TS also zeroes its program count and drops its list heads; programs chained
        // earlier are no longer reached from it.
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u16Index = ts;
        t.u16Channel = channel;
        t.u8CAMIndex = 0xFF;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = t.u16NITIndex = TSP_INDEX_NONE;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
        return t;
    }
    static InputPID_st &LPID(u16 i, u16 pid, u8 type, u16 ts, u16 prog)
    {
        InputPID_st &p = Live().pInputPID[i];
        p = InputPID_st{};
        p.u8Valid = 1;
        p.u8Slot = OWN_SLOT;
        p.u16Index = i;
        p.u16PID = p.u16NewPID = pid;
        p.u8PIDType = type;
        p.u16TSIndex = ts;
        p.u16ProgIndex = prog;
        p.u16Channel = Live().pInputTS[ts].u16Channel;
        p.u16NextIndex = p.u16FirstESECMIndex = TSP_INDEX_NONE;
        std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        return p;
    }
    // One program under the TS with a PCR record and one ES (pids at pidBase, pidBase + 1).
    static InputProg_st &LProg(u16 ts, u16 i, u16 pidBase)
    {
        InputTS_st &t = Live().pInputTS[ts];
        InputProg_st &p = Live().pInputProgram[i];
        p = InputProg_st{};
        p.u8Valid = 1;
        p.u16Index = i;
        p.u16TSIndex = ts;
        p.u16Channel = t.u16Channel;
        p.u16ServiceID = static_cast<u16>(100 + i);
        p.u8CAMIndex = 0xFF;
        p.u16NextIndex = p.u16FirstPSECMIndex = p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        // LProg(0, 3, 10) puts PID 0x103 at index 10 as the PCR record and PID 0x203 at index 11
        // as the ES. Programs need pidBase values at least two apart, or one overwrites the
        // other's records.
        LPID(pidBase, static_cast<u16>(0x100 + i), 2, ts, i);
        LPID(static_cast<u16>(pidBase + 1), static_cast<u16>(0x200 + i), 3, ts, i);
        p.u16PCRIndex = pidBase;
        p.u16ESNumber = 1;
        p.u16FirstESIndex = static_cast<u16>(pidBase + 1);
        std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        // Appended at the end of the TS's program list.
        if (t.u16FirstProgIndex == TSP_INDEX_NONE) {
            t.u16FirstProgIndex = i;
        } else {
            // The walk ends at TSP_INDEX_NONE. An index may be added once per TS: the record was
            // reset above, so a second time would link the program to itself and the next walk
            // would not end.
            u16 k = t.u16FirstProgIndex;
            while (Live().pInputProgram[k].u16NextIndex != TSP_INDEX_NONE) k = Live().pInputProgram[k].u16NextIndex;
            Live().pInputProgram[k].u16NextIndex = i;
        }
        ++t.u16ProgramNum;
        return p;
    }
    // Other-PID records chained under the TS.
    static void LOthers(u16 ts, const std::vector<std::pair<u16, u16>> &indexAndPid)
    {
        InputTS_st &t = Live().pInputTS[ts];
        t.u16OtherPIDNum = static_cast<u16>(indexAndPid.size());
        t.u16FirstOtherPIDIndex = indexAndPid.empty() ? TSP_INDEX_NONE : indexAndPid.front().first;
        for (size_t k = 0; k < indexAndPid.size(); ++k) {
            InputPID_st &p = LPID(indexAndPid[k].first, indexAndPid[k].second, 1, ts, TSP_INDEX_NONE);
            // With {{5, 0x20}, {9, 0x21}} the TS starts at 5, 5 points to 9 and 9 ends the chain.
            p.u16NextIndex = k + 1 < indexAndPid.size() ? indexAndPid[k + 1].first : TSP_INDEX_NONE;
        }
    }
    // Routes a record's entry at to the slot's channels (and bypass channels).
    template <typename Rec>
    static void Route(Rec &r, u8 slot, const std::vector<u16> &channels, const std::vector<u16> &bypass = {},
                      u8 at = 0)
    {
        r.aru8DestSlot[at] = slot;
        // Channel 37 is bit 5 of word 1. Bits are added to those already set, so a second call for
        // the same entry extends it.
        for (u16 c : channels) r.aru32DestChannel[at][c / 32] |= 1u << (c % 32);
        // Record types without a bypass bitmap compile as well and ignore the bypass list.
        if constexpr (requires { r.aru32BypassChannel; })
            for (u16 c : bypass) r.aru32BypassChannel[at][c / 32] |= 1u << (c % 32);
    }
    // The channels of the slot's entry in a record; empty when the slot is not there.
    template <typename Rec>
    static std::vector<u16> Channels(const Rec &r, u8 slot)
    {
        std::vector<u16> out;
        for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
            if (r.aru8DestSlot[i] != slot) continue;
            // Ascending within an entry; if two entries carry the slot, both contribute, in entry
            // order.
            for (u16 c = 0; c < 256; ++c)
                if ((r.aru32DestChannel[i][c / 32] >> (c % 32)) & 1u) out.push_back(c);
        }
        return out;
    }
    static void EitBoard(u8 slot, u32 address)
    {
        Resource_st *r = Resource_GetHandle(slot);
        r->u32IPAddr = address;
        r->u8BoardType = RESOURCE_BOARD_TYPE_EIT;
        r->u8EITEnable = 1;
        // The last byte is the slot, which gives each board of a test its own MAC.
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<u8>(slot)};
        std::memcpy(r->au8MacAddr, mac, sizeof(mac));
    }
};

}  // namespace livetest
