// The output conflict resolution with the walkers start-up gives it.
#include "app/tsmodel_ops.h"

#include "tsmodel/conflict.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The model's own walkers, in place until start-up's are installed.
const TSPConflictOps_st kModelWalkers{TSP_GetOutTSProgIndexList, TSP_GetOutTSEMMPIDIndexList,
                                      TSP_GetOutTSOtherPIDIndexList, TSP_GetOutPIDESECMPIDIndexList};

// Runs the output conflict handling on a store of its own with one hand-built output TS. The
// walkers are set through calls that take no store, so the ones found at the start are put back
// after each test.
class ConflictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters here: the store is initialised before TS 0 is filled in, and the walkers
        // in force are saved before the model's own replace them. The three list heads get
        // TSP_INDEX_NONE because 0 would name record 0.
        store_ = std::make_unique<TSParam_st>();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(store_.get(), &defaults), 0u);
        saved_ = TSP_GetConflictOps();
        TSP_SetConflictOps(kModelWalkers);
        OutputTS_st &t = store_->pOutputTS[0];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    }
    void TearDown() override
    {
        TSP_SetConflictOps(saved_);
        store_.reset();
    }

    TSParam_st *S() { return store_.get(); }
    OutputProg_st &Pg(u16 i) { return store_->pOutputProgram[i]; }

    // A program from (slot 2, channel) without PCR appended to TS 0.
    u16 Prog(u16 channel, u16 pmt, u16 pcr, u16 sid)
    {
        EXPECT_EQ(pcr, 8191);  // no PCR record is made here
        // Records are handed out by counting up from 0 without looking for a free one, so the
        // first program is record 0 and the second record 1.
        const u16 i = nextProg_++;
        OutputProg_st &p = Pg(i);
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u8SourceSlotID = 2;
        p.u16SourceChannelID = channel;
        p.u16TSIndex = 0;
        p.u16Index = i;
        p.u16NextIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16PCRIndex = TSP_INDEX_NONE;
        p.u16SrcPMTPID = p.u16PMTPID = pmt;
        p.u16SrcPCRPID = p.u16PCRPID = pcr;
        p.u16ServiceID = p.u16SrcServiceID = sid;
        OutputTS_st &t = store_->pOutputTS[0];
        if (t.u16ProgramNum == 0) {
            t.u16FirstProgIndex = i;
        } else {
            // The new program goes behind the last one, so the chain keeps the order of the calls.
            u16 last = t.u16FirstProgIndex;
            while (Pg(last).u16NextIndex != TSP_INDEX_NONE) last = Pg(last).u16NextIndex;
            Pg(last).u16NextIndex = i;
        }
        ++t.u16ProgramNum;
        return i;
    }

    std::unique_ptr<TSParam_st> store_;
    TSPConflictOps_st saved_{};
    u16 nextProg_ = 0;
};

TEST_F(ConflictTest, StartUpInstallsRoutingsWalkers)
{
    // Both programs ask for service ID 5. The first in the chain keeps it and the second moves to
    // 1.
    const u16 a = Prog(1, 0x100, 8191, 5);
    const u16 b = Prog(2, 0x200, 8191, 5);
    Startup_InstallTSModelOps();
    EXPECT_EQ(TSP_AddOutputTSHandleServID(0, S()), 0u);
    EXPECT_EQ(Pg(a).u16ServiceID, 5);
    EXPECT_EQ(Pg(b).u16ServiceID, 1);
    // Routing's walkers refuse what the model's own accept: a broken chain.
    Pg(b).u8Valid = 2;
    EXPECT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0xC0000u);
}

} // namespace
