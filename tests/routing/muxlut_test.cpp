/*
 * Checks how the output model turns into the mux and bypass tables held by the simulated FPGA.
 * Sorting, duplicate removal and same-source counting are tested first on plain arrays. MuxTest
 * then fills the live output store with TS and PID records, runs one builder or the whole
 * TSP_MuxProcess, and reads the result from the word buffers or from the simulator's active
 * tables, commit counts and write journal. A PID record finds its TS by channel number, not by
 * index, so a routed PID needs a TS record with the same channel.
 */
#include "routing/muxlut.h"
#include "si/sistore.h"

#include "board/resource.h"
#include "board/status.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "core/platform.h"
#include "sim/sim_fpga_test_api.h"

#include "routing_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u8 OWN_SLOT = 2;

// The literal forms of the sort, duplicate removal and same-source count: the
// oracle of the fast ones.
void LiteralSort(u32 *keys, u16 *refs, u32 n)
{
    // With n == 0, n - 1 would wrap to a huge bound.
    u32 bound = n == 0 ? 0 : n - 1;
    while (bound > 0) {
        u32 last = 0;
        for (u32 i = 0; i < bound; ++i) {
            // The strict comparison keeps equal keys in their first order. The test compares refs
            // exactly, so this stability is part of the expected result.
            if (keys[i] > keys[i + 1]) {
                std::swap(keys[i], keys[i + 1]);
                std::swap(refs[i], refs[i + 1]);
                last = i;
            }
        }
        // Nothing moved beyond the last swap, so that part is in place and the next pass stops
        // there. A pass without a swap leaves 0 and ends the loop.
        bound = last;
    }
}

// Sorts the destinations of one run of equal sources, dests[first] to dests[first + len - 1], and
// marks repeats by setting a ref to 0xFFFF. The mark goes to the left of two equal neighbours and
// travels with its destination in later swaps: dests {3, 3} with refs {0, 1} leaves refs {0xFFFF,
// 1}.
void LiteralRunSort(u32 *dests, u16 *refs, u32 first, u32 len)
{
    u32 bound = len == 0 ? 0 : len - 1;
    while (bound > 0) {
        u32 last = 0;
        for (u32 i = first; i < first + bound; ++i) {
            if (dests[i] > dests[i + 1]) {
                std::swap(dests[i], dests[i + 1]);
                std::swap(refs[i], refs[i + 1]);
                // The bound is an offset within the run while i is an absolute index, hence the
                // subtraction.
                last = i - first;
            } else if (dests[i] == dests[i + 1]) {
                refs[i] = 0xFFFF;
            }
        }
        bound = last;
    }
}

// Expects keys already sorted. r counts how many entries before the current one share its key, so
// a change of key closes a run of r + 1 entries. With keys {4, 4, 4, 7}, at i = 3 r is 2 and the
// run starts at 3 - 1 - 2 = 0 with length 3.
void LiteralDelSame(u32 *dests, const u32 *keys, u16 *refs, u32 n)
{
    u32 r = 0;
    for (u32 i = 1; i < n; ++i) {
        if (keys[i] == keys[i - 1]) {
            ++r;
        } else {
            LiteralRunSort(dests, refs, i - 1 - r, r + 1);
            r = 0;
        }
        if (dests[i] == dests[i - 1]) refs[i - 1] = 0xFFFF;
    }
    // No change of key follows the last run, so it is sorted here. The guard keeps n - 1 - r from
    // wrapping when n is 0.
    if (n > 0) LiteralRunSort(dests, refs, n - 1 - r, r + 1);
}

