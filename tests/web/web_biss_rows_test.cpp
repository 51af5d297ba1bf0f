// BISS list: key numbers 1 to 64 on both sides, and a new list turns every
// entry off first, the first and the last included.
#include "descramble/biss.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace webtest;

class WebBissRows : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        // A DVB-S2 card: the only kind that keeps BISS keys.
        ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
        webtest::FreshLiveStore();
        Biss_param_default();
    }
    void TearDown() override
    {
        Biss_param_default();
        webtest::FreshLiveStore();
        TunerCard::TearDown();
    }
};

TEST_F(WebBissRows, EveryKeyNumberFromOneToSixtyFour)
{
    std::string list;
    for (int id = 1; id <= 64; ++id) {
        if (!list.empty()) list += ",";
        list += R"({"id":)" + std::to_string(id) + R"(,"bissmode":1,"bisskey":"111111111111"})";
    }
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[)" + list + "]}")), 0);
    for (u8 n = 0; n < 64; ++n) EXPECT_EQ(getBissParamHandle(n)->u8Mode, 1) << int(n);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(Command("GetBissList.w", "{}")), "list")), 64);
    // Ids 0 and 65 name no entry: the request is refused and every key stays.
    for (const char *id : {"0", "65"}) {
        EXPECT_EQ(Code(Command("SetBissList.w", std::string(R"({"token":"t","list":[{"id":)") + id +
                                                    R"(,"bissmode":1,"bisskey":"222222222222"}]})")),
                  774)
            << id;
        for (u8 n = 0; n < 64; ++n) EXPECT_EQ(getBissParamHandle(n)->u8Mode, 1) << int(n);
    }

    // A list naming key 2 only: keys 1 and 64 go off with the rest.
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[{"id":2,"bissmode":1,"bisskey":"222222222222"}]})")),
              0);
    for (u8 n = 0; n < 64; ++n) EXPECT_EQ(getBissParamHandle(n)->u8Mode, n == 1 ? 1 : 0) << int(n);
}

}  // namespace
