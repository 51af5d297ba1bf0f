#pragma once
// The live store's output half at factory capacities, on the card of board value 0.
#include "tsmodel/outstore.h"

#include "tsm_fixture.h"

#include <gtest/gtest.h>

namespace tsmtest {

class OutHalvesTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        Card(0);
        ASSERT_EQ(TSP_FactoryOutputHalves(), 0u);
    }
    void TearDown() override
    {
        TSP_ReleaseOutputHalves();
        StoreTest::TearDown();
    }
};

}  // namespace tsmtest
