#pragma once
// The PMT and source monitor tests: a live input model built by hand, the
// neighbouring operations replaced by recorders, and PAT/PMT sections.
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "scan/monitor_ops.h"
#include "scan/pmtmon.h"
#include "scan/srcmon.h"
#include "scan_fixture.h"
#include "sim/feeds.h"
#include "ts_packets.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace scantest {

struct SentMsg {
    bool local;
    u8 slot;
    u16 type;
    Bytes bytes;
};

struct Recorder {
    std::vector<SentMsg> sent;
    std::vector<std::pair<u8, u32>> commands;
    std::vector<std::vector<DescrambleProgInfo>> descramble;
    u32 mux = 0, inputLut = 0, stores = 0, biss = 0;
    std::vector<u16> monitored;
    // The n-th delivery (from 1) fails with failCode; 0 = none.
    u32 failAt = 0, failCode = 1541, deliveries = 0;
    u32 commandResult = 0;
    u32 lock = 1;
};

inline Recorder &Rec()
{
    static Recorder r;
    return r;
}

inline u32 Deliver(bool local, u8 slot, u16 type, const u8 *p, u32 n)
{
    Recorder &r = Rec();
    if (++r.deliveries == r.failAt) return r.failCode;
    r.sent.push_back({local, slot, type, Bytes(p, p + n)});
    return 0;
}

class MonitorTest : public CardTest {
protected:
    void SetUpCard(u32 board, u32 portRegister = 4, u32 camSelect = 9)
    {
        ASSERT_NO_FATAL_FAILURE(Card(board, portRegister, camSelect));
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Rec() = Recorder{};
        // A test may set up another card: the ops to restore are those from before the first.
        if (!m_opsSaved) m_savedOps = TSP_GetMonitorOps();
        m_opsSaved = true;
        TSPMonitorOps_st ops{};
        ops.ConstructOutputTS = [](const u8 *p, u32 type, u16 n) {
            return Deliver(true, Status_GetSlotID(), static_cast<u16>(type), p, n);
        };
        ops.SendData2Slot = [](u8 slot, u16 type, const u8 *p, u32 n) { return Deliver(false, slot, type, p, n); };
        ops.SendCmd2Slot = [](u8 slot, u32 cmd) {
            Rec().commands.emplace_back(slot, cmd);
            return Rec().commandResult;
        };
        ops.ProcessDescramble = [](const DescrambleProgInfo *l, u16 n, TSParam_st *) {
            Rec().descramble.emplace_back(l, l + n);
            return 0u;
        };
        ops.MuxProcess = [] { return ++Rec().mux, 0u; };
        ops.SetInputLUT = [](TSParam_st *) { return ++Rec().inputLut, 0u; };
        ops.StoreTSConfiguration = [] { return ++Rec().stores, 0u; };
        ops.BissCheckAndUpdate = [] { return ++Rec().biss, 0u; };
        ops.MonitorPMT = [](u16 ch) {
            Rec().monitored.push_back(ch);
            return 0u;
        };
        ops.IsChannelLock = [](u8) { return Rec().lock; };
        TSP_SetMonitorOps(ops);
        for (auto &f : s_destSlotFlag) f.store(0);
        TSP_ClearPendingPMTChanges();
        TSP_ResetSourceMonitorState();
        nextPid_ = 0;
        nextProg_ = 0;
        nextTs_ = 0;
    }
    void TearDown() override
    {
        TSP_ResetMonitorOps();
        TSP_SetMonitorOps(m_savedOps);
        TSP_ClearPendingPMTChanges();
        for (auto &f : s_destSlotFlag) f.store(0);
        for (u8 s = 0; s < 17; ++s) Resource_GetHandle(s)->u8BoardType = 0;
        SimFeeds_Clear();
        CardTest::TearDown();
    }
    static TSParam_st &L() { return *TSP_GetTSParamHandle(); }
    TSPMonitorOps_st m_savedOps{};
    bool m_opsSaved = false;

