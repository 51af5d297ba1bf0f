// The apply of the output working copy and the table versions: the live
// records keep the versions on air (a mux pass may have advanced them since
// the copy was taken), take the copy's change marks, and the copy keeps none,
// so that an editing cycle going on marks only what it changes next.
#include "tsmodel/outstore.h"

#include "outhalves_fixture.h"

namespace {

class OutStoreVersionsTest : public tsmtest::OutHalvesTest {
protected:
    static TSParam_st &L() { return *TSP_GetTSParam_CAM(); }
    static TSParam_st &T() { return *TSP_GetTempTSParam(); }
    // Output TS 0 with programs 3 and 4, with the versions given.
    static void Live(u8 pat, u8 sdt, u8 cat, u8 pmt3, u8 pmt4)
    {
        OutputTS_st &t = L().pOutputTS[0];
        t.u8Valid = 1;
        t.u8PATVersion = pat;
        t.u8SDTVersion = sdt;
        t.u8CATVersion = cat;
        for (u16 p : {3, 4}) {
            OutputProg_st &r = L().pOutputProgram[p];
            r.u8Valid = 1;
            r.u16TSIndex = 0;
            r.u8PMTVersion = p == 3 ? pmt3 : pmt4;
        }
    }
    static void Open()
    {
        ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
        ASSERT_EQ(TSP_CopyOutputTempTSInfo(), 0u);
    }
    // What a mux pass does with a mark: one version more, the mark gone.
    static void Pass()
    {
        OutputTS_st &t = L().pOutputTS[0];
        for (auto [v, f] : {std::pair{&t.u8PATVersion, &t.u8PATChangeFlag}, {&t.u8SDTVersion, &t.u8SDTChangeFlag},
                            {&t.u8CATVersion, &t.u8CATChangeFlag}})
            if (*f == 1) *v = static_cast<u8>((*v + 1) & 0x1F), *f = 0;
        for (u16 p : {3, 4}) {
            OutputProg_st &r = L().pOutputProgram[p];
            if (r.u8PMTChangeFlag == 1) r.u8PMTVersion = static_cast<u8>((r.u8PMTVersion + 1) & 0x1F), r.u8PMTChangeFlag = 0;
        }
    }
};

TEST_F(OutStoreVersionsTest, AnApplyKeepsTheVersionsOnAirAndTakesTheMarks)
{
    Live(4, 9, 31, 0, 17);
    Open();
    // Edits of the PAT and program 3's PMT, applied.
    T().pOutputTS[0].u8PATChangeFlag = 1;
    T().pOutputProgram[3].u8PMTChangeFlag = 1;
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    EXPECT_EQ(L().pOutputTS[0].u8PATChangeFlag, 1);
    EXPECT_EQ(L().pOutputTS[0].u8SDTChangeFlag, 0);
    EXPECT_EQ(L().pOutputProgram[3].u8PMTChangeFlag, 1);
    EXPECT_EQ(L().pOutputProgram[4].u8PMTChangeFlag, 0);
    EXPECT_EQ(T().pOutputTS[0].u8PATChangeFlag, 0) << "handed over";
    EXPECT_EQ(T().pOutputProgram[3].u8PMTChangeFlag, 0);
    Pass();
    EXPECT_EQ(L().pOutputTS[0].u8PATVersion, 5);
    EXPECT_EQ(L().pOutputProgram[3].u8PMTVersion, 1);

    // The cycle goes on: the PAT edited again, then the SDT and the CAT;
    // the copy still holds the versions of its filling.
    T().pOutputTS[0].u8PATChangeFlag = 1;
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    Pass();
    EXPECT_EQ(L().pOutputTS[0].u8PATVersion, 6) << "not the 5 already on air";
    EXPECT_EQ(L().pOutputProgram[3].u8PMTVersion, 1) << "not edited since: kept";
    T().pOutputTS[0].u8SDTChangeFlag = 1;
    T().pOutputTS[0].u8CATChangeFlag = 1;
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    Pass();
    EXPECT_EQ(L().pOutputTS[0].u8PATVersion, 6);
    EXPECT_EQ(L().pOutputTS[0].u8SDTVersion, 10);
    EXPECT_EQ(L().pOutputTS[0].u8CATVersion, 0) << "31 wraps to 0";
    EXPECT_EQ(L().pOutputProgram[4].u8PMTVersion, 17);

    // An apply with nothing edited changes no version.
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    Pass();
    EXPECT_EQ(L().pOutputTS[0].u8PATVersion, 6);
    EXPECT_EQ(L().pOutputTS[0].u8SDTVersion, 10);
    EXPECT_EQ(L().pOutputTS[0].u8CATVersion, 0);
    EXPECT_EQ(L().pOutputProgram[3].u8PMTVersion, 1);
}

TEST_F(OutStoreVersionsTest, AMarkOfTheLiveModelSurvivesTheApply)
{
    Live(1, 1, 1, 1, 1);
    Open();
    // A change to the live model since the copy was taken, not yet built.
    L().pOutputTS[0].u8SDTChangeFlag = 1;
    L().pOutputProgram[4].u8PMTChangeFlag = 1;
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    EXPECT_EQ(L().pOutputTS[0].u8SDTChangeFlag, 1);
    EXPECT_EQ(L().pOutputProgram[4].u8PMTChangeFlag, 1);
}

TEST_F(OutStoreVersionsTest, TheVersionsOnAirSurviveArraysResizedByTheApply)
{
    Live(7, 8, 9, 10, 11);
    Open();
    // The live program array grows after the copy was taken: the apply gives
    // it the copy's size again, in a fresh array.
    IndexList_st l{};
    for (u32 i = 0; i < L().u32OutputProgramNumber.load(); ++i)
        if (i != 3 && i != 4) L().pOutputProgram[i].u8Valid = 1;
    ASSERT_EQ(TSP_GetUnusedOutputProgList_CAM(&l, &L(), 1), 0u);
    ASSERT_NE(L().u32OutputProgramNumber.load(), T().u32OutputProgramNumber.load());
    L().pOutputProgram[3].u8PMTVersion = 12;  // advanced on air meanwhile
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    ASSERT_EQ(L().u32OutputProgramNumber.load(), T().u32OutputProgramNumber.load());
    EXPECT_EQ(L().pOutputProgram[3].u8PMTVersion, 12);
    EXPECT_EQ(L().pOutputProgram[4].u8PMTVersion, 11);
    EXPECT_EQ(L().pOutputTS[0].u8PATVersion, 7);
}

}  // namespace
