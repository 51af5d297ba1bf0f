// The SI scan of one channel into a scratch store, on the simulated card:
// per fixture feed against its manifest, and the edge cases of the scan.
#include "scan/siscan.h"

#include "board/streamid.h"
#include "common/files.h"
#include "devices/fpga.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan_fixture.h"
#include "sim/feeds.h"
#include "sim/sim_fpga_test_api.h"
#include "ts_packets.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using scantest::Bytes;
using scantest::Packet;
using scantest::Packetize;
using scantest::Raw;

// Returns record indexes into the program table, not service ids, in the order of the list of TS
// 0. A failing call is reported and yields an empty vector, since the list starts zeroed.
std::vector<u16> ProgramsOf(TSParam_st *s)
{
    IndexList_st l{};
    EXPECT_EQ(TSP_GetInTSProgIndexList(0, s, &l), 0u);
    return {l.aru16Index, l.aru16Index + l.u16IndexListNum};
}

// Follows one of the index-list functions and turns its record indexes into PIDs. What owner means
// depends on the function passed: a TS, a program or an elementary stream record.
std::vector<u16> PidsOf(TSParam_st *s, u32 (*walk)(u16, TSParam_st *, IndexList_st *), u16 owner)
{
    IndexList_st l{};
    EXPECT_EQ(walk(owner, s, &l), 0u);
    std::vector<u16> pids;
    for (u32 i = 0; i < l.u16IndexListNum; ++i) pids.push_back(std::as_const(s->pInputPID)[l.aru16Index[i]].u16PID);
    return pids;
}

// A missing key arrives here as null, over which the cJSON loop makes no pass, so an absent array
// in a manifest means that no entries are expected.
std::vector<u16> Ints(const cJSON *array)
{
    std::vector<u16> v;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, array) v.push_back(static_cast<u16>(e->valueint));
    return v;
}

// A missing or non-numeric key gives -1. The u8 and u16 fields promote to int when compared, so
// none of them can equal it and the check fails visibly.
int Int(const cJSON *o, const char *key)
{
    const cJSON *m = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(m) ? m->valueint : -1;
}

// Fixture for scans of channel 1 with scanner 1 into TS 0 of a scratch store. A test hands packets
// to Feed, calls Scan, and reads the records through TS, Prog and Others; the filler tests skip
// the feed and write into the store directly.
class SIScanTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        ASSERT_EQ(FPGA_GetPortNumber(), 4);
        // The search type is process-wide and not an argument of TSP_ParseSI, so it is set before
        // each test and put back in TearDown.
        TSP_SetSearchType(0);
        ASSERT_EQ(TSP_InitTempTSInfo(), 0u);
        // The pointer is borrowed from the set that TSP_InitTempTSInfo prepares, so that call
        // comes first and the fixture never frees it.
        store_ = TSP_GetTempTSInfo(1);
        // Sets up TS record 0, the one that Scan names as its target.
        TSP_InitInputTS(0, 1, store_);
    }
    void TearDown() override
    {
        SimFeeds_Clear();
        TSP_SetSearchType(0);
        scantest::CardTest::TearDown();
    }
    // The simulator keeps feeds by stream id, hence the translation from channel 1. A caller that
    // must stop on a failure here wraps the call in ASSERT_NO_FATAL_FAILURE.
    void Feed(std::vector<Packet> packets)
    {
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), std::move(packets)), SIM_FEED_OK);
    }
    // The arguments are channel, SI mode, scanner, TS index and store. Mode 0 reads the DVB table
    // PIDs and mode 1 the ATSC base PID.
    u32 Scan(u8 siMode = 0) { return TSP_ParseSI(1, siMode, 1, 0, store_); }
    const InputTS_st &TS() const { return std::as_const(store_->pInputTS)[0]; }
    const InputProg_st &Prog(u16 i) const { return std::as_const(store_->pInputProgram)[i]; }
    std::vector<u16> Others() { return PidsOf(store_, TSP_GetInTSOtherPIDIndexList, 0); }

    TSParam_st *store_ = nullptr;
};

class ManifestScan : public SIScanTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ManifestScan, TheScratchTSHoldsWhatTheFeedCarries)
{
    const std::string base = std::string(FIXTURES_DIR) + "/scan/" + GetParam();
    cJSON *m = cJSON_Parse(testcommon::ReadText(base + ".json").c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(SimFeeds_LoadFile(TSP_InputChannel2StreamID(1), base + ".ts"), SIM_FEED_OK);
    // The manifest names the search type as well as the SI mode, and the type has to be in force
    // before the scan starts.
    TSP_SetSearchType(static_cast<u32>(Int(m, "search_type")));
    EXPECT_EQ(Scan(static_cast<u8>(Int(m, "si_mode"))), static_cast<u32>(Int(m, "result")));

    EXPECT_EQ(TS().u16TSID, Int(m, "tsid"));
    EXPECT_EQ(TS().u16OrgNetworkID, Int(m, "onid"));
    const std::vector<u16> progs = ProgramsOf(store_);
    const cJSON *want = cJSON_GetObjectItemCaseSensitive(m, "programs");
    // Fatal, because the loop below uses one position for both lists and would run past the
    // shorter one.
    ASSERT_EQ(progs.size(), static_cast<size_t>(cJSON_GetArraySize(want)));
    for (size_t k = 0; k < progs.size(); ++k) {
        const cJSON *w = cJSON_GetArrayItem(want, static_cast<int>(k));
        const InputProg_st &p = Prog(progs[k]);
        SCOPED_TRACE(p.u16ServiceID);
        EXPECT_EQ(p.u16ServiceID, Int(w, "service_id"));
        // After a scan each New field repeats the value that was read, here and for the PMT and
        // PCR PIDs.
        EXPECT_EQ(p.u16NewServiceID, p.u16ServiceID);
        EXPECT_EQ(p.u16PMTPID, Int(w, "pmt_pid"));
        EXPECT_EQ(p.u16NewPMTPID, p.u16PMTPID);
        EXPECT_EQ(p.u16PCRPID, Int(w, "pcr_pid"));
        EXPECT_EQ(p.u16NewPCRPID, p.u16PCRPID);
        // The index has to be proved valid before the next line uses it to reach the PCR record.
        ASSERT_NE(p.u16PCRIndex, TSP_INDEX_NONE);
        EXPECT_EQ(std::as_const(store_->pInputPID)[p.u16PCRIndex].u16PID, p.u16PCRPID);
        EXPECT_EQ(p.u8PMTVersion, Int(w, "pmt_version"));
        // A name that fills all 32 bytes has no terminator, so the length is bounded by the field.
        EXPECT_EQ(std::string(p.arServiceName, strnlen(p.arServiceName, 32)),
                  cJSON_GetObjectItemCaseSensitive(w, "service_name")->valuestring);
        EXPECT_EQ(p.u16ProgramInfoLength, Int(w, "program_info_length"));
        // A separate record exists only for program info too long for the 188 bytes inside the
        // program record.
        EXPECT_EQ(p.u16ProgramInfoDescriptorIndex != TSP_INDEX_NONE,
                  cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(w, "program_info_record")));
        EXPECT_EQ(PidsOf(store_, TSP_GetInProgPSECMPIDIndexList, progs[k]),
                  Ints(cJSON_GetObjectItemCaseSensitive(w, "ecm")));
        // Manifests of DVB feeds can leave this key out; Int then gives -1 and the channel fields
        // are not compared.
        if (Int(w, "vct_table_id") >= 0) {
            EXPECT_EQ(p.u8VCTTableID, Int(w, "vct_table_id"));
            EXPECT_EQ(p.u16MajorChannel, Int(w, "major"));
            EXPECT_EQ(p.u16MinorChannel, Int(w, "minor"));
        }
        IndexList_st es{};
        // The list holds record indexes. Each one leads to the stream's own record and also serves
        // as the owner when that stream's ECM PIDs are walked below.
        ASSERT_EQ(TSP_GetInProgESPIDIndexList(progs[k], store_, &es), 0u);
        const cJSON *wes = cJSON_GetObjectItemCaseSensitive(w, "es");
        ASSERT_EQ(es.u16IndexListNum, cJSON_GetArraySize(wes));
        for (u32 e = 0; e < es.u16IndexListNum; ++e) {
            const cJSON *we = cJSON_GetArrayItem(wes, static_cast<int>(e));
            const InputPID_st &r = std::as_const(store_->pInputPID)[es.aru16Index[e]];
            EXPECT_EQ(r.u16PID, Int(we, "pid"));
            EXPECT_EQ(r.u8StreamType, Int(we, "type"));
            EXPECT_EQ(r.u16ESInfoLength, Int(we, "es_info_length"));
            EXPECT_EQ(PidsOf(store_, TSP_GetInPIDESECMPIDIndexList, es.aru16Index[e]),
                      Ints(cJSON_GetObjectItemCaseSensitive(we, "ecm")));
        }
    }
    IndexList_st emm{};
    ASSERT_EQ(TSP_GetInTSEMMPIDIndexList(0, store_, &emm), 0u);
    const cJSON *wemm = cJSON_GetObjectItemCaseSensitive(m, "emm");
    ASSERT_EQ(emm.u16IndexListNum, cJSON_GetArraySize(wemm));
    for (u32 e = 0; e < emm.u16IndexListNum; ++e) {
        const cJSON *we = cJSON_GetArrayItem(wemm, static_cast<int>(e));
        const InputPID_st &r = std::as_const(store_->pInputPID)[emm.aru16Index[e]];
        EXPECT_EQ(r.u16PID, Int(we, "pid"));
        EXPECT_EQ(r.u16CASID, Int(we, "ca_system_id"));
        // In an EMM record this length counts the private data kept from the CA descriptor.
        EXPECT_EQ(r.u16ESInfoLength, Int(we, "es_info_length"));
    }
    // Vectors are compared element by element, so the order of the other PIDs counts as well as
    // their set.
    EXPECT_EQ(Others(), Ints(cJSON_GetObjectItemCaseSensitive(m, "other_pids")));
    IndexList_st nit{};
    // Without a NIT the TS has no first table index, so the test checks for the none value and
    // walks no list.
    if (Int(m, "nit_sections") == 0) {
        EXPECT_EQ(TS().u16NITIndex, TSP_INDEX_NONE);
    } else {
        ASSERT_EQ(TSP_GetInTSNITTableIndexList(0, store_, &nit), 0u);
        EXPECT_EQ(nit.u16IndexListNum, Int(m, "nit_sections"));
        for (u32 n = 0; n < nit.u16IndexListNum; ++n) {
            const InputTable_st &t = std::as_const(store_->pInputTable)[nit.aru16Index[n]];
            EXPECT_EQ(t.u8TableType, 2);
            // Byte 0 of a stored section is its table id, 0x40 for the NIT of the actual network,
            // and byte 6 is the section number. The records must therefore stand in section order:
            // 0, 1, 2 and so on.
            EXPECT_EQ(t.aru8Section[0], 0x40);
            EXPECT_EQ(t.aru8Section[6], n);
        }
    }
    cJSON_Delete(m);
}

