// Whole process: the simulated card started as two card types logs the type
// it detected and the model name of that type.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr auto kDetectLimit = std::chrono::seconds(30);
constexpr auto kResourceLimit = std::chrono::seconds(30);

// One receiver process in a root folder of its own, killed at the end.
class Receiver {
public:
    Receiver(unsigned boardValue, unsigned slot) : card_("cardtype_system_")
    {
        if (card_.root().empty()) {
            return;
        }
        const unsigned port = 20000 + static_cast<unsigned>(getpid() % 10000) * 2 + slot % 2;
        std::ofstream(card_.Profile()) << "{\"card\": {\"slot\": " << slot << ", \"board_value\": " << boardValue
                                       << ", \"port_count\": 4}, \"web_port\": " << port
                                       << ", \"snmp_port\": " << port + 5000 << "}";
        card_.Start(systest::Streams::kOwnInputTwoOpens, "stdout.txt");
    }

    bool Started() const { return card_.started(); }

    // Waits, bounded, until the device log holds the text; false on time-out
    // or when the process ended.
    bool WaitFor(const std::string &text, std::chrono::seconds limit)
    {
        auto found = [&] { return Log().find(text) != std::string::npos; };
        const systest::Wait result = card_.WaitFor(found, limit, std::chrono::milliseconds(100));
        // The log may have been completed just before the end.
        return result == systest::Wait::kFound || (result == systest::Wait::kEnded && found());
    }

    std::string Log() const { return card_.DeviceLog(); }

private:
    systest::CardProcess card_;
};

struct SystemCase {
    unsigned boardValue;
    unsigned slot;
    const char *typeLine;
    const char *model;
};

class CardTypeSystemTest : public ::testing::TestWithParam<SystemCase> {};

TEST_P(CardTypeSystemTest, TheLogNamesTheDetectedType)
{
    const SystemCase &c = GetParam();
    Receiver card(c.boardValue, c.slot);
    ASSERT_TRUE(card.Started());
    EXPECT_TRUE(card.WaitFor(c.typeLine, kDetectLimit)) << card.Log();
}

TEST_P(CardTypeSystemTest, TheLogNamesTheModel)
{
    const SystemCase &c = GetParam();
    Receiver card(c.boardValue, c.slot);
    ASSERT_TRUE(card.Started());
    // The model name reaches the log with the printed resource record.
    ASSERT_TRUE(card.WaitFor("u8BoardDescriptor", kResourceLimit)) << card.Log();
    EXPECT_NE(card.Log().find(std::string("u8BoardDescriptor  ") + c.model), std::string::npos) << card.Log();
}

INSTANTIATE_TEST_SUITE_P(TwoCards, CardTypeSystemTest,
                         ::testing::Values(SystemCase{1, 9, "HW value:1, type DVBS2[0x1] u8TunerNum[4]",
                                                      "JN-DVBS2CI-00"},
                                           SystemCase{6, 10, "HW value:6, type ABS[0xc] u8TunerNum[2]",
                                                      "JN-ABSCI-00"}));

}  // namespace
