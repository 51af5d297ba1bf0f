// What the simulated card prints reaches "receiver.out" line by line: a
// profile error (an unknown key) is in the file while the card runs, not
// held in a buffer until some kilobytes more have been printed.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

TEST(SimOutput, AProfileErrorIsInTheOutputFileWhileTheCardRuns)
{
    systest::CardProcess card("sim_output_test_");
    ASSERT_FALSE(card.root().empty());
    const std::string net = "127.60." + std::to_string(getpid() % 250) + ".";
    const unsigned port = 30000 + static_cast<unsigned>(getpid() % 4000) * 2;
    // A quiet card (no signal at its inputs) with one key it does not know.
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 3, \"board_value\": 6, \"port_count\": 2}, "
                                  << "\"no_such_key\": 1, \"web_port\": " << port << ", \"snmp_port\": " << port + 1
                                  << ", \"addresses\": {\"backboard\": \"" << net << "10\", \"card_base\": \"" << net
                                  << "11\", \"fallback_backboard\": \"" << net << "10\", \"fallback_card_base\": \""
                                  << net << "11\"}}";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    // Running: its log is written.
    ASSERT_EQ(card.WaitFor([&] { return !card.DeviceLog().empty(); }, std::chrono::seconds(60),
                           std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    EXPECT_EQ(card.WaitFor(
                  [&] { return systest::ReadText(card.Output()).find("\"no_such_key\"") != std::string::npos; },
                  std::chrono::seconds(30), std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << systest::ReadText(card.Output());
}

}  // namespace
