// The output SI commands seen from outside: a card started on a "ts.config"
// with two output streams, one carrying a NIT, turns that NIT and a TOT on
// through "SetSubboardPSIPChannel.w" (the SI capture files show them), and
// offers the NIT as a file whose download link the web server serves.
#include "common/http_client.h"
#include "system/card_process.h"

#include "core/platform.h"
#include "core/tools.h"
#include "section/sitable.h"
#include "si/nit.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<u8>;

// Sections of a PID in the capture files: the first section of each packet
// that starts one (ours fit one packet).
std::vector<Bytes> Sections(const fs::path &dir, u16 pid)
{
    std::vector<Bytes> out;
    // With an error code passed in, a capture folder that does not exist yet gives an empty loop,
    // not an exception, so callers may poll before the card has written anything.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string t = systest::ReadText(e.path());
        // Whole 188-byte packets only: a tail the card is still writing is left for the next call.
        for (size_t k = 0; k + 188 <= t.size(); k += 188) {
            const u8 *p = reinterpret_cast<const u8 *>(t.data() + k);
            // The PID is the low 5 bits of byte 1 and all of byte 2; bit 0x40 of byte 1 marks a
            // packet in which a section starts.
            if (((p[1] & 0x1F) << 8 | p[2]) != pid || (p[1] & 0x40) == 0) continue;
            // Four header bytes, then the pointer field at byte 4: with a pointer of 0 the section
            // starts at byte 5.
            const u8 *s = p + 5 + p[4];
            // The 12-bit length counts what follows its own field, so 3 bytes are added: the NIT
            // below says 18 and is 21 bytes long.
            const size_t len = ((s[1] & 0x0F) << 8 | s[2]) + 3u;
            // A section that runs on into the next packet is left out, not cut short.
            if (s + len <= p + 188) out.emplace_back(s, s + len);
        }
    }
    return out;
}

// The length byte 18 must follow any change to the name: 17 bytes are written out here and 4 of
// CRC follow, 21 in all, less the first 3.
Bytes NitSection()
{
    // network_id 0x1234, version 3, a network_name_descriptor "Net", no entries.
    Bytes s = {0x40, 0xF0, 18, 0x12, 0x34, 0xC7, 0, 0, 0xF0, 5, 0x40, 3, 'N', 'e', 't', 0xF0, 0};
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size()), 0);
    // Most significant byte first, as sections carry their CRC.
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<u8>(crc >> (8 * i)));
    return s;
}

