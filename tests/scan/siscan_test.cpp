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

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scantest::Bytes;
using scantest::Packet;
using scantest::Packetize;
using scantest::Raw;

std::vector<u16> ProgramsOf(TSParam_st *s)
{
    IndexList_st l{};
    EXPECT_EQ(TSP_GetInTSProgIndexList(0, s, &l), 0u);
    return {l.aru16Index, l.aru16Index + l.u16IndexListNum};
}

std::vector<u16> PidsOf(TSParam_st *s, u32 (*walk)(u16, TSParam_st *, IndexList_st *), u16 owner)
{
    IndexList_st l{};
    EXPECT_EQ(walk(owner, s, &l), 0u);
    std::vector<u16> pids;
    for (u32 i = 0; i < l.u16IndexListNum; ++i) pids.push_back(std::as_const(s->pInputPID)[l.aru16Index[i]].u16PID);
    return pids;
}

std::vector<u16> Ints(const cJSON *array)
{
    std::vector<u16> v;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, array) v.push_back(static_cast<u16>(e->valueint));
    return v;
}

int Int(const cJSON *o, const char *key)
{
    const cJSON *m = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(m) ? m->valueint : -1;
}

class SIScanTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        ASSERT_EQ(FPGA_GetPortNumber(), 4);
        TSP_SetSearchType(0);
        ASSERT_EQ(TSP_InitTempTSInfo(), 0u);
        store_ = TSP_GetTempTSInfo(1);
        TSP_InitInputTS(0, 1, store_);
    }
    void TearDown() override
    {
        SimFeeds_Clear();
        TSP_SetSearchType(0);
        scantest::CardTest::TearDown();
    }
    void Feed(std::vector<Packet> packets)
    {
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), std::move(packets)), SIM_FEED_OK);
    }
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
    TSP_SetSearchType(static_cast<u32>(Int(m, "search_type")));
    EXPECT_EQ(Scan(static_cast<u8>(Int(m, "si_mode"))), static_cast<u32>(Int(m, "result")));

    EXPECT_EQ(TS().u16TSID, Int(m, "tsid"));
    EXPECT_EQ(TS().u16OrgNetworkID, Int(m, "onid"));
    const std::vector<u16> progs = ProgramsOf(store_);
    const cJSON *want = cJSON_GetObjectItemCaseSensitive(m, "programs");
    ASSERT_EQ(progs.size(), static_cast<size_t>(cJSON_GetArraySize(want)));
    for (size_t k = 0; k < progs.size(); ++k) {
        const cJSON *w = cJSON_GetArrayItem(want, static_cast<int>(k));
        const InputProg_st &p = Prog(progs[k]);
        SCOPED_TRACE(p.u16ServiceID);
        EXPECT_EQ(p.u16ServiceID, Int(w, "service_id"));
        EXPECT_EQ(p.u16NewServiceID, p.u16ServiceID);
        EXPECT_EQ(p.u16PMTPID, Int(w, "pmt_pid"));
        EXPECT_EQ(p.u16NewPMTPID, p.u16PMTPID);
        EXPECT_EQ(p.u16PCRPID, Int(w, "pcr_pid"));
        EXPECT_EQ(p.u16NewPCRPID, p.u16PCRPID);
        ASSERT_NE(p.u16PCRIndex, TSP_INDEX_NONE);
        EXPECT_EQ(std::as_const(store_->pInputPID)[p.u16PCRIndex].u16PID, p.u16PCRPID);
        EXPECT_EQ(p.u8PMTVersion, Int(w, "pmt_version"));
        EXPECT_EQ(std::string(p.arServiceName, strnlen(p.arServiceName, 32)),
                  cJSON_GetObjectItemCaseSensitive(w, "service_name")->valuestring);
        EXPECT_EQ(p.u16ProgramInfoLength, Int(w, "program_info_length"));
        EXPECT_EQ(p.u16ProgramInfoDescriptorIndex != TSP_INDEX_NONE,
                  cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(w, "program_info_record")));
        EXPECT_EQ(PidsOf(store_, TSP_GetInProgPSECMPIDIndexList, progs[k]),
                  Ints(cJSON_GetObjectItemCaseSensitive(w, "ecm")));
        if (Int(w, "vct_table_id") >= 0) {
            EXPECT_EQ(p.u8VCTTableID, Int(w, "vct_table_id"));
            EXPECT_EQ(p.u16MajorChannel, Int(w, "major"));
            EXPECT_EQ(p.u16MinorChannel, Int(w, "minor"));
        }
        IndexList_st es{};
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
        EXPECT_EQ(r.u16ESInfoLength, Int(we, "es_info_length"));
    }
    EXPECT_EQ(Others(), Ints(cJSON_GetObjectItemCaseSensitive(m, "other_pids")));
    IndexList_st nit{};
    if (Int(m, "nit_sections") == 0) {
        EXPECT_EQ(TS().u16NITIndex, TSP_INDEX_NONE);
    } else {
        ASSERT_EQ(TSP_GetInTSNITTableIndexList(0, store_, &nit), 0u);
        EXPECT_EQ(nit.u16IndexListNum, Int(m, "nit_sections"));
        for (u32 n = 0; n < nit.u16IndexListNum; ++n) {
            const InputTable_st &t = std::as_const(store_->pInputTable)[nit.aru16Index[n]];
            EXPECT_EQ(t.u8TableType, 2);
            EXPECT_EQ(t.aru8Section[0], 0x40);
            EXPECT_EQ(t.aru8Section[6], n);
        }
    }
    cJSON_Delete(m);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ManifestScan,
                         ::testing::Values("dvb_full", "pat_split_nit_gap", "sdt_only", "atsc_cvct"));

