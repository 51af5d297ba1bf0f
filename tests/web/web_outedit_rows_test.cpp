// Output editing view: the bypass flag of each channel as the record holds it.
#include "web/web_outedit.h"

#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

class OutputEditingRows : public webtest::TunerCard {};

TEST_F(OutputEditingRows, BypassFlagOfEachChannel)
{
    ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 4));
    TSParam_st *live = webtest::FreshLiveStore();
    ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
    webtest::OutputModel m(live);
    m.TS(0, 0, 0x10, 0x20);
    m.TS(1, 1, 0x11, 0x21);
    live->pOutputTS[1].u8BypassFlag = 1;
    auto reply = Command("GetSubboardIPOutputTSInfo.w", R"({"token": "t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *channels =
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0), "channellist");
    ASSERT_EQ(cJSON_GetArraySize(channels), 2);
    for (int i = 0; i < 2; ++i) {
        const cJSON *ts = cJSON_GetArrayItem(channels, i);
        EXPECT_EQ(Number(ts, "channel"), i);
        EXPECT_EQ(Number(ts, "bypassflag"), i) << "channel " << i;
    }
    Web_CloseEditCycle();
}

}  // namespace