TEST(SiOutputCard, SelectionPutsNitAndTotOnAirAndTheNitExports)
{
    systest::CardProcess card("si_output_card_test_");
    ASSERT_FALSE(card.root().empty());
    // The process ID picks the third octet, 20 to 219, so that parallel runs seldom share a
    // network: process 1000 gets "127.0.91.".
    const std::string net = "127.0." + std::to_string(20 + (getpid() + 71) % 200) + ".";
    const unsigned short port = testcommon::FreeLoopbackPort();
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 3, \"board_value\": 6, \"port_count\": 2}, \"web_port\": "
                                  << port << ", \"snmp_port\": " << port + 1 << ", \"si_capture\": true, "
                                  << "\"addresses\": {\"backboard\": \"" << net << "10\", \"card_base\": \"" << net
                                  << "11\", \"fallback_backboard\": \"" << net << "10\", \"fallback_card_base\": \""
                                  << net << "11\"}}";
    // The card's own address is the card base plus its slot: 11 + 3 = 14.
    const std::string self = net + "14";

    // This process now resolves paths under the card's root, so the model stored below becomes the
    // file the card starts from.
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    for (u16 i = 0; i < 2; ++i) {
        OutputTS_st &t = s.pOutputTS[i];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u8Slot = 3;
        t.u16Channel = i;
        t.u16TSID = static_cast<u16>(0x100 + i);
        // Zero, as the reset leaves it, would name the first entry of a table; 0xFFFF means none.
        // This has to come before the NIT is linked, or it would wipe the link.
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = t.u16EMMSelectIndex = 0xFFFF;
        t.u16NITIndex = t.u16BATIndex = t.u16ReservedTableHead40 = t.u16OtherNITIndex = t.u16OtherSDTIndex = 0xFFFF;
        t.u16FirstDescIndex = t.u16TOTIndex = 0xFFFF;
        t.u8PATGenerate = t.u8SDTGenerate = t.u8TDTGenerate = 1;
    }
    const Bytes nit = NitSection();
    ASSERT_EQ(TSP_LinkNITSections(&s, 0, nit.data(), static_cast<u32>(nit.size())), 0u);
    // Stored before the start, since the card loads the file while starting up.
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const auto post = [&](const char *path, const std::string &body) {
        return testcommon::HttpRaw(port, testcommon::PostText(path, body), "127.0.0.1", self.c_str());
    };
    // The web server comes up some time after the process does, so the request is repeated until
    // it is answered with 200.
    ASSERT_EQ(card.WaitFor([&] { return post("/GetSubboardPSIPChannel.w", R"({"token":"t"})").status == 200; },
                           std::chrono::seconds(60), std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << card.DeviceLog();
    const auto listed = post("/GetSubboardPSIPChannel.w", R"({"token":"t"})");
    std::unique_ptr<cJSON, void (*)(cJSON *)> reply(cJSON_Parse(listed.body.c_str()), cJSON_Delete);
    // The cJSON getters pass a null on, so a reply that does not parse ends as a size of 0 and
    // fails the check below with its body shown.
    const cJSON *port0 = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"), 0);
    ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(port0, "channellist")), 2) << listed.body;

    const fs::path dir = card.root() / "var/sim/si";
    // The baseline: the NIT is stored but not yet sent, so its later appearance must come from the
    // command.
    EXPECT_TRUE(Sections(dir, 0x0010).empty()) << "NIT insertion off";
    const auto set = post("/SetSubboardPSIPChannel.w", R"({"token":"t","portlist":[{"port":0,"channellist":[
        {"channel":0,"enable":1,"flag":{"pat":1,"pmt":1,"cat":1,"sdt":1,"nit":1,"TDT":1,"TOT":0,"mgt":1,"vct":1,"stt":1,"vcttype":0}},
        {"channel":1,"enable":1,"flag":{"pat":1,"pmt":1,"cat":1,"sdt":1,"nit":0,"TDT":1,"TOT":1,"mgt":1,"vct":1,"stt":1,"vcttype":0}}]}]})");
    // The tab after the colon is how cJSON prints formatted text; an unformatted reply would not
    // match.
    ASSERT_NE(set.body.find("\"code\":\t0"), std::string::npos) << set.body;

    ASSERT_EQ(card.WaitFor([&] { return !Sections(dir, 0x0010).empty(); }, std::chrono::seconds(30),
                           std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << card.DeviceLog();
    EXPECT_EQ(Sections(dir, 0x0010).front(), nit) << "the NIT as stored";
    // PID 0x0014 also carries the TDT, which is on for both channels, so other table IDs are
    // passed over.
    auto builtInTot = [&] {
        for (const Bytes &sec : Sections(dir, 0x0014)) {
            if (sec[0] != 0x73) continue;
            TOTInfo_st tot{};
            if (SIP_ParseTOT(sec.data(), static_cast<u16>(sec.size()), &tot, 0) == 0 && tot.u32CountryCode == 0x43484E)
                return true;
        }
        return false;
    };
    ASSERT_EQ(card.WaitFor(builtInTot, std::chrono::seconds(60), std::chrono::milliseconds(250)),
              systest::Wait::kFound)
        << "the TOT with the built-in entry on channel 1";

    // Table ID 64 is 0x40, the NIT's first byte; JSON has no hexadecimal numbers.
    const auto exported = post("/ExportSiTable.w", R"({"token":"t","tableid":64,"port":0,"channel":0})");
    ASSERT_NE(exported.body.find("download/TS1_NIT.table"), std::string::npos) << exported.body;
    const auto file = testcommon::HttpRaw(port, "GET /download/TS1_NIT.table HTTP/1.1\r\nHost: c\r\nConnection: close\r\n\r\n",
                                          "127.0.0.1", self.c_str());
    ASSERT_EQ(file.status, 200);
    // The file is a 28-byte header and then the section unchanged: 28 + 21 = 49 bytes.
    ASSERT_EQ(file.body.size(), 28 + nit.size());
    EXPECT_EQ(Bytes(file.body.begin() + 28, file.body.end()), nit);
    // The cast matters: where char is signed, 0xFD would read as a negative number and never
    // match.
    EXPECT_EQ(static_cast<u8>(file.body[4]), 0xFD);
    EXPECT_EQ(static_cast<u8>(file.body[5]), 0xEE);
}

}  // namespace
