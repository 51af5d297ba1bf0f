// Whole-process run of a DVB-S2 CI card with a scrambled program on each of
// its two ports, both assigned to CAM 0 (one muxed CI output TS), and a
// simulated CAM of the programs' CA system: once the module reports its CA
// systems it receives one ca_pmt object per program, and the card's CI
// output table and CAM monitors carry the programs' PIDs.
#include "core/platform.h"
#include "descramble/cadesc.h"
#include "sim/cam_sim.h"
#include "system/card_process.h"
#include "tsmodel/build_out.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(100);
constexpr u16 kCaSystem = 0x0B00;

// The programs of the fixtures (see make_scrambled_ts.py).
struct FixtureProgram {
    u16 tsid, sid, pmt, video, audio, ecm, emm;
};
constexpr FixtureProgram kPrograms[2] = {{0x0101, 0x0011, 0x0100, 0x0110, 0x0111, 0x0120, 0x0130},
                                         {0x0102, 0x0021, 0x0200, 0x0210, 0x0211, 0x0220, 0x0230}};

// Input port n's TS as a scan would have found it, its program assigned to
// CAM 0, and CAM 0's CI output TS holding both programs and both EMMs.
void BuildModel()
{
    TSParam_st &p = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&p, &defaults), 0u);
    IndexList_st camTS[2]{};
    for (u16 n = 0; n < 2; ++n) {
        const FixtureProgram &f = kPrograms[n];
        InputTS_st &t = p.pInputTS[n];
        t.u8Valid = 1;
        t.u16Index = n;
        t.u16Channel = n;
        t.u16TSID = f.tsid;
        t.u8CAMIndex = 0xFF;
        t.u16ProgramNum = 1;
        t.u16FirstProgIndex = n;
        t.u16FirstOtherPIDIndex = t.u16NITIndex = TSP_INDEX_NONE;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
        const u16 base = static_cast<u16>(10 * n);
        auto pid = [&](u16 i, u16 value, u8 type, u8 streamType, u16 prog) -> InputPID_st & {
            InputPID_st &r = p.pInputPID[i];
            r.u8Valid = 1;
            r.u16Index = i;
            r.u16Channel = n;
            r.u16TSIndex = n;
            r.u16ProgIndex = prog;
            r.u8PIDType = type;
            r.u8StreamType = streamType;
            r.u16PID = r.u16NewPID = value;
            r.u8CAMIndex = 0xFF;
            r.u16NextIndex = r.u16FirstESECMIndex = TSP_INDEX_NONE;
            std::fill(std::begin(r.aru8DestSlot), std::end(r.aru8DestSlot), 0xFF);
            return r;
        };
        pid(base, f.video, PID_TYPE_PCR, 0, n);
        pid(base + 1, f.video, PID_TYPE_ES, 0x02, n).u8CAMIndex = 0;
        pid(base + 2, f.audio, PID_TYPE_ES, 0x04, n).u8CAMIndex = 0;
        p.pInputPID[base + 1].u16NextIndex = static_cast<u16>(base + 2);
        pid(base + 3, f.ecm, PID_TYPE_PSECM, 0, n).u16CASID = kCaSystem;
        pid(base + 4, f.emm, PID_TYPE_EMM, 0, TSP_INDEX_NONE).u16CASID = kCaSystem;
        t.u16EMMPIDNumber = 1;
        t.u16FirstEMMPIDIndex = static_cast<u16>(base + 4);
        InputProg_st &pr = p.pInputProgram[n];
        pr.u8Valid = 1;
        pr.u16Index = n;
        pr.u16Channel = n;
        pr.u16TSIndex = n;
        pr.u16NextIndex = TSP_INDEX_NONE;
        pr.u16ServiceID = f.sid;
        pr.u16PMTPID = f.pmt;
        pr.u16PCRPID = f.video;
        pr.u16PCRIndex = base;
        pr.u16ESNumber = 2;
        pr.u16FirstESIndex = static_cast<u16>(base + 1);
        pr.u16PSECMPIDNumber = 1;
        pr.u16FirstPSECMIndex = static_cast<u16>(base + 3);
        pr.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        pr.u8CAMIndex = 0;
        const u8 ca[6] = {0x09, 0x04, kCaSystem >> 8, kCaSystem & 0xFF, static_cast<u8>(0xE0 | f.ecm >> 8),
                          static_cast<u8>(f.ecm)};
        std::copy(std::begin(ca), std::end(ca), pr.aru8ProgramInfo);
        pr.u16ProgramInfoLength = 6;
        std::fill(std::begin(pr.aru8DestSlot), std::end(pr.aru8DestSlot), 0xFF);
        camTS[0].aru16Index[camTS[0].u16IndexListNum++] = n;
    }
    u16 out = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_ConstructNullOutputTS(0, &p, &out), 0u);
    for (u16 n = 0; n < 2; ++n) ASSERT_EQ(TSP_ConstructOutputTSByAddProg(n, out, &p), 0u);
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(camTS, &p), 0u);
}

