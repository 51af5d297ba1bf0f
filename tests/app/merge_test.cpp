// Merging a scan result into the live store: the compare's cases program by
// program, the whole-record copies and a copy that fails half-way.
#include "scan/merge.h"

#include "app/scan_ops.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "routing/dest.h"
#include "routing/mux.h"
#include "routing/routechange.h"
#include "scan/monitor_ops.h"
#include "scan/scan_fixture.h"

#include "chassis/frame_listener.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a test wants of one input program. The defaults give one stream on PID 0x100 whose PID also
// carries the PCR. With pcr set, es must hold at least one PID, since the PCR takes the first.
struct ProgSpec {
    u16 sid;
    std::string name = "P";
    u16 pmt = 0x1000;
    bool pcr = true;
    std::vector<u16> es = {0x100};
    u16 esEcmOfSecond = 0;  // ES-ECM PIDs under the second ES
    u16 infoDesc = 0;       // a long program info of that many bytes
};

// Builds input TS records the way a scan leaves them.
class Builder {
public:
    // The store is borrowed: the caller keeps it alive as long as the builder, and records made
    // here stay in it afterwards.
    explicit Builder(TSParam_st *s) : m_s(s) {}

    // Makes an input TS with no programs, tables or routes and returns its index, which the other
    // calls take to hang their records on it.
    u16 TS(u16 channel, u16 tsid)
    {
        const u16 t = Take(m_s->pInputTS, m_s->u32InputTSNumber);
        InputTS_st &r = m_s->pInputTS[t];
        r = InputTS_st{};
        // The reset on the line before also wiped the mark that Take had set, so the record has to
        // be marked in use again or the next search could hand it out a second time.
        r.u8Valid = 1;
        r.u16Index = t;
        r.u16Channel = channel;
        r.u16TSID = tsid;
        // Index 0 is a real record, so an empty list must say TSP_INDEX_NONE; a zeroed head would
        // point at record 0.
        r.u16FirstProgIndex = r.u16FirstOtherPIDIndex = r.u16FirstEMMPIDIndex = r.u16NITIndex = TSP_INDEX_NONE;
        r.u16FirstDescIndex = TSP_INDEX_NONE;
        r.u8CAMIndex = 0xFF;
        // Slot 0 is a legal destination, so unused destination fields are filled with 0xFF instead
        // of being left at 0.
        std::memset(r.aru8DestSlot, 0xFF, sizeof r.aru8DestSlot);
        return t;
    }

    // Gives the TS a NIT record. The two are tied both ways, the table by its TS index and the TS
    // by its NIT index, and the copy has to set both anew in the other store.
    void NIT(u16 ts)
    {
        const u16 i = Take(m_s->pInputTable, m_s->u32InputTableNumber);
        InputTable_st &r = m_s->pInputTable[i];
        r = InputTable_st{};
        r.u8Valid = 1;
        r.u16Index = i;
        r.u16TSIndex = ts;
        r.u8TableType = 2;
        r.u16NextIndex = TSP_INDEX_NONE;
        // 0x40 is the table ID of a NIT for the actual network. The rest of the section stays 0,
        // so this byte is what shows that the content was copied.
        r.aru8Section[0] = 0x40;
        m_s->pInputTS[ts].u16NITIndex = i;
    }

