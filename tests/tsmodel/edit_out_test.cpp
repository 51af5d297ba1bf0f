// Output editing: free-slot searches with growth, the empty output TS, the
// descriptor records, and the deletion cascades with their unlinking.
#include "tsm_fixture.h"

#include "board/streamid.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using tsmtest::StoreTest;

namespace {

// CA descriptor removal as routing defines it: every tag-9 descriptor whose
// CA_PID (low 13 bits of bytes 4 and 5) is the PID goes, gaps closed.
u32 RemoveCa(u8 *d, u16 *len, u16 pid)
{
    if (d == nullptr || len == nullptr) return 2050;
    // n tracks the shrinking loop length and is written back to *len only at the end, so a caller
    // sees no intermediate length.
    u32 i = 0, n = *len;
    // Two bytes must remain before the length byte can be read. A trailing single byte therefore
    // ends the walk and stays in the loop.
    while (i + 2 <= n) {
        const u32 size = 2u + d[i + 1];
        // A descriptor whose length byte overruns the loop stops the walk. It and whatever follows
        // it are kept as they are.
        if (i + size > n) break;
        // The size check guarantees that bytes 4 and 5 belong to this descriptor before they are
        // read. Example: bytes E5 00 give ((0xE5 & 0x1F) << 8) | 0x00 = 0x500, so the top three
        // bits do not affect the match.
        if (d[i] == 9 && size >= 6 && (((d[i + 4] & 0x1F) << 8) | d[i + 5]) == pid) {
            // The tail slides down over the match and i stays put, so the descriptor that lands
            // here is examined next and two adjacent matches both go. For a 200-byte loop with a
            // 12-byte match at 0, 188 bytes move and n becomes 188.
            std::memmove(d + i, d + i + size, n - i - size);
            n -= size;
            continue;
        }
        i += size;
    }
    *len = static_cast<u16>(n);
    return 0;
}

// Walks one table chain, starting from the TS field that head selects, and collects each record's
// own u16Index while following u16NextIndex. It returns 0 even for a damaged chain and checks
// neither ts nor the links against the table sizes, so the caller must pass good ones.
u32 Chain(u16 ts, TSParam_st *p, IndexList_st *l, u16 OutputTS_st::*head)
{
    const TSParam_st &c = *p;
    l->u16IndexListNum = 0;
    // The 300 limit keeps the writes inside the list and also ends a chain that loops back on
    // itself.
    for (u32 i = c.pOutputTS[ts].*head; i != TSP_INDEX_NONE && l->u16IndexListNum < 300;
         i = c.pOutputTable[i].u16NextIndex)
        l->aru16Index[l->u16IndexListNum++] = c.pOutputTable[i].u16Index;
    return 0;
}
// These two adapters fix the chain head so that the walkers fit the signature expected by the
// edit-out operations.
u32 NitChain(u16 ts, TSParam_st *p, IndexList_st *l) { return Chain(ts, p, l, &OutputTS_st::u16NITIndex); }
u32 TotChain(u16 ts, TSParam_st *p, IndexList_st *l) { return Chain(ts, p, l, &OutputTS_st::u16TOTIndex); }

// Builds a CA descriptor of size bytes in total, header included. size must be at least 6 because
// byte 5 is written. CaDesc(0x500, 12) yields tag 9, length 10, PID bytes E5 00 and zeros to the
// end.
std::vector<u8> CaDesc(u16 pid, u8 size)
{
    std::vector<u8> d(size, 0);
    d[0] = 9;
    d[1] = static_cast<u8>(size - 2);
    d[2] = 0x0B;
    // The three upper bits are set on purpose. RemoveCa has to mask them off, or no PID would
    // match.
    d[4] = static_cast<u8>(0xE0 | (pid >> 8));
    d[5] = static_cast<u8>(pid & 0xFF);
    return d;
}

// One descriptor with tag 5, which RemoveCa steps over as a whole. The length byte holds size - 2,
// so size may not exceed 257; Filler(188) has length byte 186 and ends in 0x5A at offset 187.
std::vector<u8> Filler(u32 size)
{
    std::vector<u8> d(size, 0x5A);
    d[0] = 0x05;
    d[1] = static_cast<u8>(size - 2);
    return d;
}

std::vector<u8> Cat(std::vector<u8> a, const std::vector<u8> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Compares the record byte for byte with a value-initialised one, so a single leftover flag, link
// or payload byte makes it false. It tells a wiped record from one that merely had its valid flag
// dropped.
template <typename T>
bool AllZero(const T &r)
{
    const T zero{};
    return std::memcmp(&r, &zero, sizeof(T)) == 0;
}

// Fixture whose helpers write linked records straight into chosen slots, so a test knows each
// index in advance and does not depend on the slot search. Build owners first: Ts, then Prog, then
// Pid and Desc, because each helper reads its owner's record and appends to the owner's list.
class EditOutTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the operations are swapped, and TearDown undoes the
        // two in reverse order.
        StoreTest::SetUp();
        saved_ = TSP_GetEditOutOps();
        // The entries are positional. The NIT and TOT walkers have the same signature, so
        // exchanging them would still compile but walk the wrong chains.
        TSP_SetEditOutOps({RemoveCa, NitChain, TotChain});
    }
    void TearDown() override
    {
        TSP_SetEditOutOps(saved_);
        StoreTest::TearDown();
    }
    // The operations found before SetUp replaced them, not the ones the fixture installs.
    TSPEditOutOps_st saved_{};

    const TSParam_st &C() { return *store_; }

    // Adds idx at the tail of a list kept as first index plus count. next returns a reference to a
    // member's link, so one routine can both follow and rewrite links. The new member's own link
    // must already hold the end marker.
    static void Append(u16 &first, u16 &count, u16 idx, const std::function<u32 &(u16)> &next)
    {
        // The count, not the value of first, decides whether the list is empty.
        if (count == 0) {
            first = idx;
        } else {
            // PID links are 32 bits wide while indexes here are 16. Comparing the low half lets
            // the 32-bit end marker stored by Pid match TSP_INDEX_NONE; a plain comparison could
            // miss it and run past the tail.
            u16 i = first;
            while ((next(i) & 0xFFFF) != TSP_INDEX_NONE) i = static_cast<u16>(next(i));
            next(i) = idx;
        }
        ++count;
    }

    void Ts(u16 ts) { TSP_InitOutputTS(ts, ts, S()); }

