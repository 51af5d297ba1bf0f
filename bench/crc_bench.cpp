// CRC-32 throughput: the shipped slicing version beside a plain one-table,
// byte-at-a-time version, over a TS packet, a page and a large buffer.
#include "core/tools.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

std::array<u32, 256> MakeByteTable()
{
    std::array<u32, 256> t{};
    for (u32 b = 0; b < 256; ++b) {
        u32 r = b << 24;
        for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[b] = r;
    }
    return t;
}

const std::array<u32, 256> kByteTable = MakeByteTable();

u32 ByteTableCrc(const u8 *data, size_t length, u32 initial)
{
    u32 crc = initial == 0 ? 0xFFFFFFFFu : initial;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kByteTable[(crc >> 24) ^ data[i]];
    return crc;
}

std::vector<u8> Buffer(size_t size)
{
    std::vector<u8> buf(size);
    std::mt19937 rng(1);
    for (u8 &b : buf) b = static_cast<u8>(rng());
    return buf;
}

void BM_CrcShipped(benchmark::State &state)
{
    const std::vector<u8> buf = Buffer(static_cast<size_t>(state.range(0)));
    if (Common_CRCCalculate(buf.data(), static_cast<u32>(buf.size()), 0) !=
        ByteTableCrc(buf.data(), buf.size(), 0)) {
        state.SkipWithError("the two versions disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Common_CRCCalculate(buf.data(), static_cast<u32>(buf.size()), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CrcByteTable(benchmark::State &state)
{
    const std::vector<u8> buf = Buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ByteTableCrc(buf.data(), buf.size(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_CrcShipped)->Arg(188)->Arg(4096)->Arg(2 << 20);
BENCHMARK(BM_CrcByteTable)->Arg(188)->Arg(4096)->Arg(2 << 20);

BENCHMARK_MAIN();