TEST(MuxSortTest, FastFormsGiveTheLiteralResult)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(27);
    for (int round = 0; round < 300; ++round) {
        const u32 n = rng() % 60;
        // The extra element keeps the vectors non-empty when n is 0 and, as whole vectors are
        // compared, shows a write one place past the end.
        std::vector<u32> keys(n + 1), dests(n + 1);
        std::vector<u16> refs(n + 1);
        for (u32 i = 0; i < n; ++i) {
            // Six sources and five destinations for up to 59 entries force long runs and many
            // duplicates, the cases where the two forms could differ.
            keys[i] = rng() % 6;
            dests[i] = rng() % 5;
            refs[i] = static_cast<u16>(i);
        }
        auto k1 = keys, k2 = keys;
        auto r1 = refs, r2 = refs;
        LiteralSort(k1.data(), r1.data(), n);
        ASSERT_EQ(TSP_SortSrcInfo_CAM(k2.data(), r2.data(), n), 0u);
        ASSERT_EQ(k1, k2);
        ASSERT_EQ(r1, r2);
        std::vector<u32> d1(n + 1), d2(n + 1);
        // Destinations are looked up through the sorted refs, so that key, destination and ref at
        // one position belong to the same entry again.
        for (u32 i = 0; i < n; ++i) d1[i] = d2[i] = dests[r1[i]];
        LiteralDelSame(d1.data(), k1.data(), r1.data(), n);
        ASSERT_EQ(TSP_DelSameSrcInfo_CAM(d2.data(), k2.data(), r2.data(), n), 0u);
        ASSERT_EQ(r1, r2) << "round " << round;
        ASSERT_EQ(d1, d2) << "round " << round;
    }
}

TEST(MuxSortTest, CountsAndBadArguments)
{
    std::vector<u32> keys{4, 4, 4, 7, 9, 9}, counts(6);
    ASSERT_EQ(TSP_WriteSameSrcNum_CAM(counts.data(), keys.data(), 6), 0u);
    // A count is 0x100 plus the number of other entries with the same source: three 4s give 0x102
    // each, the single 7 gives 0x100 and the two 9s give 0x101.
    EXPECT_EQ(counts, (std::vector<u32>{0x102, 0x102, 0x102, 0x100, 0x101, 0x101}));
    // One more than the 2048 entries the mux table holds.
    std::vector<u32> many(2049, 1), manyCounts(2049);
    EXPECT_EQ(TSP_WriteSameSrcNum_CAM(manyCounts.data(), many.data(), 2049), 0xC0015u);
    EXPECT_EQ(TSP_WriteSameSrcNum_CAM(nullptr, keys.data(), 6), 0xC0000u);
    u16 ref = 0;
    EXPECT_EQ(TSP_SortSrcInfo_CAM(nullptr, &ref, 1), 0xC0000u);
    EXPECT_EQ(TSP_DelSameSrcInfo_CAM(nullptr, keys.data(), &ref, 1), 0xC0000u);
    // With valid pointers an empty input is a success, not a bad argument.
    EXPECT_EQ(TSP_SortSrcInfo_CAM(keys.data(), &ref, 0), 0u);
}

struct Entry {
    u32 src, dest, count;
    bool operator==(const Entry &) const = default;
};

// GoogleTest prints mismatching entries through this operator. It finds it by argument-dependent
// lookup, so it has to stay in the namespace of Entry.
std::ostream &operator<<(std::ostream &o, const Entry &e)
{
    return o << std::hex << "{src 0x" << e.src << ", dest 0x" << e.dest << ", count 0x" << e.count << "}";
}

class MuxTest : public routingtest::LiveTest {
protected:
    void SetUp() override
    {
        routingtest::LiveTest::SetUp();
        // The whole live store, so that the TS configuration can be written.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Resource_Reset();
        Status_SetSlotID(OWN_SLOT);
    }

    // Turns the simulated card into the free-to-air model by naming the board in the package file
    // before Card is called. A failed ASSERT leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void FTA01()
    {
        std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
        std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2FTA-01"})";
        Card(2);
        Status_SetSlotID(OWN_SLOT);
        ASSERT_EQ(Tuner_IsDVBS2FTA01(), 1);
    }

