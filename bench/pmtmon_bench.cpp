// The destination matrix of a changed program: read from the set bits of the
// TS's and the program's masks, beside asking the route tests for every one
// of the 17 x 256 (slot, channel) pairs of both.
#include "routing/dest.h"
#include "scan/pmtmon.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

struct Model {
    Model()
    {
        const TSInfoInitNum_st sizes{};
        TSP_InitTSInfo(&store, &sizes);
        InputTS_st &t = store.pInputTS[0];
        t.u8Valid = 1;
        std::memset(t.aru8DestSlot, 0xFF, sizeof t.aru8DestSlot);
        t.aru8DestSlot[0] = 3;
        t.aru32DestChannel[0][0] = 0x00FF00FF;
        t.aru8DestSlot[1] = 7;
        t.aru32DestChannel[1][5] = 0x80000001;
        InputProg_st &p = store.pInputProgram[0];
        p.u8Valid = 1;
        std::memset(p.aru8DestSlot, 0xFF, sizeof p.aru8DestSlot);
        p.aru8DestSlot[0] = 5;
        p.aru32DestChannel[0][2] = 0x0000F00F;
    }
    TSParam_st store;
};

void BM_MatrixFromMasks(benchmark::State &state)
{
    Model m;
    TSPDestMatrix_st out;
    for (auto _ : state) {
        TSP_GetProgDestMatrix(&m.store, 0, 0, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixFromMasks);

void BM_MatrixFromRouteTests(benchmark::State &state)
{
    Model m;
    TSPDestMatrix_st out;
    for (auto _ : state) {
        out = TSPDestMatrix_st{};
        for (u8 slot = 0; slot < TSP_MATRIX_SLOTS; ++slot) {
            for (u16 ch = 0; ch < TSP_MATRIX_CHANNELS; ++ch) {
                if (TSP_IfInputTSOutputs2DestChannel(0, slot, ch, &m.store) == 1 ||
                    TSP_IfInputProgOutputs2DestChannel(0, slot, ch, &m.store) == 1) {
                    out.channels[slot].set(ch);
                    out.slots[slot] = 1;
                }
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixFromRouteTests);

}  // namespace

BENCHMARK_MAIN();