    // Builds the program record first, because the PID records need its index, then the PCR, the
    // streams with their ECM PIDs and the long descriptor, and links the program into its TS last.
    // Returns the program's index.
    u16 Prog(u16 ts, const ProgSpec &p)
    {
        const u16 i = Take(m_s->pInputProgram, m_s->u32InputProgramNumber);
        InputProg_st &r = m_s->pInputProgram[i];
        r = InputProg_st{};
        r.u8Valid = 1;
        r.u16Index = i;
        r.u16TSIndex = ts;
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16ServiceID = p.sid;
        r.u16PMTPID = p.pmt;
        r.u16PCRIndex = r.u16FirstESIndex = r.u16FirstPSECMIndex = TSP_INDEX_NONE;
        r.u16ProgramInfoDescriptorIndex = r.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
        std::memcpy(r.arServiceName, p.name.data(), p.name.size());
        r.u8ServiceNameLen = static_cast<u8>(p.name.size());
        std::memset(r.aru8DestSlot, 0xFF, sizeof r.aru8DestSlot);
        if (p.pcr) {
            // The PCR gets a record of its own even though it shares its PID with the first
            // stream. A default program thus uses two PID records, one for the PCR and one for the
            // stream, and only the latter is in the stream list.
            const u16 pcr = Pid(ts, i, TSP_INDEX_NONE, PID_TYPE_PCR, p.es.front());
            m_s->pInputProgram[i].u16PCRIndex = pcr;
            m_s->pInputProgram[i].u16PCRPID = p.es.front();
        }
        // prev is the tail of the stream list: the first stream becomes the program's head, each
        // later one is linked behind the one before.
        u16 prev = TSP_INDEX_NONE;
        for (size_t k = 0; k < p.es.size(); ++k) {
            const u16 e = Pid(ts, i, TSP_INDEX_NONE, PID_TYPE_ES, p.es[k]);
            m_s->pInputPID[e].u8StreamType = 0x02;
            if (prev == TSP_INDEX_NONE)
                m_s->pInputProgram[i].u16FirstESIndex = e;
            else
                m_s->pInputPID[prev].u16NextIndex = e;
            ++m_s->pInputProgram[i].u16ESNumber;
            prev = e;
            // Only the second stream can have ECM PIDs, so a spec with a single stream ignores
            // esEcmOfSecond. They run from 0x1500 up: 301 of them end at 0x162C. Their chain
            // starts at the stream's record, and the stream is also their parent.
            if (k == 1) {
                u16 ep = TSP_INDEX_NONE;
                for (u16 n = 0; n < p.esEcmOfSecond; ++n) {
                    const u16 c = Pid(ts, i, e, PID_TYPE_ESECM, static_cast<u16>(0x1500 + n));
                    if (ep == TSP_INDEX_NONE)
                        m_s->pInputPID[e].u16FirstESECMIndex = c;
                    else
                        m_s->pInputPID[ep].u16NextIndex = c;
                    ++m_s->pInputPID[e].u16ESECMPIDNumber;
                    ep = c;
                }
            }
        }
        // The length alone makes the descriptor long: the first byte is set and the others stay 0.
        // Both the descriptor and the program hold the length, and the program points at the
        // record.
        if (p.infoDesc != 0) {
            const u16 d = Take(m_s->pInputDescriptor, m_s->u32InputDescriptorNumber);
            InputDesc_st &r2 = m_s->pInputDescriptor[d];
            r2 = InputDesc_st{};
            r2.u8Valid = 1;
            r2.u16Index = d;
            r2.u32DescLength = p.infoDesc;
            r2.u16NextIndex = TSP_INDEX_NONE;
            r2.aru8Descriptor[0] = 0x09;
            m_s->pInputProgram[i].u16ProgramInfoDescriptorIndex = d;
            m_s->pInputProgram[i].u16ProgramInfoLength = p.infoDesc;
        }
        // Appended at the end of the TS's list.
        InputTS_st &t = m_s->pInputTS[ts];
        if (t.u16FirstProgIndex == TSP_INDEX_NONE) {
            t.u16FirstProgIndex = i;
        } else {
            // Walks to the tail, so programs stand in the TS in the order they were built; the
            // tests that compare lists of service IDs rely on it.
            u16 last = t.u16FirstProgIndex;
            while (m_s->pInputProgram[last].u16NextIndex != TSP_INDEX_NONE) last = m_s->pInputProgram[last].u16NextIndex;
            m_s->pInputProgram[last].u16NextIndex = i;
        }
        ++t.u16ProgramNum;
        return i;
    }

private:
    // Makes one PID record tied to its TS, program and parent stream, but puts it in no list: the
    // caller links it and counts it.
    u16 Pid(u16 ts, u16 prog, u16 parent, u8 type, u16 pid)
    {
        const u16 i = Take(m_s->pInputPID, m_s->u32InputPIDNumber);
        InputPID_st &r = m_s->pInputPID[i];
        r = InputPID_st{};
        r.u8Valid = 1;
        r.u16Index = i;
        r.u16TSIndex = ts;
        r.u16ProgIndex = prog;
        r.u16ParentPIDIndex = parent;
        r.u16NextIndex = r.u16FirstESECMIndex = TSP_INDEX_NONE;
        r.u8PIDType = type;
        r.u16PID = pid;
        std::memset(r.aru8DestSlot, 0xFF, sizeof r.aru8DestSlot);
        return i;
    }
    // Gets the index of one free record in any of the store's arrays; count is the array's own
    // record count.
    template <typename T>
    static u16 Take(TSPArray<T> &a, std::atomic<u32> &count)
    {
        IndexList_st l{};
        EXPECT_EQ(TSP_FindFreeSlots(l, a, count, 1, 100), 0u);
        // Marked at once, so that a further Take before the caller has filled the record does not
        // find the same one free.
        a[l.aru16Index[0]].u8Valid = 1;
        return l.aru16Index[0];
    }
    TSParam_st *m_s;
};

// Sets up the two sides of a merge: the live store, which is the process-wide one behind
// TSP_GetTSParamHandle, and a scratch store standing in for the scan result. Both are initialised
// for each test, so nothing merged by one test is seen by the next.
class MergeTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        scratch_ = std::make_unique<TSParam_st>();
        ASSERT_EQ(TSP_InitTSInfo(scratch_.get(), &defaults), 0u);
    }
    void TearDown() override
    {
        scratch_.reset();
        scantest::CardTest::TearDown();
    }
    static TSParam_st *L() { return TSP_GetTSParamHandle(); }
    TSParam_st *S() { return scratch_.get(); }

    // Runs the compare with the model's mutex held. The live TS and store come first, the scanned
    // ones after. The mutex is released before the result is handed back, so a failing check in
    // the test does not leave it locked.
    u32 Compare(u16 liveTS, u16 newTS)
    {
        TSP_MutexLock();
        const u32 rc = TSP_Compare(0, liveTS, L(), newTS, S());
        TSP_MutexUnlock();
        return rc;
    }
    // Service IDs in the order of the TS's program chain, so a comparison checks the links and the
    // order as well as which programs are there.
    static std::vector<u16> Sids(u16 ts)
    {
        IndexList_st l{};
        EXPECT_EQ(TSP_GetInTSProgIndexList(ts, L(), &l), 0u);
        std::vector<u16> v;
        for (u16 i = 0; i < l.u16IndexListNum; ++i) v.push_back(L()->pInputProgram[l.aru16Index[i]].u16ServiceID);
        return v;
    }
    static u16 ProgOf(u16 ts, u16 sid)
    {
        u16 p = TSP_INDEX_NONE;
        EXPECT_EQ(TSP_GetInputProgIndex(ts, sid, L(), &p), 0u);
        return p;
    }
    // Counts over the whole store and not along a TS's lists, so a record that was taken but
    // linked nowhere is counted too.
    static u32 ValidPIDs(TSParam_st *s)
    {
        u32 n = 0;
        for (u32 i = 0; i < s->u32InputPIDNumber; ++i) n += s->pInputPID[i].u8Valid == 1;
        return n;
    }
    std::unique_ptr<TSParam_st> scratch_;
};