    static void Grow(u32 pids, u32 tss = 0)
    {
        if (pids > LP().u32OutputPIDNumber.load()) {
            ASSERT_EQ(LP().pOutputPID.Grow(pids - LP().u32OutputPIDNumber.load()), 0u);
            // The record count follows the capacity actually reached, not the number asked for. A
            // request at or below the current count changes nothing, so Grow(0, 258) leaves the
            // PID store alone.
            LP().u32OutputPIDNumber = LP().pOutputPID.Capacity();
        }
        if (tss > LP().u32OutputTSNumber.load()) {
            ASSERT_EQ(LP().pOutputTS.Grow(tss - LP().u32OutputTSNumber.load()), 0u);
            LP().u32OutputTSNumber = LP().pOutputTS.Capacity();
        }
    }

    static OutputTS_st &OutTS(u16 index, u16 channel)
    {
        OutputTS_st &t = TS(index);
        // The reset also clears the bypass and SDT generation flags of an earlier use of the
        // index.
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = channel;
        t.u16FirstProgIndex = TSP_INDEX_NONE;
        return t;
    }

    static OutputTS_st &Bypassed(u16 index, u16 channel, u8 slot, u16 stream)
    {
        OutputTS_st &t = OutTS(index, channel);
        t.u8BypassFlag = 1;
        t.u8BypassSrcSlot = slot;
        t.u16BypassSrcStreamID = stream;
        return t;
    }

    // Fills one output PID record and returns it, so a test can set further fields in the same
    // statement. Without prog the record belongs to no program, and the descrambling state of a
    // program does not come into play.
    static OutputPID_st &Pid(u32 index, u16 channel, u8 slot, u16 stream, u16 srcPid, u16 outPid,
                             u8 type = PID_TYPE_ES, u32 prog = TSP_INDEX32_NONE)
    {
        OutputPID_st &p = PID(index);
        p = OutputPID_st{};
        p.u8Valid = 1;
        p.u16ChannelID = channel;
        p.u8SrcSlot = slot;
        p.u16StreamID = stream;
        p.u16SrcPID = srcPid;
        p.u16PID = outPid;
        p.u8PIDType = type;
        p.u32ProgIndex = prog;
        return p;
    }

    static std::vector<Entry> Built(u8 cam = 0)
    {
        std::vector<Entry> v;
        const u32 *d = TSP_GetOutputLUTWords(cam, 0), *s = TSP_GetOutputLUTWords(cam, 1),
                  *c = TSP_GetOutputLUTWords(cam, 2);
        // A used entry has a count of at least 0x100, so the first zero count marks the end of the
        // table.
        for (u32 i = 0; i < TSP_MUX_LUT_ENTRIES && c[i] != 0; ++i) v.push_back({s[i], d[i], c[i]});
        return v;
    }

    // The PID takes the low 13 bits, the stream the next 10 and the slot starts at bit 23. Src(5,
    // 252, 0x100) is 0x2800000 + 0x1F8000 + 0x100 = 0x29F8100.
    static u32 Src(u32 slot, u32 stream, u32 pid) { return slot << 23 | stream << 13 | pid; }
    static u32 Dst(u32 stream, u32 pid) { return stream << 13 | pid; }

    static u32 ActiveNonZero(SimFpgaTable_en table, u32 from, u32 count)
    {
        u32 n = 0;
        for (u32 a = from; a < from + count; ++a) n += SimFpgaTable_Active(table, a) != SimFpgaTableEntry_st{};
        return n;
    }
};

