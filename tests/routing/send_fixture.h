/*
 * Points routing sends at a listener on loopback and turns the frames it receives back into
 * messages that a test can compare. SetUp enters slot 5 as a card at the listener's address and
 * switches IPComm to its port. Input records are built from the top: InTS first, then InProgs and
 * InPID, which copy the channel from the TS record. After a routing call, Messages and Shape give
 * what was sent, and Mask gives the slots marked for apply.
 */
#pragma once
// Sending routing changes: a peer card on a loopback address that journals
// every frame, input records built on the test's store, and the apply mask.
#include "board/resource.h"
#include "board/status.h"
#include "tsmodel/applymask.h"
#include "routing/streamsend.h"

#include "../chassis/frame_listener.h"
#include "routing_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sendtest {

constexpr u8 OWN_SLOT = 2;
constexpr u8 REMOTE = 5;
constexpr u32 REMOTE_ADDR = 0x7F000005;

// One message as the peer reassembled it (a command frame has no payload).
struct Msg {
    u16 type;
    std::vector<u8> payload;
};

inline std::vector<Msg> Messages(const std::vector<chassistest::Frame> &frames)
{
    std::vector<Msg> out;
    for (const auto &f : frames) {
        // Packet 0 opens a message and later packets extend the last one: packet numbers 0, 1, 0
        // give two messages, the first with two payloads joined. The empty check keeps back() off
        // an empty vector.
        if (f.head.u32curPacket == 0 || out.empty())
            out.push_back({f.head.u16CMD, f.payload});
        else
            out.back().payload.insert(out.back().payload.end(), f.payload.begin(), f.payload.end());
    }
    return out;
}

inline std::vector<std::pair<u16, u32>> Shape(const std::vector<Msg> &msgs)
{
    std::vector<std::pair<u16, u32>> v;
    // The first payload byte stands for the message; an empty payload gives 0, as in {264, 0}.
    for (const auto &m : msgs) v.push_back({m.type, m.payload.empty() ? 0u : m.payload[0]});
    return v;
}

class StreamSendTest : public routingtest::LiveTest {
protected:
    void SetUp() override
    {
        routingtest::LiveTest::SetUp();
        Resource_Reset();
        Status_SetSlotID(OWN_SLOT);
        TSP_ClearApplySlotMask();
        // This global outlives a test, so it is cleared here and again in TearDown.
        g_isDelDestChannel = 0;
        OutputCard(REMOTE, REMOTE_ADDR);
        // Read before the peer's port replaces it, so that TearDown can put it back.
        oldPort_ = IPComm_GetPeerPort();
        IPComm_SetPeerPort(peer_.Port());
    }
    void TearDown() override
    {
        IPComm_SetPeerPort(oldPort_);
        g_isDelDestChannel = 0;
        routingtest::LiveTest::TearDown();
    }

    // An output card of the chassis at a loopback address.
    static void OutputCard(u8 slot, u32 address)
    {
        Resource_st *r = Resource_GetHandle(slot);
        r->u32IPAddr = address;
        r->u8BoardClass = 4;
        std::memcpy(r->u8BoardDescriptor, "OUT", 3);
    }
    InputTS_st &InTS(u16 ts, u16 channel)
    {
        InputTS_st &t = P().pInputTS[ts];
        // Clears what an earlier use of the record left, its program list included, so call this
        // before InProgs.
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u16Index = ts;
        t.u16Channel = channel;
        t.u16TSID = 0x77;
        t.u8CAMIndex = 0xFF;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = t.u16NITIndex = TSP_INDEX_NONE;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
        return t;
    }
    InputPID_st &InPID(u16 i, u16 pid, u8 type, u16 ts, u16 prog)
    {
        InputPID_st &p = P().pInputPID[i];
        p = InputPID_st{};
        p.u8Valid = 1;
        p.u8Slot = OWN_SLOT;
        p.u16Index = i;
        p.u16PID = p.u16NewPID = pid;
        p.u8PIDType = type;
        p.u16TSIndex = ts;
        p.u16ProgIndex = prog;
        p.u16Channel = P().pInputTS[ts].u16Channel;
        p.u16NextIndex = p.u16FirstESECMIndex = TSP_INDEX_NONE;
        std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        return p;
    }
    // Programs chained under the TS, each with a PCR record and one ES.
    void InProgs(u16 ts, u16 first, u16 count, u16 pidBase)
    {
        InputTS_st &t = P().pInputTS[ts];
        t.u16ProgramNum = count;
        t.u16FirstProgIndex = first;
        for (u16 k = 0; k < count; ++k) {
            const u16 i = static_cast<u16>(first + k);
            InputProg_st &p = P().pInputProgram[i];
            p = InputProg_st{};
            p.u8Valid = 1;
            p.u16Index = i;
            p.u16TSIndex = ts;
            p.u16Channel = t.u16Channel;
            p.u16ServiceID = static_cast<u16>(100 + i);
            p.u8CAMIndex = 0xFF;
            p.u16NextIndex = k + 1 < count ? static_cast<u16>(i + 1) : TSP_INDEX_NONE;
            p.u16FirstPSECMIndex = TSP_INDEX_NONE;
            p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            // With pidBase 0, program k = 1 takes records 2 and 3. The PID values follow the
            // program index instead: program 1 gets 0x101 and 0x201.
            const u16 pcr = static_cast<u16>(pidBase + 2 * k), es = static_cast<u16>(pcr + 1);
            InPID(pcr, static_cast<u16>(0x100 + i), 2, ts, i);
            InPID(es, static_cast<u16>(0x200 + i), 3, ts, i);
            p.u16PCRIndex = pcr;
            p.u16ESNumber = 1;
            p.u16FirstESIndex = es;
            std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        }
    }
    static DestInfo Dest(u8 slot, std::vector<u16> channels, std::vector<u16> bypass = {})
    {
        DestInfo d{};
        d.u8DestNum = 1;
        d.arstDest[0].u8DestSlot = slot;
        // Channel 40 sets bit 8 of word 1.
        for (u16 c : channels) d.arstDest[0].aru32DestChannel[c / 32] |= 1u << (c % 32);
        // Marks go to the bypass mask alone, so a bypassed channel is listed in both arguments, as
        // in {3}, {3}.
        for (u16 c : bypass) d.arstDest[0].aru32BypassChannel[c / 32] |= 1u << (c % 32);
        return d;
    }
    static u32 Mask()
    {
        u32 m = 0;
        TSP_GetApplySlotMask(&m);
        return m;
    }

    chassistest::FrameListener peer_{REMOTE_ADDR};
    u16 oldPort_ = 0;
};

}  // namespace sendtest
