// Whole process: the older DVB-S2 cards (AVL6211 front end) start on the
// simulated card and switch every even port's LNBH24 controller to the supply
// and tone of that port's stored record, seen in the I2C journal.
#include "tuner/adapter_s2.h"

#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(120);

struct Port {
    u8 port;
    u32 supply;
    u32 tone;
    int bus;           // simulated bus: 0-3 hardware, 4 bit-banged bus 0
    std::string addr;  // 7-bit, as the journal writes it
    std::string byte;  // the controller's byte after the start
};

struct CardCase {
    const char *label;
    unsigned boardValue;
    unsigned portReg;
    u8 ports;
    std::vector<Port> even;
};

using Place = std::pair<int, std::string>;

// The last byte written to each bus and address, and every place read or written.
struct Journal {
    std::map<Place, std::string> lastWrite;
    std::vector<Place> places;
};

Journal ReadI2cJournal(const fs::path &path)
{
    Journal j;
    for (const std::string &line : testcommon::ReadLines(path)) {
        cJSON *e = cJSON_Parse(line.c_str());
        const cJSON *bus = cJSON_GetObjectItemCaseSensitive(e, "bus");
        const cJSON *addr = cJSON_GetObjectItemCaseSensitive(e, "addr");
        const cJSON *dir = cJSON_GetObjectItemCaseSensitive(e, "dir");
        const cJSON *bytes = cJSON_GetObjectItemCaseSensitive(e, "bytes");
        if (cJSON_IsNumber(bus) && cJSON_IsString(addr) && cJSON_IsString(dir) && cJSON_IsString(bytes)) {
            const Place place{bus->valueint, addr->valuestring};
            j.places.push_back(place);
            if (std::strcmp(dir->valuestring, "w") == 0) {
                j.lastWrite[place] = bytes->valuestring;
            }
        }
        cJSON_Delete(e);
    }
    return j;
}

bool AllApplied(const CardCase &c, const Journal &j)
{
    for (const Port &p : c.even) {
        auto it = j.lastWrite.find({p.bus, p.addr});
        if (it == j.lastWrite.end() || it->second != p.byte) return false;
    }
    return true;
}

void StoreRecords(const fs::path &root, const CardCase &c)
{
    std::array<S2TunerParam, 8> records{};
    for (S2TunerParam &r : records) {
        r.u32FreMHz = 11054;
        r.u32FreKHz = 11054000;
        r.u32SymRate = 27500;
        r.u32LNBFre = 9750;
        r.u32Enable = 1;
        std::memset(r.aru8DisEqcByte, 0xFF, sizeof r.aru8DisEqcByte);
        r.u8DisEqcByte_len = 6;
        r.u8CarrierSearchRange = 5;
        r.u32PLSMode = 1;
    }
    for (const Port &p : c.even) {
        records[p.port].u32LNBVoltage = p.supply;
        records[p.port].u32LNB22k = p.tone;
        // The odd neighbour asks for power too: it has no controller to switch.
        records[p.port + 1].u32LNBVoltage = 1;
        records[p.port + 1].u32LNB22k = 1;
    }
    fs::create_directories(root / "ombrix_data");
    std::ofstream(root / "ombrix_data/tuner_s2.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(records.data()), sizeof(records));
}

const CardCase kCards[] = {
    {"free-to-air, 8 ports",
     2,
     0,
     8,
     {{0, 0, 1, 0, "0x0A", "60"}, {2, 1, 0, 0, "0x08", "1C"}, {4, 2, 1, 4, "0x0A", "74"}, {6, 0, 0, 4, "0x08", "00"}}},
    {"CI card", 1, 4, 4, {{0, 2, 1, 1, "0x08", "74"}, {2, 1, 1, 1, "0x0A", "7C"}}},
};

TEST(S2LnbCard, EveryControllerHoldsItsPortsStoredSupplyAndTone)
{
    std::vector<std::unique_ptr<systest::CardProcess>> cards;
    unsigned n = 0;
    for (const CardCase &c : kCards) {
        auto card = std::make_unique<systest::CardProcess>("s2_lnb_card_test_");
        ASSERT_FALSE(card->root().empty());
        systest::WriteAllLevelsOn(card->root());
        StoreRecords(card->root(), c);
        const unsigned web = 24000 + (static_cast<unsigned>(getpid()) * 4 + n * 2) % 20000;
        std::ofstream(card->Profile()) << "{\"card\": {\"slot\": " << 3 + n << ", \"board_value\": " << c.boardValue
                                       << ", \"port_count\": " << c.portReg << "},\n"
                                       << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << "}\n";
        card->Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card->started()) << "cannot start " << RECEIVER_BIN;
        cards.push_back(std::move(card));
        ++n;
    }

    for (size_t i = 0; i < cards.size(); ++i) {
        const CardCase &c = kCards[i];
        systest::CardProcess &card = *cards[i];
        SCOPED_TRACE(c.label);
        const fs::path journal = card.root() / "var/sim/i2c.jsonl";
        const systest::Wait w =
            card.WaitFor([&] { return AllApplied(c, ReadI2cJournal(journal)); }, kLimit, std::chrono::milliseconds(250));
        const std::string log = card.DeviceLog();
        SCOPED_TRACE(log);
        ASSERT_EQ(w, systest::Wait::kFound) << systest::ReadText(card.Output());

        EXPECT_NE(log.find("S2_Tuner[" + std::to_string(c.ports - 1) + "]:Enable[1]"), std::string::npos)
            << "the restore read the stored records";
        EXPECT_EQ(log.find("Get s2 tuner configuration error"), std::string::npos);
        EXPECT_EQ(log.find("not applied"), std::string::npos);
        // Only the controllers' places carried LNB transfers; the odd ports have none.
        const Journal j = ReadI2cJournal(journal);
        std::vector<Place> controllers;
        for (const Port &p : c.even) controllers.push_back({p.bus, p.addr});
        for (const Place &place : j.places) {
            if (place.second == "0x08" || place.second == "0x0A") {
                EXPECT_NE(std::find(controllers.begin(), controllers.end(), place), controllers.end())
                    << "bus " << place.first << " " << place.second;
            }
        }
    }
}

}  // namespace
