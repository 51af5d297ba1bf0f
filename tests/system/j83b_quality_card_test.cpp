// Whole process, both J.83B cards (the AVL6882 card and the multi-mode card
// in J.83B), each started on carriers of rising C/N: the quality the back
// board gets rises with the C/N for each modulation, and every status block
// carries the same figure. Expected values by hand from the annex B required C/N
// (64-QAM 21.80 dB, 256-QAM 28.10 dB), in hundredths of a dB: 100 above
// C/N + 2 dB, 0 below C/N - 1 dB, else (SNR - C/N + 100) / 3.
// 64-QAM: 2000 -> 0; (2150 - 2180 + 100) / 3 = 23; (2250 - 2180 + 100) / 3 =
// 56; 2400 -> 100. 256-QAM: 2700 -> 0; (2850 - 2810 + 100) / 3 = 46;
// (2910 - 2810 + 100) / 3 = 66; (3000 - 2810 + 100) / 3 = 96; 3500 -> 100.
#include "common/http_client.h"
#include "tuner/monitor.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr auto kLimit = std::chrono::seconds(90);
constexpr size_t kPorts = 4;
constexpr size_t kSteadyBlocks = 4;  // blocks in a row that must all carry the figures

struct Step {
    double snr;
    u32 quality;
};
struct Round {
    const char *modulation;
    std::array<Step, kPorts> ports;  // rising C/N from port 0 to port 3
};

const Round kRounds[] = {
    {"qam64", {{{20.0, 0}, {21.5, 23}, {22.5, 56}, {24.0, 100}}}},
    {"qam256", {{{27.0, 0}, {28.5, 46}, {29.1, 66}, {30.0, 96}}}},
    {"qam256", {{{28.5, 46}, {29.1, 66}, {30.0, 96}, {35.0, 100}}}},
};

// The quality figure ("cn" on these cards) of every input channel on the web.
std::vector<int> WebQuality(unsigned short web, const std::string &self)
{
    const auto r = testcommon::HttpRaw(web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"),
                                       "127.0.0.1", self.c_str());
    const systest::JsonPtr reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
    std::vector<int> out;
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"))
    {
        const cJSON *c = nullptr;
        cJSON_ArrayForEach(c, cJSON_GetObjectItem(port, "channellist"))
        {
            const cJSON *cn = cJSON_GetObjectItem(c, "cn");
            out.push_back(cJSON_IsNumber(cn) ? cn->valueint : -1);
        }
    }
    return out;
}

class J83bQualityCard : public ::testing::TestWithParam<const char *> {};

