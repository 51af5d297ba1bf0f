// Whole-process run of a CAM card: the input rate thread starts once at the
// end of start-up and, once the switch file is there, runs its cycles over
// the inputs.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

size_t Occurrences(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

TEST(DDRRateCard, TheCamCardStartsTheRateThreadAndItCycles)
{
    systest::CardProcess card("ddrcard");
    ASSERT_FALSE(card.root().empty());
    const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
    std::ofstream(card.Profile()) << R"({"card": {"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4},)"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}";
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitForLog("Process_ConfigInputDDRRate pthread detach successfully", kLimit,
                              std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    // Nothing is measured until the switch file appears.
    EXPECT_EQ(card.DeviceLog().find("u8Channel[0x0],PortNum["), std::string::npos);
    fs::create_directories(card.root() / "tmp");
    std::ofstream(card.root() / "tmp/ddr.auto") << "";
    // A cycle over input 0 (the device log merges the repeats of later ones).
    const systest::Wait cycled = card.WaitFor([&] { return Occurrences(card.DeviceLog(), "u8Channel[0x0],PortNum[") >= 1; }, kLimit,
                                              std::chrono::milliseconds(200));
    const std::string seen = card.DeviceLog();
    ASSERT_EQ(cycled, systest::Wait::kFound) << seen.substr(seen.size() > 6000 ? seen.size() - 6000 : 0);
    card.Stop();
    const std::string log = card.DeviceLog();
    EXPECT_EQ(Occurrences(log, "Process_ConfigInputDDRRate create successfully"), 1u);
    EXPECT_EQ(log.find("NOT VD-CAM-00"), std::string::npos);
}

}  // namespace