// The live TS has programs 1, 2, 3 and the scan 2, 3, 4, 5. Program 1 goes, 2 and 3 stay, 4 and 5
// are appended: 3 - 1 + 2 = 4 programs, in the order 2, 3, 4, 5.
TEST_F(MergeTest, KeepsMatchedProgramsDeletesGoneOnesAddsNewOnes)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {1});
    const u16 two = live.Prog(lt, {2, "Two", 0x1100});
    live.Prog(lt, {3, "Three"});
    // Set in the live store alone. Finding it again after the merge shows that the record was kept
    // and not written over with the scanned one.
    L()->pInputProgram[two].u8CAMIndex = 1;
    const u16 nt = scan.TS(0, 0x11);
    scan.Prog(nt, {2, "Two", 0x1999, true, {0x300, 0x301}});  // PMT and streams differ: kept as stored
    scan.Prog(nt, {3, "Three"});
    const u16 four = scan.Prog(nt, {4, "Four", 0x1400, true, {0x400, 0x401}});
    scan.Prog(nt, {5, "Five", 0x1500, true, {0x500, 0x501}});  // two added: linked one after the other

    ASSERT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{2, 3, 4, 5}));
    EXPECT_EQ(L()->pInputTS[lt].u16ProgramNum, 4u);
    EXPECT_EQ(L()->pInputProgram[ProgOf(lt, 5)].u16PMTPID, 0x1500u);
    const InputProg_st &kept = L()->pInputProgram[ProgOf(lt, 2)];
    EXPECT_EQ(kept.u8CAMIndex, 1u);
    EXPECT_EQ(kept.u16PMTPID, 0x1100u);
    // Still the one stored stream on 0x100, not the scan's two on 0x300 and 0x301: a matching
    // service ID is enough for the program to count as the same.
    EXPECT_EQ(kept.u16ESNumber, 1u);
    EXPECT_EQ(L()->pInputPID[kept.u16FirstESIndex].u16PID, 0x100u);

    const InputProg_st &added = L()->pInputProgram[ProgOf(lt, 4)];
    EXPECT_EQ(added.u16PMTPID, 0x1400u);
    EXPECT_EQ(added.u16ESNumber, 2u);
    EXPECT_EQ(L()->pInputPID[added.u16PCRIndex].u16PID, 0x400u);
    EXPECT_EQ(S()->pInputProgram[four].u8NewFlag, 1u) << "marked new before the copy";
    EXPECT_EQ(added.u8NewFlag, 0u) << "cleared by the apply at the end";
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Cant't find the 1 program in new TS, del 1"), 1);
    // The old count of 3 still includes program 1, and the 2 to add are the 4 scanned less the 2
    // found in both. The texts are matched as logged, spelling included.
    EXPECT_EQ(testlog::Count("INFO", "TSP", "There are [2] program will add into the TSParam, old TSParam program "
                                            "Num [3] ,new TS Program num [4], same Program Num [2]"),
              1);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "TSP_ProcessTSDest is not available yet"), 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The service ID matches, so only the name is taken over: the PMT PID stays 0x1000 although the
