// Network name descriptors written from the web: each text set the writer
// chooses, and both sides of the 255-byte limit of a UTF-8 name.
#include "web/web_si.h"

#include "routing/tsip_params.h"
#include "section/sitable.h"
#include "si/sip.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_outedit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
using webtest::Code;
using webtest::Command;

constexpr u16 kChannel = 1;

class WebNitRows : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 8));
        TSParam_st *live = webtest::FreshLiveStore();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTempTSParamHandle(), &defaults), 0u);
        OutputTS_st &ts = live->pOutputTS[0];
        ts = OutputTS_st{};
        ASSERT_EQ(TSP_InitOneOutputTSStream_CAM(&ts), 0u);
        ts.u16Channel = kChannel;
        ts.u8Slot = webtest::OWN_SLOT;
        ts.u16TSID = 0x100;
        ts.u16EMMSelectIndex = TSP_INDEX_NONE;
        Web_CloseEditCycle();
        *Parameter_GetTsipParamsHandle() = TsipOutputParams{};
    }
    void TearDown() override
    {
        Web_CloseEditCycle();
        TunerCard::TearDown();
    }
    static u32 AddName(const std::string &name)
    {
        return Code(Command("AddNITNetwork.w", R"({"token": "t", "port": 0, "channel": 1, "tag": "40", "data": ")" +
                                                   name + R"("})"));
    }
    static Bytes NetworkLoop()
    {
        auto nit = std::make_unique<NITInfo_st>();
        EXPECT_EQ(TSP_GetNITTableInfo(kChannel, nit.get()), 0u);
        return Bytes(nit->aru8NetworkDescriptor, nit->aru8NetworkDescriptor + nit->u16NetworkDescriptorLength);
    }
};

TEST_F(WebNitRows, EachTextSetOfTheWriter)
{
    const struct {
        const char *name;
        std::string text;
        Bytes stored;
    } cases[] = {
        {"plain", "Net", {'N', 'e', 't'}},
        {"UTF-8", "caf\xC3\xA9", {0x15, 'c', 'a', 'f', 0xC3, 0xA9}},
        {"Cyrillic", "\xD0\x90\xD0\x91", {0x01, 0xB0, 0xB1}},
        {"GB 2312", "\xE5\x95\x8A", {0x13, 0xB0, 0xA1}},
    };
    Bytes loop;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AddName(c.text), 0u);
        loop.push_back(0x40);
        loop.push_back(static_cast<u8>(c.stored.size()));
        loop.insert(loop.end(), c.stored.begin(), c.stored.end());
        EXPECT_EQ(NetworkLoop(), loop);
    }
}

TEST_F(WebNitRows, AUtf8NameOfAtMost254BytesAfterItsSelector)
{
    std::string name;
    for (int i = 0; i < 127; ++i) name += "\xC3\xA9";  // 254 bytes
    ASSERT_EQ(AddName(name), 0u);
    const Bytes loop = NetworkLoop();
    ASSERT_EQ(loop.size(), 2u + 255u);
    EXPECT_EQ(loop[1], 255);
    EXPECT_EQ(loop[2], 0x15);
    EXPECT_NE(AddName(name + "e"), 0u) << "255 bytes and the selector do not fit";
    EXPECT_EQ(NetworkLoop(), loop) << "the refused name adds nothing";
}

}  // namespace
