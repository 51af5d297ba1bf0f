// Output PID resolution of one output TS of about 2k, 8k, 32k and 64k
// elements (programs of 250 ES from 16 input channels whose source PID
// ranges overlap), the pass beside its literal form (each element rescanning the ones
// before it, each move walking the whole TS), which the tests keep as their
// oracle. Both start from the same model every iteration; the results are
// compared once per size and the ratio printed at the end.
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/conflict.h"
#include "tsmodel/conflict_oracle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr u32 kSeed = 56;

conflict_oracle::Shape ShapeOf(u32 programs)
{
    conflict_oracle::Shape s{};
    s.programs = static_cast<u16>(programs);
    s.esMax = 250;
    s.channels = 8;
    // Each input's PIDs in a window of 400 that overlaps its neighbours' by 100.
    s.pidBase = 0x100;
    s.pidSpread = 400;
    s.channelStride = 300;
    s.keepPercent = 95;
    s.full = true;
    return s;
}

u32 Elements(u32 programs) { return programs * (2 + 250); }

std::unique_ptr<TSParam_st> NewStore(const conflict_oracle::Shape &s)
{
    auto p = std::make_unique<TSParam_st>();
    const auto [progs, pids] = conflict_oracle::Slots(s);
    const TSInfoInitNum_st counts{0, 0, 0, 0, 0, 0, progs, pids, 0, 0};
    if (TSP_InitTSInfo(p.get(), &counts) != 0) std::abort();
    conflict_oracle::Model(*p, s, kSeed).Build();
    return p;
}

// Whether both forms leave every PMT, PCR and PID value alike.
bool SameResult(const conflict_oracle::Shape &s)
{
    auto fast = NewStore(s), literal = NewStore(s);
    if (TSP_AddOutputTSHandlePid(0, fast.get()) != conflict_oracle::ResolveTS(0, literal.get())) return false;
    const TSParam_st &a = *fast, &b = *literal;
    for (u32 i = 0; i < a.u32OutputProgramNumber; ++i)
        if (a.pOutputProgram[i].u16PMTPID != b.pOutputProgram[i].u16PMTPID ||
            a.pOutputProgram[i].u16PCRPID != b.pOutputProgram[i].u16PCRPID)
            return false;
    for (u32 i = 0; i < a.u32OutputPIDNumber; ++i)
        if (a.pOutputPID[i].u16PID != b.pOutputPID[i].u16PID) return false;
    return true;
}

template <bool Literal>
void BM_Resolve(benchmark::State &state)
{
    const conflict_oracle::Shape s = ShapeOf(static_cast<u32>(state.range(0)));
    auto store = NewStore(s);
    u32 moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        conflict_oracle::Model(*store, s, kSeed).Build();
        state.ResumeTiming();
        const u32 rc = Literal ? conflict_oracle::ResolveTS(0, store.get()) : TSP_AddOutputTSHandlePid(0, store.get());
        if (rc != 0) state.SkipWithError("the pass failed");
    }
    auto before = NewStore(s);
    for (u32 i = 0; i < store->u32OutputPIDNumber; ++i)
        moved += std::as_const(store->pOutputPID)[i].u16PID != std::as_const(before->pOutputPID)[i].u16PID;
    state.counters["elements"] = Elements(s.programs);
    state.counters["moved"] = moved;
    if (!Literal && !SameResult(s)) state.SkipWithError("results differ from the literal form");
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (u32 programs : {8u, 32u, 128u, 256u}) b->Arg(programs);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK_TEMPLATE(BM_Resolve, false)->Name("BM_Resolve")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Resolve, true)->Name("BM_Resolve_Literal")->Apply(Sizes);

// Prints as usual and keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    FuzzQuietInit("conflict-bench");
    TSP_SetConflictOps(conflict_oracle::ModelWalkers());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%10s %12s %12s %8s\n", "elements", "pass ms", "literal ms", "ratio");
    for (u32 programs : {8u, 32u, 128u, 256u}) {
        const std::string arg = "/" + std::to_string(programs);
        const auto f = reporter.times.find("BM_Resolve" + arg), l = reporter.times.find("BM_Resolve_Literal" + arg);
        if (f == reporter.times.end() || l == reporter.times.end()) continue;
        std::printf("%10u %12.3f %12.3f %7.1fx\n", Elements(programs), f->second, l->second, l->second / f->second);
    }
    benchmark::Shutdown();
    return 0;
}