    // Fills program slot p and appends it to the TS's program list, so list order is call order.
    // Calling it twice for the same slot would wipe a record that is still linked.
    void Prog(u16 ts, u16 p)
    {
        OutputProg_st &r = P().pOutputProgram[p];
        r = OutputProg_st{};
        r.u8Valid = 1;
        r.u16Index = p;
        r.u16TSIndex = ts;
        // Program 1 gets service ID 101, the number the program deletion test expects in the log.
        r.u16ServiceID = static_cast<u16>(100 + p);
        // Zero is a usable slot index, so a freshly zeroed record would appear to own record 0 of
        // each table. Every link needs the explicit end marker.
        r.u16NextIndex = r.u16PCRIndex = r.u16FirstESIndex = r.u16FirstPSECMIndex = TSP_INDEX_NONE;
        r.u16ProgramInfoDescriptorIndex = r.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
        // 8191 (0x1FFF) is the null packet PID in MPEG transport streams and stands for "no PCR".
        // Deleting a PCR record is expected to bring this value back.
        r.u16PCRPID = 8191;
        OutputTS_st &t = P().pOutputTS[ts];
        if (t.u16ProgramNum == 0) {
            t.u16FirstProgIndex = p;
        } else {
            u16 i = t.u16FirstProgIndex;
            while (C().pOutputProgram[i].u16NextIndex != TSP_INDEX_NONE) i = C().pOutputProgram[i].u16NextIndex;
            P().pOutputProgram[i].u16NextIndex = p;
        }
        // Raised last, because the branch above uses the old count to detect an empty list.
        ++t.u16ProgramNum;
    }

    // owner: the program for roles 2, 3, 5; the TS for 4, 7; the ES PID for 6.
    void Pid(u16 idx, u8 role, u16 owner, u16 pidValue = 0)
    {
        // Roles owned by a TS keep these defaults: ts is the owner, with no program and no parent.
        // Program roles look up their TS through the program, and an ESECM copies both program and
        // TS from its ES PID, so that ES must be built first.
        u16 ts = owner, prog = TSP_INDEX_NONE, parent = TSP_INDEX_NONE;
        if (role == PID_TYPE_PCR || role == PID_TYPE_ES || role == PID_TYPE_PSECM) {
            prog = owner;
            ts = C().pOutputProgram[owner].u16TSIndex;
        } else if (role == PID_TYPE_ESECM) {
            parent = owner;
            prog = static_cast<u16>(C().pOutputPID[owner].u32ProgIndex);
            ts = static_cast<u16>(C().pOutputPID[owner].u32TSIndex);
        }
        OutputPID_st &r = P().pOutputPID[idx];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = role;
        r.u32Index = idx;
        r.u32TSIndex = ts;
        r.u32ProgIndex = prog;
        r.u16ParentPIDIndex = parent;
        // The link is set to the end marker before Append runs, since Append writes only the
        // previous tail's link.
        r.u32NextIndex = TSP_INDEX32_NONE;
        r.u16FirstESECMIndex = r.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
        r.u16PID = r.u16SrcPID = pidValue;
        // One accessor serves all the PID lists below because they share the u32NextIndex field. A
        // record can therefore sit in only one of them at a time.
        auto next = [this](u16 i) -> u32 & { return P().pOutputPID[i].u32NextIndex; };
        switch (role) {
        // A PCR record is in no list. The program names it directly, so there is no count to raise
        // and no tail to find.
        case PID_TYPE_PCR:
            P().pOutputProgram[prog].u16PCRIndex = idx;
            P().pOutputProgram[prog].u16PCRPID = pidValue;
            break;
        case PID_TYPE_ES:
            Append(P().pOutputProgram[prog].u16FirstESIndex, P().pOutputProgram[prog].u16ESNumber, idx, next);
            break;
        case PID_TYPE_PSECM:
            Append(P().pOutputProgram[prog].u16FirstPSECMIndex, P().pOutputProgram[prog].u16PSECMPIDNumber, idx,
                   next);
            break;
        case PID_TYPE_ESECM:
            Append(P().pOutputPID[parent].u16FirstESECMIndex, P().pOutputPID[parent].u16ESECMPIDNumber, idx, next);
            break;
        case PID_TYPE_EMM:
            Append(P().pOutputTS[ts].u16FirstEMMPIDIndex, P().pOutputTS[ts].u16EMMPIDNumber, idx, next);
            break;
        // EMM has its own case, so any role not named above lands in the TS's list of other PIDs.
        default: Append(P().pOutputTS[ts].u16FirstOtherPIDIndex, P().pOutputTS[ts].u16OtherPIDNum, idx, next);
        }
    }

    // A descriptor record holding loop for a program (esPid NONE) or an ES PID.
    void Desc(u16 idx, u16 ts, u16 prog, u16 esPid, const std::vector<u8> &loop)
    {
        // A record is reachable in two ways, through the TS's descriptor list and through its
        // owner's index and length, and both are filled in here. The copy is unchecked: loop must
        // fit aru8Descriptor, which holds 1024 bytes. Callers here pass loops longer than 188
        // bytes, too long for the owner's inline field.
        InputDesc_st &d = P().pOutputDescriptor[idx];
        d = InputDesc_st{};
        d.u8Valid = 1;
        d.u16Index = idx;
        d.u16TSIndex = ts;
        d.u16ProgIndex = prog;
        d.u16OutPIDIndex = esPid;
        d.u16NextIndex = TSP_INDEX_NONE;
        d.u32DescLength = static_cast<u32>(loop.size());
        std::memcpy(d.aru8Descriptor, loop.data(), loop.size());
        OutputTS_st &t = P().pOutputTS[ts];
        if (t.u16DescriptorNum == 0) {
            t.u16FirstDescIndex = idx;
        } else {
            u16 i = t.u16FirstDescIndex;
            while (C().pOutputDescriptor[i].u16NextIndex != TSP_INDEX_NONE) i = C().pOutputDescriptor[i].u16NextIndex;
            P().pOutputDescriptor[i].u16NextIndex = idx;
        }
        ++t.u16DescriptorNum;
        // The owner gets the index and the length together. The deletion code looks at both, so
        // tests that want a stale or mismatched owner change one of them afterwards.
        if (esPid == TSP_INDEX_NONE) {
            P().pOutputProgram[prog].u16ProgramInfoDescriptorIndex = idx;
            P().pOutputProgram[prog].u16ProgramInfoLength = static_cast<u16>(loop.size());
        } else {
            P().pOutputPID[esPid].u16ESInfoDescriptorIndex = idx;
            P().pOutputPID[esPid].u16ESInfoLength = static_cast<u16>(loop.size());
        }
    }