// scan found 0x1777. The new name is shorter, so the stored length has to drop from 8 to 3 for the
// check to pass.
TEST_F(MergeTest, ChangedServiceNameIsResentToTheTSAndProgramDestinations)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {5, "Old name"});
    const u16 nt = scan.TS(0, 0x11);
    scan.Prog(nt, {5, "New", 0x1777});

    ASSERT_EQ(Compare(lt, nt), 0u);
    const InputProg_st &p = L()->pInputProgram[ProgOf(lt, 5)];
    EXPECT_EQ(std::string(p.arServiceName, p.u8ServiceNameLen), "New");
    EXPECT_EQ(p.u16PMTPID, 0x1000u);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Program(serviceID=5) service name or ServiceProvider changed"), 1);
    // Removed and re-added for the TS's destinations and for its own: with
    // none routed the senders have nothing to send and nothing fails.
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "TSP_SendDelProgInfoToOutputBoard"), 0);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "TSP_SendProgToOutputBoard"), 0);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error"), 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A kept program takes the new provider and service names; either one
// differing, in bytes or in length only, sends it again, equal names do not.
TEST_F(MergeTest, AKeptProgramTakesNewNamesAndIsResentOnlyWhenOneDiffers)
{
    // One kept program with its names before and after the scan; resent tells whether the change
    // must be logged, which happens once for the program.
    struct Case {
        const char *name;
        std::string oldService, newService, oldProvider, newProvider;
        bool resent;
    };
    // Each row but the first changes one name in one way. "Prov" to "Prow" differs in a byte at
    // equal length, while "Prov" to "Provi" agrees in the first four bytes and differs in length
    // alone.
    const Case cases[] = {
        {"same", "Same", "Same", "Prov", "Prov", false},
        {"provider bytes", "Same", "Same", "Prov", "Prow", true},
        {"provider longer", "Same", "Same", "Prov", "Provi", true},
        {"provider shorter", "Same", "Same", "Prov", "Pro", true},
        {"service longer", "Same", "Samer", "Prov", "Prov", true},
        {"service emptied", "Same", "", "Prov", "Prov", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores start over for each row, since every row uses service ID 5 on channel 0. The
        // log is cleared too, so the count of 0 or 1 belongs to this row alone.
        ASSERT_EQ(TSP_InitTSInfo(L(), &*std::make_unique<TSInfoInitNum_st>()), 0u);
        ASSERT_EQ(TSP_InitTSInfo(S(), &*std::make_unique<TSInfoInitNum_st>()), 0u);
        testlog::Clear();
        Builder live(L()), scan(S());
        const u16 lt = live.TS(0, 0x11);
        InputProg_st &o = L()->pInputProgram[live.Prog(lt, {5, c.oldService})];
        // The builder fills in the service name only, so the provider name and its length are
        // written straight into the record, on the live side here and on the scan side below.
        std::memcpy(o.arProviderName, c.oldProvider.data(), c.oldProvider.size());
        o.u8ProviderNameLen = static_cast<u8>(c.oldProvider.size());
        const u16 nt = scan.TS(0, 0x11);
        InputProg_st &n = S()->pInputProgram[scan.Prog(nt, {5, c.newService})];
        std::memcpy(n.arProviderName, c.newProvider.data(), c.newProvider.size());
        n.u8ProviderNameLen = static_cast<u8>(c.newProvider.size());

        ASSERT_EQ(Compare(lt, nt), 0u);
        const InputProg_st &p = L()->pInputProgram[ProgOf(lt, 5)];
        EXPECT_EQ(std::string(p.arServiceName, p.u8ServiceNameLen), c.newService);
        EXPECT_EQ(std::string(p.arProviderName, p.u8ProviderNameLen), c.newProvider);
        EXPECT_EQ(testlog::Count("INFO", "TSP", "Program(serviceID=5) service name or ServiceProvider changed"),
                  c.resent ? 1 : 0);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Two compares on the same live TS. The first finds it without programs and takes the scanned TS
// whole, NIT and TS ID included; the second brings a scan without programs and removes the TS.
TEST_F(MergeTest, EmptyOldTSIsReplacedWholeAndAnEmptyScanDeletesTheTS)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    const u16 nt = scan.TS(0, 0x55);
    scan.NIT(nt);
    scan.Prog(nt, {9, "Nine"});
    ASSERT_EQ(Compare(lt, nt), 0u);
    const InputTS_st &t = L()->pInputTS[lt];
    EXPECT_EQ(t.u16TSID, 0x55u);
    // A whole-record copy would bring the scan's own index along; the live record must go on
    // naming its own place, and so must the NIT's reference to its TS.
    EXPECT_EQ(t.u16Index, lt);
    ASSERT_NE(t.u16NITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(L()->pInputTable[t.u16NITIndex].u16TSIndex, lt);
    EXPECT_EQ(L()->pInputTable[t.u16NITIndex].aru8Section[0], 0x40u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{9}));
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Old TS doesn't have any program"), 1);

    // A second TS on channel 0 of the scratch store. The compare picks the scanned TS by index, so
    // the first one there does not get in the way.
    const u16 empty = scan.TS(0, 0x55);
    ASSERT_EQ(Compare(lt, empty), 0u);
    u16 gone = 0;
    // 2055 is the lookup's answer once no TS is left on the channel.
    EXPECT_EQ(TSP_GetInputTSIndex(0, L(), &gone), 2055u);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Clear TS Scan Compare"), 1);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Without the routing calls the merge still takes the scan result into the
// live store; what only routing can do (routes, the TS removal) is skipped.
TEST_F(MergeTest, WithNoRoutingInstalledTheScanResultIsStillTaken)
{
    // Puts the calls back when the test's scope ends, also when an ASSERT returns early; later
    // tests would otherwise run without routing.
    struct Reinstall {
        ~Reinstall() { Startup_InstallScanOps(); }
    } reinstall;
    TSP_ResetMonitorOps();
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    const u16 nt = scan.TS(0, 0x55);
    scan.Prog(nt, {9, "Nine"});
    ASSERT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(L()->pInputTS[lt].u16TSID, 0x55u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{9}));

    const u16 empty = scan.TS(0, 0x55);
    ASSERT_EQ(Compare(lt, empty), 0u);
    u16 kept = TSP_INDEX_NONE;
    // The same empty scan removes the TS when routing is installed. Here the removal is skipped,
    // so the lookup succeeds and still gives the old index.
    EXPECT_EQ(TSP_GetInputTSIndex(0, L(), &kept), 0u);
    EXPECT_EQ(kept, lt);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A TS copied without programs, EMM, other PIDs or NIT has each of its lists
// empty, whatever the destination record held before; its own values stand.
TEST_F(MergeTest, AnEmptyTSIsCopiedWithEmptyLists)
{
    // The live TS first gets a program and a NIT, so its list heads name real records. After the
    // copy they must read TSP_INDEX_NONE, and not keep the old values.
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {4, "Old"});
    live.NIT(lt);
    const u16 nt = scan.TS(0, 0x22);
    ASSERT_EQ(TSP_CopyInputTS(lt, L(), nt, S()), 0u);
    const InputTS_st &t = L()->pInputTS[lt];
    EXPECT_EQ(t.u16TSID, 0x22u);
    EXPECT_EQ(t.u16Index, lt);
    EXPECT_EQ(t.u16ProgramNum, 0u);
    EXPECT_EQ(t.u16FirstProgIndex, TSP_INDEX_NONE);
    EXPECT_EQ(t.u16FirstEMMPIDIndex, TSP_INDEX_NONE);
    EXPECT_EQ(t.u16FirstOtherPIDIndex, TSP_INDEX_NONE);
    EXPECT_EQ(t.u16NITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(t.u16FirstDescIndex, TSP_INDEX_NONE);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Copies single programs into records 10 and 11, chosen by the test, and counts the PID records
// that the copy takes for itself.
TEST_F(MergeTest, ProgramCopyUsesOnlyTheRecordsItNeeds)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    const u16 nt = scan.TS(0, 0x11);
    const u16 noPcr = scan.Prog(nt, {1, "A", 0x1000, false, {0x100, 0x101}});
    const u16 longInfo = scan.Prog(nt, {2, "B", 0x1001, true, {0x200}, 0, 300});
    const u32 before = ValidPIDs(L());

    ASSERT_EQ(TSP_CopyInputProg(lt, 10, L(), noPcr, S()), 0u);
    // Two streams and no PCR take two records; a PCR would have made it three.
    EXPECT_EQ(ValidPIDs(L()), before + 2) << "n - 1 records without a PCR";
    EXPECT_EQ(L()->pInputProgram[10].u16PCRIndex, TSP_INDEX_NONE);
    EXPECT_EQ(L()->pInputProgram[10].u16ESNumber, 2u);

    ASSERT_EQ(TSP_CopyInputProg(lt, 11, L(), longInfo, S()), 0u);
    const InputProg_st &p = L()->pInputProgram[11];
    ASSERT_NE(p.u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    EXPECT_EQ(p.u16ProgramInfoLength, 300u);
    // The descriptor is hung on the live TS's own list as well: it is the first there, so the
    // count goes to 1 and the head names the record that the program points at.
    EXPECT_EQ(L()->pInputTS[lt].u16DescriptorNum, 1u);
    EXPECT_EQ(L()->pInputTS[lt].u16FirstDescIndex, p.u16ProgramInfoDescriptorIndex);
    const InputDesc_st &d = L()->pInputDescriptor[p.u16ProgramInfoDescriptorIndex];
    EXPECT_EQ(d.u8Valid, 1u) << "the copied descriptor record is in use";
    EXPECT_EQ(d.u16Index, p.u16ProgramInfoDescriptorIndex);
    EXPECT_EQ(d.u16TSIndex, lt);
    EXPECT_EQ(d.u32DescLength, 300u);
    EXPECT_EQ(L()->pInputDescriptor[p.u16ProgramInfoDescriptorIndex].u16TSIndex, lt);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "In CopyInputProg, Desc Added"), 1);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The failure comes late on purpose: a lone program fails after some of its PIDs are copied, and a
// TS fails on its second program after the first was copied whole. In both cases everything
// written so far must be undone.
TEST_F(MergeTest, CopyFailingHalfWayLeavesTheDestinationAsItWas)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {1});
    const u16 nt = scan.TS(0, 0x11);
    // Copied whole, its descriptor record too, before the TS copy fails.
    scan.Prog(nt, {3, "Long", 0x1002, true, {0x200}, 0, 300});
    // The second stream's 301 ES-ECM PIDs cannot be listed: PCR and the first
    // stream are copied by then.
    const u16 bad = scan.Prog(nt, {2, "Bad", 0x1000, true, {0x100, 0x101}, 301, 300});
    // Takes the bytes of every PID, program, descriptor and TS record, in use or not. Records
    // taken and then freed must therefore be restored byte for byte, not merely marked unused.
    auto image = [](TSParam_st *s) {
        std::vector<u8> b;
        auto add = [&b](const void *p, size_t n) {
            const u8 *c = static_cast<const u8 *>(p);
            b.insert(b.end(), c, c + n);
        };
        for (u32 i = 0; i < s->u32InputPIDNumber; ++i) add(&s->pInputPID[i], sizeof(InputPID_st));
        for (u32 i = 0; i < s->u32InputProgramNumber; ++i) add(&s->pInputProgram[i], sizeof(InputProg_st));
        for (u32 i = 0; i < s->u32InputDescriptorNumber; ++i) add(&s->pInputDescriptor[i], sizeof(InputDesc_st));
        for (u32 i = 0; i < s->u32InputTSNumber; ++i) add(&s->pInputTS[i], sizeof(InputTS_st));
        return b;
    };
    const std::vector<u8> before = image(L());
    EXPECT_NE(TSP_CopyInputProg(lt, 20, L(), bad, S()), 0u);
    // Compared as a bool, so a failure prints true or false and not the two whole images.
    EXPECT_EQ(image(L()) == before, true);
    EXPECT_NE(TSP_CopyInputTS(lt, L(), nt, S()), 0u);
    EXPECT_EQ(image(L()) == before, true);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{1}));
}