// Each table writer writes every entry of its table on its own registers,
// then its commit, and answers 0.
TEST_F(MuxTest, EachTableWriterWritesItsWholeTableAndAnswersZero)
{
    struct Case {
        const char *name;
        u32 (*send)();
        u32 addressReg, commitReg, entries, flag;
    };
    // The flag 0x800 in the address selects the mux half of a table, so its 2048 entries lie at
    // 0x800 to 0xFFF, while the 256 bypass entries lie at 0 to 255.
    const Case cases[] = {
        {"mux", TSP_SendOutputLUT, 1106, 1104, 2048, 0x800},
        {"mux, CAM card", TSP_SendOutputLUT_CAM, 1026, 1024, 2048, 0x800},
        {"bypass", TSP_SendByPassOutputLUT, 1106, 1104, 256, 0},
        {"bypass, CAM card", TSP_SendByPassOutputLUT_CAM, 1026, 1024, 256, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(c.send(), 0u);
        const auto w = SimFpga_WritesSince(mark);
        std::vector<u32> addresses;
        for (const auto &x : w)
            if (x.reg == c.addressReg) addresses.push_back(x.value);
        ASSERT_EQ(addresses.size(), c.entries);
        EXPECT_EQ(addresses.front(), c.flag);
        EXPECT_EQ(addresses.back(), c.flag | (c.entries - 1));
        // Fewer than three writes would make the index below wrap.
        ASSERT_GE(w.size(), 3u);
        // The commit is a pulse of 0, 1, 0 and must come last, after the whole table has been
        // written.
        EXPECT_EQ(w[w.size() - 3], (SimFpgaWrite_st{c.commitReg, 0}));
        EXPECT_EQ(w[w.size() - 2], (SimFpgaWrite_st{c.commitReg, 1}));
        EXPECT_EQ(w[w.size() - 1], (SimFpgaWrite_st{c.commitReg, 0}));
    }
}

TEST_F(MuxTest, EmptyModelWritesZeroTablesAndStatesStayZero)
{
    Resource_getSelfHandle()->u16OutputChannelNum = 8;
    // A table left from an earlier run, which the mux must clear.
    const u8 pat[] = {0x00, 0xB0, 0x09, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    ASSERT_EQ(SSD_AddBroadcastSI(pat, sizeof pat, 0, 0), 0u);
    ASSERT_EQ(SSD_GetSIPacketParamHandle()->u16SIInfoNum, 1u);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_MuxProcess(), 0u);
    const auto w = SimFpga_WritesSince(mark);
    const auto count = [&](u32 reg, u32 value) {
        return std::count(w.begin(), w.end(), SimFpgaWrite_st{reg, value});
    };
    EXPECT_EQ(count(1106, 0x800), 1);
    EXPECT_EQ(count(1106, 0x800 | 2047), 1);
    // Mux addresses carry 0x800, so a plain 255 can only be the last bypass entry.
    EXPECT_EQ(count(1106, 255), 1);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto x) { return x.reg == 1106; }), 2048 + 256);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto x) { return (x.reg == 1107 || x.reg == 1108) && x.value; }),
              0);
    // One commit for the mux table and one for the bypass table, even with nothing to route.
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), 2u);
    // 4096 addresses cover both halves, bypass and mux.
    EXPECT_EQ(ActiveNonZero(SIM_TABLE_OUTPUT_LUT, 0, 4096), 0u);
    // The SI store was cleared: no table of any output is left.
    EXPECT_EQ(SSD_GetSIPacketParamHandle()->u16SIInfoNum, 0u);
    EXPECT_EQ(TSP_UpdateResourceInfo(), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "Send Resource To BackBoard"), 0);
}

// The conflict pass visits the valid output TSs that are not bypassed; a
// bypassed TS keeps its duplicate service IDs, as does an invalid one.
TEST_F(MuxTest, ConflictPassSkipsBypassedAndInvalidTSs)
{
    LiveProgs(0, {0, 1}, 4);
    LiveProgs(1, {2, 3}, 5);
    TS(1).u8BypassFlag = 1;
    LiveProgs(2, {4, 5}, 6);
    TS(2).u8Valid = 0;
    // The last output TS is visited too.
    const u16 last = static_cast<u16>(L()->u32OutputTSNumber.load() - 1);
    LiveProgs(last, {6, 7}, 7);
    for (u16 k = 0; k < 8; ++k) {
        Prog(k).u16ServiceID = Prog(k).u16SrcServiceID = 9;
        // Distinct PMT PIDs, and 0x1FFF for no PCR, leave the service ID as the conflict between
        // the two programs of a TS.
        Prog(k).u16PMTPID = static_cast<u16>(0x100 + k);
        Prog(k).u16PCRPID = 0x1FFF;
    }
    ASSERT_EQ(TSP_ConflictProcess_CAM(), 0u);
    EXPECT_EQ(Prog(0).u16ServiceID, 9);
    // The first program of a visited TS keeps 9 and the second one is renumbered to 1.
    EXPECT_EQ(Prog(1).u16ServiceID, 1);
    for (u16 k = 2; k < 6; ++k) EXPECT_EQ(Prog(k).u16ServiceID, 9) << k;
    EXPECT_EQ(Prog(6).u16ServiceID, 9);
    EXPECT_EQ(Prog(7).u16ServiceID, 1);
}

