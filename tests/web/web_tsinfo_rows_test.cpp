// Input TS view: the hand-added flag of other and EMM PIDs on both sides.
#include "web/web_input.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

// Fills one input TS with two other PIDs and two EMM PIDs, marks one of each kind as added by hand
// in the live store, and checks how the GetSubboardTSInfo.w reply reports the four. The store is
// written first and the command runs after it, so the JSON shows what the records held at that
// moment.
const cJSON *Item(const cJSON *o, const char *key, int i) { return cJSON_GetArrayItem(cJSON_GetObjectItem(o, key), i); }

class WebTSInfoRows : public webtest::TunerCard {};

TEST_F(WebTSInfoRows, HandAddedFlagOfOtherAndEmmPids)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    TSParam_st *store = webtest::FreshLiveStore();
    webtest::AddTS(store, 3, 2);
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_OTHER, 3, 12, 0x500));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_OTHER, 3, 13, 0x501));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_EMM, 3, 14, 0x600));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_EMM, 3, 15, 0x601));
    store->pInputPID[12].u8ManualFlag = 1;
    store->pInputPID[14].u8ManualFlag = 1;
    auto reply = Command("GetSubboardTSInfo.w", R"({"token": "t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *channel = Item(Item(Data(reply), "portlist", 0), "channellist", 2);
    ASSERT_EQ(Number(channel, "pidnumber"), 4);
    for (int i = 0; i < 4; ++i) {
        const cJSON *pid = Item(channel, "pidlist", i);
        const double value = Number(pid, "value");
        // The rows are matched by PID value, so their order in the list does not matter: record 12
        // holds 0x500 and record 14 holds 0x600.
        const bool manual = value == 0x500 || value == 0x600;
        // A missing key fails one of the two checks, because cJSON_IsTrue and cJSON_IsFalse both
        // return false for null.
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(pid, "ismanualadd")), manual) << value;
        EXPECT_EQ(cJSON_IsFalse(cJSON_GetObjectItem(pid, "ismanualadd")), !manual) << value;
    }
}

}  // namespace