// A new program loses the channels that the merge record lists for it, in each destination that
// names the same slot. Other programs, other slots and entries past the count have no effect.
TEST_F(MergeTest, ClearingNewFlagsTakesBackChannelsGotThroughTheTS)
{
    Builder live(L());
    const u16 lt = live.TS(0, 0x11);
    const u16 fresh = live.Prog(lt, {1});
    const u16 old = live.Prog(lt, {2});
    for (u16 p : {fresh, old}) {
        InputProg_st &r = L()->pInputProgram[p];
        // Both programs start with the same route in destination 1, so any difference afterwards
        // comes from the flag and from who owns the entries.
        r.aru8DestSlot[1] = 3;
        r.aru32DestChannel[1][0] = 0x60;  // channels 5 and 6
    }
    L()->pInputProgram[fresh].u8NewFlag = 1;
    // The last of the four destinations names slot 3 too; the first goes to
    // slot 9 on channels 0 and 1, a mask whose low byte reads 3, and the
    // record after the destinations carries bit 5.
    InputProg_st &f = L()->pInputProgram[fresh];
    f.aru8DestSlot[3] = 3;
    f.aru32DestChannel[3][0] = 0x21;
    f.aru8DestSlot[0] = 9;
    f.aru32DestChannel[0][0] = 0x03;
    f.u16NewPMTPID = 0x0120;
    // Two entries counted: another program on slot 3 channel 6, then program
    // fresh on slot 3 channel 5. A third, past the count, names fresh on
    // slot 3 channel 6 and is not read.
    std::memset(&mergePorgramDest, 0, sizeof mergePorgramDest);
    // Three entries are filled below but two are counted. As owner and mask they read old 0x40,
    // fresh 0x20, fresh 0x40; only the second applies to fresh.
    mergePorgramDest.u32RecordNum = 2;
    const u16 owners[] = {old, fresh, fresh};
    const u32 masks[] = {0x40, 0x20, 0x40};
    for (int e = 0; e < 3; ++e) {
        MergeProgramRecord_st &r = mergePorgramDest.arstRecord[e];
        r.u16ProgIndex = owners[e];
        r.u8InUse = 1;
        r.u8SlotNum = 1;
        r.arstSlot[0].u8Slot = 3;
        r.arstSlot[0].aru32DestChannel[0] = masks[e];
    }

    TSP_ClearAllProgramNewFlag();
    // 0x60 without 0x20 leaves 0x40. Channel 6 stays because the entries naming it belong to the
    // other program or lie past the count. In the last destination 0x21 without 0x20 leaves 0x01.
    EXPECT_EQ(L()->pInputProgram[fresh].aru32DestChannel[1][0], 0x40u);
    EXPECT_EQ(L()->pInputProgram[fresh].u8NewFlag, 0u);
    EXPECT_EQ(f.aru32DestChannel[3][0], 0x01u) << "the last destination is taken back too";
    EXPECT_EQ(f.aru32DestChannel[0][0], 0x03u);
    EXPECT_EQ(f.u16NewPMTPID, 0x0120u) << "nothing past the four destinations is touched";
    EXPECT_EQ(L()->pInputProgram[old].aru32DestChannel[1][0], 0x60u) << "not new: keeps its channels";
    // The merge record is global, so it is emptied for the tests that follow.
    std::memset(&mergePorgramDest, 0, sizeof mergePorgramDest);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// An empty destination list on something not routed is a valid request and succeeds for a TS, a
// program and a PID alike. A null list is refused with 2050.
TEST_F(MergeTest, RouteChangeFromNothingToNothingIsDone)
{
    Builder live(L());
    const u16 lt = live.TS(0, 0x11);
    const u16 p = live.Prog(lt, {1});
    const DestInfo none{};
    EXPECT_EQ(TSP_ProcessTSDest(lt, &none, L()), 0u);
    EXPECT_EQ(TSP_ProcessProgDest(p, &none, L()), 0u);
    EXPECT_EQ(TSP_ProcessPIDDest(L()->pInputProgram[p].u16PCRIndex, &none, L()), 0u);
    EXPECT_EQ(TSP_ProcessTSDest(lt, nullptr, L()), 2050u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "is not available yet"), 0);
}

