// Whole process: every profile shipped in sim/profiles starts its card type,
// which locks every port its RF world feeds; the default and the ABS-S
// profiles' cards log the type they detected and its model name.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "common/http_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kDetectLimit = std::chrono::seconds(30);
// The 8-port AVL6211 card takes about 33 s on an idle machine.
constexpr auto kLockLimit = std::chrono::seconds(90);

std::vector<std::string> ShippedProfiles()
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(systest::ShippedProfileFolder())) {
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A shipped profile laid out as scripts/run does (the application files under
// the root, feeds named from the profile's folder), on the test's own chassis
// addresses and ports.
class ShippedCard {
public:
    ShippedCard(const std::string &name, unsigned block) : card_("cardtype_" + name + "_"), chassis_(card_, block)
    {
        if (!systest::WriteShippedProfile(card_, chassis_, name, testcommon::FreeLoopbackPort(),
                                          testcommon::FreeLoopbackPort()))
            return;
        systest::WriteAllLevelsOn(card_.root());
        profile_ = systest::ReadShippedProfile(name);
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    }
    ShippedCard(const ShippedCard &) = delete;
    ShippedCard &operator=(const ShippedCard &) = delete;

    bool Started() const { return card_.started(); }
    // The shipped profile as read.
    const cJSON *Profile() const { return profile_.get(); }
    systest::CardProcess &card() { return card_; }
    backboard::Peer_st &peer() { return chassis_.peer; }

    // Waits, bounded, until the device log holds the text.
    bool WaitForLog(const std::string &text, std::chrono::seconds limit)
    {
        auto found = [&] { return card_.DeviceLog().find(text) != std::string::npos; };
        const systest::Wait w = card_.WaitFor(found, limit, std::chrono::milliseconds(100));
        return w == systest::Wait::kFound || (w == systest::Wait::kEnded && found());
    }

private:
    systest::CardProcess card_;
    systest::PeerChassis chassis_;
    systest::JsonPtr profile_{nullptr, cJSON_Delete};
};

// The ports of the profile's RF world that have a carrier.
std::vector<int> FedPorts(const cJSON *profile)
{
    std::vector<int> ports;
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, cJSON_GetObjectItem(profile, "rf_inputs"))
    {
        if (cJSON_GetArraySize(cJSON_GetObjectItem(entry, "carriers")) > 0) {
            ports.push_back(cJSON_GetObjectItem(entry, "port")->valueint);
        }
    }
    return ports;
}

class ShippedProfile : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedProfile, LocksEveryPortWithACarrierAndPlaysAFeedOnEach)
{
    // Each case its own loopback block, so that cases run side by side.
    const std::vector<std::string> all = ShippedProfiles();
    const unsigned block = 80 + static_cast<unsigned>(std::find(all.begin(), all.end(), GetParam()) - all.begin());
    ShippedCard card(GetParam(), block);
    ASSERT_TRUE(card.Started()) << "cannot lay out or start " << GetParam();
    const std::vector<int> ports = FedPorts(card.Profile());
    ASSERT_FALSE(ports.empty()) << "a shipped profile without carriers";
    // Every port with a carrier has a feed to play once locked.
    for (int p : ports) {
        bool fed = false;
        const cJSON *input = nullptr;
        cJSON_ArrayForEach(input, cJSON_GetObjectItem(card.Profile(), "inputs"))
        {
            fed |= cJSON_GetObjectItem(input, "port")->valueint == p && cJSON_GetObjectItem(input, "feed") != nullptr;
        }
        EXPECT_TRUE(fed) << "port " << p << " has no feed";
    }
    auto locked = [&] {
        const auto b = systest::LatestBlock(card.peer());
        if (!b) return false;
        for (int p : ports) {
            if (b->astTunerStatus[p].u8Lock != 1) return false;
        }
        return true;
    };
    const systest::Wait w = card.card().WaitFor(locked, kLockLimit, std::chrono::milliseconds(250));
    const std::string log = card.card().DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 12000 ? log.size() - 12000 : 0));
    EXPECT_EQ(w, systest::Wait::kFound);
    // The profile is taken whole: no key refused.
    EXPECT_EQ(log.find("default kept"), std::string::npos);
    EXPECT_EQ(log.find("unknown key"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SimProfiles, ShippedProfile, ::testing::ValuesIn(ShippedProfiles()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

struct DetectCase {
    const char *profile;
    const char *typeLine;
    const char *model;
};

class CardTypeSystemTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(CardTypeSystemTest, TheLogNamesTheDetectedTypeAndItsModel)
{
    const DetectCase &c = GetParam();
    ShippedCard card(c.profile, std::string(c.profile) == "default" ? 78 : 79);
    ASSERT_TRUE(card.Started());
    EXPECT_TRUE(card.WaitForLog(c.typeLine, kDetectLimit)) << card.card().DeviceLog();
    // The model name reaches the log with the printed resource record.
    ASSERT_TRUE(card.WaitForLog("u8BoardDescriptor", kDetectLimit)) << card.card().DeviceLog();
    EXPECT_NE(card.card().DeviceLog().find(std::string("u8BoardDescriptor  ") + c.model), std::string::npos)
        << card.card().DeviceLog();
}

INSTANTIATE_TEST_SUITE_P(TwoCards, CardTypeSystemTest,
                         ::testing::Values(DetectCase{"default", "HW value:1, type DVBS2[0x1] u8TunerNum[4]",
                                                      "JN-DVBS2CI-00"},
                                           DetectCase{"abs_tsip", "HW value:6, type ABS[0xc] u8TunerNum[2]",
                                                      "JN-ABSCI-00"}),
                         [](const ::testing::TestParamInfo<DetectCase> &i) { return std::string(i.param.profile); });

}  // namespace