// A name added here needs both a .json and a .ts file under the scan fixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, ManifestScan,
                         ::testing::Values("dvb_full", "pat_split_nit_gap", "sdt_only", "atsc_cvct",
                                           "atsc_tvct_two_sections", "sdt_with_pat"));

TEST_F(SIScanTest, LongDescriptorLoopsKeepWholeDescriptors)
{
    ASSERT_EQ(SimFeeds_LoadFile(TSP_InputChannel2StreamID(1), std::string(FIXTURES_DIR) + "/scan/dvb_full.ts"),
              SIM_FEED_OK);
    ASSERT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 2u);
    const InputProg_st &p = Prog(progs[0]);
    const InputDesc_st &d = std::as_const(store_->pInputDescriptor)[p.u16ProgramInfoDescriptorIndex];
    // These 300 bytes exceed the 188 of the program record, so they went uncut into a descriptor
    // record.
    EXPECT_EQ(d.u32DescLength, 300u);
    EXPECT_EQ(d.aru8Descriptor[0], 0x09);
    const InputPID_st &es = std::as_const(store_->pInputPID)[Prog(progs[1]).u16FirstESIndex];
    // The stream announces 200 bytes made of 18-byte descriptors. Ten of them end at 180 and an
    // eleventh would end at 198, past the limit of 188, so the cut falls at 180.
    ASSERT_EQ(es.u16ESInfoLength, 180);
    // Each step lands on a descriptor's start, where the byte after the tag must give a body of
    // 16.
    for (u32 at = 0; at < 180; at += 18) EXPECT_EQ(es.aru8ESInfo[at + 1], 16) << at;  // ten whole descriptors
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "ESInfo length[200] is bigger than 188 bytes"), 1);
    // Service 103 is reported with PMT PID 768, which is 0x300, and is not among the two programs
    // left in the list.
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Prog[2],u16ServiceID[103],u16PMTPID[768] Not Exist"), 1);
}

TEST_F(SIScanTest, NullOnlyAndEmptyChannels)
{
    // Packets on the null PID count as a signal but not as content, so the scan succeeds and
    // 0x1FFF does not show up among the other PIDs.
    Feed({Raw(0x1FFF, false, 0, {})});
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(TS().u16ProgramNum, 0);
    EXPECT_TRUE(Others().empty());

    SimFeeds_Clear();
    // With no packets at all the result depends on the search type: 2060 in the PAT-based search,
    // and success with an empty TS in the SDT-based one.
    EXPECT_EQ(Scan(), 2060u);
    TSP_SetSearchType(1);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(TS().u16ProgramNum, 0);
    EXPECT_EQ(TS().u16OtherPIDNum, 0);
}

TEST_F(SIScanTest, WithoutPATTheFirst200PidsAreOtherPids)
{
    std::vector<Packet> feed;
    // The feed holds PIDs 0x20 to 0x119 in rising order. The 200 that are kept end at 0x20 + 199,
    // which is 0xE7.
    for (u16 pid = 0x20; pid < 0x20 + 250; ++pid) feed.push_back(Raw(pid, false, 0, {}));
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    const std::vector<u16> others = Others();
    ASSERT_EQ(others.size(), 200u);
    EXPECT_EQ(others.front(), 0x20);
    EXPECT_EQ(others.back(), 0x20 + 199);
    EXPECT_EQ(TS().u16ProgramNum, 0);
}

TEST_F(SIScanTest, TheFiftyFirstOtherPidIsDroppedAndTheScanSucceeds)
{
    // A PAT without programs is enough to bring the lower limit of 50 into play; with no PAT at
    // all, 200 PIDs are kept.
    std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {}));
    for (u16 pid = 0x40; pid < 0x40 + 60; ++pid) feed.push_back(Raw(pid, false, 0, {}));
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(Others().size(), 50u);
    // Ten PIDs, 0x72 to 0x7B, find no room, yet the line is logged once and not for each of them.
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Scan TS otherPID number bigger than 50"), 1);
}

