// The drivers' way to the adapters' parameter records: nothing is read until
// the adapters' getters are installed, and once they are the drivers see the
// adapters' own records.
#include "drivers/frontend/fe_params.h"

#include "devices/devices_fixture.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

#include <cstring>

namespace {

class FeParamsTest : public devtest::SimCard {
protected:
    void SetUp() override
    {
        devtest::SimCard::SetUp();
        Fe_SetParamOps(nullptr);
        Tuner_s2_ResetState();
        Tuner_tx_ResetState();
    }
    void TearDown() override
    {
        Fe_SetParamOps(nullptr);
        Tuner_s2_ResetState();
        Tuner_tx_ResetState();
        devtest::SimCard::TearDown();
    }
};

TEST_F(FeParamsTest, DefaultReadsNothingAndSaysSoAtDebug)
{
    S2TunerParam p;
    std::memset(&p, 0xAB, sizeof p);
    S2TunerParam before = p;
    EXPECT_EQ(Fe_S2GetParameter(3, &p), 4u);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << "the caller's record is left as it was";
    EXPECT_EQ(Fe_TxParams(3), nullptr);
    EXPECT_EQ(Fe_TxMultiModeParams(3), nullptr);
    EXPECT_EQ(Count("DEBUG", "TUNER", "no satellite parameters installed: port 3 reads an empty record"), 1);
    EXPECT_EQ(Count("DEBUG", "TUNER", "no terrestrial parameters installed: port 3 has no record"), 1);
    EXPECT_EQ(Count("DEBUG", "TUNER", "no multi-standard parameters installed: port 3 has no record"), 1);
}

TEST_F(FeParamsTest, InstalledGettersReachTheAdaptersRecords)
{
    static constexpr TunerParamOps_st PARAMS{Tuner_s2GetParameter, Tuner_tx_getParams, Tuner_tx_getMultiModeParams};
    Fe_SetParamOps(&PARAMS);
    Tuner_tx_ParamInit();

    S2TunerParam set{};
    ASSERT_EQ(Tuner_s2GetParameter(2, &set), 0u);
    set.u32FreKHz = 1234567;
    set.u8CarrierSearchRange = 9;
    ASSERT_EQ(Tuner_s2SetParameter(2, &set), 0u);
    S2TunerParam seen{};
    EXPECT_EQ(Fe_S2GetParameter(2, &seen), 0u);
    EXPECT_EQ(seen.u32FreKHz, 1234567u);
    EXPECT_EQ(seen.u8CarrierSearchRange, 9);
    EXPECT_EQ(Fe_S2GetParameter(8, &seen), 4u) << "a port beyond the records";

    // The scans write their PLP lists through these, so they are the records
    // themselves, not copies.
    Fe_TxParams(1)->u8PLPNum = 7;
    EXPECT_EQ(Tuner_tx_getParams(1)->u8PLPNum, 7);
    Fe_TxMultiModeParams(1)->u8PLPNum = 5;
    EXPECT_EQ(Tuner_tx_getMultiModeParams(1)->u8PLPNum, 5);

    Fe_SetParamOps(nullptr);
    EXPECT_EQ(Fe_TxParams(1), nullptr) << "nullptr puts the default back";
}

}  // namespace
