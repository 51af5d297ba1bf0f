// SI packet store figures: adding one table per kind, and a tick of a full
// store (3,000 packets) through the simulated register window against the
// 40 ms tick, beside its floor: the same register writes of the same packet
// images through the same window (the packet RAM's protocol, one sequence
// per packet) with no store walk and no counter patching.
#include "core/platform.h"
#include "core/tools.h"
#include "devices/fpga_reg.h"
#include "si/sistore.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

Bytes Section(u8 tableId, u32 total, u8 number = 0, u8 last = 0)
{
    Bytes s(total, 0x5A);
    const u32 sl = total - 3;
    s[0] = tableId;
    s[1] = static_cast<u8>(0xB0 | sl >> 8);
    s[2] = static_cast<u8>(sl);
    s[5] = 0xC1;
    s[6] = number;
    s[7] = last;
    const u32 crc = Common_CRCCalculate(s.data(), total - 4, 0);
    for (int i = 0; i < 4; ++i) s[total - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
    return s;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void SetUpCard()
{
    FuzzQuietInit("sistore-bench");
    const std::string profile = (FuzzRootHolder() / "profile.json").string();
    std::ofstream(profile) << R"({"card": {"slot": 2, "board_value": 0, "port_count": 2}})";
    Platform_SetSim(profile);
    SimProfile_Load(profile);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    TSParam_st *p = TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    TSP_InitTSInfo(p, &defaults);
    for (u16 i = 0; i < 4; ++i) {
        OutputTS_st &t = p->pOutputTS[i];
        t.u8Valid = 1;
        t.u8Slot = 2;
        t.u16Channel = static_cast<u16>(i + 2);
    }
}

void AddBench(benchmark::State &state, const Bytes &table)
{
    SSD_InitBroadcastSI();
    u32 added = 0;
    for (auto _ : state) {
        if (added == 100) {
            state.PauseTiming();
            SSD_InitBroadcastSI();
            added = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(SSD_AddBroadcastSI(table.data(), static_cast<u16>(table.size()), 1, 0x100));
        ++added;
    }
}

void BM_AddPAT(benchmark::State &s) { AddBench(s, Section(0x00, 36)); }
void BM_AddPMT(benchmark::State &s) { AddBench(s, Section(0x02, 400)); }
void BM_AddSDT3Sections(benchmark::State &s)
{
    AddBench(s, Join({Section(0x42, 900, 0, 2), Section(0x42, 900, 1, 2), Section(0x42, 600, 2, 2)}));
}
void BM_AddNIT(benchmark::State &s) { AddBench(s, Section(0x40, 1024)); }
BENCHMARK(BM_AddPAT);
BENCHMARK(BM_AddPMT);
BENCHMARK(BM_AddSDT3Sections);
BENCHMARK(BM_AddNIT);

// 100 tables of 30 packets: the whole store.
const Bytes &FullTable()
{
    static const Bytes t = Join({Section(0x42, 1024, 0, 4), Section(0x42, 1024, 1, 4), Section(0x42, 1024, 2, 4),
                                 Section(0x42, 1024, 3, 4), Section(0x42, 1024, 4, 4)});
    return t;
}

void FillStore()
{
    SSD_InitBroadcastSI();
    for (u16 k = 0; k < 100; ++k)
        SSD_AddBroadcastSI(FullTable().data(), static_cast<u16>(FullTable().size()), static_cast<u16>(k % 4),
                           static_cast<u16>(0x100 + k));
}

void BM_TickFullStore_CounterPatchAndSend(benchmark::State &state)
{
    FillStore();
    SSD_SetSendInterval(0);
    for (auto _ : state) {
        SSD_MutexLock();
        SSD_SendBroadcastSI();
        SSD_MutexUnlock();
    }
    state.SetLabel(std::to_string(SSD_GetSIPacketParamHandle()->u16TSPacketNum) + " packets; the tick is 40 ms");
}
BENCHMARK(BM_TickFullStore_CounterPatchAndSend)->Unit(benchmark::kMillisecond);

// The writes of one packet as the packet writers issue them: per word its
// index, the word and a strobe; then the commit strobe. The bench's output TS
// are on channels 2 to 5, which packet RAM 1 serves.
std::vector<RegWrite_st> PacketWrites(const u32 *words)
{
    constexpr u32 commit = 1137, wordStrobe = 1138, index = 1139, word = 1140;
    std::vector<RegWrite_st> seq;
    for (u32 i = 0; i < SIP_PACKET_WORDS; ++i)
        seq.insert(seq.end(), {{index, i}, {word, words[i]}, {wordStrobe, 0}, {wordStrobe, 1}, {wordStrobe, 0}});
    seq.insert(seq.end(), {{commit, 0}, {commit, 1}, {commit, 0}});
    return seq;
}

void BM_TickFullStore_RegisterWritesOnly(benchmark::State &state)
{
    FillStore();
    // Every packet of the store in the order a tick sends them.
    const SIPacketStore &s = *SSD_GetSIPacketParamHandle();
    std::vector<std::vector<RegWrite_st>> packets;
    for (u32 ts = 0; ts < SSD_OUTTS_MAX; ++ts)
        for (u16 e = s.aru16OutTSHead[ts]; e < SSD_ENTRY_MAX; e = s.arstSIPacket[e].u16Next)
            for (u16 p = s.arstSIPacket[e].u16FirstTSPacket; p < SSD_PACKET_MAX; p = s.arstTSPacket[p].u16Next)
                packets.push_back(PacketWrites(s.arstTSPacket[p].aru32Packet));
    for (auto _ : state)
        for (const auto &seq : packets) FPGA_REG_WriteSequence(seq.data(), static_cast<u32>(seq.size()));
    state.SetLabel(std::to_string(packets.size()) + " packets, " +
                   std::to_string(packets.size() * packets.front().size()) + " register writes");
}
BENCHMARK(BM_TickFullStore_RegisterWritesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    SetUpCard();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
