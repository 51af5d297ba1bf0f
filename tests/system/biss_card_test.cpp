// Whole-process run of a DVB-S2 CI card with a stored BISS key file: the
// control words of a BISS-1 and a BISS-E key reach the FPGA's key table,
// and no log the card leaves behind holds a key or a control word.
#include "system/card_process.h"

#include "descramble/biss.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// The "cw" text of each entry of the key table file, by address.
std::vector<std::pair<int, std::string>> ControlWords(const fs::path &file)
{
    std::vector<std::pair<int, std::string>> out;
    cJSON *root = cJSON_Parse(testcommon::ReadText(file).c_str());
    if (root == nullptr) return out;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(root, "entries")) {
        const cJSON *cw = cJSON_GetObjectItemCaseSensitive(e, "cw");
        if (cJSON_IsString(cw))
            out.emplace_back(static_cast<int>(cJSON_GetObjectItemCaseSensitive(e, "address")->valuedouble),
                             cw->valuestring);
    }
    cJSON_Delete(root);
    return out;
}

std::string Upper(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(BissCard, StoredKeysBecomeControlWordsAndStayOutOfTheLogs)
{
    systest::CardProcess card("bisscard");
    ASSERT_FALSE(card.root().empty());
    // Ports of its own, so that runs in parallel never meet.
    const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + 13) % 20000;
    std::ofstream(card.Profile()) << R"({"card": {"slot": 6, "board_value": 1, "port_count": 4},)"
                                  << R"( "web_port": )" << web << R"(, "snmp_port": )" << web + 1 << "}";
    systest::WriteAllLevelsOn(card.root());
    std::array<BissKeyEntry, BISS_KEY_ENTRIES> table{};
    const u8 sw[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    const u8 esw[8] = {0x7D, 0x05, 0xEA, 0xE8, 0xC9, 0x44, 0xB6, 0xCA};
    const u8 id[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    table[0].u8Mode = BISS_MODE_1;
    std::memcpy(table[0].au8SessionWord, sw, sizeof sw);
    table[9].u8Mode = BISS_MODE_E;
    std::memcpy(table[9].au8EncryptedWord, esw, sizeof esw);
    std::memcpy(table[9].au8InjectedId, id, sizeof id);
    fs::create_directories(card.root() / "ombrix_data");
    std::ofstream(card.root() / "ombrix_data/qx_biss.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(table.data()), sizeof table);

    const fs::path keys = card.root() / "var/sim/fpga/biss-key.json";
    const std::vector<std::pair<int, std::string>> expected = {{0, "0A0B0C210D0E0F2A"}, {9, "1234569CABCDEF67"}};
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitFor([&] { return ControlWords(keys) == expected; }, kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << testcommon::ReadText(keys);
    // The key entry tables and the enable mask follow at start-up.
    ASSERT_EQ(card.WaitForLog("Biss Initial", kLimit, std::chrono::milliseconds(100)), systest::Wait::kFound);
    card.Stop();

    const std::vector<std::string> secrets = {"0A0B0C0D0E0F", "0A0B0C21", "0D0E0F2A", "7D05EAE8C944B6CA",
                                              "7D05EAE8",     "11223344556677", "123456ABCDEF", "1234569C",
                                              "ABCDEF67",     "10918C6845AB98EF"};
    // Logs, the command journal and the process output: every file but the
    // key file, its JSON copy, the FPGA's table files and the profile.
    u32 checked = 0;
    for (const fs::directory_entry &f : fs::recursive_directory_iterator(card.root())) {
        if (!f.is_regular_file()) continue;
        const std::string rel = fs::relative(f.path(), card.root()).string();
        if (rel.rfind("var/sim/fpga/", 0) == 0 || rel == "ombrix_data/qx_biss.config" ||
            rel == "ombrix_data/oid.json" || rel == "profile.json")
            continue;
        const std::string text = Upper(testcommon::ReadText(f.path()));
        for (const std::string &s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << rel << " holds " << s;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_NE(testcommon::ReadText(card.DeviceLogPath()).find("Biss Initial"), std::string::npos);
}

}  // namespace
