// TDT and TOT seen from outside: a card started on a "ts.config" with two
// output streams (one with a user TOT, one with its TOT flag 0) puts them on
// PID 0x0014 every 15 s; the capture files under its root are read back.
#include "system/card_process.h"

#include "core/platform.h"
#include "core/tools.h"
#include "section/sitable.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Packet = std::array<u8, 188>;

// Every PID 0x0014 packet of each capture file, by file name.
std::map<std::string, std::vector<Packet>> TimePackets(const fs::path &dir)
{
    std::map<std::string, std::vector<Packet>> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string t = systest::ReadText(e.path());
        for (size_t k = 0; k + 188 <= t.size(); k += 188) {
            Packet p;
            std::memcpy(p.data(), t.data() + k, 188);
            if (((p[1] & 0x1F) << 8 | p[2]) == 0x0014) out[e.path().filename().string()].push_back(p);
        }
    }
    return out;
}

// Seconds since the epoch of a UTC_time field.
std::time_t Utc(const u8 *b)
{
    const int mjd = b[0] << 8 | b[1];
    auto bcd = [](u8 v) { return (v >> 4) * 10 + (v & 0x0F); };
    return static_cast<std::time_t>(mjd - 40587) * 86400 + bcd(b[2]) * 3600 + bcd(b[3]) * 60 + bcd(b[4]);
}

TEST(TimeTablesCard, TdtAndTotEvery15sPerChannelWithTheUserTot)
{
    systest::CardProcess card("time_tables_test_");
    ASSERT_FALSE(card.root().empty());
    const std::string net = "127.0." + std::to_string(20 + (getpid() + 131) % 200) + ".";
    const unsigned port = 30000 + static_cast<unsigned>(getpid() % 4000) * 2 + 1;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 3, \"board_value\": 0, \"port_count\": 2}, \"web_port\": "
                                  << port << ", \"snmp_port\": " << port + 8000 << ", \"si_capture\": true, "
                                  << "\"addresses\": {\"backboard\": \"" << net << "10\", \"card_base\": \"" << net
                                  << "11\", \"fallback_backboard\": \"" << net << "10\", \"fallback_card_base\": \""
                                  << net << "11\"}}";

    // The "ts.config": output channel 0 with a user TOT, channel 1 with TDT only.
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    TOTInfo_st user{};
    user.u8SectionLength = 26;
    user.u8DescriptorTag = 0x58;
    user.u8DescriptorLength = 13;
    user.u32CountryCode = 0x444555;
    user.u8CountryRegID = 3;
    user.u16LocalTimeOffset = 0x0100;
    const u8 change[5] = {0xEB, 0xD1, 0x02, 0x00, 0x00};
    std::memcpy(user.aru8TimeOfChange, change, 5);
    for (u16 i = 0; i < 2; ++i) {
        OutputTS_st &t = s.pOutputTS[i];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u8Slot = 3;
        t.u16Channel = i;
        t.u16TSID = static_cast<u16>(0x100 + i);
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = t.u16EMMSelectIndex = 0xFFFF;
        t.u16NITIndex = t.u16BATIndex = t.u16ReservedTableHead40 = t.u16OtherNITIndex = t.u16OtherSDTIndex = 0xFFFF;
        t.u16FirstDescIndex = 0xFFFF;
        t.u16TOTIndex = 0xFFFF;
        t.u8TDTGenerate = 1;
        t.u8TOTGenerate = i == 0 ? 1 : 0;
    }
    InputTable_st &rec = s.pOutputTable[0];
    rec = InputTable_st{};
    u16 len = 0;
    ASSERT_EQ(SIP_ConstructTOT(&user, sizeof rec.aru8Section, rec.aru8Section, &len), 0u);
    rec.u8Valid = 1;
    rec.u16Index = 0;
    rec.u16NextIndex = 0xFFFF;
    rec.u8TableType = 5;
    rec.u8ChangeFlag = 1;
    for (u16 &l : rec.aru16Reserved20) l = 0xFFFF;
    s.pOutputTS[0].u16TOTIndex = 0;
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    const fs::path dir = card.root() / "var/sim/si";
    // Two rounds per channel: 15 s apart, about 30 s after the SI service starts.
    auto twoRounds = [&] {
        const auto p = TimePackets(dir);
        if (p.size() != 2) return false;
        int tots = 0;
        for (const auto &[f, list] : p) {
            int tdts = 0;
            for (const Packet &k : list) (k[5] == 0x70 ? tdts : tots)++;
            if (tdts < 2) return false;
        }
        return tots >= 2;
    };
    ASSERT_EQ(card.WaitFor(twoRounds, std::chrono::seconds(120), std::chrono::milliseconds(250)), systest::Wait::kFound)
        << card.DeviceLog();
    const std::time_t now = std::time(nullptr);
    const auto packets = TimePackets(dir);
    int withTot = 0;
    for (const auto &[file, list] : packets) {
        SCOPED_TRACE(file);
        for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k][3] & 0x0F, k % 16) << "counter of packet " << k;
        std::vector<std::time_t> tdtTimes;
        for (const Packet &p : list) {
            const u8 *sec = p.data() + 5;
            if (sec[0] == 0x70) {
                tdtTimes.push_back(Utc(sec + 3));
            } else {
                ASSERT_EQ(sec[0], 0x73);
                EXPECT_EQ(Common_CRCCalculate(sec, ((sec[1] & 0x0F) << 8 | sec[2]) + 3u, 0), 0u);
                TOTInfo_st got{};
                ASSERT_EQ(SIP_ParseTOT(sec, 183, &got, 0), 0u);
                EXPECT_EQ(got.u32CountryCode, 0x444555u);
                EXPECT_EQ(got.u8CountryRegID, 3);
                EXPECT_EQ(got.u16LocalTimeOffset, 0x0100);
                EXPECT_EQ(std::memcmp(got.aru8TimeOfChange, change, 5), 0);
                EXPECT_LE(std::llabs(static_cast<long long>(Utc(got.aru8UTCTime) - now)), 40);
                ++withTot;
            }
        }
        ASSERT_GE(tdtTimes.size(), 2u);
        for (std::time_t t : tdtTimes) EXPECT_LE(std::llabs(static_cast<long long>(t - now)), 40) << "TDT near the test's clock";
        const long long gap = static_cast<long long>(tdtTimes[1] - tdtTimes[0]);
        EXPECT_GE(gap, 14);
        EXPECT_LE(gap, 16);
    }
    EXPECT_GE(withTot, 2) << "the user TOT on channel 0 only, each round";
}

}  // namespace
