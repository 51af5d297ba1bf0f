// Whole-process run of a CAM card: the input rate thread starts once at the
// end of start-up and, once the switch file is there, runs its cycles over
// the inputs.
#include "core/platform.h"
#include "system/card_process.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs a simulated CAM card as a separate process and judges its input rate measurement by what
// that process leaves behind. Both tests write a profile into the card's own root, start the card
// and poll its device log under one time limit. The first creates the switch file only after
// start-up, to show that cycles wait for it. The second stores a routed input beforehand, then
// checks the shaper entry both in the log and in the table file read after the card has stopped.
constexpr auto kLimit = std::chrono::seconds(60);

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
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
    // The added 7 keeps the web port odd, and the SNMP port takes the even number after it. For
    // process id 1000 that gives 22007 and 22008, while the other test's 9 gives 22009 and 22010.
    const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
    std::ofstream(card.Profile()) << R"({"card": {"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4},)"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}";
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    // This wait has to come before the check that nothing was measured; without it the check would
    // pass merely because the thread had not started yet.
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
    // The size test keeps the subtraction from wrapping on a log shorter than 6000 characters,
    // where substr would throw.
    ASSERT_EQ(cycled, systest::Wait::kFound) << seen.substr(seen.size() > 6000 ? seen.size() - 6000 : 0);
    card.Stop();
    const std::string log = card.DeviceLog();
    EXPECT_EQ(Occurrences(log, "Process_ConfigInputDDRRate create successfully"), 1u);
    EXPECT_EQ(log.find("NOT VD-CAM-00"), std::string::npos);
}

// A fed input routed on (its TS to slot 7): the rate thread writes the fed
// rate plus its margin, 23 Mbit/s, into the shaper entry of input 0.
TEST(DDRRateCard, ARoutedFeedSetsItsShaperEntry)
{
    systest::CardProcess card("ddrfeed");
    ASSERT_FALSE(card.root().empty());
    const std::string own = Platform_Root();
    // The store calls below run in the test process, so the root points at the card's directory
    // while they run and is put back before the card starts.
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    {
        // A reference is needed here: TSP_StoreTSConfiguration takes no argument, so edits to a
        // local copy would not reach it.
        TSParam_st &p = *TSP_GetTSParamHandle();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(&p, &defaults), 0u);
        InputTS_st &t = p.pInputTS[0];
        t.u8Valid = 1;
        t.u16Index = 0;
        t.u16Channel = 0;
        t.u16TSID = 0x0101;
        t.u8CAMIndex = 0xFF;
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16NITIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
        // Set after the fill, which would otherwise overwrite the slot with 0xFF.
        t.aru8DestSlot[0] = 7;
        ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    }
    Platform_SetRoot(own);

    const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + 9) % 20000;
    std::ofstream(card.Profile()) << R"({"card": {"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4},)"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR
                                  << "/scrambled_a.ts\", \"bitrate\": 20400000}],"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}";
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "tmp");
    // Here the switch file is in place before the start, since this test does not look at the idle
    // state.
    std::ofstream(card.root() / "tmp/ddr.auto") << "";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const fs::path table = card.root() / "var/sim/fpga/shaper.json";
    const systest::Wait w = card.WaitFor(
        [&] { return card.DeviceLog().find("addr[0x436],data[0xf800f162]") != std::string::npos; }, kLimit,
        std::chrono::milliseconds(200));
    const std::string log = card.DeviceLog();
    ASSERT_EQ(w, systest::Wait::kFound) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    EXPECT_NE(log.find("addr[0x435],data[0x0],u32ConstRate[23]"), std::string::npos);
    card.Stop();
    // The simulated FPGA's shaper table: input 0's entry, decoded.
    cJSON *root = cJSON_Parse(testcommon::ReadText(table).c_str());
    ASSERT_NE(root, nullptr);
    const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root, "entries"), 0);
    // cJSON lookups pass a null parent through, so this also catches a table without "entries".
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(entry, "address")->valuedouble, 252);
    EXPECT_STREQ(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(entry, "raw"), 0)->valuestring, "F800F162");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(entry, "mbps")->valuedouble, 23);
    // Frees the whole tree, including entry, which only points into it.
    cJSON_Delete(root);
}

}  // namespace