// Covers null stores on either side and indexes far past the arrays. The TS, program and PID
// copies answer 2050, the table and descriptor copies 4.
TEST_F(MergeTest, CopiesRefuseBadArguments)
{
    EXPECT_EQ(TSP_CopyInputTS(0, nullptr, 0, S()), 2050u);
    EXPECT_EQ(TSP_CopyInputProg(0, 60000, L(), 0, S()), 2050u);
    EXPECT_EQ(TSP_CopyInputPID(0, 0, 0, 0, L(), 60000, S()), 2050u);
    EXPECT_EQ(TSP_CopyInputTable(0, 0, nullptr, 0, S()), 4u);
    EXPECT_EQ(TSP_CopyInputDescriptor(0, 0, L(), 0, nullptr), 4u);
}

// A compare of a TS index past the end of either store is refused, the
// other index good, and leaves the live TS as it was.
TEST_F(MergeTest, CompareRefusesATSPastTheEndOfEitherStore)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {1});
    const u16 nt = scan.TS(0, 0x11);
    scan.Prog(nt, {2, "Two", 0x1200, true, {0x200}});
    // The record count is the first index that does not exist, which makes it the tightest value
    // to refuse; the count less one is tried at the end and must be accepted.
    const u16 livePast = static_cast<u16>(L()->u32InputTSNumber.load());
    const u16 scanPast = static_cast<u16>(S()->u32InputTSNumber.load());
    EXPECT_EQ(Compare(livePast, nt), 2050u);
    EXPECT_EQ(Compare(lt, scanPast), 2050u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{1}));
    // The same two indexes work once each is paired with a good one, so neither refusal harmed a
    // store: program 1 is replaced by 2.
    EXPECT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{2}));
    // The last index of the live store is taken: the scan fills it.
    const u16 last = static_cast<u16>(livePast - 1);
    ASSERT_NE(last, lt);
    // The scanned TS can be merged a second time, into another live TS, because the first merge
    // left its program in the scratch store.
    EXPECT_EQ(Compare(last, nt), 0u);
    EXPECT_EQ(Sids(last), (std::vector<u16>{2}));
}

