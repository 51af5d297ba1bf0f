// Whole process, two cards: this test process plays a DVB-C input card in
// slot 3 (the routing on a simulated card of its own, speaking from slot 3's
// loopback address) and routes its input 0 TS (bypassed to channel 0, muxed
// to channel 1) and a program of input 1 (to channel 1) to a simulated CAM
// card process in slot 5. The CAM card's ts.config, its table files and the
// record it reports to the back board show the output; withdrawing the
// routes empties them.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "common/http_client.h"
#include "common/sim_card.h"
#include "routing/mux.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr u8 kInputSlot = 3;
constexpr u8 kCamSlot = 5;
constexpr auto kLimit = std::chrono::seconds(50);
constexpr u16 kResource = 257;

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// Entries of a table file of the kind whose fields hold the values.
int TableEntries(const fs::path &file, const char *kind, const std::vector<std::pair<const char *, double>> &fields)
{
    Json table(cJSON_Parse(testcommon::ReadText(file).c_str()), cJSON_Delete);
    int n = 0;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(table.get(), "entries"))
    {
        const cJSON *k = cJSON_GetObjectItemCaseSensitive(e, "kind");
        bool all = cJSON_IsString(k) && std::string(k->valuestring) == kind;
        for (const auto &f : fields) all = all && Num(e, f.first) == f.second;
        n += all ? 1 : 0;
    }
    return n;
}

u32 Addr(const std::string &text)
{
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return ntohl(a.s_addr);
}

// The simulated DVB-C card of slot 3 in this process: TS 0 on input 0 with
// service 101, TS 1 on input 1 with service 201, each program a PCR and an ES.
class InputCard {
public:
    InputCard(const fs::path &root, const std::string &net) : root_(root)
    {
        oldRoot_ = Platform_Root();
        fs::create_directories(root);
        Platform_SetRoot(root.string());
        fs::create_directories(Path_Resolve("/ombrix_data"));
        for (auto [file, value] : {std::pair{TUNER_SELECT_FILE, 0u}, std::pair{TUNER_SELECT_TX_FILE, 0u},
                                   std::pair{TUNER_SELECT_DVBC01_FILE, TUNER_TYPE_DVBC},
                                   std::pair{TUNER_SELECT_CAM_FILE, 9u}})
            PARAM_WriteFile(file, &value, sizeof(value));
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << unsigned{kInputSlot}
                               << ", \"board_value\": 0, \"port_count\": 2, \"cam_card\": 0, \"hw_version_pins\": 0}}";
        testcommon::LoadSimCard(profile);
        Tuner_ResetTypeState();
        Tuner_checkType();
        const TSInfoInitNum_st defaults{};
        ok_ = TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults) == 0 && TSP_FactoryOutputTSInfo() == 0;
        Resource_Reset();
        Status_SetSlotID(kInputSlot);
        Resource_setSelfIpAddr(Addr(net + std::to_string(11 + kInputSlot)));
        Resource_setBackBoardIpAddr(Addr(net + "10"));
        Resource_st *cam = Resource_GetHandle(kCamSlot);
        cam->u32IPAddr = Addr(net + std::to_string(11 + kCamSlot));
        cam->u8BoardClass = 4;
        cam->u16OutputChannelNum = 2;
        std::memcpy(cam->u8BoardDescriptor, "CAM5", 4);
        TSParam_st &p = *TSP_GetTSParamHandle();
        for (u16 ts = 0; ts < 2; ++ts) {
            InputTS_st &t = p.pInputTS[ts];
            t = InputTS_st{};
            t.u8Valid = 1;
            t.u8Slot = kInputSlot;
            t.u16Index = ts;
            t.u16Channel = ts;
            t.u16TSID = static_cast<u16>(0x10 + ts);
            t.u8CAMIndex = 0xFF;
            t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = t.u16NITIndex = TSP_INDEX_NONE;
            std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
            t.u16ProgramNum = 1;
            t.u16FirstProgIndex = ts;
            InputProg_st &g = p.pInputProgram[ts];
            g = InputProg_st{};
            g.u8Valid = 1;
            g.u8Slot = kInputSlot;
            g.u16Index = ts;
            g.u16TSIndex = ts;
            g.u16Channel = ts;
            g.u16ServiceID = static_cast<u16>(101 + 100 * ts);
            g.u16PMTPID = static_cast<u16>(0x1000 + ts);
            g.u8CAMIndex = 0xFF;
            g.u16NextIndex = g.u16FirstPSECMIndex = g.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            g.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
            std::fill(std::begin(g.aru8DestSlot), std::end(g.aru8DestSlot), 0xFF);
            const u16 pcr = static_cast<u16>(2 * ts), es = static_cast<u16>(pcr + 1);
            Pid(p, pcr, static_cast<u16>(0x100 + ts), PID_TYPE_PCR, ts);
            Pid(p, es, static_cast<u16>(0x200 + ts), PID_TYPE_ES, ts);
            g.u16PCRPID = static_cast<u16>(0x100 + ts);
            g.u16PCRIndex = pcr;
            g.u16ESNumber = 1;
            g.u16FirstESIndex = es;
        }
    }
    ~InputCard()
    {
        TSP_FreeOutputTSInfo();
        Tuner_ResetTypeState();
        Platform_SetRoot(oldRoot_);
    }
    InputCard(const InputCard &) = delete;
    InputCard &operator=(const InputCard &) = delete;

    bool ok() const { return ok_; }

    // The TS of input 0 to channels 0 (bypassed) and 1, service 201 to
    // channel 1 beside it; or, withdrawn, to nothing. Then the apply, as the browser's.
    u32 Route(bool on)
    {
        TSP_MutexLock();
        TSParam_st *p = TSP_GetTSParamHandle();
        const DestInfo ts = on ? Dest({0, 1}, {0}) : DestInfo{};
        const DestInfo prog = on ? Dest({1}, {}) : DestInfo{};
        u32 rc = TSP_CheckTSDestParam(0, &ts, p);
        if (rc == 0) {
            s_u8ApplyFlag = 1;
            rc = TSP_ProcessTSDest(0, &ts, p);
        }
        if (rc == 0) rc = TSP_CheckProgDestParam(1, &prog, p);
        if (rc == 0) rc = TSP_ProcessProgDest(1, &prog, p);
        if (rc == 0) rc = TSP_InputApply();
        TSP_MutexUnlock();
        return rc;
    }

