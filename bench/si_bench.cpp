// Section codec and text figures, each beside its baseline in the same run:
// the parsers against a plain walk over the same section bytes (the floor of
// any parser: every byte read once), the PMT builder against one that
// appends to a byte vector and runs a table CRC over it, and the GB writer
// against a linear scan of the table.
#include "section/language.h"
#include "section/language_tables.h"
#include "section/sitable.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tests/section/si_records.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The record is value-initialised before Fill writes to it. Benches that must time the same record
// pass the same seed, as both PMT builds do with 3.
template <class T>
std::unique_ptr<T> Generated(u32 seed)
{
    auto r = std::make_unique<T>();
    sirec::Gen(seed).Fill(*r);
    return r;
}

// Taking the record as const void * lets one helper serve every record type; captureless lambdas
// put the type back and convert to this plain function pointer. The buffer has the largest size a
// u16 can state and is cut to the length the builder reports. The builder's return value is
// dropped, and n starts at 0, so a builder that reports no length gives an empty vector.
std::vector<u8> Built(u32 (*build)(const void *, u16, u8 *, u16 *), const void *rec)
{
    std::vector<u8> buf(65535);
    u16 n = 0;
    build(rec, static_cast<u16>(buf.size()), buf.data(), &n);
    buf.resize(n);
    return buf;
}

// A PMT of 12 ES with 20 bytes of ES info each, an SDT section of 20
// services, a NIT section of 30 TS entries, an MGT of 40 tables and a VCT
// section of 20 channels: sections as the scanners meet them.
struct Sections {
    std::vector<u8> pmt, sdt, nit, mgt, vct;
    Sections()
    {
        auto p = std::make_unique<PMTInfo_st>();
        p->u16ProgInfoLen = 12;
        p->u8EsNum = 12;
        // ISO 639 language, stream identifier and a CA descriptor with 5 private bytes.
        const u8 esInfo[20] = {0x0A, 4, 'e', 'n', 'g', 0, 0x52, 1, 7, 0x09, 9, 0x0B, 0x00, 0xE1, 0x23, 1, 2, 3, 4, 5};
        for (u32 i = 0; i < 12; ++i) {
            // The 20 must equal the bytes copied below: 6 for the language, 3 for the stream
            // identifier and 11 for the CA descriptor. The PIDs run from 0x100 to 0x10B.
            p->arstEs[i] = PMTESInfo_st{0x1B, static_cast<u16>(0x100 + i), 0, {}, 20, {}};
            std::memcpy(p->arstEs[i].aru8ESInfo, esInfo, sizeof esInfo);
        }
        pmt = Built([](const void *r, u16 l, u8 *b, u16 *n) { return SIP_ConstructPMT(static_cast<const PMTInfo_st *>(r), l, b, n); }, p.get());

        auto s = Generated<SDTInfo_st>(7);
        s->u16ServiceNum = 20;
        for (u32 i = 0; i < 20; ++i) s->arstService[i].u16OtherInfoLen = 0;
        sdt = Built([](const void *r, u16 l, u8 *b, u16 *n) { return SIP_ConstructSDT(static_cast<const SDTInfo_st *>(r), l, b, n); }, s.get());
        // Keeps just the first section: its 12-bit length plus the 3 bytes before the counted
        // part. Length bytes 0xF1 0x2C would give 0x12C + 3 = 303 bytes.
        sdt.resize(((sdt[1] & 0x0F) << 8 | sdt[2]) + 3u);

        // Written by hand with both lengths left open: bytes 1 and 2 for the section, 10 and 11
        // for the TS loop. They are filled in once the sizes are known.
        nit = {0x40, 0xF0, 0, 0x30, 0x01, 0xC1, 0, 0, 0xF0, 0x00, 0xF0, 0};
        for (u32 i = 0; i < 30; ++i) nit.insert(nit.end(), {0, static_cast<u8>(i), 0, 1, 0xF0, 6, 0x41, 4, 0, 1, 1, 2});
        // The loop is 30 entries of 12 bytes, 360 or 0x168, so byte 11 becomes 0x68 and byte 10
        // becomes 0xF1.
        nit[11] = static_cast<u8>(30 * 12);
        nit[10] = static_cast<u8>(0xF0 | (30 * 12) >> 8);
        // Room for the CRC has to be added before the length is taken, as the section length
        // counts it. The total is 12 + 360 + 4 = 376, and 373 (0x175) goes into bytes 1 and 2.
        nit.resize(nit.size() + 4);
        const u32 sl = static_cast<u32>(nit.size() - 3);
        nit[1] = static_cast<u8>(0xF0 | sl >> 8);
        nit[2] = static_cast<u8>(sl);

        auto m = std::make_unique<MGTInfo_st>();
        m->u16TablesDefined = 40;
        for (u32 i = 0; i < 40; ++i) m->arstTable[i] = MGTTableInfo_st{static_cast<u16>(i), 0x1D00, 100, 1, 0, {}};
        mgt = Built([](const void *r, u16 l, u8 *b, u16 *n) { return SIP_ConstructMGT(static_cast<const MGTInfo_st *>(r), l, b, n); }, m.get());

        auto v = std::make_unique<VCTInfo_st>();
        v->u8ChannelsNum = 20;
        for (u32 i = 0; i < 20; ++i) v->arstChannel[i].u16DescriptorLength = 6;
        vct = Built([](const void *r, u16 l, u8 *b, u16 *n) { return SIP_ConstructVCT(static_cast<const VCTInfo_st *>(r), SIP_TVCT_TABLE_ID, l, b, n); }, v.get());
    }
};

