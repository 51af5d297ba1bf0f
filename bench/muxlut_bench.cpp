// The look-up table builds against the straightforward bubble-sort forms they
// replace, on the same data: the mux table's sort, run clean-up and counts at
// 8,000 output PIDs in scattered source order (goal: at least 10x faster), and
// the input table's sort at 1024 entries. Before timing, each pair is checked
// to give the same result.
#include "core/log.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

struct MuxInput {
    std::vector<u32> keys;
    std::vector<u32> dests;
    std::vector<u16> refs;
};

// n output PIDs; about one source in four feeds two or three outputs; every
// destination word is distinct, so no entry is dropped and both forms must
// agree entry for entry.
MuxInput MakeMux(u32 n)
{
    std::mt19937 rng(7);
    MuxInput in;
    std::vector<u32> sources;
    while (sources.size() < n) {
        const u32 src = (rng() % 16) << 26 | (rng() % 0x7FF) << 13 | (rng() % 0x1FFF);
        const u32 copies = rng() % 4 == 0 ? 2 + rng() % 2 : 1;
        for (u32 c = 0; c < copies && sources.size() < n; ++c) sources.push_back(src);
    }
    std::shuffle(sources.begin(), sources.end(), rng);
    std::vector<u32> dests(n);
    for (u32 i = 0; i < n; ++i) dests[i] = (i + 1) * 7;
    std::shuffle(dests.begin(), dests.end(), rng);
    in.keys = sources;
    in.dests = dests;
    in.refs.resize(n);
    for (u32 i = 0; i < n; ++i) in.refs[i] = static_cast<u16>(i);
    return in;
}

// Bubble sort with the bound at the last swap; refs move along.
void LiteralSort(u32 *keys, u16 *refs, u32 n)
{
    u32 bound = n > 0 ? n - 1 : 0;
    while (bound > 0) {
        u32 last = 0;
        for (u32 i = 0; i < bound; ++i)
            if (keys[i] > keys[i + 1]) {
                std::swap(keys[i], keys[i + 1]);
                std::swap(refs[i], refs[i + 1]);
                last = i;
            }
        bound = last;
    }
}

// Each run of equal keys bubble-sorted by destination word.
void LiteralDelSame(u32 *dests, const u32 *keys, u16 *refs, u32 n)
{
    auto sortRun = [&](u32 first, u32 len) {
        for (u32 pass = 0; pass + 1 < len; ++pass)
            for (u32 i = first; i + 1 < first + len - pass; ++i) {
                if (dests[i] == dests[i + 1]) refs[i] = TSP_LUT_REF_DROPPED;
                if (dests[i] > dests[i + 1]) {
                    std::swap(dests[i], dests[i + 1]);
                    std::swap(refs[i], refs[i + 1]);
                }
            }
    };
    u32 r = 0;
    for (u32 i = 1; i < n; ++i) {
        if (keys[i] == keys[i - 1]) {
            ++r;
        } else {
            sortRun(i - 1 - r, r + 1);
            r = 0;
        }
        if (dests[i] == dests[i - 1]) refs[i - 1] = TSP_LUT_REF_DROPPED;
    }
    if (n > 0) sortRun(n - 1 - r, r + 1);
}

void LiteralCounts(u32 *counts, const u32 *keys, u32 n)
{
    u32 start = 0;
    for (u32 i = 1; i <= n; ++i)
        if (i == n || keys[i] != keys[start]) {
            for (u32 j = start; j < i; ++j) counts[j] = 0x100 | ((i - start - 1) & 0xFF);
            start = i;
        }
}