TEST_F(MuxTest, EntryWordsAsWorkedByHand)
{
    OutTS(0, 1);
    Pid(0, 1, 5, 252, 0x100, 0x200);
    log_SetLevel("DEBUG", 1);
    const u32 rc = TSP_WriteOutputLUTInfo();
    // The result is held in rc so that the log level is restored before an assertion can leave the
    // test.
    log_SetLevel("DEBUG", 0);
    ASSERT_EQ(rc, 0u);
    // Channel 1 leaves on stream 252 + 1 = 253, and 253 << 13 | 0x200 is 0x1FA200.
    ASSERT_EQ(Built(), (std::vector<Entry>{{0x29F8100, 0x1FA200, 0x100}}));
    // The entry is 64 bits wide, high word first: count from bit 52, source from bit 23,
    // destination below. The high word is 0x100 << 20 | 0x29F8100 >> 9 = 0x10014FC0. The low nine
    // source bits, 0x100, land at the top of the low word and give 0x801FA200 with the
    // destination.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0x800).words[0], 0x10014FC0u);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0x800).words[1], 0x801FA200u);
    EXPECT_EQ(ActiveNonZero(SIM_TABLE_OUTPUT_LUT, 0x801, 2047), 0u);
    // The used entry's fields as the debug line spells them.
    EXPECT_EQ(Count("DEBUG", "TSP",
                    "channel[0] En[1] Num[0x0] SrcSlot[0x5] SrcSid[0xfc] SrcPid[0x100] DstSid[0xfd] DstPid[0x200]"),
              1);

    Bypassed(1, 3, 5, 252);
    ASSERT_EQ(TSP_WriteByPassOutputLUTInfo(), 0u);
    // Bypass words have no PID: source slot from bit 20, source stream from bit 10, output stream
    // below. Channel 3 leaves on 252 + 3 = 255.
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer0()[0], 5u << 20 | 252u << 10 | 255u);
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer1()[0], 0x100u);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0).words[0], 0x4u);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0).words[1], 0x53F0FFu);
}

// One row of the builder test. setup is a function because it must run after the output store has
// been reset for its row; cam picks the CAM builder and its table instead of the ordinary ones.
struct BuildCase {
    const char *name;
    std::function<void()> setup;
    std::function<std::vector<Entry>()> expected;
    u8 cam = 0;
};