private:
    static void Pid(TSParam_st &p, u16 i, u16 pid, u8 type, u16 ts)
    {
        InputPID_st &e = p.pInputPID[i];
        e = InputPID_st{};
        e.u8Valid = 1;
        e.u8Slot = kInputSlot;
        e.u16Index = i;
        e.u16PID = e.u16NewPID = pid;
        e.u8PIDType = type;
        e.u16TSIndex = ts;
        e.u16ProgIndex = ts;
        e.u16Channel = ts;
        e.u8CAMIndex = 0xFF;
        e.u16NextIndex = e.u16FirstESECMIndex = e.u16ParentPIDIndex = TSP_INDEX_NONE;
        std::fill(std::begin(e.aru8DestSlot), std::end(e.aru8DestSlot), 0xFF);
    }
    static DestInfo Dest(std::vector<u16> channels, std::vector<u16> bypass)
    {
        DestInfo d{};
        d.u8DestNum = 1;
        d.arstDest[0].u8DestSlot = kCamSlot;
        for (u16 c : channels) d.arstDest[0].aru32DestChannel[c / 32] |= 1u << (c % 32);
        for (u16 c : bypass) d.arstDest[0].aru32BypassChannel[c / 32] |= 1u << (c % 32);
        return d;
    }

    fs::path root_;
    std::string oldRoot_;
    bool ok_ = false;
};

// The output channel states of the newest record slot 5 reported.
std::vector<u8> ReportedStates(backboard::Peer_st &peer)
{
    std::vector<u8> out;
    for (const auto &r : backboard::Peer_Received(peer)) {
        if (r.cmd != kResource || r.error != 0 || r.payload.size() < sizeof(Resource_st)) continue;
        Resource_st record{};
        std::memcpy(&record, r.payload.data(), sizeof record);
        if (record.u8SlotID != kCamSlot) continue;
        out.assign(std::begin(record.au8OutputChannelStatus), std::end(record.au8OutputChannelStatus));
    }
    return out;
}

// Output TS of a ts.config image, read back into this process's store: for
// each valid one, its channel, bypass flag, bypass source slot and program count.
struct OutTS {
    u16 channel;
    u8 bypass;
    u8 bypassSlot;
    u16 programs;
    bool operator==(const OutTS &) const = default;
};
// Read from the file's own layout (head, then the arrays in store order),
// so that this process's store, the input card's, stays as it is. Empty when
// the file is missing or its size does not match its head.
std::optional<std::vector<OutTS>> ReadOutputTS(const fs::path &image)
{
    const std::string bytes = testcommon::ReadText(image);
    TSConfigHeader_st head{};
    if (bytes.size() < sizeof head) return std::nullopt;
    std::memcpy(&head, bytes.data(), sizeof head);
    const u64 first = u64{TSCONFIG_HEAD_LEN} + u64{head.u32InTSNum} * sizeof(InputTS_st) +
                      u64{head.u32InProgNum} * sizeof(InputProg_st) + u64{head.u32InPIDNum} * sizeof(InputPID_st) +
                      u64{head.u32InTableNum} * sizeof(InputTable_st) + u64{head.u32InDescNum} * sizeof(InputDesc_st);
    const u64 total = first + u64{head.u32OutTSNum} * sizeof(OutputTS_st) +
                      u64{head.u32OutProgNum} * sizeof(OutputProg_st) + u64{head.u32OutPIDNum} * sizeof(OutputPID_st) +
                      u64{head.u32OutTableNum} * sizeof(InputTable_st) +
                      u64{head.u32OutDescNum} * sizeof(InputDesc_st) + TSCONFIG_CRC_LEN;
    if (total != bytes.size()) return std::nullopt;
    std::vector<OutTS> out;
    for (u32 i = 0; i < head.u32OutTSNum; ++i) {
        OutputTS_st t{};
        std::memcpy(&t, bytes.data() + first + u64{i} * sizeof t, sizeof t);
        if (t.u8Valid == 1) out.push_back({t.u16Channel, t.u8BypassFlag, t.u8BypassSrcSlot, t.u16ProgramNum});
    }
    return out;
}