    u16 TS(u16 channel)
    {
        const u16 ts = nextTs_++;
        InputTS_st &t = L().pInputTS[ts];
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u8Slot = Status_GetSlotID();
        t.u16Index = ts;
        t.u16Channel = channel;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = t.u16FirstDescIndex =
            t.u16NITIndex = TSP_INDEX_NONE;
        std::memset(t.aru8DestSlot, 0xFF, sizeof(t.aru8DestSlot));
        t.u8CAMIndex = 0xFF;
        return ts;
    }
    u16 Prog(u16 ts, u16 sid, u16 pmtPid, u16 pcr, u8 version = 0, u8 cam = 0xFF)
    {
        const u16 p = nextProg_++;
        InputProg_st &r = L().pInputProgram[p];
        r = InputProg_st{};
        r.u8Valid = 1;
        r.u8Slot = Status_GetSlotID();
        r.u16Channel = L().pInputTS[ts].u16Channel;
        r.u16Index = p;
        r.u16TSIndex = ts;
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16ServiceID = sid;
        r.u16PMTPID = r.u16NewPMTPID = pmtPid;
        r.u16PCRPID = r.u16NewPCRPID = pcr;
        r.u8PMTVersion = version;
        r.u8CAMIndex = cam;
        r.u16PCRIndex = r.u16FirstPSECMIndex = r.u16FirstESIndex = r.u16ProgramInfoDescriptorIndex =
            r.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
        std::memset(r.aru8DestSlot, 0xFF, sizeof(r.aru8DestSlot));
        InputTS_st &t = L().pInputTS[ts];
        if (t.u16FirstProgIndex == TSP_INDEX_NONE) {
            t.u16FirstProgIndex = p;
        } else {
            u16 last = t.u16FirstProgIndex;
            while (L().pInputProgram[last].u16NextIndex != TSP_INDEX_NONE) last = L().pInputProgram[last].u16NextIndex;
            L().pInputProgram[last].u16NextIndex = p;
        }
        ++t.u16ProgramNum;
        return p;
    }
    u16 Pid(u8 type, u16 prog, u16 parent, u16 pid, u8 streamType = 0, u16 casid = 0)
    {
        const u16 i = nextPid_++;
        InputPID_st &d = L().pInputPID[i];
        d = InputPID_st{};
        d.u8Valid = 1;
        d.u8Slot = Status_GetSlotID();
        d.u16Index = i;
        d.u16TSIndex = L().pInputProgram[prog].u16TSIndex;
        d.u16Channel = L().pInputProgram[prog].u16Channel;
        d.u16ProgIndex = prog;
        d.u16ParentPIDIndex = parent;
        d.u16NextIndex = d.u16FirstESECMIndex = TSP_INDEX_NONE;
        d.u8PIDType = type;
        d.u8StreamType = streamType;
        d.u16PID = d.u16NewPID = pid;
        d.u16CASID = casid;
        d.u8CAMIndex = 0xFF;
        std::memset(d.aru8DestSlot, 0xFF, sizeof(d.aru8DestSlot));
        auto link = [&](u16 &first, u16 &count) {
            if (first == TSP_INDEX_NONE) {
                first = i;
            } else {
                u16 last = first;
                while (L().pInputPID[last].u16NextIndex != TSP_INDEX_NONE) last = L().pInputPID[last].u16NextIndex;
                L().pInputPID[last].u16NextIndex = i;
            }
            ++count;
        };
        InputProg_st &p = L().pInputProgram[prog];
        if (type == PID_TYPE_ES) link(p.u16FirstESIndex, p.u16ESNumber);
        if (type == PID_TYPE_PSECM) link(p.u16FirstPSECMIndex, p.u16PSECMPIDNumber);
        if (type == PID_TYPE_ESECM) link(L().pInputPID[parent].u16FirstESECMIndex, L().pInputPID[parent].u16ESECMPIDNumber);
        return i;
    }
    u16 Es(u16 prog, u16 pid, u8 streamType) { return Pid(PID_TYPE_ES, prog, TSP_INDEX_NONE, pid, streamType); }

    // Routes the record's output channels of a slot (one destination entry each).
    template <typename R>
    static void Route(R &r, u8 slot, std::initializer_list<u16> channels)
    {
        u32 at = 0;
        while (at < 4 && r.aru8DestSlot[at] != slot && r.aru8DestSlot[at] <= 16) ++at;
        ASSERT_LT(at, 4u);
        r.aru8DestSlot[at] = slot;
        for (u16 c : channels) r.aru32DestChannel[at][c / 32] |= 1u << (c % 32);
    }
    static void Board(u8 slot, u8 type = 3) { Resource_GetHandle(slot)->u8BoardType = type; }

    static std::vector<SentMsg> OfType(u16 type)
    {
        std::vector<SentMsg> out;
        for (const SentMsg &m : Rec().sent)
            if (m.type == type) out.push_back(m);
        return out;
    }
    static size_t CountLogged(std::string_view text)
    {
        size_t n = 0;
        for (const testlog::LogLine &l : Lines()) n += l.text.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    static bool Logged(std::string_view text) { return CountLogged(text) != 0; }
    static u16 U16(const Bytes &b, size_t at) { return static_cast<u16>(b.at(at) | b.at(at + 1) << 8); }

    u16 nextPid_ = 0, nextProg_ = 0, nextTs_ = 0;
};

// PMT sections as a multiplexer writes them.
struct EsDef {
    u8 type;
    u16 pid;
    Bytes info;
    std::vector<std::pair<u16, u16>> ca;  // (CA system ID, ECM PID)
};

inline Bytes CaDescriptor(u16 casid, u16 pid)
{
    return {0x09, 4, static_cast<u8>(casid >> 8), static_cast<u8>(casid), static_cast<u8>(0xE0 | pid >> 8),
            static_cast<u8>(pid)};
}

inline Bytes Pmt(u16 sid, u16 pcr, u8 version, const Bytes &progInfo, const std::vector<EsDef> &streams,
                 const std::vector<std::pair<u16, u16>> &progCa = {})
{
    Bytes info = progInfo;
    for (auto [c, p] : progCa) {
        const Bytes d = CaDescriptor(c, p);
        info.insert(info.end(), d.begin(), d.end());
    }
    Bytes body{static_cast<u8>(0xE0 | pcr >> 8), static_cast<u8>(pcr), static_cast<u8>(0xF0 | info.size() >> 8),
               static_cast<u8>(info.size())};
    body.insert(body.end(), info.begin(), info.end());
    for (const EsDef &e : streams) {
        Bytes ei = e.info;
        for (auto [c, p] : e.ca) {
            const Bytes d = CaDescriptor(c, p);
            ei.insert(ei.end(), d.begin(), d.end());
        }
        body.insert(body.end(), {e.type, static_cast<u8>(0xE0 | e.pid >> 8), static_cast<u8>(e.pid),
                                 static_cast<u8>(0xF0 | ei.size() >> 8), static_cast<u8>(ei.size())});
        body.insert(body.end(), ei.begin(), ei.end());
    }
    return Section(0x02, sid, 0, 0, body, version);
}

// A descriptor loop of the given length (private descriptors, tag 0x80).
inline Bytes Descriptors(size_t length)
{
    Bytes out;
    while (out.size() < length) {
        const size_t n = std::min<size_t>(length - out.size() - 2, 100);
        out.push_back(0x80);
        out.push_back(static_cast<u8>(n));
        for (size_t k = 0; k < n; ++k) out.push_back(static_cast<u8>(out.size()));
    }
    return out;
}

}  // namespace scantest