TEST_F(MuxTest, BuildEdgeCases)
{
    const std::vector<BuildCase> cases = {
        {"shared ES gives one entry",
         [] {
             OutTS(0, 1);
             Pid(0, 1, 5, 252, 0x100, 0x200, PID_TYPE_ES, 0);
             // Two programs carry the same ES, so source and destination are equal and one entry
             // is removed. The survivor's count stays 0x100, since duplicates are not counted as
             // further outputs.
             Pid(1, 1, 5, 252, 0x100, 0x200, PID_TYPE_ES, 1);
         },
         [] { return std::vector<Entry>{{Src(5, 252, 0x100), Dst(253, 0x200), 0x100}}; }},
        {"one source to three outputs",
         [] {
             OutTS(0, 3), OutTS(1, 1), OutTS(2, 2);
             Pid(0, 3, 5, 252, 0x100, 0x300);
             Pid(1, 1, 5, 252, 0x100, 0x301);
             Pid(2, 2, 5, 252, 0x100, 0x302);
         },
         [] {
             // Equal sources are ordered by destination, not by record: channels 1, 2 and 3 leave
             // on 253, 254 and 255. Each entry carries 0x102, for two others with its source.
             return std::vector<Entry>{{Src(5, 252, 0x100), Dst(253, 0x301), 0x102},
                                       {Src(5, 252, 0x100), Dst(254, 0x302), 0x102},
                                       {Src(5, 252, 0x100), Dst(255, 0x300), 0x102}};
         }},
        {"slot 16 written 63",
         [] {
             OutTS(0, 1);
             Pid(0, 1, 16, 252, 0x100, 0x200);
         },
         [] { return std::vector<Entry>{{Src(63, 252, 0x100), Dst(253, 0x200), 0x100}}; }},
        {"SDT generated here, the PID left out; NIT routed while not generated",
         [] {
             // 0x11 is the SDT's PID and 0x10 the NIT's. Only the SDT flag is set, so just that
             // PID loses its route.
             OutTS(0, 1).u8SDTGenerate = 1;
             Pid(0, 1, 5, 252, 0x11, 0x11);
             Pid(1, 1, 5, 252, 0x10, 0x10);
         },
         [] { return std::vector<Entry>{{Src(5, 252, 0x10), Dst(253, 0x10), 0x100}}; }},
        {"descrambled program: ECM dropped, ES from the CAM",
         [] {
             OutTS(0, 1);
             Prog(0).u8Valid = 1;
             Prog(0).u8DescrambleFlag = 1;
             Pid(0, 1, 5, 252, 0x100, 0x100, PID_TYPE_ES, 0);
             // The CI stream and PID replace the source ones while the slot stays 5. The output
             // PID is still 0x100.
             PID(0).u16CIStreamID = 250;
             PID(0).u16CIPID = 0x900;
             Pid(1, 1, 5, 252, 0x101, 0x101, PID_TYPE_PSECM, 0);
             Pid(2, 1, 5, 252, 0x102, 0x102, PID_TYPE_ESECM, 0);
         },
         [] { return std::vector<Entry>{{Src(5, 250, 0x900), Dst(253, 0x100), 0x100}}; }},
        {"filtered PID, bypassed TS and a channel without TS give nothing",
         [] {
             OutTS(0, 1);
             Bypassed(1, 2, 5, 253);
             Pid(0, 1, 5, 252, 0x100, 0x100).u8FilterFlag = 1;
             Pid(1, 2, 5, 253, 0x100, 0x100);
             // No TS has channel 9, which is what the error line checked after the loop reports.
             Pid(2, 9, 5, 253, 0x100, 0x100);
         },
         [] { return std::vector<Entry>{}; }},
        {"own slot routes on the DVB-C card through the stream of the channel",
         [] {
             OutTS(0, 1);
             Pid(0, 1, OWN_SLOT, 252, 0x100, 0x100);
         },
         [] { return std::vector<Entry>{{Src(OWN_SLOT, 252, 0x100), Dst(253, 0x100), 0x100}}; }},
    };
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        c.setup();
        ASSERT_EQ(c.cam ? TSP_WriteOutputLUTInfo_CAM() : TSP_WriteOutputLUTInfo(), 0u);
        EXPECT_EQ(Built(c.cam), c.expected());
    }
    // The record of a channel without output TS was erased.
    EXPECT_EQ(PID(2).u8Valid, 0);
    EXPECT_EQ(Count("ERROR", "TSP", "u16TSIndex is invalid Srcslot[5],SrcChannel[0],OldPID[256],ChannelID[9]"), 1);
}

TEST_F(MuxTest, FreeToAirCardSkipsChannelsZeroAndOneAndRoutesOwnSlotByChannel)
{
    ASSERT_NO_FATAL_FAILURE(FTA01());
    ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    OutTS(0, 0), OutTS(1, 1), OutTS(2, 2);
    Bypassed(3, 1, 5, 252);
    Bypassed(4, 3, OWN_SLOT, 248);
    Pid(0, 0, 5, 248, 0x100, 0x100);
    Pid(1, 1, 5, 248, 0x101, 0x101);
    Pid(2, 2, OWN_SLOT, 248, 0x102, 0x102);
    Pid(3, 2, 5, 248, 0x103, 0x103);
    ASSERT_EQ(TSP_WriteOutputLUTInfo(), 0u);
    // The stream base is 248 on this card, so channel 2 from slot 5 leaves on 250. A source in the
    // card's own slot leaves on the channel number itself, here 2. Channels 0 and 1 have valid
    // records but get no entry.
    EXPECT_EQ(Built(), (std::vector<Entry>{{Src(OWN_SLOT, 248, 0x102), Dst(2, 0x102), 0x100},
                                           {Src(5, 248, 0x103), Dst(250, 0x103), 0x100}}));
    ASSERT_EQ(TSP_WriteByPassOutputLUTInfo(), 0u);
    // The bypass of channel 1 is skipped without leaving a gap, so channel 3 takes entry 0 and,
    // being from the own slot, leaves on stream 3.
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer0()[0], u32{OWN_SLOT} << 20 | 248u << 10 | 3u);
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer0()[1], 0u);
}

