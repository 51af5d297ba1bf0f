// Free-slot allocation of 10,000 records and full walks of the store at the
// default and at a grown capacity, beside a plain contiguous array with a
// linear rescan from slot 0 (the simple form the store replaces).
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 kRecords = 10000;

// Baseline: one contiguous array grown by realloc, searched from 0 each time.
struct PlainArray {
    InputProg_st *rec = nullptr;
    u32 count = 0;
    ~PlainArray() { std::free(rec); }
    u16 TakeFree()
    {
        for (;;) {
            for (u32 i = 0; i < count; ++i)
                if (rec[i].u8Valid != 1) return static_cast<u16>(i);
            auto *grown = static_cast<InputProg_st *>(std::realloc(rec, (count + 100) * sizeof(InputProg_st)));
            if (grown == nullptr) std::abort();
            std::memset(grown + count, 0, 100 * sizeof(InputProg_st));
            rec = grown;
            count += 100;
        }
    }
};

// What the baseline does to a slot it takes (the initialisers also read the
// card's settings, which is not what is measured here).
void Take(TSParam_st &store, u16 i)
{
    InputProg_st &r = store.pInputProgram[i];
    r = InputProg_st{};
    r.u8Valid = 1;
}

void BM_Alloc10000_Store(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<TSParam_st>();
        const TSInfoInitNum_st defaults{};
        TSP_InitTSInfo(store.get(), &defaults);
        state.ResumeTiming();
        IndexList_st list;
        for (u32 n = 0; n < kRecords; ++n) {
            TSP_GetUnusedInputProgIndexList(&list, store.get(), 1);
            Take(*store, list.aru16Index[0]);
        }
        benchmark::DoNotOptimize(store->u32InputProgramNumber.load());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Alloc10000_Store)->Unit(benchmark::kMillisecond);

void BM_Alloc10000_LinearRescan(benchmark::State &state)
{
    for (auto _ : state) {
        PlainArray a;
        for (u32 n = 0; n < kRecords; ++n) {
            const u16 i = a.TakeFree();
            a.rec[i] = InputProg_st{};
            a.rec[i].u8Valid = 1;
        }
        benchmark::DoNotOptimize(a.count);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Alloc10000_LinearRescan)->Unit(benchmark::kMillisecond);

// A store of the given capacity, every slot used, with TS 0 listing 299 programs.
std::unique_ptr<TSParam_st> FullStore(u32 capacity)
{
    auto store = std::make_unique<TSParam_st>();
    const TSInfoInitNum_st defaults{};
    TSP_InitTSInfo(store.get(), &defaults);
    IndexList_st list;
    for (u32 n = 0; n < capacity; ++n) {
        TSP_GetUnusedInputProgIndexList(&list, store.get(), 1);
        Take(*store, list.aru16Index[0]);
    }
    InputTS_st &ts = store->pInputTS[0];
    ts.u8Valid = 1;
    const u32 step = capacity / 299;
    ts.u16ProgramNum = 299;
    ts.u16FirstProgIndex = 0;
    for (u32 k = 0; k < 299; ++k)
        store->pInputProgram[k * step].u16NextIndex = static_cast<u16>(k + 1 < 299 ? (k + 1) * step : 0xFFFF);
    return store;
}

// Every slot in index order (what the look-ups by channel and the file writer do).
void BM_FullSlotWalk_Store(benchmark::State &state)
{
    const u32 capacity = static_cast<u32>(state.range(0));
    auto store = FullStore(capacity);
    const auto &a = std::as_const(store->pInputProgram);
    for (auto _ : state) {
        u32 used = 0;
        const u32 n = store->u32InputProgramNumber;
        for (u32 i = 0; i < n; ++i) used += a[i].u8Valid == 1;
        benchmark::DoNotOptimize(used);
    }
    state.SetItemsProcessed(state.iterations() * capacity);
}
BENCHMARK(BM_FullSlotWalk_Store)->Arg(100)->Arg(kRecords);

void BM_FullSlotWalk_Plain(benchmark::State &state)
{
    const u32 capacity = static_cast<u32>(state.range(0));
    PlainArray p;
    for (u32 n = 0; n < capacity; ++n) {
        const u16 i = p.TakeFree();
        p.rec[i].u8Valid = 1;
    }
    for (auto _ : state) {
        u32 used = 0;
        for (u32 i = 0; i < p.count; ++i) used += p.rec[i].u8Valid == 1;
        benchmark::DoNotOptimize(used);
    }
    state.SetItemsProcessed(state.iterations() * capacity);
}
BENCHMARK(BM_FullSlotWalk_Plain)->Arg(100)->Arg(kRecords);

// A 299-program list walk, spread over the whole array.
void BM_ProgramListWalk(benchmark::State &state)
{
    auto store = FullStore(static_cast<u32>(state.range(0)));
    IndexList_st list;
    for (auto _ : state) {
        TSP_GetInTSProgIndexList(0, store.get(), &list);
        benchmark::DoNotOptimize(list.u16IndexListNum);
    }
}
BENCHMARK(BM_ProgramListWalk)->Arg(300)->Arg(kRecords);

} // namespace

BENCHMARK_MAIN();