// Each section carries one service of its own (with its service descriptor); the SDT-based search makes
// one program per service taken in.
TEST_F(SIScanTest, ASDTOfAllSectionsTakesEachOnce)
{
    std::vector<Packet> feed;
    // Section numbers are one byte, so 256 sections, the last numbered 255, are the most one table
    // can have.
    for (u32 n = 0; n < 256; ++n) {
        // Counting from 1 avoids service id 0, and the last id, 256, needs its high byte.
        const u16 sid = static_cast<u16>(n + 1);
        // The body holds network id 0x2001, a reserved byte and one service. That service's loop
        // length of 5 covers a service descriptor with type 1 and two empty names.
        const Bytes s = scantest::Section(0x42, 9, static_cast<u8>(n), 255,
                                          {0x20, 0x01, 0xFF, static_cast<u8>(sid >> 8), static_cast<u8>(sid), 0xFC,
                                           0x80, 0x05, 0x48, 0x03, 0x01, 0x00, 0x00});
        for (const Packet &p : Packetize(0x11, s, static_cast<u8>(n))) feed.push_back(p);
    }
    Feed(feed);
    // Only the SDT-based search creates programs from services, and this feed has no PAT to supply
    // them.
    TSP_SetSearchType(1);
    EXPECT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 256u);
    for (u32 n = 0; n < 256; ++n) EXPECT_EQ(Prog(progs[n]).u16ServiceID, n + 1) << n;
    EXPECT_EQ(TS().u16OrgNetworkID, 0x2001);
    EXPECT_EQ(TS().u16TSID, 9);
}

// A second scan of smaller tables on the same scanner takes only their own
// entries: nothing of the bigger PAT, PMT, CAT or SDT before them.
TEST_F(SIScanTest, ASmallerTableAfterABiggerOneTakesOnlyItsOwnEntries)
{
    // Builds a CA descriptor whose body is 4 bytes: the system id, then the PID under three set
    // reserved bits. For example, ca(0x0B00, 0x160) gives 09 04 0B 00 E1 60.
    auto ca = [](u16 casid, u16 pid) {
        return Bytes{0x09, 4, static_cast<u8>(casid >> 8), static_cast<u8>(casid), static_cast<u8>(0xE0 | pid >> 8),
                     static_cast<u8>(pid)};
    };
    auto add = [](Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); };
    // The big PMT has a program CA entry on 0x150, stream 0x101 with its own CA entry on 0x140,
    // and stream 0x102. The small one keeps only stream 0x101, without any descriptor.
    auto pmt = [&](bool big) {
        Bytes info = big ? ca(0x0100, 0x150) : Bytes{};
        // The first two bytes are PCR PID 0x101 under its reserved bits; the next two are the
        // 12-bit length of the program info under four set bits.
        Bytes body{0xE1, 0x01, static_cast<u8>(0xF0 | info.size() >> 8), static_cast<u8>(info.size())};
        add(body, info);
        const Bytes esCa = big ? ca(0x0B00, 0x140) : Bytes{};
        add(body, {0x02, 0xE1, 0x01, 0xF0, static_cast<u8>(esCa.size())});
        add(body, esCa);
        if (big) add(body, {0x04, 0xE1, 0x02, 0xF0, 0x00});
        return scantest::Section(0x02, 1, 0, 0, body);
    };
    auto cat = [&](bool big) {
        Bytes body = ca(0x0B00, 0x160);
        if (big) add(body, ca(0x0C00, 0x161));
        return scantest::Section(0x01, 0xFFFF, 0, 0, body);
    };
    // Each service loop is 7 bytes: a descriptor head of 2 and a body of 5 with the type, provider
    // name P, and the service number as a one-digit name.
    auto sdt = [&](bool big) {
        Bytes body{0x20, 0x01, 0xFF};
        for (u16 sid = 1; sid <= (big ? 2 : 1); ++sid)
            add(body, {0x00, static_cast<u8>(sid), 0xFC, 0x80, 0x07, 0x48, 0x05, 0x01, 0x01, 'P', 0x01,
                       static_cast<u8>('0' + sid)});
        return scantest::Section(0x42, 9, 0, 0, body);
    };
    // The big round has to come first, since the small one checks that nothing of it remains in
    // what scanner 1 parsed.
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "bigger tables" : "smaller tables");
        // Emptying the store between rounds means that a leftover entry could only come from the
        // scanner's own table data.
        TSP_ClearTSInfo(store_);
        TSP_InitInputTS(0, 1, store_);
        std::vector<Packet> feed =
            Packetize(0, big ? scantest::Pat(9, {{1, 0x100}, {2, 0x200}}) : scantest::Pat(9, {{1, 0x100}}));
        for (const Packet &p : Packetize(0x100, pmt(big))) feed.push_back(p);
        if (big) {
            for (const Packet &p : Packetize(0x200, scantest::Section(0x02, 2, 0, 0, {0xE2, 0x01, 0xF0, 0x00})))
                feed.push_back(p);
        }
        for (const Packet &p : Packetize(0x01, cat(big))) feed.push_back(p);
        for (const Packet &p : Packetize(0x11, sdt(big))) feed.push_back(p);
        // Both stream PIDs are on the air in both rounds, so 0x102 is present in the small round
        // but must not be attached to the program.
        for (u16 pid : {0x101, 0x102}) feed.push_back(Raw(pid, false, 0, {}));
        ASSERT_NO_FATAL_FAILURE(Feed(feed));
        ASSERT_EQ(Scan(), 0u);
        const std::vector<u16> progs = ProgramsOf(store_);
        ASSERT_EQ(progs.size(), big ? 2u : 1u);
        const u16 p = progs[0];
        // The parentheses keep the commas of the braced list from being taken as separators
        // between macro arguments.
        EXPECT_EQ(PidsOf(store_, TSP_GetInProgESPIDIndexList, p), big ? (std::vector<u16>{0x101, 0x102}) : (std::vector<u16>{0x101}));
        EXPECT_EQ(PidsOf(store_, TSP_GetInProgPSECMPIDIndexList, p), big ? std::vector<u16>{0x150} : std::vector<u16>{});
        IndexList_st es{};
        ASSERT_EQ(TSP_GetInProgESPIDIndexList(p, store_, &es), 0u);
        EXPECT_EQ(PidsOf(store_, TSP_GetInPIDESECMPIDIndexList, es.aru16Index[0]),
                  big ? std::vector<u16>{0x140} : std::vector<u16>{});
        EXPECT_EQ(PidsOf(store_, TSP_GetInTSEMMPIDIndexList, 0),
                  big ? (std::vector<u16>{0x160, 0x161}) : (std::vector<u16>{0x160}));
        // The first program is named 1 in both rounds. The length field bounds the text, so the
        // name array needs no terminator.
        EXPECT_EQ(std::string(Prog(p).arServiceName, Prog(p).u8ServiceNameLen), "1");
    }
}

TEST_F(SIScanTest, AnUncapturedPMTLeavesItsProgramAndItsPidAnOtherPid)
{
    std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {{5, 0x100}}));
    Bytes bad = scantest::Section(0x02, 5, 0, 0, {0xE1, 0x01, 0xF0, 0x00});
    // Changing one bit of the last byte spoils the section's CRC, so the PMT PID carries packets
    // but never a section that can be accepted.
    bad.back() ^= 1;
    for (const Packet &p : Packetize(0x100, bad)) feed.push_back(p);
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 1u);
    // The PAT entry alone keeps the program listed, but with no PCR record and no streams. Its PMT
    // PID was never claimed, so it appears among the other PIDs.
    EXPECT_EQ(Prog(progs[0]).u16PCRIndex, TSP_INDEX_NONE);
    EXPECT_EQ(Prog(progs[0]).u16ESNumber, 0);
    EXPECT_EQ(Others(), (std::vector<u16>{0x100}));
}