// On the CI card channels from 64 on are the CAM outputs: neither table routes them.
TEST_F(MuxTest, CICardRoutesChannelsUpTo63Only)
{
    std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
    std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2CI-01"})";
    Card(1);
    Status_SetSlotID(OWN_SLOT);
    ASSERT_EQ(Tuner_IsDVBS2CI01(), 1);
    ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    OutTS(0, 63), OutTS(1, 64);
    Bypassed(2, 63, 5, 252);
    Bypassed(3, 64, 5, 253);
    Pid(0, 63, 5, 252, 0x100, 0x100);
    Pid(1, 64, 5, 252, 0x101, 0x101);
    ASSERT_EQ(TSP_WriteOutputLUTInfo(), 0u);
    // Channel 63 leaves on stream 252 + 63.
    EXPECT_EQ(Built(), (std::vector<Entry>{{Src(5, 252, 0x100), Dst(315, 0x100), 0x100}}));
    ASSERT_EQ(TSP_WriteByPassOutputLUTInfo(), 0u);
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer0()[0], 5u << 20 | 252u << 10 | 315u);
    EXPECT_EQ(Tsp_GetOutlutBypassBuffer0()[1], 0u);
}

TEST_F(MuxTest, CamPathRoutesTheEITBoardAndNeverTheSourcesEIT)
{
    Resource_GetHandle(7)->u8BoardType = RESOURCE_BOARD_TYPE_EIT;
    Resource_GetHandle(7)->u8EITEnable = 1;
    OutTS(0, 0), OutTS(1, 1);
    Bypassed(2, 2, 5, 252);
    // PID 0x12 is the EIT's. This record from slot 5 must give no entry, since the EIT comes from
    // the board in slot 7.
    Pid(0, 0, 5, 252, 0x12, 0x12);
    Pid(1, 0, 5, 252, 0x100, 0x100);
    ASSERT_EQ(TSP_WriteOutputLUTInfo_CAM(), 0u);
    // The EIT board sends on a stream equal to the channel, and its entries leave on 250 plus the
    // channel, while other PIDs use 252 plus the channel. The bypassed channel 2 gets neither.
    EXPECT_EQ(Built(1), (std::vector<Entry>{{Src(5, 252, 0x100), Dst(252, 0x100), 0x100},
                                            {Src(7, 0, 0x12), Dst(250, 0x12), 0x100},
                                            {Src(7, 1, 0x12), Dst(251, 0x12), 0x100}}));
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_CI), 1u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), 0u);
}

TEST_F(MuxTest, A2049thEntryIsDroppedAndSaidSoWhileTheRestOfTheRunGoesOn)
{
    for (u32 total : {2048u, 2049u}) {
        SCOPED_TRACE(total);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Grow(total);
        OutTS(0, 1);
        // Scattered source order: the last in source order is PID 2048 + 1.
        for (u32 i = 0; i < total; ++i) {
            // 7919 has no common factor with 2048 or 2049, so k takes every value below total
            // exactly once. With 2049 records the last one stored has k = 277, so the dropped
            // entry is chosen by source order and not by position in the store.
            const u32 k = (i * 7919) % total;
            Pid(i, 1, 5, 252, static_cast<u16>(k + 1), static_cast<u16>(k + 1));
        }
        Bypassed(1, 2, 5, 253);
        Clear();
        const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT);
        const u32 want = total == 2048 ? 0u : 0xC0017u;
        EXPECT_EQ(TSP_MuxProcess(), want);
        // An exactly full table logs this line too, although that run answers 0.
        EXPECT_EQ(Count("ERROR", "TSP", "LUT PID Number[2048] out of range"), 1);
        const auto built = Built();
        ASSERT_EQ(built.size(), 2048u);
        EXPECT_EQ(built.back().src, Src(5, 252, 2048));
        // The bypass table was still written.
        EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), commits + 2);
        EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0).words[1], 5u << 20 | 253u << 10 | 254u);
    }
}