// Built on first use and not at namespace scope, so the builders run after main has set up
// logging. The first call happens while a bench's arguments are evaluated, before its timed loop,
// and a parser and its walk then read the same bytes.
const Sections &S()
{
    static const Sections s;
    return s;
}

// One record is allocated up front and parsed into again on each iteration, so allocation stays
// out of the figure. The byte count gives a throughput that can be set against ByteWalk's.
template <class T, class Parse>
void ParseBench(benchmark::State &state, const std::vector<u8> &sec, Parse parse)
{
    auto rec = std::make_unique<T>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(sec.data(), static_cast<u16>(sec.size()), rec.get()));
        // Makes the compiler treat the record's contents as read, so the parser's stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sec.size()));
}

// Every byte of the section read once and folded into a sum.
void ByteWalk(benchmark::State &state, const std::vector<u8> &sec)
{
    for (auto _ : state) {
        const u8 *b = sec.data();
        // Hides where the pointer came from, so the sum cannot be worked out once and reused for
        // later iterations.
        benchmark::DoNotOptimize(b);
        u32 sum = 0;
        for (size_t i = 0; i < sec.size(); ++i) sum += b[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sec.size()));
}

// sec is the name of a Sections member, and call is whatever takes (data, size, record). A lambda
// given as call may have commas only inside parentheses, or the preprocessor splits it into
// further arguments.
#define SI_PARSE_BENCH(name, T, sec, call)                                                 \
    void BM_Parse##name(benchmark::State &st) { ParseBench<T>(st, S().sec, call); }       \
    void BM_Parse##name##_ByteWalk(benchmark::State &st) { ByteWalk(st, S().sec); }      \
    BENCHMARK(BM_Parse##name);                                                            \
    BENCHMARK(BM_Parse##name##_ByteWalk);

SI_PARSE_BENCH(PMT, PMTInfo_st, pmt, SIP_ParsePMT)
SI_PARSE_BENCH(SDT, SDTInfo_st, sdt, SIP_ParseSDT)
SI_PARSE_BENCH(NIT, NITInfo_st, nit, [](const u8 *s, u16 n, NITInfo_st *r) { return SIP_ParseNIT(s, n, r, 0); })
SI_PARSE_BENCH(MGT, MGTInfo_st, mgt, SIP_ParseMGT)
SI_PARSE_BENCH(VCT, VCTInfo_st, vct,
               [](const u8 *s, u16 n, VCTInfo_st *r) { return SIP_ParseVCT(s, n, SIP_TVCT_TABLE_ID, r); })

// ---------------------------------------------------------------- builders

// The MPEG-2 CRC-32 a byte at a time from a 256-entry table.
struct CrcTable {
    u32 t[256];
    CrcTable()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i << 24;
            // One step of the division per bit, top bit first. For i = 1 the set bit reaches the
            // top after seven shifts and the eighth replaces it with the polynomial, so t[1] is
            // 0x04C11DB7.
            for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) != 0 ? c << 1 ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
    }
};

u32 TableCrc(const std::vector<u8> &v)
{
    static const CrcTable table;
    u32 crc = 0xFFFFFFFF;
    // The register's top byte, mixed with the input byte, picks the entry, and the other three
    // move up. With a first byte of 0x02 the index is 0xFF ^ 0x02 = 0xFD. There is no final
    // inversion.
    for (u8 byte : v) crc = crc << 8 ^ table.t[(crc >> 24 ^ byte) & 0xFF];
    return crc;
}

// Big-endian, low 16 bits only; the casts drop the rest, which lets the CRC be pushed as x >> 16
// and then x.
void Push16(std::vector<u8> &v, u32 x)
{
    v.push_back(static_cast<u8>(x >> 8));
    v.push_back(static_cast<u8>(x));
}