// The PMT filler's limits: 188 bytes of program or ES info stay in the
// record, one more goes to a descriptor record; PCR_PID 0x1FFF still gets
// a PCR record, a value above it none.
TEST_F(SIScanTest, PmtFillerKeeps188BytesInTheRecordAndAPcrUpTo0x1FFF)
{
    // The two flags tell which storage to expect: pcrRecord for a PCR record, infoInRecord for
    // program info held inside the program record itself.
    struct Case {
        const char *name;
        u16 pcr;
        u16 progInfo;
        u16 esInfo;
        bool pcrRecord;
        bool infoInRecord;
    };
    const Case cases[] = {
        {"188 bytes, PCR 0x1FFF", 0x1FFF, 188, 188, true, true},
        {"189 bytes of program info, PCR 0x2000", 0x2000, 189, 0, false, false},
    };
    u16 prog = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testlog::Clear();
        // make_unique zeroes the whole table, so every field not set below is 0.
        auto pmt = std::make_unique<PMTInfo_st>();
        pmt->u16ServiceId = 5;
        pmt->u16PCRPID = c.pcr;
        pmt->u16ProgInfoLen = c.progInfo;
        pmt->aru8ProgInfo[0] = 0x09;
        // One descriptor fills the whole loop: its length byte is the loop length less the two
        // head bytes, 186 for 188 and 187 for 189.
        pmt->aru8ProgInfo[1] = static_cast<u8>(c.progInfo - 2);
        pmt->u8EsNum = 1;
        pmt->arstEs[0].u8Type = 0x02;
        pmt->arstEs[0].u16Pid = 0x101;
        pmt->arstEs[0].u16ESInfoLen = c.esInfo;
        if (c.esInfo != 0) {
            pmt->arstEs[0].aru8ESInfo[0] = 0x0A;
            pmt->arstEs[0].aru8ESInfo[1] = static_cast<u8>(c.esInfo - 2);
        }
        pmt->arstEs[1] = pmt->arstEs[0];  // past the count: never read
        pmt->arstEs[1].u16Pid = 0x1F0;
        pmt->arstEs[0].u8CaSysNum = 0;
        pmt->arstEs[0].arstCaSys[0] = {0x0B00, 0x1E0};  // past the ES's CA count
        pmt->u8CaSysNum = 0;
        pmt->arstCaSys[0] = {0x0B00, 0x1E1};  // past the program's CA count
        // The filler is called on a program record directly, without a PAT or a scan, so the
        // record is reset first and each case uses the next one.
        store_->pInputProgram[prog] = InputProg_st{};
        ASSERT_EQ(TSP_SetInputPMTInfo(prog, pmt.get(), store_), 0u);
        const InputProg_st &p = Prog(prog++);
        EXPECT_EQ(p.u16PCRIndex != TSP_INDEX_NONE, c.pcrRecord);
        // Both cases end at 0x1FFF: the first because the table says so, the second because 0x2000
        // does not fit a 13-bit PID and is stored as 0x1FFF.
        EXPECT_EQ(p.u16PCRPID, 0x1FFF);
        EXPECT_EQ(p.u16ProgramInfoLength, c.progInfo);
        // Byte 1 is the descriptor's length, 186 when the info sits in the record. For 189 bytes
        // the field stays zero and the separate record holds everything.
        EXPECT_EQ(p.aru8ProgramInfo[1], c.infoInRecord ? c.progInfo - 2 : 0);
        if (!c.infoInRecord) {
            ASSERT_NE(p.u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
            EXPECT_EQ(std::as_const(store_->pInputDescriptor)[p.u16ProgramInfoDescriptorIndex].u32DescLength, 189u);
        }
        EXPECT_EQ(std::as_const(store_->pInputPID)[p.u16FirstESIndex].u16ESInfoLength, c.esInfo);
        EXPECT_EQ(p.u16ESNumber, 1u);
        EXPECT_EQ(std::as_const(store_->pInputPID)[p.u16FirstESIndex].u16ESECMPIDNumber, 0u);
        EXPECT_EQ(p.u16PSECMPIDNumber, 0u);
        // Longer program info is moved whole and not trimmed, so the line about exceeding 188
        // bytes must not appear.
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "is bigger than 188 bytes"), 0);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(SIScanTest, PmtFillerRefusesMoreThan200StreamsOr20CaEntriesOr1023InfoBytes)
{
    struct Case {
        u16 streams, cas, info;
        u32 rc;
    };
    // Each limit is tried at its last accepted value and one above it, with the other two counts
    // at 0 so that only one can cause the refusal.
    const Case cases[] = {
        {200, 0, 0, 0}, {201, 0, 0, 2050}, {0, 20, 0, 0}, {0, 21, 0, 2050}, {0, 0, 1023, 0}, {0, 0, 1024, 2050},
    };
    u16 prog = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.streams << " streams, " << c.cas << " CA, " << c.info << " info");
        auto pmt = std::make_unique<PMTInfo_st>();
        pmt->u16PCRPID = 0x1FFF;
        pmt->u8EsNum = static_cast<u8>(c.streams);
        // The count field may claim 201 while the test itself fills at most 200 entries; the CA
        // loop below does the same with 20.
        for (u16 e = 0; e < std::min<u16>(c.streams, 200); ++e) pmt->arstEs[e].u16Pid = static_cast<u16>(0x100 + e);
        pmt->u8CaSysNum = static_cast<u8>(c.cas);
        for (u16 k = 0; k < std::min<u16>(c.cas, 20); ++k) pmt->arstCaSys[k] = {0x0100, static_cast<u16>(0x500 + k)};
        pmt->u16ProgInfoLen = c.info;
        store_->pInputProgram[prog] = InputProg_st{};
        EXPECT_EQ(TSP_SetInputPMTInfo(prog, pmt.get(), store_), c.rc);
        const InputProg_st &p = Prog(prog++);
        // A refused table leaves the program untouched: the streams, CA entries and info bytes
        // that were within their limits are not taken either.
        EXPECT_EQ(p.u16ESNumber, c.rc == 0 ? c.streams : 0);
        EXPECT_EQ(p.u16PSECMPIDNumber, c.rc == 0 ? c.cas : 0);
        EXPECT_EQ(p.u16ProgramInfoLength, c.rc == 0 ? c.info : 0);
    }
}