// A whole input TS routed to an output card at a loopback address that
// journals what the card sends it.
class MergeRouteTest : public MergeTest {
protected:
    static constexpr u8 kOut = 5;
    static constexpr u32 kOutAddr = 0x7F000005;
    // The base comes first, as it builds the card and the stores. The card under test then sits in
    // slot 2, so slot 5 is another card, and the peer port is pointed at the listener so that what
    // is sent there can be read back.
    void SetUp() override
    {
        MergeTest::SetUp();
        Resource_Reset();
        Status_SetSlotID(2);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        oldPort_ = IPComm_GetPeerPort();
        IPComm_SetPeerPort(peer_.Port());
    }
    void TearDown() override
    {
        // The port and the destination table are shared by the process, so they are put back
        // before the base takes the card down.
        IPComm_SetPeerPort(oldPort_);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        Resource_Reset();
        MergeTest::TearDown();
    }
    // Enters the output card in the resource table, as if it had announced itself. Tests on a card
    // still unknown leave this call out or make it after the compare.
    static void Announce()
    {
        Resource_st *r = Resource_GetHandle(kOut);
        r->u32IPAddr = kOutAddr;
        r->u8BoardClass = 4;
        std::memcpy(r->u8BoardDescriptor, "OUT", 3);
    }
    static DestInfo ToChannel3()
    {
        DestInfo d{};
        d.u8DestNum = 1;
        d.arstDest[0].u8DestSlot = kOut;
        d.arstDest[0].aru32DestChannel[0] = 1u << 3;
        return d;
    }
    // The TS's own destination fields name the output card's channel 3.
    static void ExpectRoutedRaw(u16 ts)
    {
        const InputTS_st &t = L()->pInputTS[ts];
        int at = -1;
        // The route may come back in another of the four destination fields than it had before, so
        // each is searched. Reading the fields directly also works for a card that has not
        // announced itself.
        for (int j = 0; j < static_cast<int>(TSP_DEST_NUM); ++j)
            if (t.aru8DestSlot[j] == kOut) at = j;
        ASSERT_GE(at, 0) << "the TS lost its route";
        EXPECT_EQ(t.aru32DestChannel[at][0], 1u << 3);
        for (u32 w = 1; w < TSP_DEST_MASK_WORDS; ++w) EXPECT_EQ(t.aru32DestChannel[at][w], 0u);
    }
    std::vector<u16> Commands()
    {
        std::vector<u16> v;
        // A command sent in several packets is listed once, by its packet 0.
        for (const auto &f : peer_.Frames())
            if (f.head.u32curPacket == 0) v.push_back(f.head.u16CMD);
        return v;
    }
    chassistest::FrameListener peer_{kOutAddr};
    u16 oldPort_ = 0;
};