std::string Hex(std::initializer_list<u8> bytes)
{
    std::string s;
    char h[3];
    for (u8 b : bytes) {
        std::snprintf(h, sizeof(h), "%02X", b);
        s += h;
    }
    return s;
}

TEST(DescrambleCard, BothPortsMuxedIntoCam0AfterCaOk)
{
    systest::CardProcess card("descramble");
    ASSERT_FALSE(card.root().empty());
    const std::string own = Platform_Root();
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    BuildModel();
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    Platform_SetRoot(own);

    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 5, \"board_value\": 1, \"port_count\": 2},\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/scrambled_a.ts\"},\n"
                                  << "            {\"port\": 1, \"feed\": \"" << FIXTURES_DIR << "/scrambled_b.ts\"}],\n"
                                  << " \"cams\": [{\"slot\": 0, \"ca_system_ids\": [" << kCaSystem << "]}]}\n";
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitForLog("CI MODULE(0) CA OK", kLimit, kEvery), systest::Wait::kFound);

    // first, then last, in the CI output TS's program order; the marker never reaches the module.
    const std::string first = Hex({0x9F, 0x80, 0x32, 0x17, 0x01, 0x00, 0x11, 0x01, 0xF0, 0x07, 0x01, 0x09, 0x04, 0x0B,
                                   0x00, 0xE1, 0x20, 0x02, 0xE1, 0x10, 0xF0, 0x00, 0x04, 0xE1, 0x11, 0xF0, 0x00});
    const std::string last = Hex({0x9F, 0x80, 0x32, 0x17, 0x02, 0x00, 0x21, 0x01, 0xF0, 0x07, 0x01, 0x09, 0x04, 0x0B,
                                  0x00, 0xE2, 0x20, 0x02, 0xE2, 0x10, 0xF0, 0x00, 0x04, 0xE2, 0x11, 0xF0, 0x00});
    const fs::path journal = card.root() / "var/sim/cam.jsonl";
    const auto sent = [&] {
        const std::string j = testcommon::ReadText(journal);
        const size_t a = j.find("\"bytes\":\"" + first + "\"");
        return a != std::string::npos && j.find("\"bytes\":\"" + last + "\"", a) != std::string::npos;
    };
    ASSERT_EQ(card.WaitFor(sent, kLimit, kEvery), systest::Wait::kFound) << testcommon::ReadText(journal);

    const std::string log = card.DeviceLog();
    // CI output table: both programs' PCR/video, audio, ECM and EMM copied into CAM 0's stream (250).
    for (const char *entry : {"u16SrcStream[252],u16SrcPID[ 272],u16DestStream[250],u16DestPID[ 272]",
                              "u16SrcStream[252],u16SrcPID[ 273],u16DestStream[250],u16DestPID[ 273]",
                              "u16SrcStream[252],u16SrcPID[ 288],u16DestStream[250],u16DestPID[ 288]",
                              "u16SrcStream[252],u16SrcPID[ 304],u16DestStream[250],u16DestPID[ 304]",
                              "u16SrcStream[253],u16SrcPID[ 528],u16DestStream[250],u16DestPID[ 528]",
                              "u16SrcStream[253],u16SrcPID[ 529],u16DestStream[250],u16DestPID[ 529]",
                              "u16SrcStream[253],u16SrcPID[ 544],u16DestStream[250],u16DestPID[ 544]",
                              "u16SrcStream[253],u16SrcPID[ 560],u16DestStream[250],u16DestPID[ 560]"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry;
    // CAM 0's monitors watch the four elementary streams.
    for (const char *slot : {"CAM0 addr[0] descrmber PID is 0x110", "CAM0 addr[1] descrmber PID is 0x111",
                             "CAM0 addr[2] descrmber PID is 0x210", "CAM0 addr[3] descrmber PID is 0x211",
                             "CAM0 addr[4] is disable"})
        EXPECT_NE(log.find(slot), std::string::npos) << slot;
    card.Stop();
}

// The same card with auto reset on for CAM 0 and a module that descrambles
// nothing: CA PMTs resent at the 5th check, the failure reported at the
// 11th and the module reset and brought up again; a module that descrambles
// again is reported working after 11 good checks.
TEST(DescrambleCard, FailingCamIsResentResetAndRelieved)
{
    systest::CardProcess card("descheck");
    ASSERT_FALSE(card.root().empty());
    const std::string own = Platform_Root();
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    BuildModel();
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    Platform_SetRoot(own);
    testcommon::WriteText(card.root() / "ombrix_data/CI_param.json", R"({"AutoReset0": true})");
    const fs::path control = card.root() / fs::path(SIM_CAM_CONTROL_FILE).relative_path();
    fs::create_directories(control.parent_path());
    testcommon::WriteText(control, R"({"cams": [{"slot": 0, "mode": "never"}]})");

    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 5, \"board_value\": 1, \"port_count\": 2},\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/scrambled_a.ts\", \"bitrate\": 4000000},\n"
                                  << "            {\"port\": 1, \"feed\": \"" << FIXTURES_DIR << "/scrambled_b.ts\", \"bitrate\": 4000000}],\n"
                                  << " \"cams\": [{\"slot\": 0, \"ca_system_ids\": [" << kCaSystem << "]}]}\n";
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitForLog("CAM[0]:Des failed! Start Resend capmt", kLimit, kEvery), systest::Wait::kFound);
    ASSERT_EQ(card.WaitForLog("CAM[0]:Des failed more than [10] times,active alarm", kLimit, kEvery),
              systest::Wait::kFound);
    ASSERT_EQ(card.WaitForLog("[CAM0]Auto Reset CAM!(0, 10)", kLimit, kEvery), systest::Wait::kFound)
        << [&] {
               std::string out;
               const std::string log = card.DeviceLog();
               size_t a = 0;
               while (a < log.size()) {
                   size_t e = log.find('\n', a);
                   if (e == std::string::npos) e = log.size();
                   const std::string line = log.substr(a, e - a);
                   if (line.find("CAM") != std::string::npos || line.find("AutoReset") != std::string::npos ||
                       line.find("CI_param") != std::string::npos)
                       out += line + "\n";
                   a = e + 1;
               }
               return out;
           }();

    // The journal: the first object, its resend, the reset pulse, and the
    // first object again once the module is up again.
    const std::string first = "\"layer\":\"apdu\",\"bytes\":\"" +
                              Hex({0x9F, 0x80, 0x32, 0x17, 0x01, 0x00, 0x11});
    const fs::path journal = card.root() / "var/sim/cam.jsonl";
    const auto resetAndBroughtUp = [&] {
        const std::string j = testcommon::ReadText(journal);
        size_t at = j.find(first);
        if (at == std::string::npos || (at = j.find(first, at + 1)) == std::string::npos) return false;
        at = j.find("\"layer\":\"reset\"", at);
        return at != std::string::npos && j.find(first, at) != std::string::npos;
    };
    ASSERT_EQ(card.WaitFor(resetAndBroughtUp, kLimit, kEvery), systest::Wait::kFound) << testcommon::ReadText(journal);

    testcommon::WriteText(control, R"({"cams": [{"slot": 0, "mode": "honest"}]})");
    EXPECT_EQ(card.WaitForLog("Des normal more than 10 times,relieve alarm", kLimit, kEvery), systest::Wait::kFound);
    card.Stop();
}

}  // namespace
