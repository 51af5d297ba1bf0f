/*
 * Builds the live store's output tables before each test and frees them after it, so that tests
 * can fill them record by record. The accessors index those tables directly and are usable only
 * between SetUp and TearDown. LiveProgs writes a TS record and links its programs; LivePIDs links
 * one list of PIDs but leaves the head index in the owning record to the test.
 */
#pragma once
// The live store's output half at factory capacities, chain builders on it,
// and the card type, for the routing tests.
#include "routing/outreset.h"
#include "tsmodel/outstore.h"
#include "tsmodel/tsm_fixture.h"

#include <vector>

namespace routingtest {

class LiveTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        Card(0);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    }
    void TearDown() override
    {
        TSP_FreeOutputTSInfo();
        tsmtest::StoreTest::TearDown();
    }
    static TSParam_st *L() { return TSP_GetTSParam_CAM(); }
    static TSParam_st &LP() { return *TSP_GetTSParam_CAM(); }
    static OutputTS_st &TS(u32 i) { return LP().pOutputTS[i]; }
    static OutputProg_st &Prog(u32 i) { return LP().pOutputProgram[i]; }
    static OutputPID_st &PID(u32 i) { return LP().pOutputPID[i]; }
    static InputDesc_st &Desc(u32 i) { return LP().pOutputDescriptor[i]; }

    // Output programs on the live store, chained under the TS.
    static void LiveProgs(u16 ts, const std::vector<u16> &progs, u16 channel = 0, int count = -1)
    {
        OutputTS_st &t = TS(ts);
        t.u8Valid = 1;
        t.u16Channel = channel;
        // A count of zero or more is stored as given, so it can disagree with the chain: {4, 7}
        // with count 5 stores 5 over two linked programs.
        t.u16ProgramNum = static_cast<u16>(count < 0 ? progs.size() : count);
        t.u16FirstProgIndex = progs.empty() ? TSP_INDEX_NONE : progs.front();
        for (size_t k = 0; k < progs.size(); ++k) {
            OutputProg_st &p = Prog(progs[k]);
            p.u8Valid = 1;
            p.u16Index = progs[k];
            p.u16TSIndex = ts;
            p.u16ChannelID = channel;
            // The lists start out with the none mark, since 0 would point at record 0.
            p.u16PCRIndex = TSP_INDEX_NONE;
            p.u16FirstESIndex = TSP_INDEX_NONE;
            p.u16FirstPSECMIndex = TSP_INDEX_NONE;
            p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            p.u16NextIndex = k + 1 < progs.size() ? progs[k + 1] : TSP_INDEX_NONE;
        }
    }
    static void LivePIDs(const std::vector<u16> &pids, u8 role, u16 ts, u32 prog, u16 parent = TSP_INDEX_NONE)
    {
        for (size_t k = 0; k < pids.size(); ++k) {
            OutputPID_st &p = PID(pids[k]);
            p.u8Valid = 1;
            p.u8PIDType = role;
            p.u32Index = pids[k];
            p.u32TSIndex = ts;
            p.u32ProgIndex = prog;
            p.u16ParentPIDIndex = parent;
            p.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
            // {7, 9} links 7 to 9 and ends at 9; this link is 32 bits wide and has its own end
            // mark.
            p.u32NextIndex = k + 1 < pids.size() ? pids[k + 1] : TSP_INDEX32_NONE;
        }
    }
};

}  // namespace routingtest
