// Whole process over HTTP: the ABS-S CI card starts on a "ts.config" with one
// output program; an apply without an editing cycle changes nothing; a cycle,
// a service rename and a PMT move, then "ApplyAllParam.w": the inserted SDT
// carries the new name with its next version, a PMT goes out on the new PID,
// "GetTSIPStatus.w" shows the new name and "ts.config" holds the edits.
#include "common/http_client.h"
#include "core/platform.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr u16 kInputStream = 252;  // input 0 of the ABS-S card
constexpr auto kLimit = std::chrono::seconds(90);

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

Json Post(unsigned short port, const std::string &command, const std::string &body)
{
    // The slot also picks the last argument: with slot 4 it is 11 + 4, which gives 127.0.0.15.
    const testcommon::HttpReply r = testcommon::HttpRaw(port, testcommon::PostText("/" + command, body), "127.0.0.1",
                                                        ("127.0.0." + std::to_string(11 + kSlot)).c_str());
    // A body that is not JSON parses to null, so the result can be null; the wait after the card's
    // start polls on exactly that.
    return Json(cJSON_Parse(r.body.c_str()), cJSON_Delete);
}

// A null reply, a missing code or one that is no number gives -1, so a failed request can't pass
// for the success code 0.
double Code(const Json &j)
{
    const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

// One SI section as inserted: table id, version and the whole bytes.
struct Section {
    u16 pid;
    u8 table;
    u8 version;
    std::string bytes;
};

// The single-packet sections of every capture file, in file order.
std::vector<Section> CapturedSections(const fs::path &dir)
{
    std::vector<Section> out;
    std::error_code ec;
    // With the error code passed in, a directory that does not exist yet yields no entries instead
    // of throwing, so callers can poll before the first capture is there.
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string t = systest::ReadText(e.path());
        // A tail shorter than a whole packet is left out; a later poll reads the files again from
        // their start.
        for (size_t k = 0; k + 188 <= t.size(); k += 188) {
            const auto *p = reinterpret_cast<const u8 *>(t.data() + k);
            // Kept are packets with the sync byte, the payload unit start bit and a pointer field
            // of 0, so that the section begins right at byte 5.
            if (p[0] != 0x47 || (p[1] & 0x40) == 0 || p[4] != 0) continue;
            const u8 *s = p + 5;
            // The 12-bit length counts what follows the first three bytes: 0xB0 0x25 gives 3 + 37
            // = 40.
            const size_t len = 3 + ((s[1] & 0x0F) << 8 | s[2]);
            // Of 188 bytes, 4 are header and 1 the pointer field; a section over the remaining 183
            // goes on in another packet and is skipped.
            if (len > 183) continue;
            out.push_back({static_cast<u16>((p[1] & 0x1F) << 8 | p[2]), s[0], static_cast<u8>((s[5] >> 1) & 0x1F),
                           std::string(reinterpret_cast<const char *>(s), len)});
        }
    }
    return out;
}