    // Links a table record into the chain selected by head. The first record pushed inherits the
    // head's end marker as its link, so the TS must have been initialised. Pushing 0 and then 1
    // gives the chain 1, 0.
    void Table(u16 idx, u16 OutputTS_st::*head, u16 ts)
    {
        InputTable_st &t = P().pOutputTable[idx];
        t = InputTable_st{};
        t.u8Valid = 1;
        t.u16Index = idx;
        t.u16TSIndex = ts;
        t.u16NextIndex = P().pOutputTS[ts].*head;  // pushed in front
        P().pOutputTS[ts].*head = idx;
    }

    // Runs one of the list walkers and returns its indexes as a vector. The check does not end the
    // test, so a failing walker is reported here and usually again by the caller's comparison.
    std::vector<u16> List(u32 (*walker)(u16, TSParam_st *, IndexList_st *), u16 owner)
    {
        IndexList_st l{};
        EXPECT_EQ(walker(owner, S(), &l), 0u);
        return Items(l);
    }
};

TEST_F(EditOutTest, FreeSlotSearchesGrowByTheirSteps)
{
    IndexList_st l{};
    // Slots 0 to 499 are taken, which fills the default table, so a single request must add a step
    // of 50 slots and return the first new one, 500.
    Use(P().pOutputProgram, 0, 500);
    ASSERT_EQ(TSP_GetUnusedOutputProgIndexList(&l, S(), 1), 0u);
    EXPECT_EQ(Items(l), std::vector<u16>{500});
    EXPECT_EQ(C().u32OutputProgramNumber, 550u);

    // One old slot, 999, is still free and three are wanted. The result has to combine it with the
    // first two slots of the 500 added.
    Use(P().pOutputPID, 0, 999);
    ASSERT_EQ(TSP_GetUnusedOutputPIDIndexList(&l, S(), 3), 0u);
    EXPECT_EQ(Items(l), (std::vector<u16>{999, 1000, 1001}));
    EXPECT_EQ(C().u32OutputPIDNumber, 1500u);

    // The TS table does not grow: with only slot 127 free, a request for one succeeds, a request
    // for two fails, and the size stays 128.
    Use(P().pOutputTS, 0, 127);
    ASSERT_EQ(TSP_GetUnusedOutputTSIndexList(&l, S(), 1), 0u);
    EXPECT_EQ(Items(l), std::vector<u16>{127});
    EXPECT_EQ(TSP_GetUnusedOutputTSIndexList(&l, S(), 2), 2053u);
    EXPECT_EQ(Count("ERROR", "TSP", "Null TS not enough"), 1);
    EXPECT_EQ(C().u32OutputTSNumber, 128u);

    // A request for zero slots succeeds without even resetting the list's count, which the marker
    // value 7 shows.
    l.u16IndexListNum = 7;
    EXPECT_EQ(TSP_GetUnusedOutputPIDIndexList(&l, S(), 0), 0u);
    EXPECT_EQ(l.u16IndexListNum, 7);  // untouched
    // 301 is one more than an index list can hold. This call and the null-list call below each log
    // one input error.
    EXPECT_EQ(TSP_GetUnusedOutputPIDIndexList(&l, S(), 301), 2050u);
    EXPECT_EQ(TSP_GetUnusedOutputProgIndexList(nullptr, S(), 1), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstIndexList["), 2);

    u16 d = 0;
    // A hole below the used range's end must be found first, without growth. Only after slots 0 to
    // 499 are taken does the table go from 500 to 1000.
    P().pOutputDescriptor[3].u8Valid = 0;
    Use(P().pOutputDescriptor, 0, 3);
    ASSERT_EQ(TSP_GetUnusedOutputDescIndex(&d, S()), 0u);
    EXPECT_EQ(d, 3);
    Use(P().pOutputDescriptor, 0, 500);
    Clear();
    ASSERT_EQ(TSP_GetUnusedOutputDescIndex(&d, S()), 0u);
    EXPECT_EQ(d, 500);
    EXPECT_EQ(C().u32OutputDescriptorNumber, 1000u);
    EXPECT_EQ(Count("INFO", "TSP", "allocating new [500] Descriptor memory, now total Descriptor number is [1000]"), 1);
    EXPECT_EQ(TSP_GetUnusedOutputDescIndex(nullptr, S()), 2050u);
    EXPECT_EQ(TSP_GetUnusedOutputDescIndex(&d, nullptr), 2050u);
}

TEST_F(EditOutTest, NullOutputTSOnACICardUsesTheCAMChannel)
{
    Card(6);  // ABS-S CI
    // With slots 0 and 1 taken the new TS lands in slot 2, while its channel is 64 + 0 from the
    // first argument. Slot and channel are thus visibly independent.
    Use(P().pOutputTS, 0, 2);
    u16 out = 0;
    ASSERT_EQ(TSP_ConstructNullOutputTS(0, S(), &out), 0u);
    EXPECT_EQ(out, 2);
    const OutputTS_st &t = C().pOutputTS[2];
    EXPECT_EQ(t.u8Valid, 1);
    EXPECT_EQ(t.u16Channel, 64);
    // The counts are unsigned 16-bit values added as int, so the sum is zero only if each of the
    // four is zero.
    EXPECT_EQ(t.u16ProgramNum + t.u16EMMPIDNumber + t.u16OtherPIDNum + t.u16DescriptorNum, 0);
    EXPECT_EQ(t.u16FirstProgIndex, 0xFFFF);

    // With all 128 slots taken the search error is passed on. The log prints it in hexadecimal:
    // 2053 is 0x805.
    Use(P().pOutputTS, 0, 128);
    EXPECT_EQ(TSP_ConstructNullOutputTS(1, S(), &out), 2053u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetUnusedOutputTSIndexList Error:enErrCode[805]"), 1);
    EXPECT_EQ(TSP_ConstructNullOutputTS(1, S(), nullptr), 2050u);
}

TEST_F(EditOutTest, AddDescriptorAppendsToTheTSList)
{
    Ts(1);
    Prog(1, 4);
    Prog(1, 5);
    // The output record's channel must come from the program, 9, and its source channel from the
    // input record, 2. Different numbers keep the two from being confused.
    P().pOutputProgram[5].u16ChannelID = 9;
    for (u16 i : {7, 8}) {
        InputDesc_st &in = P().pInputDescriptor[i];
        in.u8Valid = 1;
        in.u16Index = i;
        in.u16Channel = 2;
        in.u32DescLength = i == 7 ? 200 : 5000;  // the second is clamped to the block
        // Each payload is filled with its own index, so the last byte at offset 1023 later proves
        // both the source record and the full clamped copy.
        std::memset(in.aru8Descriptor, i, sizeof(in.aru8Descriptor));
    }
    // Slots 0 and 1 are taken, which sends the two new records to 2 and 3, different from their
    // source indexes 7 and 8.
    Use(P().pOutputDescriptor, 0, 2);
    ASSERT_EQ(TSP_AddDesc2OutputTS(7, 4, S()), 0u);
    ASSERT_EQ(TSP_AddDesc2OutputTS(8, 5, S()), 0u);
    EXPECT_EQ(List(TSP_GetOutTSDescIndexList, 1), (std::vector<u16>{2, 3}));
    EXPECT_EQ(C().pOutputProgram[4].u16ProgramInfoDescriptorIndex, 2);
    EXPECT_EQ(C().pOutputProgram[5].u16ProgramInfoDescriptorIndex, 3);
    const InputDesc_st &d = C().pOutputDescriptor[3];
    EXPECT_EQ(d.u8Valid, 1);
    EXPECT_EQ(d.u16TSIndex, 1);
    EXPECT_EQ(d.u16ProgIndex, 5);
    EXPECT_EQ(d.u16Index, 3);
    EXPECT_EQ(d.u16SrcIndex, 8);
    EXPECT_EQ(d.u16SrcChannel, 2);
    EXPECT_EQ(d.u16Channel, 9);
    EXPECT_EQ(d.u16StreamID, TSP_InputChannel2StreamID(2));
    EXPECT_EQ(d.u16NextIndex, 0xFFFF);
    EXPECT_EQ(d.u32DescLength, 1024u);
    EXPECT_EQ(d.aru8Descriptor[1023], 8);
    EXPECT_EQ(Count("INFO", "TSP", "Desc Added, Prog Index[5], Desc Index[3], length[0], Num[2]"), 1);

    // The first two rows name no filled input record. The third pairs a good one with program 500,
    // one past the last slot of the default table.
    for (auto [in, prog] : {std::pair<u16, u16>{0xFFFF, 4}, {50, 4}, {7, 500}})
        EXPECT_EQ(TSP_AddDesc2OutputTS(in, prog, S()), 2050u) << in << " " << prog;
}

// The deletions of every list: first, middle and last member of three.
TEST_F(EditOutTest, UnlinkingAnyMemberKeepsTheRestLinked)
{
    // Each list is described by closures for building, deleting, walking and counting, so the same
    // loop can try every victim position on every list.
    struct Case {
        const char *list;
        std::function<void()> build;               // three members 10, 11, 12
        std::function<u32(u16)> del;
        std::function<std::vector<u16>()> walk;
        std::function<u16()> count;
    };
    const auto delPID = [this](u16 i) { return TSP_DelOutputPID(i, S()); };
    // ES PID 20 exists to own the members in the ESECM row. In the ES row it is an extra member.
    const auto setup = [this] {
        Ts(0);
        Prog(0, 1);
        Pid(20, PID_TYPE_ES, 1);
    };
    // In the ES row, PID 20 was appended first and so heads the list. That row drops the first
    // entry from the walk and takes one from the count, leaving 10, 11 and 12 to compare.
    const std::vector<Case> cases = {
        {"ES", [&] { setup(); for (u16 i : {10, 11, 12}) Pid(i, PID_TYPE_ES, 1); }, delPID,
         [&] { auto v = List(TSP_GetOutProgESPIDIndexList, 1); v.erase(v.begin()); return v; },
         [&] { return static_cast<u16>(C().pOutputProgram[1].u16ESNumber - 1); }},
        {"EMM", [&] { setup(); for (u16 i : {10, 11, 12}) Pid(i, PID_TYPE_EMM, 0); }, delPID,
         [&] { return List(TSP_GetOutTSEMMPIDIndexList, 0); }, [&] { return C().pOutputTS[0].u16EMMPIDNumber; }},
        {"PSECM", [&] { setup(); for (u16 i : {10, 11, 12}) Pid(i, PID_TYPE_PSECM, 1); }, delPID,
         [&] { return List(TSP_GetOutProgPSECMPIDIndexList, 1); },
         [&] { return C().pOutputProgram[1].u16PSECMPIDNumber; }},
        {"ESECM", [&] { setup(); for (u16 i : {10, 11, 12}) Pid(i, PID_TYPE_ESECM, 20); }, delPID,
         [&] { return List(TSP_GetOutPIDESECMPIDIndexList, 20); },
         [&] { return C().pOutputPID[20].u16ESECMPIDNumber; }},
        {"other", [&] { setup(); for (u16 i : {10, 11, 12}) Pid(i, PID_TYPE_OTHER, 0); }, delPID,
         [&] { return List(TSP_GetOutTSOtherPIDIndexList, 0); }, [&] { return C().pOutputTS[0].u16OtherPIDNum; }},
        {"program", [&] { Ts(0); for (u16 i : {10, 11, 12}) Prog(0, i); },
         [this](u16 i) { return TSP_DelOutputProg(i, S()); }, [&] { return List(TSP_GetOutTSProgIndexList, 0); },
         [&] { return C().pOutputTS[0].u16ProgramNum; }},
        {"program_info record",
         [&] { Ts(0); for (u16 i : {10, 11, 12}) { Prog(0, i); Desc(i, 0, i, TSP_INDEX_NONE, Filler(200)); } },
         [this](u16 i) { return TSP_DelOutputDescriptor(i, S()); },
         [&] { return List(TSP_GetOutTSDescIndexList, 0); }, [&] { return C().pOutputTS[0].u16DescriptorNum; }},
        {"ES_info record",
         [&] {
             Ts(0);
             Prog(0, 1);
             for (u16 i : {10, 11, 12}) { Pid(i, PID_TYPE_ES, 1); Desc(i, 0, 1, i, Filler(190)); }
         },
         [this](u16 i) { return TSP_DelOutputEsDescriptor(i, S()); },
         [&] { return List(TSP_GetOutTSDescIndexList, 0); }, [&] { return C().pOutputTS[0].u16DescriptorNum; }},
    };
    for (const Case &c : cases) {
        for (u16 victim : {10, 11, 12}) {
            // Each deletion changes links and counts, so the store is rebuilt for every
            // combination of list and victim.
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
            c.build();
            ASSERT_EQ(c.del(victim), 0u) << c.list << " " << victim;
            std::vector<u16> rest = {10, 11, 12};
            rest.erase(std::find(rest.begin(), rest.end(), victim));
            // Links and count are kept separately and are checked separately. Removing 11, for
            // instance, must leave the walk 10, 12 and the count 2.
            EXPECT_EQ(c.walk(), rest) << c.list << " " << victim;
            EXPECT_EQ(c.count(), 2) << c.list << " " << victim;
        }
    }
    // The owner of a freed descriptor record forgets it and its length.
    EXPECT_EQ(C().pOutputPID[12].u16ESInfoDescriptorIndex, 0xFFFF);
    // These checks read what the last iteration left behind: the ES_info row with victim 12. They
    // hold only while that row and that victim stay last.
    EXPECT_EQ(C().pOutputPID[12].u16ESInfoLength, 0);
    EXPECT_TRUE(AllZero(C().pOutputDescriptor[12]));
}

TEST_F(EditOutTest, EsWithTwoEcmsFreesThreeRecords)
{
    Ts(0);
    Prog(0, 1);
    for (u16 i : {10, 11}) Pid(i, PID_TYPE_ES, 1, static_cast<u16>(0x100 + i));
    Pid(30, PID_TYPE_ESECM, 10, 0x600);
    Pid(31, PID_TYPE_ESECM, 10, 0x601);
    // Two 6-byte CA descriptors make the 12 bytes. The loop is short enough to be inline, so no
    // descriptor record is involved.
    P().pOutputPID[10].u16ESInfoLength = 12;
    const auto loop = Cat(CaDesc(0x600, 6), CaDesc(0x601, 6));
    std::memcpy(P().pOutputPID[10].aru8ESInfo, loop.data(), loop.size());

    ASSERT_EQ(TSP_DelOutputPID(10, S()), 0u);
    // The ES holds the only head of its ESECM list, so the two ECM records must be found before
    // the ES record is wiped, or they would stay behind unreachable.
    for (u16 i : {10, 30, 31}) EXPECT_TRUE(AllZero(C().pOutputPID[i])) << i;
    EXPECT_EQ(C().pOutputProgram[1].u16ESNumber, 1);
    // PID 10 was the head, so the program's first index has to move on to 11.
    EXPECT_EQ(C().pOutputProgram[1].u16FirstESIndex, 11);
    EXPECT_EQ(C().pOutputPID[11].u8Valid, 1);
}

TEST_F(EditOutTest, PcrDeletionChangesOnlyTheProgram)
{
    Ts(0);
    Prog(0, 1);
    Pid(10, PID_TYPE_ES, 1, 0x100);
    Pid(11, PID_TYPE_PCR, 1, 0x100);  // the PCR rides on the video PID
    // Deletion goes by record index. The ES record with the same PID value, 0x100, must survive
    // untouched.
    ASSERT_EQ(TSP_DelOutputPID(11, S()), 0u);
    EXPECT_EQ(C().pOutputProgram[1].u16PCRPID, 8191);
    EXPECT_EQ(C().pOutputProgram[1].u16PCRIndex, 0xFFFF);
    EXPECT_EQ(List(TSP_GetOutProgESPIDIndexList, 1), std::vector<u16>{10});
    EXPECT_EQ(C().pOutputPID[10].u16PID, 0x100);
    EXPECT_TRUE(AllZero(C().pOutputPID[11]));
}

// A PCR record resets the last program slot; one that names the first index
// past the program slots resets no program and is still freed.
TEST_F(EditOutTest, PcrOfTheLastProgramSlotAndOfNone)
{
    const u32 count = C().u32OutputProgramNumber;
    ASSERT_GT(count, 1u);
    // The highest index that is still a program, so a bound that is one too low would skip the
    // reset checked below.
    const u16 last = static_cast<u16>(count - 1);
    Ts(0);
    Prog(0, last);
    Pid(11, PID_TYPE_PCR, last, 0x100);
    P().pOutputProgram[last].u16PCRIndex = 11;
    P().pOutputProgram[last].u16PCRPID = 0x100;
    ASSERT_EQ(TSP_DelOutputPID(11, S()), 0u);
    EXPECT_EQ(C().pOutputProgram[last].u16PCRPID, 8191);
    EXPECT_EQ(C().pOutputProgram[last].u16PCRIndex, 0xFFFF);
    EXPECT_TRUE(AllZero(C().pOutputPID[11]));

    Pid(12, PID_TYPE_PCR, last, 0x101);
    // The record is first built for a real program and then redirected, because Pid itself would
    // index the program table with the bad number.
    P().pOutputPID[12].u32ProgIndex = count;
    // 13 and 0x102 match neither the record being deleted (12, 0x101) nor the reset values
    // (0xFFFF, 8191), so any write to the last program's slot shows up.
    P().pOutputProgram[last].u16PCRIndex = 13;
    P().pOutputProgram[last].u16PCRPID = 0x102;
    ASSERT_EQ(TSP_DelOutputPID(12, S()), 0u);
    EXPECT_TRUE(AllZero(C().pOutputPID[12]));
    EXPECT_EQ(C().pOutputProgram[last].u16PCRPID, 0x102) << "not this record's program";
    EXPECT_EQ(C().pOutputProgram[last].u16PCRIndex, 13);
    EXPECT_EQ(C().u32OutputProgramNumber, count);
}

TEST_F(EditOutTest, EcmDeletionShrinksTheLoopAndMovesItBackInline)
{
    struct Case {
        const char *name;
        std::vector<u8> loop;
        u16 kept;        // loop length afterwards
        bool inlineNow;  // back in the owner's 188-byte field
    };
    // The rows cover 200 - 12 = 188, exactly the inline limit, then 100 + 132 = 232, still too
    // long for it, and a CA descriptor for PID 0x501 that must not match 0x500.
    const std::vector<Case> cases = {
        {"200 to 188", Cat(CaDesc(0x500, 12), Filler(188)), 188, true},
        {"242 to 232", Cat(Filler(100), Cat(CaDesc(0x500, 10), Filler(132))), 232, false},
        {"other ECM untouched", Cat(CaDesc(0x501, 12), Filler(188)), 200, false},
    };
    for (bool es : {false, true}) {
        for (const Case &c : cases) {
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
            Ts(0);
            Prog(0, 1);
            Pid(10, PID_TYPE_ES, 1, 0x100);
            // Record 2 heads the TS list, so freeing record 5 has to unlink a later member. In the
            // program case the next call replaces the program's index; in the ES case the program
            // keeps record 2 and the ES gets 5.
            Desc(2, 0, 1, TSP_INDEX_NONE, Filler(190));  // another record before it
            Desc(5, 0, 1, es ? 10 : TSP_INDEX_NONE, c.loop);
            // The ECM's role decides which loop is edited: an ESECM changes its ES's loop, a PSECM
            // the program's.
            if (es)
                Pid(20, PID_TYPE_ESECM, 10, 0x500);
            else
                Pid(20, PID_TYPE_PSECM, 1, 0x500);
            ASSERT_EQ(TSP_DelOutputPID(20, S()), 0u) << c.name;
            const OutputProg_st &prog = C().pOutputProgram[1];
            const OutputPID_st &pid = C().pOutputPID[10];
            const u16 len = es ? pid.u16ESInfoLength : prog.u16ProgramInfoLength;
            const u16 descIndex = es ? pid.u16ESInfoDescriptorIndex : prog.u16ProgramInfoDescriptorIndex;
            const u8 *field = es ? pid.aru8ESInfo : prog.aru8ProgramInfo;
            EXPECT_EQ(len, c.kept) << c.name << es;
            // Moving back inline has several parts: the owner drops the index, the record is wiped
            // and unlinked, and the remaining bytes appear in the owner's own field.
            if (c.inlineNow) {
                EXPECT_EQ(descIndex, 0xFFFF) << c.name << es;
                EXPECT_TRUE(AllZero(C().pOutputDescriptor[5])) << c.name << es;
                EXPECT_EQ(List(TSP_GetOutTSDescIndexList, 0), std::vector<u16>{2});
                EXPECT_EQ(field[0], 0x05);  // the filler now leads the inline loop
                EXPECT_EQ(field[187], 0x5A);
            } else {
                EXPECT_EQ(descIndex, 5) << c.name << es;
                // While the loop stays in the record, the record's length must follow the owner's.
                EXPECT_EQ(C().pOutputDescriptor[5].u32DescLength, c.kept);
                EXPECT_EQ(List(TSP_GetOutTSDescIndexList, 0), (std::vector<u16>{2, 5}));
            }
            EXPECT_TRUE(AllZero(C().pOutputPID[20]));
        }
    }
}

// The owner's record index is bounded by the record count: the last slot is
// a record like any other, the count itself is logged and the loop left as
// it is, while the ECM still goes.
TEST_F(EditOutTest, AnOwnersRecordIndexAtTheCountLeavesItsLoopAndTheEcmGoes)
{
    for (bool es : {false, true}) {
        for (bool atCount : {false, true}) {
            SCOPED_TRACE(std::string(es ? "ES" : "program") + (atCount ? ", index at the count" : ", last index"));
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
            Clear();
            const u16 count = static_cast<u16>(C().u32OutputDescriptorNumber.load());
            const u16 lastSlot = static_cast<u16>(count - 1);
            Ts(0);
            Prog(0, 1);
            Pid(10, PID_TYPE_ES, 1, 0x100);
            Desc(lastSlot, 0, 1, es ? 10 : TSP_INDEX_NONE, Cat(CaDesc(0x500, 12), Filler(188)));
            OutputProg_st &prog = P().pOutputProgram[1];
            OutputPID_st &pid = P().pOutputPID[10];
            u16 &descIndex = es ? pid.u16ESInfoDescriptorIndex : prog.u16ProgramInfoDescriptorIndex;
            // Changed only after Desc has linked the real record, so the owner still claims 200
            // bytes but points one past the table. The real record in the last slot then shows
            // whether anything was edited by mistake.
            if (atCount) descIndex = count;
            if (es)
                Pid(20, PID_TYPE_ESECM, 10, 0x500);
            else
                Pid(20, PID_TYPE_PSECM, 1, 0x500);
            ASSERT_EQ(TSP_DelOutputPID(20, S()), 0u);
            EXPECT_TRUE(AllZero(C().pOutputPID[20]));
            const u16 len = es ? C().pOutputPID[10].u16ESInfoLength : C().pOutputProgram[1].u16ProgramInfoLength;
            const u16 after = es ? C().pOutputPID[10].u16ESInfoDescriptorIndex
                                 : C().pOutputProgram[1].u16ProgramInfoDescriptorIndex;
            // The expected message names the owner's kind and index, so it differs for the ES and
            // the program.
            const std::string line = es ? "TSP_DelOutputPID OutPidIndex:10 u16PidInfoDescriptorIndex:"
                                        : "TSP_DelOutputPID OutProgIndex:1 u16ProInfoDescriptorIndex:";
            if (atCount) {
                EXPECT_EQ(len, 200);
                EXPECT_EQ(after, count);
                EXPECT_EQ(C().pOutputDescriptor[lastSlot].u32DescLength, 200u);
                EXPECT_EQ(Count("ERROR", "TSP", line + std::to_string(count) + " out of range"), 1);
            } else {
                EXPECT_EQ(len, 188);  // the 12-byte CA descriptor went, the rest moved inline
                EXPECT_EQ(after, TSP_INDEX_NONE);
                EXPECT_TRUE(AllZero(C().pOutputDescriptor[lastSlot]));
                EXPECT_EQ(Count("ERROR", "TSP", "out of range"), 0);
            }
        }
    }
}

// An inline loop (188 bytes at most) loses the ECM's CA descriptor in place,
// without an error line.
TEST_F(EditOutTest, AnInlineLoopLosesTheEcmsDescriptorQuietly)
{
    for (bool es : {false, true}) {
        SCOPED_TRACE(es ? "ES" : "program");
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        Ts(0);
        Prog(0, 1);
        Pid(10, PID_TYPE_ES, 1, 0x100);
        // 12 + 20 = 32 bytes, well inside the inline field. Removing the CA descriptor must leave
        // 20.
        const std::vector<u8> loop = Cat(CaDesc(0x500, 12), Filler(20));
        u8 *field = es ? P().pOutputPID[10].aru8ESInfo : P().pOutputProgram[1].aru8ProgramInfo;
        std::memcpy(field, loop.data(), loop.size());
        (es ? P().pOutputPID[10].u16ESInfoLength : P().pOutputProgram[1].u16ProgramInfoLength) =
            static_cast<u16>(loop.size());
        if (es)
            Pid(20, PID_TYPE_ESECM, 10, 0x500);
        else
            Pid(20, PID_TYPE_PSECM, 1, 0x500);
        Clear();
        ASSERT_EQ(TSP_DelOutputPID(20, S()), 0u);
        EXPECT_EQ(es ? C().pOutputPID[10].u16ESInfoLength : C().pOutputProgram[1].u16ProgramInfoLength, 20);
        EXPECT_EQ(Count("ERROR", "TSP", ""), 0);
    }
}

TEST_F(EditOutTest, CaRemovalFailureIsLoggedAndTheDeletionGoesOn)
{
    // A remover that refuses: the PSECM record still goes and the refusal is logged.
    static std::vector<std::pair<u16, u16>> asked;  // (loop length, CA PID)
    // The list is static so that the remover below can reach it without a capture. It outlives the
    // test body, hence the clearing before use.
    asked.clear();
    // Copying the current operations and replacing one entry keeps both chain walkers working.
    TSPEditOutOps_st failing = TSP_GetEditOutOps();
    failing.DelCaDescriptors = [](u8 *, u16 *len, u16 pid) -> u32 {
        asked.emplace_back(*len, pid);
        return 0x802;
    };
    TSP_SetEditOutOps(failing);
    Ts(0);
    Prog(0, 1);
    // Only the length is set, not the bytes, because this remover does not read the loop. It must
    // be called exactly once, with 12 and 0x500.
    P().pOutputProgram[1].u16ProgramInfoLength = 12;
    Pid(20, PID_TYPE_PSECM, 1, 0x500);
    ASSERT_EQ(TSP_DelOutputPID(20, S()), 0u);
    EXPECT_EQ(asked, (std::vector<std::pair<u16, u16>>{{12, 0x500}}));
    EXPECT_TRUE(AllZero(C().pOutputPID[20]));
    EXPECT_EQ(C().pOutputProgram[1].u16PSECMPIDNumber, 0);
    // The refusal code 0x802 is printed as eight hexadecimal digits.
    EXPECT_EQ(Count("ERROR", "TSP",
                    "TSP_DelCaDescriptors Error: u16OutProgIndex[1],PSECM[0x500] u16OutPidIndex[20],enErrCode[00000802]"),
              1);
}

TEST_F(EditOutTest, ProgramDeletionTakesEverythingThatHangsFromIt)
{
    Ts(0);
    Prog(0, 1);
    Pid(9, PID_TYPE_PCR, 1, 0x1FF);
    Pid(10, PID_TYPE_ES, 1);
    Pid(11, PID_TYPE_ES, 1);
    Pid(12, PID_TYPE_ESECM, 11);
    Pid(13, PID_TYPE_PSECM, 1);
    // One record belongs to the program and the next to its second ES, so the deletion has to free
    // descriptor records at both levels.
    Desc(4, 0, 1, TSP_INDEX_NONE, Filler(250));
    Desc(6, 0, 1, 11, Filler(220));
    ASSERT_EQ(TSP_DelOutputProg(1, S()), 0u);
    const OutputTS_st &t = C().pOutputTS[0];
    EXPECT_EQ(t.u16FirstProgIndex, 0xFFFF);
    EXPECT_EQ(t.u16ProgramNum, 0);
    EXPECT_EQ(t.u16DescriptorNum, 0);
    EXPECT_TRUE(AllZero(C().pOutputProgram[1]));
    for (u16 i : {9, 10, 11, 12, 13}) EXPECT_TRUE(AllZero(C().pOutputPID[i])) << i;
    for (u16 i : {4, 6}) EXPECT_TRUE(AllZero(C().pOutputDescriptor[i])) << i;
    EXPECT_EQ(Count("INFO", "TSP", "Del output program Channel[0] serviceid [101]"), 1);
    EXPECT_EQ(TSP_DelOutputProg(500, S()), 2050u);
}

TEST_F(EditOutTest, StaleIndexesNeverTakeAnotherProgramsRecords)
{
    Ts(0);
    Prog(0, 1);
    Prog(0, 2);
    // Slot 0 of the PID and descriptor tables belongs to program 2. Its records name program 2 as
    // their owner, which is what distinguishes them from program 1's own.
    Pid(0, PID_TYPE_PCR, 2, 0x30);
    Desc(0, 0, 2, TSP_INDEX_NONE, Filler(200));
    Pid(1, PID_TYPE_ES, 2);
    // Program 1 as a record built without them would hold index 0.
    P().pOutputProgram[1].u16PCRIndex = 0;
    P().pOutputProgram[1].u16ProgramInfoDescriptorIndex = 0;
    // A length of 200 is above the inline limit, so program 1's stale index looks like a genuine
    // reference to a record.
    P().pOutputProgram[1].u16ProgramInfoLength = 200;
    Pid(5, PID_TYPE_ES, 1);
    // The same stale index one level down, on an ES PID that goes with program 1.
    P().pOutputPID[5].u16ESInfoDescriptorIndex = 0;
    ASSERT_EQ(TSP_DelOutputProg(1, S()), 0u);
    EXPECT_EQ(C().pOutputPID[0].u8Valid, 1);
    EXPECT_EQ(C().pOutputDescriptor[0].u8Valid, 1);
    EXPECT_EQ(C().pOutputProgram[2].u16PCRIndex, 0);
    EXPECT_EQ(C().pOutputProgram[2].u16ProgramInfoDescriptorIndex, 0);
    EXPECT_EQ(List(TSP_GetOutTSProgIndexList, 0), std::vector<u16>{2});
}

TEST_F(EditOutTest, BrokenListsStopTheDeletion)
{
    Ts(0);
    Prog(0, 1);
    for (u16 i : {10, 11}) Pid(i, PID_TYPE_ES, 1);
    P().pOutputPID[11].u32NextIndex = 10;  // a cycle read from a file
    // The list 10, 11, 10 has no end. The deletion must report this instead of looping, and the
    // program stays valid.
    EXPECT_EQ(TSP_DelOutputProg(1, S()), 2051u);
    EXPECT_EQ(C().pOutputProgram[1].u8Valid, 1);

    Pid(12, PID_TYPE_OTHER, 0);
    // 9 is outside the roles the helpers use, so the deletion cannot tell which list to unlink
    // from. It must refuse and leave both the record and the TS's count alone.
    P().pOutputPID[12].u8PIDType = 9;
    EXPECT_EQ(TSP_DelOutputPID(12, S()), 2054u);
    EXPECT_EQ(C().pOutputPID[12].u8Valid, 1);
    EXPECT_EQ(C().pOutputTS[0].u16OtherPIDNum, 1);
    EXPECT_EQ(TSP_DelOutputPID(1000, S()), 2050u);
    EXPECT_EQ(TSP_DelOutputDescriptor(500, S()), 2050u);
    EXPECT_EQ(TSP_DelOutputTS(128, nullptr), 2050u);
}

TEST_F(EditOutTest, DeletingAnOutputTSFreesItsFiveTableChains)
{
    const TSInfoInitNum_st counts{0, 0, 0, 0, 0, 0, 0, 0, 40, 0};
    ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    Ts(3);
    Ts(4);
    Prog(3, 1);
    Prog(3, 2);
    Pid(10, PID_TYPE_ES, 1);
    Pid(11, PID_TYPE_ES, 2);
    Pid(12, PID_TYPE_EMM, 3);
    Pid(13, PID_TYPE_OTHER, 3);
    Pid(14, PID_TYPE_OTHER, 3);
    u16 OutputTS_st::*heads[] = {&OutputTS_st::u16NITIndex, &OutputTS_st::u16BATIndex,
                                       &OutputTS_st::u16TOTIndex, &OutputTS_st::u16OtherNITIndex,
                                       &OutputTS_st::u16OtherSDTIndex};
    // Each of the five chains gets two records, numbered in order: 0 and 1 for the first head, up
    // to 8 and 9 for the last.
    u16 t = 0;
    for (auto head : heads)
        for (int k = 0; k < 2; ++k) Table(t++, head, 3);
    Table(30, &OutputTS_st::u16NITIndex, 4);  // another TS's chain stays
    // With the program's length then lowered to 100, its loop counts as inline and no longer leads
    // to record 8. Only the TS's descriptor list still does, so the TS deletion has to clear that
    // list as well.
    Desc(8, 3, 2, TSP_INDEX_NONE, Filler(200));
    P().pOutputProgram[2].u16ProgramInfoLength = 100;  // no longer names it

    ASSERT_EQ(TSP_DelOutputTS(3, S()), 0u);
    EXPECT_TRUE(AllZero(C().pOutputTS[3]));
    for (u16 i : {1, 2}) EXPECT_TRUE(AllZero(C().pOutputProgram[i]));
    for (u16 i = 10; i <= 14; ++i) EXPECT_TRUE(AllZero(C().pOutputPID[i])) << i;
    for (u16 i = 0; i < 10; ++i) {
        // A freed table record gets 0xFFFF as its index instead of plain zeros, so AllZero would
        // not fit here.
        EXPECT_EQ(C().pOutputTable[i].u8Valid, 0) << i;
        EXPECT_EQ(C().pOutputTable[i].u16Index, 0xFFFF) << i;
    }
    EXPECT_EQ(C().pOutputTable[30].u8Valid, 1);
    EXPECT_EQ(C().pOutputTS[4].u16NITIndex, 30);
    EXPECT_TRUE(AllZero(C().pOutputDescriptor[8]));
}

TEST_F(EditOutTest, TableChainsStayWhileTheTSHasContent)
{
    Ts(0);
    Pid(13, PID_TYPE_OTHER, 0);
    Table(5, &OutputTS_st::u16BATIndex, 0);
    // Success with nothing freed: the TS still counts one PID, so its table chain stays.
    ASSERT_EQ(TSP_DelOutputTsTable(0, S()), 0u);
    EXPECT_EQ(C().pOutputTS[0].u16BATIndex, 5);
    EXPECT_EQ(C().pOutputTable[5].u8Valid, 1);

    // Only the count is cleared, while record 13 and the list head remain. The chains are then
    // freed, so emptiness is judged by the count.
    P().pOutputTS[0].u16OtherPIDNum = 0;  // emptied by routing
    ASSERT_EQ(TSP_DelOutputTsTable(0, S()), 0u);
    EXPECT_EQ(C().pOutputTS[0].u16BATIndex, 0xFFFF);
    EXPECT_EQ(C().pOutputTable[5].u16Index, 0xFFFF);

    // A walker failure stops the chain deletions with its code.
    TSPEditOutOps_st failing = TSP_GetEditOutOps();
    failing.GetNITTableIndexList = [](u16, TSParam_st *, IndexList_st *) -> u32 { return 2054; };
    TSP_SetEditOutOps(failing);
    // Head and record are made to look valid, so ignoring the walker's failure would leave a
    // visible change in record 7.
    P().pOutputTS[0].u16NITIndex = 7;
    P().pOutputTable[7].u8Valid = 1;
    EXPECT_EQ(TSP_DelOutputNitTable(0, S()), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutTSNITTableIndexList Error"), 1);
    EXPECT_EQ(C().pOutputTable[7].u8Valid, 1);
    // This puts back the operations from before SetUp, not the fixture's. The remaining call has a
    // TS index out of range and is rejected on its input.
    TSP_SetEditOutOps(saved_);
    EXPECT_EQ(TSP_DelOutputTsTable(200, S()), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input error"), 1);
}

TEST_F(EditOutTest, ClearingTheOutputsKeepsTheCIOutputs)
{
    Card(6);
    // TSP_ClearOutputTSInfo takes no store argument and works on the live one, so this test builds
    // its records there.
    TSParam_st *live = TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(live, &defaults), 0u);
    for (u16 ch : {0, 1, 2}) TSP_InitOutputTS(ch, ch, live);  // channels 64, 65, 66
    live->pOutputProgram[7].u8Valid = 1;
    live->pOutputProgram[7].u16TSIndex = 2;
    // The end markers keep the program's deletion from following index 0 into unrelated records.
    live->pOutputProgram[7].u16NextIndex = TSP_INDEX_NONE;
    live->pOutputProgram[7].u16PCRIndex = TSP_INDEX_NONE;
    live->pOutputProgram[7].u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    live->pOutputTS[2].u16FirstProgIndex = 7;
    live->pOutputTS[2].u16ProgramNum = 1;
    EXPECT_EQ(TSP_ClearOutputTSInfo(), 0u);
    const TSParam_st &c = *live;
    // Channels 64 and 65 are kept. Channel 66 in slot 2 is deleted together with program 7, which
    // hangs from it.
    EXPECT_EQ(c.pOutputTS[0].u16Channel, 64);
    EXPECT_EQ(c.pOutputTS[1].u16Channel, 65);
    EXPECT_TRUE(AllZero(c.pOutputTS[2]));
    EXPECT_TRUE(AllZero(c.pOutputProgram[7]));

    // A valid input TS and a record in the last default descriptor slot mark the limits of the
    // full clear: inputs stay, outputs are wiped to the end, and the table sizes do not change.
    live->pInputTS[0].u8Valid = 1;
    live->pOutputDescriptor[499].u8Valid = 1;
    TSP_ClearAllOutputTSInfo(live);
    EXPECT_TRUE(AllZero(c.pOutputTS[0]));
    EXPECT_TRUE(AllZero(c.pOutputDescriptor[499]));
    EXPECT_EQ(c.u32OutputTSNumber, 128u);
    EXPECT_EQ(c.pInputTS[0].u8Valid, 1);
    TSP_MutexLock();  // the lock was released
    TSP_MutexUnlock();
    TSP_ClearAllOutputTSInfo(nullptr);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error,pstParamTS["), 1);
    // The live store is shared beyond this test, so it is initialised again before leaving.
    ASSERT_EQ(TSP_InitTSInfo(live, &defaults), 0u);
}

} // namespace