std::vector<u8> NaivePMT(const PMTInfo_st &p)
{
    std::vector<u8> v;
    v.push_back(0x02);
    // Holds the place of the section length, written once the loops are in.
    Push16(v, 0);
    Push16(v, p.u16ServiceId);
    // Version 5 gives 0xC1 | 0x0A = 0xCB: reserved bits and the current flag stay set around it.
    v.push_back(static_cast<u8>(0xC1 | p.u8VersionNum << 1));
    v.push_back(0);
    v.push_back(0);
    Push16(v, 0xE000 | p.u16PCRPID);
    Push16(v, 0xF000 | p.u16ProgInfoLen);
    for (u32 i = 0; i < p.u16ProgInfoLen; ++i) v.push_back(p.aru8ProgInfo[i]);
    for (u32 e = 0; e < p.u8EsNum; ++e) {
        const PMTESInfo_st &es = p.arstEs[e];
        v.push_back(es.u8Type);
        Push16(v, 0xE000 | es.u16Pid);
        Push16(v, 0xF000 | es.u16ESInfoLen);
        for (u32 i = 0; i < es.u16ESInfoLen; ++i) v.push_back(es.aru8ESInfo[i]);
    }
    // Adds the 4 CRC bytes still to come and takes off the 3 that the length does not count. With
    // no program info and no ES, 12 bytes stand here and the length is 13.
    const u32 sl = static_cast<u32>(v.size() + 4 - 3);
    v[1] = static_cast<u8>(0xB0 | sl >> 8);
    v[2] = static_cast<u8>(sl);
    // Must follow the length bytes, as the CRC covers them.
    const u32 crc = TableCrc(v);
    Push16(v, crc >> 16);
    Push16(v, crc);
    return v;
}

void BM_BuildPMT(benchmark::State &state)
{
    auto p = Generated<PMTInfo_st>(3);
    std::vector<u8> buf(65535);
    u16 n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SIP_ConstructPMT(p.get(), static_cast<u16>(buf.size()), buf.data(), &n));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(n) + " bytes");
}
BENCHMARK(BM_BuildPMT);

void BM_BuildPMT_VectorTableCrc(benchmark::State &state)
{
    auto p = Generated<PMTInfo_st>(3);
    // The baseline must build the very section the builder does.
    std::vector<u8> buf(65535);
    u16 n = 0;
    SIP_ConstructPMT(p.get(), static_cast<u16>(buf.size()), buf.data(), &n);
    buf.resize(n);
    // Compares every byte, length and CRC included, so a change to the builder's output stops this
    // bench until the baseline follows. The call also fills the CRC table before timing starts.
    if (NaivePMT(*p) != buf) {
        state.SkipWithError("the baseline builds another section");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(NaivePMT(*p));
    state.SetLabel(std::to_string(n) + " bytes");
}
BENCHMARK(BM_BuildPMT_VectorTableCrc);

void BM_BuildSDT(benchmark::State &state)
{
    auto s = Generated<SDTInfo_st>(5);
    std::vector<u8> buf(65535);
    u16 n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SIP_ConstructSDT(s.get(), static_cast<u16>(buf.size()), buf.data(), &n));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(n) + " bytes");
}
BENCHMARK(BM_BuildSDT);

// ---------------------------------------------------------------- GB writer

std::vector<u16> HanziName()
{
    std::vector<u16> units;
    // Steps of 25 spread the characters from entry 200 to entry 6575, so the linear scan meets
    // short and long searches alike. The table must have at least 6,576 entries.
    for (u32 i = 0; i < 256; ++i) units.push_back(g_astGBTable[200 + i * 25].u16Unicode);
    units.push_back(0);
    return units;
}

void BM_GBWriter(benchmark::State &state)
{
    const auto units = HanziName();
    u8 out[600];
    u16 written = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Convert_U_to_GB(units.data(), 256, out, sizeof out, &written));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GBWriter);

void BM_GBWriter_LinearScan(benchmark::State &state)
{
    const auto units = HanziName();
    u8 out[600];
    for (auto _ : state) {
        u32 o = 0;
        for (u32 i = 0; i < 256; ++i) {
            // Each unit was taken from this table, so a match is found: after at most 201 entries
            // for the first unit and 6,576 for the last. The output is thus 512 bytes, within the
            // 600 of out.
            for (const LangGBPair_st &p : g_astGBTable) {
                if (p.u16Unicode == units[i]) {
                    out[o++] = static_cast<u8>(p.u16GBCode >> 8);
                    out[o++] = static_cast<u8>(p.u16GBCode);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GBWriter_LinearScan);

}  // namespace

// The builders log every PMT they build: a root of its own and every level off.
int main(int argc, char **argv)
{
    FuzzQuietInit("si-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
