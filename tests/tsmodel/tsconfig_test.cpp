// "ts.config": the file as laid out (checked here without the writer's code),
// round trips at default and grown slot counts, the start-up check and
// restore of damaged files, the guards that keep a good file, the consistent
// image while another thread edits the model, and what the clear, the factory
// set-up and the start-up ask of the services above the model.
#include "board/param.h"
#include "board/status.h"
#include "devices/fpga.h"
#include "tsm_fixture.h"
#include "tsmodel/applymask.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kFile = "/ombrix_data/ts.config";

// Record sizes in file order, and where each count sits in the head.
struct Kind {
    // Taking the second entry with the default counts: an input program takes 1044 bytes, its
    // count is read at head offset 12, and its array starts at 256 + 8 * 708 = 5920, right behind
    // the input TS records.
    u32 size;
    u32 headOffset;
};
constexpr Kind kKinds[10] = {{708, 4},  {1044, 12}, {492, 20},  {1184, 28}, {1168, 36},
                             {448, 8},  {920, 16},  {372, 24},  {1184, 32}, {1168, 40}};

// Reads the head's byte order, low byte first. There is no bounds check, so the caller has to know
// that at + 4 lies within the buffer. The widening to u32 comes before the shift, because a u8
// would promote to a signed int and could overflow at << 24.
u32 Le32(const std::vector<u8> &b, size_t at)
{
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// Bit by bit: polynomial 0x04C11DB7, MSB first, start 0xFFFFFFFF, no final XOR.
u32 Crc32Mpeg(const u8 *p, size_t n)
{
    // With this start value and no final XOR, running the CRC over data followed by its own CRC,
    // high byte first, gives 0. ExpectLayout and IsDefaultFile both use that to check a whole file
    // in one pass.
    u32 crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= u32{p[i]} << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

// A file that cannot be opened yields an empty vector, not an error, so callers notice a missing
// file only through its size or content.
std::vector<u8> ReadAll(const char *fixed)
{
    std::ifstream in(Path_Resolve(fixed), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const char *fixed, const std::vector<u8> &b)
{
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before the code under test opens it. Truncation matters for the damage cases that
    // write fewer bytes than the file had.
    std::ofstream(Path_Resolve(fixed), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Reseals a buffer after an edit so that the CRC check passes and a later check has to catch the
// damage. The buffer must hold at least the 4 trailer bytes, or size() - 4 wraps around.
void PutCrc(std::vector<u8> &b)
{
    const u32 crc = Crc32Mpeg(b.data(), b.size() - 4);
    // The trailer is stored high byte first, unlike the counts in the head: k = 0 writes bits
    // 31..24 and k = 3 writes bits 7..0.
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<u8>(crc >> (24 - 8 * k));
}

// The counts in file order (the store's order) as the store holds them.
std::vector<u32> StoreCounts(const TSParam_st &s)
{
    return {s.pInputTS.Capacity(),  s.pInputProgram.Capacity(), s.pInputPID.Capacity(),
            s.pInputTable.Capacity(), s.pInputDescriptor.Capacity(), s.pOutputTS.Capacity(),
            s.pOutputProgram.Capacity(), s.pOutputPID.Capacity(), s.pOutputTable.Capacity(),
            s.pOutputDescriptor.Capacity()};
}

// Head, length and CRC as the format fixes them; the offset of each array.
std::vector<size_t> ExpectLayout(const std::vector<u8> &b, const std::vector<u32> &counts)
{
    // Offsets are accumulated from the counts the caller expects, not from those in the file, so a
    // wrong head cannot hide a wrong layout. For the default counts the arrays end at 2114864, and
    // the 4 CRC bytes make 2114868.
    std::vector<size_t> at;
    size_t len = 256;
    for (int k = 0; k < 10; ++k) {
        at.push_back(len);
        len += size_t{counts[k]} * kKinds[k].size;
    }
    EXPECT_EQ(b.size(), len + 4);
    // EXPECT_EQ does not stop the function, and the checks below index up to len + 3, so a file of
    // the wrong length has to leave here.
    if (b.size() != len + 4) return at;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Le32(b, kKinds[k].headOffset), counts[k]) << "count " << k;
    EXPECT_EQ(Le32(b, 0), 0u);
    // The last count occupies bytes 40 to 43, so the rest of the 256-byte head, from 44 on, must
    // be zero.
    for (size_t i = 44; i < 256; ++i) EXPECT_EQ(b[i], 0) << "head byte " << i;
    const u32 stored = u32{b[len]} << 24 | u32{b[len + 1]} << 16 | u32{b[len + 2]} << 8 | b[len + 3];
    EXPECT_EQ(stored, Crc32Mpeg(b.data(), len));
    // This is the same check seen from the reader's side: data and trailer together must leave a
    // remainder of 0.
    EXPECT_EQ(Crc32Mpeg(b.data(), b.size()), 0u);
    return at;
}

// Grows an array the way a running store does, then publishes the new size, since the count is a
// separate atomic beside the array. A failed ASSERT_EQ leaves only this helper; the calling test
// goes on.
template <typename T>
void Grow(TSPArray<T> &a, std::atomic<u32> &count, u32 add)
{
    ASSERT_EQ(a.Grow(add), 0u);
    count.store(a.Capacity());
}

// Joins the segments in index order, so two arrays with the same records compare equal wherever
// their segments are split.
template <typename T>
std::vector<u8> Bytes(const TSPArray<T> &a)
{
    std::vector<u8> out;
    for (u32 k = 0; k < a.SegmentCount(); ++k) {
        const auto s = a.Segment(k);
        const u8 *p = reinterpret_cast<const u8 *>(s.data());
        out.insert(out.end(), p, p + s.size_bytes());
    }
    return out;
}

// Uses the same array order as StoreCounts and the file, so the position in the result tells which
// array differs.
std::vector<std::vector<u8>> AllBytes(const TSParam_st &s)
{
    return {Bytes(s.pInputTS),     Bytes(s.pInputProgram),  Bytes(s.pInputPID),  Bytes(s.pInputTable),
            Bytes(s.pInputDescriptor), Bytes(s.pOutputTS),  Bytes(s.pOutputProgram), Bytes(s.pOutputPID),
            Bytes(s.pOutputTable), Bytes(s.pOutputDescriptor)};
}

// Distinct content at the first and the last slot of every array.
void Fill(TSParam_st &s)
{
    // Marks a middle slot as well, which in a grown array can fall into another segment than the
    // first. For 100 programs the slots are 0, 50 and 99, and slot 50 starts with the bytes 52,
    // 55, 58 (seed 2 + 50, then steps of 3, modulo 256). The array must have at least one slot,
    // because Capacity() - 1 wraps at zero.
    auto mark = [](auto &a, u8 seed) {
        for (u32 i : {0u, a.Capacity() / 2, a.Capacity() - 1}) {
            auto &r = a[i];
            u8 *p = reinterpret_cast<u8 *>(&r);
            for (size_t k = 0; k < sizeof(r); ++k) p[k] = static_cast<u8>(seed + i + k * 3);
            // Set after the pattern, which has just overwritten the field with an arbitrary byte.
            // Later tests rely on exactly 1 here to tell kept records from cleared ones.
            r.u8Valid = 1;
        }
    };
    mark(s.pInputTS, 1);
    mark(s.pInputProgram, 2);
    mark(s.pInputPID, 3);
    mark(s.pInputTable, 4);
    mark(s.pInputDescriptor, 5);
    mark(s.pOutputTS, 6);
    mark(s.pOutputProgram, 7);
    mark(s.pOutputPID, 8);
    mark(s.pOutputTable, 9);
    mark(s.pOutputDescriptor, 10);
}

class TSConfigTest : public tsmtest::StoreTest {
protected:
    // The order matters: the directory has to exist before a test writes the file, since an
    // ofstream creates no directories, and each test then starts from default slot counts.
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        Defaults();
    }

    static TSParam_st &Live() { return *TSP_GetTSParamHandle(); }

    // Counts of zero ask for the default sizes, 8 input TS, 100 input programs and so on, as
    // listed in ExpectDefaultEmptyModel.
    static void Defaults()
    {
        const TSInfoInitNum_st d{};
        ASSERT_EQ(TSP_InitTSInfo(&Live(), &d), 0u);
    }

    // Releases the arrays and zeroes the counts as well. The counts are separate atomics, so
    // releasing alone would not show that they agree with the arrays.
    static void Empty()
    {
        TSParam_st &s = Live();
        s.pInputTS.Release();
        s.pInputProgram.Release();
        s.pInputPID.Release();
        s.pInputTable.Release();
        s.pInputDescriptor.Release();
        s.pOutputTS.Release();
        s.pOutputProgram.Release();
        s.pOutputPID.Release();
        s.pOutputTable.Release();
        s.pOutputDescriptor.Release();
        for (auto *c : {&s.u32InputTSNumber, &s.u32InputProgramNumber, &s.u32InputPIDNumber, &s.u32InputTableNumber,
                        &s.u32InputDescriptorNumber, &s.u32OutputTSNumber, &s.u32OutputProgramNumber,
                        &s.u32OutputPIDNumber, &s.u32OutputTableNumber, &s.u32OutputDescriptorNumber})
            c->store(0);
    }

    // Checks only length and CRC, not that the records are empty: a model with content at default
    // counts also passes. A missing file reads as zero bytes and fails on the length.
    static bool IsDefaultFile()
    {
        const std::vector<u8> b = ReadAll(kFile);
        return b.size() == TSCONFIG_DEFAULT_FILE_LEN && Crc32Mpeg(b.data(), b.size()) == 0;
    }

    static void ExpectDefaultEmptyModel()
    {
        EXPECT_EQ(StoreCounts(Live()), (std::vector<u32>{8, 100, 600, 50, 50, 128, 500, 1000, 100, 500}));
        // Looks at each byte and not just at u8Valid, so stale data in an invalid slot also fails.
        // The ASSERT ends the helper at the first nonzero byte instead of reporting up to two
        // million of them.
        for (const auto &bytes : AllBytes(Live()))
            for (u8 v : bytes) ASSERT_EQ(v, 0);
    }
};

TEST_F(TSConfigTest, DefaultFileIsLaidOutAsTheFormatSays)
{
    Fill(Live());
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    const std::vector<u8> b = ReadAll(kFile);
    // The length is pinned as a literal: a 256-byte head, 2114608 bytes of records and a 4-byte
    // CRC.
    ASSERT_EQ(b.size(), 2114868u);
    const std::vector<size_t> at = ExpectLayout(b, {8, 100, 600, 50, 50, 128, 500, 1000, 100, 500});
    // Head counts alternate input and output: 8, 128, 100, 500, ... at 4..40.
    const u32 head[10] = {8, 128, 100, 500, 600, 1000, 50, 100, 50, 500};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Le32(b, 4 + 4 * k), head[k]);
    // A record's index in the file is its index in memory.
    const InputProg_st &p = Live().pInputProgram[50];
    // Slot 50 is the middle one that Fill marked, so the bytes are not just zeros matching zeros.
    // Its record sits at 5920 + 50 * 1044 = 58120.
    EXPECT_EQ(std::memcmp(&b[at[1] + 50 * 1044], &p, sizeof(p)), 0);
    const InputDesc_st &d = Live().pOutputDescriptor[499];
    EXPECT_EQ(std::memcmp(&b[at[9] + 499 * 1168], &d, sizeof(d)), 0);
}

struct GrowCase {
    const char *label;
    TSInfoInitNum_st counts;
    bool growEvery;  // through the store's growth, so the arrays are segmented
};

class TSConfigRoundTrip : public TSConfigTest, public ::testing::WithParamInterface<GrowCase> {};

// Stores a filled model, resets the memory to default counts, restores, and compares counts and
// raw bytes with what was there before the store. Counts other than the defaults can then only
// have come from the file.
TEST_P(TSConfigRoundTrip, RestoresEveryRecordWithTheFileCounts)
{
    TSParam_st &s = Live();
    ASSERT_EQ(TSP_InitTSInfo(&s, &GetParam().counts), 0u);
    if (GetParam().growEvery) {
        // The additions differ between arrays, so swapped counts are more likely to show. The
        // grown model has 16, 200, 1600, 150 and 550 input slots and 256, 600, 1500, 200 and 1500
        // output slots, in file order.
        Grow(s.pInputTS, s.u32InputTSNumber, 8);
        Grow(s.pInputProgram, s.u32InputProgramNumber, 100);
        Grow(s.pInputPID, s.u32InputPIDNumber, 1000);
        Grow(s.pInputTable, s.u32InputTableNumber, 100);
        Grow(s.pInputDescriptor, s.u32InputDescriptorNumber, 500);
        Grow(s.pOutputTS, s.u32OutputTSNumber, 128);
        Grow(s.pOutputProgram, s.u32OutputProgramNumber, 100);
        Grow(s.pOutputPID, s.u32OutputPIDNumber, 500);
        Grow(s.pOutputTable, s.u32OutputTableNumber, 100);
        Grow(s.pOutputDescriptor, s.u32OutputDescriptorNumber, 1000);
    }
    Fill(s);
    const std::vector<u32> counts = StoreCounts(s);
    // The reference copy is taken after Fill and before the store, so a store that altered the
    // model while writing it would fail the comparison too.
    const auto before = AllBytes(s);
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    ExpectLayout(ReadAll(kFile), counts);

    Defaults();
    ASSERT_EQ(TSP_RestoreTSConfiguration(), 0u);
    EXPECT_EQ(StoreCounts(s), counts);
    // The published count is checked apart from the capacity, because a restore has to update
    // both.
    EXPECT_EQ(s.u32InputProgramNumber.load(), counts[1]);
    EXPECT_TRUE(AllBytes(s) == before);
    EXPECT_EQ(Count("ERROR", "TSP", "CRC error"), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "head counts"), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, TSConfigRoundTrip,
                         ::testing::Values(GrowCase{"Default", {}, false},
                                           GrowCase{"Programs200", {0, 200, 0, 0, 0, 0, 0, 0, 0, 0}, false},
                                           GrowCase{"EveryArrayGrown", {}, true}),
                         [](const auto &info) { return std::string(info.param.label); });

struct DamageCase {
    const char *label;
    // A plain function pointer, so the lambdas given here cannot capture anything; they work only
    // on the buffer passed in.
    void (*damage)(std::vector<u8> &);
    const char *module;  // where the error is logged
    const char *text;
    bool factory;  // the check rejects it, so start-up runs the factory set-up
};

class TSConfigDamage : public TSConfigTest, public ::testing::WithParamInterface<DamageCase> {};

// Damages a good file on disk and runs the start-up over it. Two ways lead to the same result: a
// file that fails the length or CRC check triggers the factory set-up, while one with a valid CRC
// but impossible counts gets past that check and is refused by the restore.
TEST_P(TSConfigDamage, StartUpGivesTheDefaultModelAndRewritesTheFile)
{
    Fill(Live());
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    std::vector<u8> b = ReadAll(kFile);
    GetParam().damage(b);
    WriteAll(kFile, b);
    // The model is filled again so that the start-up has something to erase; an empty result then
    // cannot be left over from before.
    Fill(Live());
    Clear();

    EXPECT_EQ(TSP_Init(), 0u);
    ExpectDefaultEmptyModel();
    EXPECT_TRUE(IsDefaultFile());
    EXPECT_GE(Count("ERROR", GetParam().module, GetParam().text), 1);
    // An exact count in both directions: the factory set-up runs once for a rejected file and not
    // at all when only the head counts are wrong.
    EXPECT_EQ(Count("INFO", "SYS", "Factory TS parameters!"), GetParam().factory ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TSConfigDamage,
    ::testing::Values(
        DamageCase{"FlippedByte", [](std::vector<u8> &b) { b[300000] ^= 0x10; }, "SYS", "CRC fail", true},
        DamageCase{"LastByte", [](std::vector<u8> &b) { b.back() ^= 1; }, "SYS", "CRC fail", true},
        DamageCase{"Truncated", [](std::vector<u8> &b) { b.resize(b.size() - 1000); }, "SYS", "CRC fail", true},
        DamageCase{"ElevenBytes", [](std::vector<u8> &b) { b.resize(11); }, "SYS", "too small", true},
        DamageCase{"Empty", [](std::vector<u8> &b) { b.clear(); }, "SYS", "too small", true},
        // A valid CRC over a head that claims one program slot more than the file holds.
        DamageCase{"HeadClaimsMore",
                   [](std::vector<u8> &b) {
                       // Byte 12 is the low byte of the input program count, so 100 becomes 101
                       // and the head asks for 1044 bytes more than the file has. Without the new
                       // CRC the case would end at the CRC check and never reach the comparison of
                       // the counts.
                       b[12] = static_cast<u8>(b[12] + 1);
                       PutCrc(b);
                   },
                   "TSP", "head counts do not match the file", false},
        // Counts beyond the store's limit: refused before anything is allocated.
        DamageCase{"HeadOverLimit",
                   [](std::vector<u8> &b) {
                       // 0x10000 is 65536 input TS slots, which at 708 bytes each would need about
                       // 46 MB. The memcpy writes host byte order, which matches the head on a
                       // little-endian machine.
                       const u32 huge = 0x10000;
                       std::memcpy(&b[4], &huge, 4);
                       PutCrc(b);
                   },
                   "TSP", "head counts do not match the file", false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(TSConfigTest, MissingFileGivesTheFactoryFile)
{
    fs::remove(Path_Resolve(kFile));
    // Content is left in memory on purpose: the start-up has to empty the model as well as write
    // the file.
    Fill(Live());
    EXPECT_EQ(TSP_Init(), 0u);
    ExpectDefaultEmptyModel();
    EXPECT_TRUE(IsDefaultFile());
    EXPECT_EQ(Count("INFO", "SYS", "Factory TS parameters!"), 1);
}

TEST_F(TSConfigTest, AStoreThatWasNotRestoredNeverReplacesAGoodFile)
{
    Fill(Live());
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    const std::vector<u8> good = ReadAll(kFile);

    // No arrays: what an allocation failure of the restore leaves.
    Empty();
    // With no arrays the store must fail and leave the file alone, or one failed allocation would
    // cost the saved configuration.
    EXPECT_EQ(TSP_StoreTSConfiguration(), static_cast<u32>(TSP_ERR_ABNORMAL));
    EXPECT_EQ(ReadAll(kFile), good);

    // A head that cannot be read (no descriptors left): the defaults run the
    // card but are not written, not even by a later store of the empty model.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    // Only the soft limit drops to 0, so new opens fail while descriptors already open keep
    // working. The hard limit stays, which lets an unprivileged process raise the soft limit
    // again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // The result is kept in a variable and checked only after the limit is back, so a failed check
    // cannot leave the process unable to open files.
    const u32 rc = TSP_RestoreTSConfiguration();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(rc, 0u);
    ExpectDefaultEmptyModel();
    // The store reports success although it writes nothing; only the unchanged bytes and the
    // logged error show that the file was held back.
    EXPECT_EQ(TSP_StoreTSConfiguration(), 0u);
    EXPECT_EQ(ReadAll(kFile), good);
    EXPECT_GE(Count("ERROR", "TSP", "empty model not written"), 1);

    // Once the model has content again, it is stored.
    Live().pInputTS[0].u8Valid = 1;
    // One valid record is enough to lift the guard. The file then differs from the old one but
    // still has the default length, since the slot counts did not change.
    EXPECT_EQ(TSP_StoreTSConfiguration(), 0u);
    EXPECT_NE(ReadAll(kFile), good);
    EXPECT_TRUE(IsDefaultFile());
}

TEST_F(TSConfigTest, TheImageIsConsistentWhileAnotherThreadEdits)
{
    // The editor keeps two records far apart in the image equal, under the lock.
    std::atomic<bool> stop{false};
    // Each round changes both records inside one lock, so a copy made under the same lock sees
    // equal values. A copy made without it could catch the first record at k and the last still at
    // k - 1.
    std::thread editor([&stop] {
        for (u32 k = 1; !stop.load(); ++k) {
            TSP_MutexLock();
            Live().pInputTS[0].u32Version = k;
            Live().pOutputDescriptor[499].u32Version = k;
            TSP_MutexUnlock();
        }
    });
    // Start of the last record, 2113696: the file length less the CRC and one descriptor. The
    // version is the first field of both records, so Le32 at the start of a record reads it.
    const size_t lastDesc = 2114868 - 4 - 1168;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
        const std::vector<u8> b = ReadAll(kFile);
        ASSERT_EQ(b.size(), 2114868u);
        EXPECT_EQ(Le32(b, 256), Le32(b, lastDesc)) << "store " << i;
    }
    stop.store(true);
    // The editor has to be finished before the next part, or it could overwrite the 77 set there.
    editor.join();

    // A caller that holds the lock stores under it, without deadlock, while
    // another thread waits to edit.
    std::atomic<bool> edited{false};
    TSP_MutexLock();
    Live().pInputTS[0].u32Version = 77;
    // Starts as true, so the final check passes only if the other thread really asked and got
    // false.
    std::atomic<bool> heldThere{true};
    std::thread waiting([&edited, &heldThere] {
        heldThere.store(TSP_MutexHeldByCaller());
        TSP_MutexLock();
        Live().pInputTS[0].u32Version = 78;
        edited.store(true);
        TSP_MutexUnlock();
    });
    EXPECT_TRUE(TSP_MutexHeldByCaller());
    const u32 rc = TSP_StoreTSConfiguration();
    // Still false only if the store kept the caller's lock throughout; releasing it in between
    // would let the waiting thread in.
    EXPECT_FALSE(edited.load());
    // The unlock has to come before the join, because the waiting thread cannot end until it gets
    // the lock.
    TSP_MutexUnlock();
    waiting.join();
    EXPECT_EQ(rc, 0u);
    // By now the model holds 78, but the image was taken under the lock and must show the earlier
    // value.
    EXPECT_EQ(Le32(ReadAll(kFile), 256), 77u);
    EXPECT_TRUE(edited.load());
    EXPECT_FALSE(heldThere.load());  // another thread's lock is not its own
    EXPECT_FALSE(TSP_MutexHeldByCaller());
}

// Covers how the ES PIDs of a program follow its CAM index. If some PIDs have an index and others
// 0xFF, only those with an index take the program's value. If they all have 0xFF, they all take
// it. Channels at or beyond the port count are left alone.
TEST_F(TSConfigTest, RestoreAlignsTheCamIndexOfEsPids)
{
    Card(0);  // DVB-C, no mux
    TSParam_st &s = *S();
    s.pInputTS[0].u16Channel = 0;
    InProgs(0, {3, 4});
    s.pInputProgram[3].u16ServiceID = 101;
    s.pInputProgram[3].u8CAMIndex = 1;
    s.pInputProgram[3].u16ESNumber = 3;
    s.pInputProgram[3].u16FirstESIndex = 10;
    InPIDs({10, 11, 12}, PID_TYPE_ES, 0, 3);
    s.pInputPID[10].u8CAMIndex = 0xFF;
    s.pInputPID[11].u8CAMIndex = 0xFF;
    // The one PID with an index makes this the mixed case: 12 moves from 0 to the program's 1,
    // while 10 and 11 keep 0xFF.
    s.pInputPID[12].u8CAMIndex = 0;
    s.pInputProgram[4].u16ServiceID = 102;
    s.pInputProgram[4].u8CAMIndex = 1;
    s.pInputProgram[4].u16ESNumber = 2;
    s.pInputProgram[4].u16FirstESIndex = 20;
    InPIDs({20, 21}, PID_TYPE_ES, 0, 4);
    // Both PIDs of program 4 have 0xFF, so both are expected to become 1.
    s.pInputPID[20].u8CAMIndex = 0xFF;
    s.pInputPID[21].u8CAMIndex = 0xFF;
    // Input TS 1 on the last port, input TS 2 on the first channel past them.
    const u16 ports = FPGA_GetPortNumber();
    // With at least two ports, the last port is not channel 0, which input TS 0 already uses.
    ASSERT_GT(ports, 1u);
    for (u16 ts : {1, 2}) {
        // Input TS 1 gets program 5 and PID 30 on channel ports - 1; input TS 2 gets program 6 and
        // PID 40 on channel ports. The two differ only in which side of the limit they lie.
        const u16 prog = static_cast<u16>(4 + ts), es = static_cast<u16>(20 + 10 * ts);
        InProgs(ts, {prog});
        s.pInputTS[ts].u16Channel = static_cast<u16>(ports - 2 + ts);
        s.pInputProgram[prog].u16ServiceID = static_cast<u16>(100 * ts + 1);
        s.pInputProgram[prog].u8CAMIndex = 0;
        s.pInputProgram[prog].u16ESNumber = 1;
        s.pInputProgram[prog].u16FirstESIndex = es;
        InPIDs({es}, PID_TYPE_ES, ts, prog);
        s.pInputPID[es].u8CAMIndex = 0xFF;
    }

    EXPECT_EQ(TSP_CheckESPIDConfiguration(S()), 0u);
    EXPECT_EQ(s.pInputPID[30].u8CAMIndex, 0) << "the last port";
    EXPECT_EQ(s.pInputPID[40].u8CAMIndex, 0xFF) << "the first channel past the ports";
    EXPECT_EQ(s.pInputPID[10].u8CAMIndex, 0xFF);
    EXPECT_EQ(s.pInputPID[11].u8CAMIndex, 0xFF);
    EXPECT_EQ(s.pInputPID[12].u8CAMIndex, 1);
    EXPECT_EQ(s.pInputPID[20].u8CAMIndex, 1);
    EXPECT_EQ(s.pInputPID[21].u8CAMIndex, 1);
    EXPECT_EQ(TSP_CheckESPIDConfiguration(nullptr), static_cast<u32>(TSP_ERR_PARAM));
}

TEST_F(TSConfigTest, ClearingEmptiesTheInputsAndStoresTheFile)
{
    Fill(Live());
    // This call clears the inputs only: slot 49, the last input descriptor, must be invalid while
    // the outputs keep their records.
    TSP_ClearAllInputTSInfo(&Live());
    EXPECT_EQ(Live().pInputProgram[0].u8Valid, 0);
    EXPECT_EQ(Live().pInputDescriptor[49].u8Valid, 0);
    EXPECT_EQ(Live().pOutputTS[0].u8Valid, 1);
    u16 ts = 0;
    EXPECT_EQ(TSP_GetInputTSIndex(0, &Live(), &ts), static_cast<u32>(TSP_ERR_NOT_EXIST));

    // Filled again because the previous call already emptied the inputs; the full clear has to
    // remove inputs and outputs.
    Fill(Live());
    EXPECT_EQ(TSP_ClearTSConfiguration(&Live()), 0u);
    ExpectDefaultEmptyModel();
    EXPECT_TRUE(IsDefaultFile());
    EXPECT_EQ(TSP_ClearTSConfiguration(nullptr), static_cast<u32>(TSP_ERR_PARAM));
}

TEST_F(TSConfigTest, CamCardsKeepTheirOutputsWhenCleared)
{
    Card(7, TUNER_TYPE_CAM);
    Fill(Live());
    TSP_ClearTSInfo(&Live());
    EXPECT_EQ(Live().pInputTS[0].u8Valid, 0);
    EXPECT_EQ(Live().pOutputTS[0].u8Valid, 1);
    // Slot 999 is the last of the 1000 output PIDs and was marked by Fill, so the end of the array
    // is covered as well as its start.
    EXPECT_EQ(Live().pOutputPID[999].u8Valid, 1);
}

// A file whose CRC fails is read twice, 100 ms apart, before it is given up.
TEST_F(TSConfigTest, ABadCrcIsReadTwiceBeforeTheFileIsGivenUp)
{
    Fill(Live());
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    std::vector<u8> bad = ReadAll(kFile);
    ASSERT_GT(bad.size(), 4u);
    // Only the trailer is changed, so the records are intact and the CRC comparison alone makes
    // the read fail.
    bad.back() ^= 0xFF;
    WriteAll(kFile, bad);
    Clear();
    TSP_RestoreTSConfiguration();
    EXPECT_EQ(Count("ERROR", "TSP", "CRC error"), 2);
    EXPECT_EQ(Count("ERROR", "TSP", "CRC error,u8TryTimes[2]"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "CRC error,u8TryTimes[3]"), 0);
}


// What the clear, the factory set-up and the start-up ask of the services
// above the model, in the order they ask it, on a terrestrial and on a CAM card.
std::vector<std::string> g_calls;

void Call(std::string what) { g_calls.push_back(std::move(what)); }

// The entries are matched to the members by position. Several have the same signature, so two
// swapped entries would still compile and record under the wrong names.
const TSConfigOps_st kRecordingOps{
    [] { Call("MuxProcess"); return u32{0}; },
    [] { Call("MuxProcess_CAM"); return u32{0}; },
    [] { Call("SendEITInfo"); },
    [] { Call("UpdateResourceInfo"); return u32{0}; },
    [] { Call("SendClearCmd"); return u32{0}; },
    [](u8 *slots) {
        Call("GetLUTDestSlots");
        // Only this card's own slot: nothing goes out on the chassis link.
        const u8 held[4] = {Status_GetSlotID(), 0xFF, 0xFF, 0xFF};
        // Fills the caller's four entries. Only the first names a slot, which is why the CAM
        // sequences contain a single ClearOneSlotInfoFromInput_CAM call, marked as own.
        std::memcpy(slots, held, sizeof(held));
    },
    [] { Call("FreeLUTDestSlots"); },
    [](TSParam_st *) { Call("SetInputLUT"); return u32{0}; },
    [](TSParam_st *) { Call("SendInputTSNum2EITBoard"); return u32{0}; },
    [](u8 slot) {
        Call(slot == Status_GetSlotID() ? "ClearOneSlotInfoFromInput own" : "ClearOneSlotInfoFromInput");
        return u32{0};
    },
    [](u8 slot) {
        Call(slot == Status_GetSlotID() ? "ClearOneSlotInfoFromInput_CAM own" : "ClearOneSlotInfoFromInput_CAM");
        return u32{0};
    },
    [](u8 cam) { Call("ClearTSBypass2CAMFlag " + std::to_string(cam)); },
    [](u8 ch) { Call("SetOneSlotScanFlag " + std::to_string(ch)); },
    [](u8 ch, u8 flag) { Call("SetClearTSFlag " + std::to_string(ch) + " " + std::to_string(flag)); },
    [] { Call("ClearAllProgramNewFlag"); },
    [] { Call("OIDDATA_Recovery"); return u32{0}; },
    [] { Call("ClearOutputTS"); return u32{0}; },
    [] { Call("RestoreCIParam"); return u32{0}; },
};

enum class Step { Clear, Factory, Init };

struct ServicesCase {
    const char *name;
    bool cam;
    Step step;
    // The complete sequence, compared as a whole: a missing, extra or reordered call fails the
    // case.
    std::vector<std::string> calls;
};

class TSConfigServices : public TSConfigTest, public ::testing::WithParamInterface<ServicesCase> {
protected:
    void SetUp() override
    {
        TSConfigTest::SetUp();
        // The installed services are saved before they are replaced, and TearDown puts them back
        // so that the recorder does not stay active in later tests.
        saved_ = TSP_GetTSConfigOps();
        TSP_SetTSConfigOps(kRecordingOps);
        g_calls.clear();
    }
    void TearDown() override
    {
        TSP_SetTSConfigOps(saved_);
        TSConfigTest::TearDown();
    }
    TSConfigOps_st saved_{};
};

TEST_P(TSConfigServices, AreAskedInOrder)
{
    const ServicesCase &c = GetParam();
    if (c.cam)
        Card(7, TUNER_TYPE_CAM);
    else
        Card(3);
    ASSERT_EQ(Tuner_GetTunerType(), c.cam ? TUNER_TYPE_CAM : TUNER_TYPE_DVBTX);
    // The port count drives the expected lists: the clear sets the scan and clear flags once per
    // port, for channels 0 to 3 on the terrestrial card and 0 to 1 on the CAM card.
    ASSERT_EQ(FPGA_GetPortNumber(), c.cam ? 2 : 4);
    Fill(Live());
    // Filled with a nonzero pattern first, so the all-zero check below passes only if the step
    // really cleared it.
    std::fill_n(reinterpret_cast<u8 *>(&mergePorgramDest), sizeof(mergePorgramDest), u8{0xA5});
    switch (c.step) {
    case Step::Clear: EXPECT_EQ(TSP_ClearTSConfiguration(&Live()), 0u); break;
    case Step::Factory: EXPECT_EQ(TSP_Factory(), 0u); break;
    case Step::Init:
        // Without the file the start-up has to go through the factory set-up, so its sequence
        // begins with the factory calls.
        fs::remove(Path_Resolve(kFile));
        EXPECT_EQ(TSP_Init(), 0u);
        break;
    }
    EXPECT_EQ(g_calls, c.calls);
    // The merged destinations are the model's to clear, whatever is installed.
    EXPECT_TRUE(std::all_of(reinterpret_cast<const u8 *>(&mergePorgramDest),
                            reinterpret_cast<const u8 *>(&mergePorgramDest) + sizeof(mergePorgramDest),
                            [](u8 b) { return b == 0; }));
    EXPECT_TRUE(IsDefaultFile());
}

const std::vector<std::string> kCamFactory{"SendClearCmd",     "MuxProcess_CAM",   "SendEITInfo",
                                           "UpdateResourceInfo", "GetLUTDestSlots", "FreeLUTDestSlots",
                                           "SetInputLUT",      "ClearOneSlotInfoFromInput_CAM own"};

// The first list is taken by value, so appending leaves the shared kCamFactory as it is for the
// plain factory case.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TSConfigServices,
    ::testing::Values(
        ServicesCase{"TerrestrialClear", false, Step::Clear,
                     {"GetLUTDestSlots", "FreeLUTDestSlots", "SetInputLUT", "SendInputTSNum2EITBoard",
                      "ClearTSBypass2CAMFlag 0", "ClearTSBypass2CAMFlag 1", "SetOneSlotScanFlag 0",
                      "SetClearTSFlag 0 1", "SetOneSlotScanFlag 1", "SetClearTSFlag 1 1", "SetOneSlotScanFlag 2",
                      "SetClearTSFlag 2 1", "SetOneSlotScanFlag 3", "SetClearTSFlag 3 1"}},
        ServicesCase{"CamClear", true, Step::Clear,
                     {"GetLUTDestSlots", "ClearOneSlotInfoFromInput_CAM own", "FreeLUTDestSlots", "SetInputLUT",
                      "SendInputTSNum2EITBoard", "SetOneSlotScanFlag 0", "SetClearTSFlag 0 1",
                      "SetOneSlotScanFlag 1", "SetClearTSFlag 1 1"}},
        ServicesCase{"TerrestrialFactory", false, Step::Factory,
                     {"GetLUTDestSlots", "FreeLUTDestSlots", "SetInputLUT", "ClearTSBypass2CAMFlag 0",
                      "ClearTSBypass2CAMFlag 1"}},
        ServicesCase{"CamFactory", true, Step::Factory, kCamFactory},
        // A missing file: the factory set-up, then the snapshot (recovered here) and its mux.
        ServicesCase{"CamInit", true, Step::Init,
                     Then(kCamFactory, {"OIDDATA_Recovery", "MuxProcess_CAM", "SendEITInfo", "UpdateResourceInfo",
                                        "ClearAllProgramNewFlag", "RestoreCIParam"})}),
    [](const auto &info) { return std::string(info.param.name); });

// Nothing installed: the file is still written, each missing service logged once.
TEST_F(TSConfigTest, WithoutTheServicesTheClearStillWritesTheFile)
{
    const TSConfigOps_st saved = TSP_GetTSConfigOps();
    // The saved services are reinstalled before the model and file are checked, so this test does
    // not leave the following ones without them.
    TSP_ResetTSConfigOps();
    Fill(Live());
    EXPECT_EQ(TSP_ClearTSConfiguration(&Live()), 0u);
    // The second clear runs on a model that is already empty and must still succeed. It also gives
    // a missing service a second chance to be logged, which the limit of one below rules out.
    EXPECT_EQ(TSP_ClearTSConfiguration(&Live()), 0u);
    TSP_SetTSConfigOps(saved);
    ExpectDefaultEmptyModel();
    EXPECT_TRUE(IsDefaultFile());
    // At most one rather than exactly one, so the check also holds if the message was already used
    // up earlier in the same process.
    EXPECT_LE(Count("INFO", "TSP", "SetInputLUT not installed"), 1);
}

}  // namespace