// A NIT that never arrives is skipped; the scan goes on and succeeds.
// A program without PMT leaves the TS's list wherever it stands, first,
// middle or last, and the program count drops by one.
TEST_F(SIScanTest, AProgramWithoutPmtLeavesTheListFromAnyPlace)
{
    // gone is a position in the program list, and left holds the service ids expected afterwards
    // in list order.
    struct Case {
        const char *name;
        size_t gone;
        std::vector<u16> left;
    };
    const Case cases[] = {{"first", 0, {2, 3}}, {"middle", 1, {1, 3}}, {"last", 2, {1, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSP_ClearTSInfo(store_);
        TSP_InitInputTS(0, 1, store_);
        auto pat = std::make_unique<PATInfo_st>();
        pat->u16ProgramNum = 3;
        // Services 1, 2 and 3 get PMT PIDs 0x100, 0x200 and 0x300.
        for (u16 k = 0; k < 3; ++k) pat->arstProgram[k] = {static_cast<u16>(k + 1), static_cast<u16>(0x100 * (k + 1))};
        ASSERT_EQ(TSP_SetInputPATInfo(0, pat.get(), store_), 0u);
        // The indexes are kept from before the removal, because the removed record can no longer
        // be reached through the list when its valid mark is checked.
        const std::vector<u16> before = ProgramsOf(store_);
        ASSERT_EQ(before.size(), 3u);
        ASSERT_EQ(TS().u16ProgramNum, 3u);
        // The call takes a record index, not a list position or a service id.
        ASSERT_EQ(TSP_DelInValidInputProgram(store_, before[c.gone]), 0u);
        std::vector<u16> sids;
        for (u16 p : ProgramsOf(store_)) sids.push_back(Prog(p).u16ServiceID);
        EXPECT_EQ(sids, c.left);
        EXPECT_EQ(TS().u16ProgramNum, 2u);
        EXPECT_EQ(Prog(before[c.gone]).u8Valid, 0);
    }
    // The store's record count is itself the first index out of range. A null store is refused
    // with the same code.
    EXPECT_EQ(TSP_DelInValidInputProgram(store_, static_cast<u16>(store_->u32InputProgramNumber.load())), 2050u);
    EXPECT_EQ(TSP_DelInValidInputProgram(nullptr, 0), 2050u);
}

// A NIT section goes whole, up to the record's 1024 bytes, into a table
// record below the store's count; a CAT without entries adds nothing.
TEST_F(SIScanTest, NitAndCatFillersKeepTheirLimits)
{
    // Record indexes run from 0 to count - 1, so the first case uses the last record and the final
    // case the first index beyond it.
    const u16 count = static_cast<u16>(store_->u32InputTableNumber.load());
    struct Case {
        const char *name;
        u16 sectionLength;
        u16 index;
        u32 rc;
        u32 copied;
    };
    // The bytes copied are section_length plus 3, up to 1024: 13 gives 16, 1021 gives 1024, and
    // 0xFFF announces 4098 but is cut to 1024.
    const Case cases[] = {{"short, last record", 13, static_cast<u16>(count - 1), 0, 16},
                          {"1021 bytes", 1021, 0, 0, 1024},
                          {"past the record", 0xFFF, 1, 0, 1024},
                          {"index past the store", 13, count, 2050, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is longer than the 4098 bytes that the largest length announces, so every
        // announced byte really exists.
        std::vector<u8> section(4200, 0x5A);
        section[0] = 0x40;
        // The length has 12 bits, four of them in this byte: 1021 is 0x3FD and is written as F3
        // FD.
        section[1] = static_cast<u8>(0xF0 | c.sectionLength >> 8);
        section[2] = static_cast<u8>(c.sectionLength);
        if (c.index < count) store_->pInputTable[c.index] = InputTable_st{};
        EXPECT_EQ(TSP_SetInputNITInfo(0, store_, section.data(), c.index), c.rc);
        if (c.rc != 0) continue;
        const InputTable_st &t = std::as_const(store_->pInputTable)[c.index];
        EXPECT_EQ(t.u8Valid, 1);
        EXPECT_EQ(t.u8TableType, 2);
        EXPECT_EQ(t.u16Index, c.index);
        // The last copied byte carries the fill value and the one after it is still 0, which fixes
        // the copy's length exactly. A full record has no byte after it to check.
        EXPECT_EQ(t.aru8Section[c.copied - 1], 0x5A);
        if (c.copied < TSP_SECTION_LEN) {
            EXPECT_EQ(t.aru8Section[c.copied], 0);
        }
    }
    // A null section gives 4, unlike the 2050 for an index past the store.
    EXPECT_EQ(TSP_SetInputNITInfo(0, store_, nullptr, 0), 4u);
    auto cat = std::make_unique<CATInfo_st>();
    const u16 emm = TS().u16EMMPIDNumber;
    EXPECT_EQ(TSP_SetInputCATInfo(0, cat.get(), store_), 0u);
    EXPECT_EQ(TS().u16EMMPIDNumber, emm);
    EXPECT_EQ(TS().u16FirstEMMPIDIndex, TSP_INDEX_NONE);
}

// The VCT filler: every channel field into the program of its number; the
// descriptors only with ATSC tables and up to 188 bytes (189 stops the
// fill), a name up to its first unit outside one byte, at most 100 channels.
TEST_F(SIScanTest, VctFillerGivesTheProgramItsChannelAndRefusesWhatDoesNotFit)
{
    // kept is the descriptor length the first program ends up with; secondFilled says whether the
    // fill got as far as the last channel.
    struct Case {
        const char *name;
        u32 board;
        u16 desc;
        u32 rc;
        u16 kept;  // the descriptor length the program holds
        bool secondFilled;
    };
    const Case cases[] = {
        {"DVB tables", scantest::kBoardDvbc, 20, 0, 0, true},
        {"ATSC, no descriptors", scantest::kBoardAtsc, 0, 0, 0, true},
        {"ATSC, 188 bytes", scantest::kBoardAtsc, 188, 0, 188, true},
        {"ATSC, 189 bytes", scantest::kBoardAtsc, 189, 2051, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The board decides whether ATSC tables are in use, and with that whether the same 20
        // bytes of descriptors would be ignored or stored.
        ASSERT_NO_FATAL_FAILURE(Card(c.board));
        testlog::Clear();
        TSP_ClearTSInfo(store_);
        TSP_InitInputTS(0, 1, store_);
        // No scan runs here to set the TS id, so it is given the value that the VCT below carries.
        store_->pInputTS[0].u16TSID = 9;
        auto pat = std::make_unique<PATInfo_st>();
        pat->u16ProgramNum = 2;
        pat->arstProgram[0] = {1, 0x100};
        pat->arstProgram[1] = {2, 0x200};
        ASSERT_EQ(TSP_SetInputPATInfo(0, pat.get(), store_), 0u);
        auto vct = std::make_unique<VCTInfo_st>();
        vct->u16TransportStreamId = 9;
        vct->u8ChannelsNum = 3;
        VCTChannelInfo_st &a = vct->arstChannel[0];
        // The name is made of two-byte units, high byte first. K and a fit into one byte; the
        // third unit, 0x0102, does not and ends the name, so the x after it is dropped and Ka
        // remains.
        const u8 name[14] = {0, 'K', 0, 'a', 0x01, 0x02, 0, 'x', 0, 0, 0, 0, 0, 0};
        std::memcpy(a.aru16ShortName, name, sizeof name);
        a.u16MajorChannelNumber = 12;
        a.u16MinorChannelNumber = 3;
        a.u32CarrierFrequency = 0x12345678;
        a.u16ChannelTSID = 0x4321;
        a.u16ProgramNumber = 1;
        a.u8ModulationMode = 4;
        a.u8ETMLocation = 2;
        a.u8AccessControlled = 1;
        a.u8HideGuide = 1;
        a.u8ServiceType = 3;
        a.u16SourceId = 0x77;
        a.u16DescriptorLength = c.desc;
        // Each byte differs from its neighbours, so a copy that starts at the wrong place shows up
        // in the comparison below.
        for (u16 k = 0; k < c.desc; ++k) a.aru8Descriptor[k] = static_cast<u8>(k + 1);
        vct->arstChannel[1] = VCTChannelInfo_st{};
        vct->arstChannel[1].u16ProgramNumber = 7;  // no such program
        vct->arstChannel[2] = VCTChannelInfo_st{};
        vct->arstChannel[2].u16ProgramNumber = 2;
        vct->arstChannel[2].u16MajorChannelNumber = 13;
        vct->arstChannel[3] = vct->arstChannel[2];  // past the count: never read
        vct->arstChannel[3].u16MajorChannelNumber = 99;
        // On 189 bytes the fill stops with 2051 after the first program got its channel fields, so
        // the checks on that program hold in every case and only the second one misses its
        // channel.
        EXPECT_EQ(TSP_SetInputVCTInfo(0, SIP_CVCT_TABLE_ID, vct.get(), store_), c.rc);
        const std::vector<u16> progs = ProgramsOf(store_);
        ASSERT_EQ(progs.size(), 2u);
        const InputProg_st &p = Prog(progs[0]);
        EXPECT_EQ(p.u8VCTTableID, SIP_CVCT_TABLE_ID);
        EXPECT_EQ(p.u16MajorChannel, 12u);
        EXPECT_EQ(p.u16MinorChannel, 3u);
        EXPECT_EQ(p.u32CarrierFrequency, 0x12345678u);
        EXPECT_EQ(p.u16ChannelTSID, 0x4321u);
        EXPECT_EQ(p.u16SourceID, 0x77u);
        EXPECT_EQ(p.u8ModulationMode, 4);
        EXPECT_EQ(p.u8ServiceType, 3);
        // The channel's flags share one byte, 0xA3 for the values given above.
        EXPECT_EQ(p.u8VCTFlags, 0x80 | 0x20 | 0x02 | 0x01);
        EXPECT_EQ(std::string(p.arServiceName, p.u8ServiceNameLen), "Ka");
        EXPECT_EQ(p.u16SDTInfoLength, c.kept);
        for (u16 k = 0; k < c.kept; ++k) ASSERT_EQ(p.aru8SDTInfo[k], static_cast<u8>(k + 1)) << k;
        EXPECT_EQ(Prog(progs[1]).u16MajorChannel, c.secondFilled ? 13u : 0u);
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "input vct buffer not enough"), c.rc == 0 ? 0 : 1);
    }
    auto vct = std::make_unique<VCTInfo_st>();
    vct->u8ChannelsNum = 100;
    EXPECT_EQ(TSP_SetInputVCTInfo(0, SIP_TVCT_TABLE_ID, vct.get(), store_), 0u);
    vct->u8ChannelsNum = 101;
    EXPECT_EQ(TSP_SetInputVCTInfo(0, SIP_TVCT_TABLE_ID, vct.get(), store_), 2050u);
    // The count goes back to a valid 1, so that the refusal in the next call can only be due to
    // table id 0xC7.
    vct->u8ChannelsNum = 1;
    EXPECT_EQ(TSP_SetInputVCTInfo(0, 0xC7, vct.get(), store_), 2050u);
    EXPECT_EQ(TSP_SetInputVCTInfo(0, SIP_TVCT_TABLE_ID, nullptr, store_), 2050u);
}

// The base PID's steps: no MGT or no VCT skips the PID, a broken MGT or VCT
// or a missing VCT section ends the scan with 2069; a whole terrestrial or
// cable VCT fills the programs and claims 0x1FFB.
TEST_F(SIScanTest, TheBasePidSkipsWhatIsMissingAndFailsOnWhatIsBroken)
{
    using scantest::Mgt;
    using scantest::Vct;
    Bytes twoChannels = Vct(0xC8, 9, 0, 0, {{"A", 2, 1, 1}});
    // Byte 9 of a VCT section is its channel count, after the eight head bytes and the protocol
    // version.
    twoChannels[9] = 2;  // two channels announced, one present, under a good CRC
    // The old CRC is cut off and a new one computed over the changed bytes, then appended high
    // byte first. The section is thus accepted when it is captured and fails only when it is
    // parsed.
    twoChannels.resize(twoChannels.size() - 4);
    const u32 crc = Common_CRCCalculate(twoChannels.data(), static_cast<u32>(twoChannels.size()), 0);
    for (int k = 3; k >= 0; --k) twoChannels.push_back(static_cast<u8>(crc >> (8 * k)));
    struct Case {
        const char *name;
        std::vector<Bytes> base;  // the sections on 0x1FFB
        u32 rc;
        const char *line;
        bool claimed;
        u8 tableId;  // the program's VCT table after a whole scan
        // Rows that leave this out expect an ERROR line; a missing MGT is reported as INFO.
        const char *level = "ERROR";
    };
    // A section counts as missing when the head announces last section 1 and only section 0 is
    // sent. The two good rows cover a terrestrial VCT in two sections and a cable VCT in one.
    const Case cases[] = {
        {"no MGT", {Vct(0xC8, 9, 0, 0, {{"A", 2, 1, 1}})}, 0, "TSP_GetMGT Error", false, 0, "INFO"},
        {"broken MGT", {Mgt(true), Vct(0xC8, 9, 0, 0, {{"A", 2, 1, 1}})}, 2069, "SIP_ParseMGT error", false, 0},
        {"no VCT", {Mgt()}, 0, "TSP_GetPSILastSectionNum Error", false, 0},
        {"broken VCT", {Mgt(), twoChannels}, 2069, "SIP_ParseVCT error", false, 0},
        {"missing section 1", {Mgt(), Vct(0xC8, 9, 0, 1, {{"A", 2, 1, 1}})}, 2069, "TSP_GetMGTSection Error,SectionNum[1]",
         false, 0},
        {"terrestrial", {Mgt(), Vct(0xC8, 9, 0, 1, {{"A", 2, 1, 1}}), Vct(0xC8, 9, 1, 1, {{"B", 2, 2, 2}})}, 0, nullptr,
         true, 0xC8},
        {"cable", {Mgt(), Vct(0xC9, 9, 0, 0, {{"A", 2, 1, 1}})}, 0, nullptr, true, 0xC9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testlog::Clear();
        TSP_ClearTSInfo(store_);
        TSP_InitInputTS(0, 1, store_);
        // Both programs get an intact PMT below, so they stay listed and the rows differ only in
        // what PID 0x1FFB carries.
        std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {{1, 0x100}, {2, 0x200}}));
        for (const Packet &p : Packetize(0x100, scantest::Section(0x02, 1, 0, 0, {0xE1, 0x01, 0xF0, 0x00}))) feed.push_back(p);
        for (const Packet &p : Packetize(0x200, scantest::Section(0x02, 2, 0, 0, {0xE2, 0x01, 0xF0, 0x00}))) feed.push_back(p);
        for (const Bytes &b : c.base)
            for (const Packet &p : Packetize(0x1FFB, b)) feed.push_back(p);
        ASSERT_NO_FATAL_FAILURE(Feed(feed));
        EXPECT_EQ(Scan(1), c.rc);
        if (c.line != nullptr) {
            EXPECT_EQ(testlog::Count(c.level, "TSP", c.line), 1);
        }
        // For a scan that failed, only its code and log line are checked, not what it left in the
        // store.
        if (c.rc != 0) continue;
        const std::vector<u16> others = Others();
        // The PID belongs among the other PIDs exactly when no VCT was read from it.
        EXPECT_EQ(std::find(others.begin(), others.end(), 0x1FFB) == others.end(), c.claimed);
        const std::vector<u16> progs = ProgramsOf(store_);
        ASSERT_EQ(progs.size(), 2u);
        EXPECT_EQ(Prog(progs[0]).u8VCTTableID, c.tableId);
        EXPECT_EQ(Prog(progs[0]).u16MinorChannel, c.claimed ? 1 : 0);
        // Program 2 has its channel in section 1 of the terrestrial table, so minor number 2 shows
        // that the second section was read too.
        if (c.tableId == 0xC8) {
            EXPECT_EQ(Prog(progs[1]).u16MinorChannel, 2);
        }
    }
}

// The base PID 0x1FFB is read only with ATSC tables, NIT and SDT only with
// DVB tables; a PID not read for the mode is an other PID.
TEST_F(SIScanTest, EachSiModeReadsOnlyItsOwnTablePids)
{
    struct Case {
        u8 siMode;
        std::vector<u16> raw;
        std::vector<u16> others;
    };
    // Each row puts the other mode's table PIDs on the air together with 0x0700, which belongs to
    // neither, and expects all of them back as other PIDs.
    const Case cases[] = {
        {0, {0x0700, 0x1FFB}, {0x0700, 0x1FFB}},
        {1, {0x0010, 0x0011, 0x0012, 0x0700}, {0x0010, 0x0011, 0x0012, 0x0700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int{c.siMode});
        testlog::Clear();
        TSP_InitInputTS(0, 1, store_);
        std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {}));
        for (u16 pid : c.raw) feed.push_back(Raw(pid, false, 0, {}));
        ASSERT_NO_FATAL_FAILURE(Feed(feed));
        EXPECT_EQ(Scan(c.siMode), 0u);
        EXPECT_EQ(Others(), c.others);
        // The step for a table PID logs that the PID exists; the absence of these lines shows that
        // no such step was taken for either row.
        EXPECT_EQ(testlog::Count("INFO", "TSP", "BasePID Exist"), 0);
        EXPECT_EQ(testlog::Count("INFO", "TSP", "SDT Exist"), 0);
        EXPECT_EQ(testlog::Count("INFO", "TSP", "NIT Exist"), 0);
    }
}