// The build's sort, sorted destinations, clean-up and counts (the counts
// over the first 2048 entries, as the table holds).
template <bool Literal>
MuxInput BuildMux(const MuxInput &in, std::vector<u32> &counts)
{
    MuxInput w = in;
    const u32 n = static_cast<u32>(w.keys.size());
    if constexpr (Literal)
        LiteralSort(w.keys.data(), w.refs.data(), n);
    else
        TSP_SortSrcInfo_CAM(w.keys.data(), w.refs.data(), n);
    std::vector<u32> sorted(n);
    for (u32 i = 0; i < n; ++i) sorted[i] = in.dests[w.refs[i]];
    w.dests = sorted;
    if constexpr (Literal)
        LiteralDelSame(w.dests.data(), w.keys.data(), w.refs.data(), n);
    else
        TSP_DelSameSrcInfo_CAM(w.dests.data(), w.keys.data(), w.refs.data(), n);
    const u32 m = std::min(n, TSP_MUX_LUT_ENTRIES);
    counts.assign(m, 0);
    if constexpr (Literal)
        LiteralCounts(counts.data(), w.keys.data(), m);
    else
        TSP_WriteSameSrcNum_CAM(counts.data(), w.keys.data(), m);
    return w;
}

bool MuxFormsAgree(const MuxInput &in)
{
    std::vector<u32> c1, c2;
    const MuxInput a = BuildMux<false>(in, c1);
    const MuxInput b = BuildMux<true>(in, c2);
    return a.keys == b.keys && a.refs == b.refs && a.dests == b.dests && c1 == c2;
}

template <bool Literal>
void BM_MuxTableBuild(benchmark::State &state)
{
    const MuxInput in = MakeMux(static_cast<u32>(state.range(0)));
    if (!MuxFormsAgree(in)) {
        state.SkipWithError("the two forms disagree");
        return;
    }
    std::vector<u32> counts;
    for (auto _ : state) benchmark::DoNotOptimize(BuildMux<Literal>(in, counts));
}
BENCHMARK(BM_MuxTableBuild<false>)->Name("BM_MuxTableBuild")->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MuxTableBuild<true>)->Name("BM_MuxTableBuild_Literal")->Arg(8000)->Unit(benchmark::kMicrosecond);

u32 InputKey(const InputLUTEntry &e) { return static_cast<u32>(e.u16SrcStream & 0x3FF) << 13 | (e.u16SrcPID & 0x1FFF); }

std::vector<InputLUTEntry> MakeInput(u32 n)
{
    std::mt19937 rng(11);
    std::vector<InputLUTEntry> v(n);
    for (u32 i = 0; i < n; ++i)
        v[i] = {static_cast<u16>(rng() % 1024), static_cast<u16>(rng() % 0x1FFF), static_cast<u16>(1u << (i % 8))};
    return v;
}

// n passes, swapping only when the later key is smaller.
void LiteralInputSort(InputLUTEntry *e, u32 n)
{
    for (u32 pass = 0; pass < n; ++pass)
        for (u32 i = 0; i + 1 < n; ++i)
            if (InputKey(e[i + 1]) < InputKey(e[i])) std::swap(e[i], e[i + 1]);
}

bool SameEntries(const std::vector<InputLUTEntry> &a, const std::vector<InputLUTEntry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const InputLUTEntry &x, const InputLUTEntry &y) {
        return x.u16SrcStream == y.u16SrcStream && x.u16SrcPID == y.u16SrcPID && x.u32DestSlotFlag == y.u32DestSlotFlag;
    });
}

template <bool Literal>
void BM_InputTableSort(benchmark::State &state)
{
    const u32 n = static_cast<u32>(state.range(0));
    const std::vector<InputLUTEntry> in = MakeInput(n);
    std::vector<InputLUTEntry> a = in, b = in;
    TSP_SortInputLUTEntry(a.data(), static_cast<u16>(n));
    LiteralInputSort(b.data(), n);
    if (!SameEntries(a, b)) {
        state.SkipWithError("the two forms disagree");
        return;
    }
    for (auto _ : state) {
        std::vector<InputLUTEntry> w = in;
        if constexpr (Literal)
            LiteralInputSort(w.data(), n);
        else
            TSP_SortInputLUTEntry(w.data(), static_cast<u16>(n));
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_InputTableSort<false>)->Name("BM_InputTableSort")->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputTableSort<true>)->Name("BM_InputTableSort_Literal")->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