std::string Shown(const std::vector<u8> &states)
{
    std::string out = "states:";
    for (u8 v : states) out += " " + std::to_string(v);
    return out;
}

TEST(RouteTwoCards, AnInputCardRoutesATSAndAProgramToTheCamCardAndWithdrawsThem)
{
    systest::CardProcess cam("route_two_cards_");
    ASSERT_FALSE(cam.root().empty());
    systest::WriteAllLevelsOn(cam.root());
    systest::PeerChassis chassis(cam, 15);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const unsigned web = testcommon::FreeLoopbackPort();
    std::ofstream(cam.Profile()) << "{\"card\": {\"slot\": " << unsigned{kCamSlot}
                                 << ", \"board_value\": 0, \"cam_card\": 1, \"port_count\": 4},\n"
                                 << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                 << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                 << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                 << " \"web_port\": " << web << ", \"snmp_port\": " << testcommon::FreeLoopbackPort()
                                 << "}\n";
    cam.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(cam.started());
    auto tail = [&] {
        const std::string log = cam.DeviceLog();
        return log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    };
    ASSERT_EQ(cam.WaitForLog("start-up step 31", kLimit, std::chrono::milliseconds(100)), systest::Wait::kFound)
        << tail();

    InputCard input(cam.root() / "slot3", net);
    ASSERT_TRUE(input.ok());
    ASSERT_EQ(input.Route(true), 0u) << tail();
    // Slot 3's own tables: service 201's PIDs go to slot 5 by the input
    // table, the whole of TS 0 by its flags.
    const fs::path own = cam.root() / "slot3/var/sim/fpga/input.json";
    EXPECT_GE(TableEntries(own, "input", {{"pid", 0x201}, {"valid", 1}}), 1) << testcommon::ReadText(own);
    EXPECT_EQ(TableEntries(own, "flags", {{"bypass", 1}}), 1);

    const fs::path lut = cam.root() / "var/sim/fpga/ci.json";
    const fs::path config = cam.root() / (PARAM_TS_CONFIG_FILE + 1);
    // The mux: TS 0's and service 201's PIDs from slot 3 into channel 1; the
    // bypass: TS 0 from slot 3 into channel 0.
    ASSERT_EQ(cam.WaitFor([&] { return TableEntries(lut, "mux", {{"SrcSlot", kInputSlot}, {"SrcPid", 0x201}}) >= 1; },
                          kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << testcommon::ReadText(lut) << tail();
    EXPECT_GE(TableEntries(lut, "mux", {{"SrcSlot", kInputSlot}, {"SrcPid", 0x200}}), 1) << "TS 0 muxed to channel 1";
    EXPECT_GE(TableEntries(lut, "bypass", {{"SrcSlot", kInputSlot}}), 1) << testcommon::ReadText(lut);
    // The record at the back board: channel 0 bypassed (1), channel 1 muxed (2).
    ASSERT_EQ(cam.WaitFor(
                  [&] {
                      const auto s = ReportedStates(chassis.peer);
                      return s.size() >= 2 && s[0] == 1 && s[1] == 2;
                  },
                  kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << Shown(ReportedStates(chassis.peer)) << tail();
    // The saved model: channel 0 the bypassed TS of slot 3 (its one
    // service), channel 1 muxed from slot 3 with both services.
    const std::vector<OutTS> routed{{0, 1, kInputSlot, 1}, {1, 0, kInputSlot, 2}};
    std::optional<std::vector<OutTS>> saved;
    EXPECT_EQ(cam.WaitFor(
                  [&] {
                      saved = ReadOutputTS(config);
                      return saved == routed;
                  },
                  kLimit, std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << (saved ? saved->size() : 0);

    // Withdrawn: the tables and the record empty again.
    ASSERT_EQ(input.Route(false), 0u) << tail();
    EXPECT_EQ(cam.WaitFor(
                  [&] {
                      return TableEntries(lut, "mux", {{"SrcSlot", kInputSlot}}) == 0 &&
                             TableEntries(lut, "bypass", {{"SrcSlot", kInputSlot}}) == 0;
                  },
                  kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << testcommon::ReadText(lut) << tail();
    EXPECT_EQ(cam.WaitFor(
                  [&] {
                      const auto s = ReportedStates(chassis.peer);
                      return s.size() >= 2 && s[0] == 0 && s[1] == 0;
                  },
                  kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << tail();
    // The saved model once withdrawn: no output TS.
    EXPECT_EQ(cam.WaitFor(
                  [&] {
                      saved = ReadOutputTS(config);
                      return saved && saved->empty();
                  },
                  kLimit, std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << (saved ? saved->size() : 0);
}

}  // namespace