// A NIT section is stored whole: section_length plus its three head bytes.
TEST_F(SIScanTest, ANitSectionIsStoredWithItsHeadAndCrc)
{
    const Bytes nit = scantest::Section(0x40, 0x1234, 0, 0, Bytes{0xF0, 0x02, 0x40, 0x00, 0xF0, 0x00});
    // Eight head bytes, six of body and four of CRC make 18, so section_length, which starts
    // counting after the third byte, is 15.
    ASSERT_EQ(nit.size(), 3u + 15u);
    IndexList_st t{};
    // The filler writes to the index it is given, so the test first asks the store for a free
    // record.
    ASSERT_EQ(TSP_GetUnusedInputTableIndexList(&t, store_, 1), 0u);
    InputTable_st &rec = store_->pInputTable[t.aru16Index[0]];
    // With the record filled with 0xEE, an untouched byte right after the section proves that the
    // copy stopped at its end.
    std::fill(std::begin(rec.aru8Section), std::end(rec.aru8Section), 0xEE);
    ASSERT_EQ(TSP_SetInputNITInfo(0, store_, nit.data(), t.aru16Index[0]), 0u);
    EXPECT_TRUE(std::equal(nit.begin(), nit.end(), rec.aru8Section));
    EXPECT_EQ(rec.aru8Section[nit.size()], 0xEE);
    EXPECT_EQ(rec.u8TableType, 2);
}