TEST_F(MuxTest, A257thBypassFailsTheRunAfterTheMuxTableAndKeepsTheBypassTable)
{
    Bypassed(0, 1, 5, 252);
    ASSERT_EQ(TSP_MuxProcess(), 0u);
    const auto before = SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0);
    // The kept entry must be non-zero, or the comparison at the end could not tell a kept table
    // from a cleared one.
    ASSERT_NE(before, SimFpgaTableEntry_st{});

    Grow(0, 258);
    for (u16 i = 0; i < 257; ++i) Bypassed(i, static_cast<u16>(i + 1), 6, static_cast<u16>(i));
    // Channel 300 lies outside the bypassed channels 1 to 257, so this TS and its PID give the mux
    // table an entry of its own.
    OutTS(257, 300);
    Pid(0, 300, 5, 252, 0x100, 0x100);
    const u32 writes = SimFpgaTable_WriteCount(SIM_TABLE_OUTPUT_LUT);
    EXPECT_EQ(TSP_MuxProcess(), 0xC0017u);
    // Exactly one mux table's worth of writes: the bypass builder fails before it writes its first
    // entry.
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_OUTPUT_LUT), writes + 2048);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0), before);
    EXPECT_NE(SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, 0x800), SimFpgaTableEntry_st{});
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_WriteByPassOutputLUTInfo return error"), 1);
}

TEST_F(MuxTest, ResourceStatesAreSentOnceAndAgainAfterAFailedSend)
{
    Resource_getSelfHandle()->u16OutputChannelNum = 4;
    OutTS(0, 1);
    Bypassed(1, 3, 5, 252);
    // No back board listening: the states are not held as reported.
    Resource_GetHandle(16)->u32IPAddr = 0x7F0000FD;
    {
        const u16 oldPort = IPComm_GetPeerPort();
        // The send has to fail here. The old port is put back at once, so the listener part below
        // starts from the usual setting.
        IPComm_SetPeerPort(1);
        EXPECT_NE(TSP_UpdateResourceInfo(), 0u);
        IPComm_SetPeerPort(oldPort);
    }
    // The state is stored only after a successful send; that is why the next call still sees a
    // change and sends it.
    EXPECT_EQ(Resource_getSelfHandle()->au8OutputChannelStatus[1], 0);

    chassistest::FrameListener backBoard(0x7F0000FD);
    const u16 oldPort = IPComm_GetPeerPort();
    IPComm_SetPeerPort(backBoard.Port());
    EXPECT_EQ(TSP_UpdateResourceInfo(), 0u);
    // The states are now held as reported, so this second call sends nothing and one frame is
    // expected in all.
    EXPECT_EQ(TSP_UpdateResourceInfo(), 0u);
    IPComm_SetPeerPort(oldPort);
    const auto frames = backBoard.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].head.u16CMD, 257);
    ASSERT_EQ(frames[0].payload.size(), 1024u);
    // Channel states start at payload byte 348, one byte per channel: 0 without a TS, 2 for a
    // routed TS and 1 for a bypassed one.
    EXPECT_EQ(frames[0].payload[348 + 0], 0);
    EXPECT_EQ(frames[0].payload[348 + 1], 2);
    EXPECT_EQ(frames[0].payload[348 + 3], 1);
    EXPECT_EQ(Resource_getSelfHandle()->au8OutputChannelStatus[3], 1);
}

}  // namespace