// The test plays both sides: it writes the configuration through the routing and store code linked
// into its own process, lets the card process start on it, edits over HTTP while polling the
// capture files, then stops the card and reads the configuration back through the same store.
TEST(OutputEditCard, EditApplyGoesOnAirAndIntoTheConfiguration)
{
    systest::CardProcess card("output_edit_card_test_");
    ASSERT_FALSE(card.root().empty());
    // Declared after the card because it keeps a reference to it and stops it in its destructor,
    // which runs before the card's own.
    systest::PeerChassis chassis(card, 31);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const unsigned short web = testcommon::FreeLoopbackPort();
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << testcommon::FreeLoopbackPort()
                                  << ",\n \"si_capture\": true,\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}]}\n";

    // Output channel 0: program 1 "Alpha", PMT 0x100, video 0x101 carrying the PCR.
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    TSIP_ParamInit();
    Parameter_GetTsipParamsHandle()->enable[0] = 1;
    ASSERT_EQ(TSIP_StoreParam(), 0u);
    // A reference to the store's own model, not a copy: the restore at the end refills it, and the
    // last checks read it through this name.
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    OutputTS_st &t = s.pOutputTS[0];
    t = OutputTS_st{};
    t.u8Valid = 1;
    t.u8Slot = kSlot;
    t.u16TSID = 0x200;
    t.u16OrgNetworkID = 0x300;
    t.u16ProgramNum = 1;
    t.u16FirstProgIndex = 0;
    // 0xFFFF means no entry. Zeroing the record is not enough, since 0 is a real index: here
    // u16FirstProgIndex 0 leads to pOutputProgram[0], whose u16FirstESIndex 0 leads to
    // pOutputPID[0], and both chains end at a next index of 0xFFFF.
    t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = t.u16EMMSelectIndex = 0xFFFF;
    t.u16NITIndex = t.u16BATIndex = t.u16ReservedTableHead40 = t.u16OtherNITIndex = t.u16OtherSDTIndex = 0xFFFF;
    t.u16FirstDescIndex = t.u16TOTIndex = 0xFFFF;
    t.u8PATGenerate = t.u8PMTGenerate = t.u8SDTGenerate = 1;
    OutputProg_st &p = s.pOutputProgram[0];
    p = OutputProg_st{};
    p.u8Valid = 1;
    p.u8SourceSlotID = kSlot;
    p.u8OutSlot = kSlot;
    p.u16TSIndex = 0;
    p.u16NextIndex = 0xFFFF;
    p.u16ServiceID = p.u16SrcServiceID = 1;
    p.u16PMTPID = p.u16SrcPMTPID = 0x100;
    p.u16PCRPID = p.u16SrcPCRPID = 0x101;
    p.u16PCRIndex = 0xFFFF;
    p.u16ESNumber = 1;
    p.u16FirstESIndex = 0;
    p.u16FirstPSECMIndex = p.u16ProgramInfoDescriptorIndex = p.u16SDTInfoDescriptorIndex = 0xFFFF;
    p.u16StreamID = kInputStream;
    // The name is copied without a terminator, so its length field has to match; the final check
    // reads it back by length as well.
    std::memcpy(p.arServiceName, "Alpha", 5);
    p.u8ServiceNameLen = 5;
    p.u8ServiceType = 1;
    OutputPID_st &es = s.pOutputPID[0];
    es = OutputPID_st{};
    es.u8Valid = 1;
    es.u8SrcSlot = kSlot;
    es.u8OutSlot = kSlot;
    es.u32TSIndex = 0;
    es.u32ProgIndex = 0;
    es.u32NextIndex = 0xFFFF;
    es.u8PIDType = PID_TYPE_ES;
    es.u8StreamType = 0x02;
    es.u16SrcPID = 0x101;
    es.u16PID = 0x101;
    es.u16StreamID = kInputStream;
    es.u16ESInfoDescriptorIndex = es.u16FirstESECMIndex = es.u16ParentPIDIndex = 0xFFFF;
    // Must be on disk before the card starts, as the other process shares only files with this
    // one.
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitFor([&] { return Post(web, "GetTempTSInfo.w", "{}") != nullptr; }, kLimit,
                           std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << systest::ReadText(card.Output());
    const fs::path capture = card.root() / "var/sim/si";
    // A version has five bits, so 0xFF can't be a real one; the poll below replaces it with the
    // version the edited SDT is compared to.
    u8 firstVersion = 0xFF;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      for (const Section &x : CapturedSections(capture))
                          if (x.pid == 0x11 && x.table == 0x42 && x.bytes.find("Alpha") != std::string::npos) {
                              firstVersion = x.version;
                              return true;
                          }
                      return false;
                  },
                  kLimit, std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << "the SDT of the start";

    // Without a cycle the working copy is empty: the apply is refused.
    EXPECT_EQ(Code(Post(web, "ApplyAllParam.w", R"({"token": "t"})")), 774);

    // This request is more than a query: it opens the editing cycle that the two edits and the
    // apply depend on.
    Json list = Post(web, "GetSubboardIPOutputTSInfo.w", R"({"token": "t"})");
    ASSERT_EQ(Code(list), 0);
    const cJSON *channels = cJSON_GetObjectItem(
        cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(list.get(), "data"), "portlist"), 0),
        "channellist");
    ASSERT_EQ(cJSON_GetArraySize(channels), 1);
    EXPECT_EQ(Code(Post(web, "SetTsParam.w",
                        R"({"token": "t", "channel": 0, "programlist": [{"servicename": "Omega"}]})")),
              0);
    // 304 is 0x130, the PID on which the PMT is looked for below and which the restored
    // configuration must hold.
    EXPECT_EQ(Code(Post(web, "SetProgramParam.w",
                        R"({"token": "t", "channel": 0, "oldserviceid": 1, "pids": {"pmt": 304}})")),
              0);
    ASSERT_EQ(Code(Post(web, "ApplyAllParam.w", R"({"token": "t"})")), 0) << card.DeviceLog();

    // Both flags live outside the polled lambda, so a table found in one poll still counts if the
    // other turns up only later.
    bool sdt = false, pmt = false;
    const systest::Wait onAir = card.WaitFor(
        [&] {
            for (const Section &x : CapturedSections(capture)) {
                if (x.pid == 0x11 && x.table == 0x42 && x.bytes.find("Omega") != std::string::npos) {
                    // The mask wraps the five-bit version: 31 is followed by 0.
                    EXPECT_EQ(x.version, (firstVersion + 1) & 0x1F);
                    sdt = true;
                }
                if (x.pid == 0x130 && x.table == 0x02) pmt = true;
            }
            return sdt && pmt;
        },
        kLimit, std::chrono::milliseconds(200));
    EXPECT_EQ(onAir, systest::Wait::kFound) << "SDT " << sdt << " PMT " << pmt;

    // The status page shows the applied output.
    Json status = Post(web, "GetTSIPStatus.w", R"({"token": "t"})");
    ASSERT_EQ(Code(status), 0);
    const cJSON *out0 = cJSON_GetArrayItem(
        cJSON_GetObjectItem(
            cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(status.get(), "data"), "portlist"), 0),
            "channellist"),
        0);
    // cJSON's getters return null for a null parent, so a gap anywhere along the path ends up here
    // and the one assertion below covers them all.
    const cJSON *prog0 = cJSON_GetArrayItem(cJSON_GetObjectItem(out0, "programlist"), 0);
    ASSERT_NE(prog0, nullptr);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(prog0, "servicename")), "Omega");

    // The card stops first so that it can't write the file during the restore. This process's
    // model still holds "Alpha" and PMT PID 0x100 from the setup, so the new values can only come
    // from what the card stored.
    card.Stop();
    ASSERT_EQ(TSP_RestoreTSConfiguration(), 0u);
    EXPECT_EQ(std::string(s.pOutputProgram[0].arServiceName, s.pOutputProgram[0].u8ServiceNameLen), "Omega");
    EXPECT_EQ(s.pOutputProgram[0].u16PMTPID, 0x130);
}

}  // namespace