TEST_F(SIScanTest, ANitTimeOutSkipsTheNit)
{
    std::vector<Packet> feed = Packetize(0, scantest::Pat(1, {}));
    // The NIT PID has to be seen for the scan to try it, but this packet carries no section, so
    // the wait for one runs out.
    feed.push_back(Raw(0x10, false, 0, {}));
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(TS().u16NITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "TSP_GetPSILastSectionNum Error,enErrCode[00000808]"), 1);
}

// The SDT-based search takes no program from the PAT; PID 0 stays an other PID.
TEST_F(SIScanTest, SdtSearchWithoutAnSdtTakesNoProgramFromThePat)
{
    TSP_SetSearchType(1);
    std::vector<Packet> feed = Packetize(0, scantest::Pat(1, {{1, 0x100}}));
    feed.push_back(Raw(0x100, false, 0, {}));
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_TRUE(ProgramsOf(store_).empty());
    // The PAT is not read in this search, so even PID 0 stays unclaimed, and so does 0x100, its
    // program's PMT PID.
    EXPECT_EQ(Others(), (std::vector<u16>{0x0000, 0x0100}));
}

// The scratch store holds one TS: index 0 is filled, index 1 is refused, and
// so is a missing table or store, by every filler that takes a TS index.
TEST_F(SIScanTest, FillersTakeTheOnlyTSIndexAndRefuseTheNextOrAMissingTable)
{
    auto pat = std::make_unique<PATInfo_st>();
    auto cat = std::make_unique<CATInfo_st>();
    cat->u16CaSysNum = 1;
    // A descriptor length of 4 covers just the CA system id and the PID, so this entry has no
    // private data.
    cat->arstCaSys[0] = {0x0B00, 0x0123, 4, {}};
    cat->arstCaSys[1] = {0x0C00, 0x0456, 4, {}};  // past the count: never read
    auto sdt = std::make_unique<SDTInfo_st>();
    using Fill = std::function<u32(u16, bool, TSParam_st *)>;
    // The flag passed to fill replaces the table with a null pointer, so each kind of refusal can
    // be asked of each filler in one loop.
    struct Case {
        const char *name;
        Fill fill;
    };
    const Case cases[] = {
        {"PAT", [&](u16 ts, bool none, TSParam_st *s) { return TSP_SetInputPATInfo(ts, none ? nullptr : pat.get(), s); }},
        {"CAT", [&](u16 ts, bool none, TSParam_st *s) { return TSP_SetInputCATInfo(ts, none ? nullptr : cat.get(), s); }},
        {"SDT", [&](u16 ts, bool none, TSParam_st *s) { return TSP_SetInputSDTInfo(ts, none ? nullptr : sdt.get(), s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each filler. The accepted call comes last because the CAT's adds an EMM
        // record and changes this count.
        const u16 emm = store_->pInputTS[0].u16EMMPIDNumber;
        EXPECT_EQ(c.fill(1, false, store_), 2050u);
        EXPECT_EQ(c.fill(0, true, store_), 2050u);
        EXPECT_EQ(c.fill(0, false, nullptr), 2050u);
        EXPECT_EQ(store_->pInputTS[0].u16EMMPIDNumber, emm);  // a refusal adds nothing
        EXPECT_EQ(c.fill(0, false, store_), 0u);
    }
    EXPECT_EQ(TSP_SetInputOtherPIDInfo(1, 0x44, store_), 2050u);
    EXPECT_EQ(TSP_SetInputOtherPIDInfo(0, 0x44, nullptr), 2050u);
    EXPECT_EQ(TSP_SetInputOtherPIDInfo(0, 0x44, store_), 0u);
    // The one CAT entry taken became the TS's EMM record.
    const InputTS_st &ts = std::as_const(store_->pInputTS)[0];
    ASSERT_EQ(ts.u16EMMPIDNumber, 1u);
    const InputPID_st &emm = std::as_const(store_->pInputPID)[ts.u16FirstEMMPIDIndex];
    EXPECT_EQ(emm.u16PID, 0x0123u);
    EXPECT_EQ(emm.u16CASID, 0x0B00u);
    EXPECT_EQ(emm.u8PIDType, 4u);
}

// Both SDT fillers give the program every service field: type, CA mode,
// running status (4 in the SDT-based search), the EIT flags, both names with
// their lengths and the other descriptors, 1 to 188 bytes of them.
TEST_F(SIScanTest, SdtFillersGiveTheProgramEveryServiceField)
{
    struct Case {
        const char *name;
        u16 other;
        u8 schedule, presentFollowing;
    };
    // The two flags take the pairs 1/0, 0/1 and 1/1, so a filler that swaps them fails in the
    // first two rows.
    const Case cases[] = {{"no other descriptors", 0, 1, 0}, {"one byte", 1, 0, 1}, {"188 bytes", 188, 1, 1}};
    for (bool bySdt : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bySdt ? ", SDT-based" : ", PAT-based"));
            TSP_ClearTSInfo(store_);
            TSP_InitInputTS(0, 1, store_);
            auto pat = std::make_unique<PATInfo_st>();
            pat->u16ProgramNum = 1;
            pat->arstProgram[0] = {7, 0x700};
            pat->arstProgram[1] = {8, 0x800};  // past the count: never read
            // The plain SDT filler only completes programs that already exist, so the PAT has to
            // go in first. The SDT-based one creates the program itself and runs without a PAT.
            if (!bySdt) {
                ASSERT_EQ(TSP_SetInputPATInfo(0, pat.get(), store_), 0u);
            }
            auto sdt = std::make_unique<SDTInfo_st>();
            sdt->u16OriginalNetworkId = 0x2211;
            sdt->u16TransportStreamId = 0x33;
            sdt->u16ServiceNum = 1;
            SDTServiceInfo_st &v = sdt->arstService[0];
            v.u16ServiceId = 7;
            v.u8ServiceType = 0x19;
            v.u8FreeCAMode = 1;
            v.u8RunningStatus = 3;
            v.u8EITScheduleFlag = c.schedule;
            v.u8EITPresentFollowingFlag = c.presentFollowing;
            v.u8ProviderNameLength = 3;
            std::memcpy(v.s8ProviderName, "Prv", 3);
            v.u8ServiceNameLength = 5;
            std::memcpy(v.s8ServiceName, "Servi", 5);
            // The mark lies far beyond the name's length of 5, so it arrives only if the whole
            // field is copied.
            v.s8ServiceName[31] = 'z';  // the whole 32 bytes are taken
            v.u16OtherInfoLen = c.other;
            for (u16 k = 0; k < c.other; ++k) v.aru8OtherInfo[k] = static_cast<u8>(0x80 + k);
            // A service past the count, for the same program: never read.
            sdt->arstService[1] = v;
            // Were this entry read, it would replace type 0x19 with 0x01 and cut the name to two
            // characters.
            sdt->arstService[1].u8ServiceType = 0x01;
            sdt->arstService[1].u8ServiceNameLength = 2;
            ASSERT_EQ(bySdt ? TSP_SetInputSDTInfoBySDTScan(0, sdt.get(), store_) : TSP_SetInputSDTInfo(0, sdt.get(), store_),
                      0u);
            const std::vector<u16> progs = ProgramsOf(store_);
            ASSERT_EQ(progs.size(), 1u);
            const InputProg_st &p = Prog(progs[0]);
            EXPECT_EQ(p.u16ServiceID, 7u);
            EXPECT_EQ(p.u8ServiceType, 0x19);
            EXPECT_EQ(p.u8FreeCAMode, 1);
            EXPECT_EQ(p.u8RunningStatus, bySdt ? 4 : 3);
            EXPECT_EQ(p.u8EITScheduleFlag, c.schedule);
            EXPECT_EQ(p.u8EITPFFlag, c.presentFollowing);
            EXPECT_EQ(std::string(p.arProviderName, p.u8ProviderNameLen), "Prv");
            EXPECT_EQ(std::string(p.arServiceName, p.u8ServiceNameLen), "Servi");
            EXPECT_EQ(p.arServiceName[31], 'z');
            EXPECT_EQ(p.u16ProgOrgNetworkID, 0x2211u);
            EXPECT_EQ(TS().u16OrgNetworkID, 0x2211u);
            ASSERT_EQ(p.u16SDTInfoLength, c.other);
            for (u16 k = 0; k < c.other; ++k) ASSERT_EQ(p.aru8SDTInfo[k], static_cast<u8>(0x80 + k)) << k;
            // The byte after the last one copied must still be 0; a completely filled field has no
            // such byte.
            if (c.other < TSP_DESC_FIELD_LEN) {
                EXPECT_EQ(p.aru8SDTInfo[c.other], 0);
            }
        }
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A CA descriptor's private data goes into the EMM record only when the
// descriptor is 5..103 bytes long (one to 99 bytes after the CA_PID).
TEST_F(SIScanTest, CatPrivateDataIsKeptForDescriptorsOfFiveTo103Bytes)
{
    // length is the descriptor's own length byte and kept the private bytes expected. The CA
    // system id and PID take four, so 5 keeps 1 and 103 keeps 99, while 104 keeps nothing instead
    // of a shortened copy.
    struct Row {
        u8 length;
        u16 kept;
    };
    const Row rows[] = {{4, 0}, {5, 1}, {6, 2}, {102, 98}, {103, 99}, {104, 0}, {255, 0}};
    auto cat = std::make_unique<CATInfo_st>();
    cat->u16CaSysNum = static_cast<u16>(std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        CATEntry_st &e = cat->arstCaSys[i];
        e = {static_cast<u16>(0x0B00 + i), static_cast<u16>(0x0100 + i), rows[i].length, {}};
        // The value depends on both the entry and the position, so data taken from a neighbouring
        // entry or shifted by a byte is noticed.
        for (size_t b = 0; b < sizeof e.aru8PrivateData; ++b) e.aru8PrivateData[b] = static_cast<u8>(i * 16 + b);
    }
    ASSERT_EQ(TSP_SetInputCATInfo(0, cat.get(), store_), 0u);
    const InputTS_st &ts = std::as_const(store_->pInputTS)[0];
    ASSERT_EQ(ts.u16EMMPIDNumber, std::size(rows));
    // The EMM records form a chain through u16NextIndex. Following it from the first record checks
    // the order as well as the contents.
    u16 index = ts.u16FirstEMMPIDIndex;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(static_cast<int>(rows[i].length));
        const InputPID_st &emm = std::as_const(store_->pInputPID)[index];
        EXPECT_EQ(emm.u16PID, 0x0100 + i);  // in CAT order
        // Fatal, so that the byte loop below runs only when the stored length is the expected one.
        ASSERT_EQ(emm.u16ESInfoLength, rows[i].kept);
        for (u16 b = 0; b < rows[i].kept; ++b) EXPECT_EQ(emm.aru8ESInfo[b], static_cast<u8>(i * 16 + b)) << b;
        index = emm.u16NextIndex;
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(SIScanTest, BadArguments)
{
    // Each refusal is the scan's own, before it starts.
    testlog::Clear();
    // Each of the four calls breaks a single argument: the channel, the scanner, the TS index,
    // then the store.
    EXPECT_EQ(TSP_ParseSI(4, 0, 0, 0, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 4, 0, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 0, 1, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 0, 0, nullptr), 2050u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,u16Channel[4],u8TSScannerIndex[0]"), 1);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,u16Channel[0],u8TSScannerIndex[4]"), 1);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "u16InTSIndex[1]"), 1);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Start ParseSI"), 0);
    // The last port, scanner and TS index are taken.
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(3), Packetize(0, scantest::Pat(9, {}))), SIM_FEED_OK);
    // Channel 3 needed its own feed above because Feed serves channel 1 only. Both 3s are the
    // highest values on four ports, and 0 is the sole TS index.
    EXPECT_EQ(TSP_ParseSI(3, 0, 3, 0, store_), 0u);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "Start ParseSI,u16Channel[3],u8TSScannerIndex[3],u16InTempTSIndex[0]"), 1);
    EXPECT_EQ(TSP_SetInputNITInfo(0, store_, nullptr, 0), 4u);
    EXPECT_EQ(TSP_SetInputVCTInfo(0, 0xC7, TSP_GetCVCTBuffer(0), store_), 2050u);
}

TEST(WholeDescriptors, PrefixThatFits)
{
    // Three descriptors of 4, 6 and 3 bytes, 13 in all, so whole prefixes end at 4, 10 and 13.
    const u8 loop[] = {0x05, 2, 1, 2, 0x0A, 4, 1, 2, 3, 4, 0x52, 1, 7};
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 188), sizeof loop);
    // With a limit of 9 the second descriptor would end one byte too far, so only the first is
    // kept; a limit of 10 takes both.
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 9), 4);
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 10), 10);
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, 12, 188), 10);  // the cut last one is left out
}

}  // namespace