TEST_F(MergeRouteTest, TSRoutedBeforeItsProgramsKeepsItsRouteThroughTheFirstScan)
{
    Announce();
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    const DestInfo d = ToChannel3();
    // Routed while the TS is still empty. What this sends is cleared from the journal, so the
    // commands checked later come from the compare alone.
    ASSERT_EQ(TSP_ProcessTSDest(lt, &d, L()), 0u);
    peer_.Clear();
    const u16 nt = scan.TS(0, 0x22);
    scan.Prog(nt, {7, "Seven"});

    ASSERT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(L()->pInputTS[lt].u16TSID, 0x22u);
    ASSERT_NO_FATAL_FAILURE(ExpectRoutedRaw(lt));
    DestInfo now{};
    ASSERT_EQ(TSP_GetTSDestInfo(lt, L(), &now), 0u);
    ASSERT_EQ(now.u8DestNum, 1u);
    EXPECT_EQ(now.arstDest[0].u8DestSlot, kOut);
    // Withdrawn (262) before the copy and sent again (259) after it.
    const std::vector<u16> cmds = Commands();
    // Each command is looked for in the whole list, so this shows that both were sent but not in
    // which order.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 262), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 259), cmds.end());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(MergeRouteTest, TSRoutedToACardNotYetAnnouncedKeepsItsRouteThroughTheScan)
{
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    // As a restart restores it before the output card has announced itself.
    L()->pInputTS[lt].aru8DestSlot[0] = kOut;
    L()->pInputTS[lt].aru32DestChannel[0][0] = 1u << 3;
    const u16 nt = scan.TS(0, 0x22);
    scan.Prog(nt, {7, "Seven"});

    ASSERT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(L()->pInputTS[lt].u16TSID, 0x22u);
    ASSERT_NO_FATAL_FAILURE(ExpectRoutedRaw(lt));
    EXPECT_EQ(Commands(), std::vector<u16>{}) << "nothing to send to a card not announced";

    // With the card known, the kept fields must also come out through the normal query as one
    // destination on channel 3.
    Announce();
    DestInfo now{};
    ASSERT_EQ(TSP_GetTSDestInfo(lt, L(), &now), 0u);
    ASSERT_EQ(now.u8DestNum, 1u);
    EXPECT_EQ(now.arstDest[0].u8DestSlot, kOut);
    EXPECT_EQ(now.arstDest[0].aru32DestChannel[0], 1u << 3);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

}  // namespace

namespace {

// Routes restored before their output cards announce themselves, one in each
// of the TS's four destination fields: every legal slot (0 to 16, the back
// board) keeps its route through the scan's whole-record copy; slot 17 is no
// slot, so what its field held is not carried over.
TEST_F(MergeRouteTest, UnannouncedRoutesInEveryDestinationFieldOfEveryLegalSlotAreKept)
{
    // The slot put into each destination field, and whether that field must survive the scan.
    struct Row {
        u8 slots[TSP_DEST_NUM];
        bool kept[TSP_DEST_NUM];
    };
    const Row rows[] = {
        {{5, 16, 0, 9}, {true, true, true, true}},
        {{16, 0, 17, 15}, {true, true, false, true}},
        {{17, 17, 17, 16}, {false, false, false, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(row.slots, row.slots + TSP_DEST_NUM)));
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        Builder live(L()), scan(S());
        const u16 lt = live.TS(0, 0x11);
        for (u32 j = 0; j < TSP_DEST_NUM; ++j) {
            L()->pInputTS[lt].aru8DestSlot[j] = row.slots[j];
            // Each field gets its own bits: field 0 has channel mask 0x2 and bypass 0x80000000,
            // field 3 has 0x10 and 0x10000000. Fields swapped or mixed up by the copy would show.
            L()->pInputTS[lt].aru32DestChannel[j][0] = 1u << (j + 1);
            L()->pInputTS[lt].aru32BypassChannel[j][7] = 0x80000000u >> j;
        }
        const u16 nt = scan.TS(0, 0x22);
        scan.Prog(nt, {7, "Seven"});

        ASSERT_EQ(Compare(lt, nt), 0u);
        const InputTS_st &t = L()->pInputTS[lt];
        EXPECT_EQ(t.u16TSID, 0x22u);
        for (u32 j = 0; j < TSP_DEST_NUM; ++j) {
            SCOPED_TRACE(j);
            if (row.kept[j]) {
                EXPECT_EQ(t.aru8DestSlot[j], row.slots[j]);
                EXPECT_EQ(t.aru32DestChannel[j][0], 1u << (j + 1));
                EXPECT_EQ(t.aru32BypassChannel[j][7], 0x80000000u >> j);
            } else {
                // Any value above 16 counts as no slot; the masks must be 0 too, so that nothing
                // of the dropped route is left.
                EXPECT_GT(t.aru8DestSlot[j], 16u);
                EXPECT_EQ(t.aru32DestChannel[j][0], 0u);
                EXPECT_EQ(t.aru32BypassChannel[j][7], 0u);
            }
        }
        // The journal is not cleared between rows, so this covers the rows before as well.
        EXPECT_EQ(Commands(), std::vector<u16>{}) << "nothing to send to cards not announced";
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A rescan that finds a new program in a routed TS: the TS's destinations are
// withdrawn and applied again, so the new program reaches the output card.
TEST_F(MergeRouteTest, ProgramAddedToARoutedTSIsSentWithTheTSDestinations)
{
    Announce();
    Builder live(L()), scan(S());
    const u16 lt = live.TS(0, 0x11);
    live.Prog(lt, {1, "One"});
    const DestInfo d = ToChannel3();
    ASSERT_EQ(TSP_ProcessTSDest(lt, &d, L()), 0u);
    peer_.Clear();
    const u16 nt = scan.TS(0, 0x11);
    // Program 1 is scanned unchanged, so program 2 is the only reason for the TS to be sent again.
    scan.Prog(nt, {1, "One"});
    scan.Prog(nt, {2, "Two", 0x1200, true, {0x200}});

    ASSERT_EQ(Compare(lt, nt), 0u);
    EXPECT_EQ(Sids(lt), (std::vector<u16>{1, 2}));
    ASSERT_NO_FATAL_FAILURE(ExpectRoutedRaw(lt));
    // Withdrawn (262) and then sent again (259), in that order.
    const std::vector<u16> cmds = Commands();
    const auto withdrawn = std::find(cmds.begin(), cmds.end(), 262);
    ASSERT_NE(withdrawn, cmds.end());
    // The search for 259 starts at the first 262, so one sent only before the withdrawal would not
    // count.
    EXPECT_NE(std::find(withdrawn, cmds.end(), 259), cmds.end());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

}  // namespace
