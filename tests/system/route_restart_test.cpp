// Whole process, twice on one root folder: a CAM card whose ts.config holds
// routes (its TS muxed to slot 7 and bypassed to slot 9, one PID also to
// slot 11) writes its input table, flags and destination entries at
// start-up; stopped and started again with the same saved ts.config, it
// writes the same entries.
#include "core/platform.h"
#include "system/card_process.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(50);
constexpr const char *kRestored = "start-up step 31: Web_WaitServerWorking";
const char *const kTables[] = {"input", "output-address"};

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

size_t Occurrences(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// A table file's entries, printed, without the commit counter.
std::string Entries(const fs::path &file)
{
    Json root(cJSON_Parse(testcommon::ReadText(file).c_str()), cJSON_Delete);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(root.get(), "entries");
    if (entries == nullptr) return "";
    char *text = cJSON_PrintUnformatted(entries);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// The decoded entries of one kind in a list of table entries.
std::vector<const cJSON *> OfKind(const Json &entries, const char *kind)
{
    std::vector<const cJSON *> out;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, entries.get())
    {
        const cJSON *k = cJSON_GetObjectItemCaseSensitive(e, "kind");
        if (cJSON_IsString(k) && std::string(k->valuestring) == kind) out.push_back(e);
    }
    return out;
}

// TS 0 on input 0 with three other PIDs: muxed to channel 0 of slot 7,
// bypassed to channel 1 of slot 9, and PID 0x200 also to channel 2 of slot 11.
void StoreRoutedModel(const fs::path &root)
{
    const std::string own = Platform_Root();
    Platform_SetRoot(root.string());
    fs::create_directories(root / "ombrix_data");
    TSParam_st &p = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&p, &defaults), 0u);
    InputTS_st &t = p.pInputTS[0];
    t.u8Valid = 1;
    t.u16Index = 0;
    t.u16Channel = 0;
    t.u16TSID = 0x0101;
    t.u8CAMIndex = 0xFF;
    t.u16FirstProgIndex = t.u16NITIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
    t.aru8DestSlot[0] = 7;
    t.aru32DestChannel[0][0] = 0x1;
    t.aru8DestSlot[1] = 9;
    t.aru32DestChannel[1][0] = 0x2;
    t.aru32BypassChannel[1][0] = 0x2;
    const u16 pids[] = {0x100, 0x101, 0x200};
    t.u16OtherPIDNum = 3;
    t.u16FirstOtherPIDIndex = 0;
    for (u16 k = 0; k < 3; ++k) {
        InputPID_st &e = p.pInputPID[k];
        e.u8Valid = 1;
        e.u8PIDType = PID_TYPE_OTHER;
        e.u16Index = k;
        e.u16TSIndex = 0;
        e.u16ProgIndex = TSP_INDEX_NONE;
        e.u16ParentPIDIndex = TSP_INDEX_NONE;
        e.u16NextIndex = k + 1 < 3 ? static_cast<u16>(k + 1) : TSP_INDEX_NONE;
        e.u8CAMIndex = 0xFF;
        e.u16PID = e.u16NewPID = pids[k];
        std::fill(std::begin(e.aru8DestSlot), std::end(e.aru8DestSlot), 0xFF);
    }
    p.pInputPID[2].aru8DestSlot[0] = 11;
    p.pInputPID[2].aru32DestChannel[0][0] = 0x4;
    const u32 stored = TSP_StoreTSConfiguration();
    Platform_SetRoot(own);
    ASSERT_EQ(stored, 0u);
}

TEST(RouteRestart, ACardStartedAgainWithItsSavedRoutesWritesTheSameTables)
{
    systest::CardProcess card("route_restart_");
    ASSERT_FALSE(card.root().empty());
    ASSERT_NO_FATAL_FAILURE(StoreRoutedModel(card.root()));
    const std::string saved = testcommon::ReadText(card.root() / "ombrix_data/ts.config");
    ASSERT_FALSE(saved.empty());
    const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + 11) % 20000;
    std::ofstream(card.Profile()) << R"({"card": {"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4},)"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}";
    systest::WriteAllLevelsOn(card.root());
    const fs::path fpga = card.root() / "var/sim/fpga";

    std::vector<std::string> first, second;
    for (int run = 1; run <= 2; ++run) {
        std::error_code ec;
        fs::remove_all(fpga, ec);
        card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card.started());
        const systest::Wait w = card.WaitFor(
            [&] { return Occurrences(card.DeviceLog(), kRestored) >= static_cast<size_t>(run); }, kLimit,
            std::chrono::milliseconds(100));
        const std::string log = card.DeviceLog();
        ASSERT_EQ(w, systest::Wait::kFound) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        card.Stop();
        for (const char *name : kTables) (run == 1 ? first : second).push_back(Entries(fpga / (std::string(name) + ".json")));
    }

    // The first start wrote the routes.
    const Json input(cJSON_Parse(first[0].c_str()), cJSON_Delete);
    const auto lut = OfKind(input, "input");
    ASSERT_EQ(lut.size(), 3u) << first[0];
    const u32 stream = static_cast<u32>(Num(lut[0], "stream"));
    const double pid[] = {0x100, 0x101, 0x200};
    const double dest[] = {0x1, 0x1, 0x5};  // slot 7 at index 0, slot 11 at index 2
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Num(lut[k], "valid"), 1);
        EXPECT_EQ(Num(lut[k], "stream"), stream);
        EXPECT_EQ(Num(lut[k], "pid"), pid[k]);
        EXPECT_EQ(Num(lut[k], "dest"), dest[k]) << k;
    }
    const auto flags = OfKind(input, "flags");
    ASSERT_EQ(flags.size(), 1u) << first[0];
    EXPECT_EQ(Num(flags[0], "stream"), stream);
    EXPECT_EQ(Num(flags[0], "bypass"), 1);
    EXPECT_EQ(Num(flags[0], "dest"), 0x2) << "slot 9 at index 1";
    const Json addresses(cJSON_Parse(first[1].c_str()), cJSON_Delete);
    // One MAC entry per destination slot, in the order of the slot list.
    const auto macs = OfKind(addresses, "mac");
    ASSERT_EQ(macs.size(), 3u) << first[1];
    const char *const slots[] = {"07", "09", "0B"};
    for (size_t k = 0; k < 3; ++k) {
        const std::string mac = cJSON_GetObjectItemCaseSensitive(macs[k], "mac")->valuestring;
        EXPECT_EQ(mac.substr(mac.size() - 2), slots[k]) << mac;
        EXPECT_EQ(Num(macs[k], "index"), static_cast<double>(k));
    }

    // The second start wrote the same entries.
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(second[k], first[k]) << kTables[k];
    EXPECT_EQ(testcommon::ReadText(card.root() / "ombrix_data/ts.config"), saved);
}

}  // namespace