TEST_F(SIScanTest, LongDescriptorLoopsKeepWholeDescriptors)
{
    ASSERT_EQ(SimFeeds_LoadFile(TSP_InputChannel2StreamID(1), std::string(FIXTURES_DIR) + "/scan/dvb_full.ts"),
              SIM_FEED_OK);
    ASSERT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 2u);
    const InputProg_st &p = Prog(progs[0]);
    const InputDesc_st &d = std::as_const(store_->pInputDescriptor)[p.u16ProgramInfoDescriptorIndex];
    EXPECT_EQ(d.u32DescLength, 300u);
    EXPECT_EQ(d.aru8Descriptor[0], 0x09);
    const InputPID_st &es = std::as_const(store_->pInputPID)[Prog(progs[1]).u16FirstESIndex];
    ASSERT_EQ(es.u16ESInfoLength, 180);
    for (u32 at = 0; at < 180; at += 18) EXPECT_EQ(es.aru8ESInfo[at + 1], 16) << at;  // ten whole descriptors
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "ESInfo length[200] is bigger than 188 bytes"), 1);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Prog[2],u16ServiceID[103],u16PMTPID[768] Not Exist"), 1);
}

TEST_F(SIScanTest, NullOnlyAndEmptyChannels)
{
    Feed({Raw(0x1FFF, false, 0, {})});
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(TS().u16ProgramNum, 0);
    EXPECT_TRUE(Others().empty());

    SimFeeds_Clear();
    EXPECT_EQ(Scan(), 2060u);
    TSP_SetSearchType(1);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(TS().u16ProgramNum, 0);
    EXPECT_EQ(TS().u16OtherPIDNum, 0);
}

TEST_F(SIScanTest, WithoutPATTheFirst200PidsAreOtherPids)
{
    std::vector<Packet> feed;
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
    std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {}));
    for (u16 pid = 0x40; pid < 0x40 + 60; ++pid) feed.push_back(Raw(pid, false, 0, {}));
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(Others().size(), 50u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Scan TS otherPID number bigger than 50"), 1);
}

// Each section carries one service of its own (with its service descriptor); the SDT-based search makes
// one program per service taken in.
TEST_F(SIScanTest, ASDTOfAllSectionsTakesEachOnce)
{
    std::vector<Packet> feed;
    for (u32 n = 0; n < 256; ++n) {
        const u16 sid = static_cast<u16>(n + 1);
        const Bytes s = scantest::Section(0x42, 9, static_cast<u8>(n), 255,
                                          {0x20, 0x01, 0xFF, static_cast<u8>(sid >> 8), static_cast<u8>(sid), 0xFC,
                                           0x80, 0x05, 0x48, 0x03, 0x01, 0x00, 0x00});
        for (const Packet &p : Packetize(0x11, s, static_cast<u8>(n))) feed.push_back(p);
    }
    Feed(feed);
    TSP_SetSearchType(1);
    EXPECT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 256u);
    for (u32 n = 0; n < 256; ++n) EXPECT_EQ(Prog(progs[n]).u16ServiceID, n + 1) << n;
    EXPECT_EQ(TS().u16OrgNetworkID, 0x2001);
    EXPECT_EQ(TS().u16TSID, 9);
}

TEST_F(SIScanTest, AnUncapturedPMTLeavesItsProgramAndItsPidAnOtherPid)
{
    std::vector<Packet> feed = Packetize(0, scantest::Pat(9, {{5, 0x100}}));
    Bytes bad = scantest::Section(0x02, 5, 0, 0, {0xE1, 0x01, 0xF0, 0x00});
    bad.back() ^= 1;
    for (const Packet &p : Packetize(0x100, bad)) feed.push_back(p);
    Feed(feed);
    EXPECT_EQ(Scan(), 0u);
    const std::vector<u16> progs = ProgramsOf(store_);
    ASSERT_EQ(progs.size(), 1u);
    EXPECT_EQ(Prog(progs[0]).u16PCRIndex, TSP_INDEX_NONE);
    EXPECT_EQ(Prog(progs[0]).u16ESNumber, 0);
    EXPECT_EQ(Others(), (std::vector<u16>{0x100}));
}

TEST_F(SIScanTest, BadArguments)
{
    EXPECT_EQ(TSP_ParseSI(4, 0, 0, 0, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 4, 0, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 0, 1, store_), 2050u);
    EXPECT_EQ(TSP_ParseSI(0, 0, 0, 0, nullptr), 2050u);
    EXPECT_EQ(TSP_SetInputNITInfo(0, store_, nullptr, 0), 4u);
    EXPECT_EQ(TSP_SetInputVCTInfo(0, 0xC7, TSP_GetCVCTBuffer(0), store_), 2050u);
}

TEST(WholeDescriptors, PrefixThatFits)
{
    const u8 loop[] = {0x05, 2, 1, 2, 0x0A, 4, 1, 2, 3, 4, 0x52, 1, 7};
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 188), sizeof loop);
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 9), 4);
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, sizeof loop, 10), 10);
    EXPECT_EQ(TSP_WholeDescriptorsWithin(loop, 12, 188), 10);  // the cut last one is left out
}

}  // namespace