TEST_P(J83bQualityCard, QualityRisesWithTheCarriersCnAndHoldsInEveryBlock)
{
    const std::string shipped = GetParam();
    for (const Round &round : kRounds) {
        SCOPED_TRACE(std::string(round.modulation) + " from " + std::to_string(round.ports[0].snr) + " dB");
        // A card of its own per round, its profile's carriers (frequency,
        // level, bandwidth as shipped) with the round's modulation and C/N.
        const unsigned short web = testcommon::FreeLoopbackPort();
        systest::CardProcess card("j83b_quality_");
        ASSERT_FALSE(card.root().empty());
        systest::PeerChassis chassis(card, 59);
        ASSERT_TRUE(chassis.opened());
        backboard::Peer_st &peer = chassis.peer;
        ASSERT_TRUE(systest::WriteShippedProfile(
            card, chassis, shipped, web, testcommon::FreeLoopbackPort(), [&](cJSON *p) {
                cJSON *world = cJSON_GetObjectItem(p, "rf_inputs");
                for (size_t n = 0; n < kPorts; ++n) {
                    cJSON *carrier = cJSON_GetArrayItem(systest::PortCarriers(world, static_cast<int>(n)), 0);
                    cJSON_ReplaceItemInObject(carrier, "modulation", cJSON_CreateString(round.modulation));
                    cJSON_ReplaceItemInObject(carrier, "snr_db", cJSON_CreateNumber(round.ports[n].snr));
                }
            }));
        card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

        auto blocks = [&](size_t from) {
            std::vector<SlotTunerStatusBlock> out;
            const auto received = backboard::Peer_Received(peer);
            for (size_t n = from; n < received.size(); ++n) {
                const auto &r = received[n];
                if (r.cmd != TUNER_CMD_STATUS_BLOCK || r.error != 0 || r.payload.size() != sizeof(SlotTunerStatusBlock))
                    continue;
                SlotTunerStatusBlock b;
                std::memcpy(&b, r.payload.data(), sizeof b);
                out.push_back(b);
            }
            return out;
        };
        auto carries = [&](const SlotTunerStatusBlock &b) {
            for (size_t p = 0; p < kPorts; ++p)
                if (b.astTunerStatus[p].u8Lock != 1 ||
                    (b.astTunerStatus[p].u32SignalQuality & 0xFFFF) != round.ports[p].quality)
                    return false;
            return true;
        };
        const systest::Wait settled = card.WaitFor(
            [&] {
                const auto b = blocks(0);
                return !b.empty() && carries(b.back());
            },
            kLimit, std::chrono::milliseconds(100));
        const auto last = systest::LatestBlock(peer);
        ASSERT_TRUE(last.has_value());
        for (size_t p = 0; p < kPorts; ++p)
            EXPECT_EQ(last->astTunerStatus[p].u32SignalQuality & 0xFFFF, round.ports[p].quality) << "port " << p;
        ASSERT_EQ(settled, systest::Wait::kFound);

        // The next blocks (one every 2 s) all carry the same figures.
        const size_t from = backboard::Peer_Received(peer).size();
        const systest::Wait steady = card.WaitFor([&] { return blocks(from).size() >= kSteadyBlocks; }, kLimit,
                                                  std::chrono::milliseconds(250));
        ASSERT_EQ(steady, systest::Wait::kFound);
        const auto got = blocks(from);
        for (size_t k = 0; k < got.size(); ++k) {
            for (size_t p = 0; p < kPorts; ++p) {
                EXPECT_EQ(got[k].astTunerStatus[p].u32SignalQuality & 0xFFFF, round.ports[p].quality)
                    << "block " << k << " port " << p;
                if (p > 0) {
                    EXPECT_LE(got[k].astTunerStatus[p - 1].u32SignalQuality & 0xFFFF,
                              got[k].astTunerStatus[p].u32SignalQuality & 0xFFFF)
                        << "falls from port " << p - 1 << " to port " << p;
                }
            }
        }

        // The web reads the figures between the blocks, poll after poll: read
        // it over the next two blocks (four polls each).
        const systest::JsonPtr profile = systest::ReadShippedProfile(shipped);
        const int slot = cJSON_GetObjectItem(cJSON_GetObjectItem(profile.get(), "card"), "slot")->valueint;
        const std::string self = "127.0.0." + std::to_string(11 + slot);
        std::vector<std::vector<int>> reads;
        const size_t readFrom = backboard::Peer_Received(peer).size();
        const systest::Wait spanned = card.WaitFor(
            [&] {
                reads.push_back(WebQuality(web, self));
                return blocks(readFrom).size() >= 2;
            },
            kLimit, std::chrono::milliseconds(100));
        ASSERT_EQ(spanned, systest::Wait::kFound);
        ASSERT_GE(reads.size(), 8u) << "reads spread over the polls";
        for (size_t k = 0; k < reads.size(); ++k) {
            ASSERT_EQ(reads[k].size(), kPorts) << "web read " << k;
            for (size_t p = 0; p < kPorts; ++p)
                EXPECT_EQ(reads[k][p], static_cast<int>(round.ports[p].quality)) << "web read " << k << " port " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, J83bQualityCard, ::testing::Values("j83b", "multimode_j83b"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             std::string n = i.param;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
