// The PMT change monitor: a pass over 200 programs whose PMTs are unchanged
// (the CRC short-cut) and over 200 whose stored CRC no longer matches, on the
// simulated scanners; and the destination matrix of a changed program read
// from the set bits of the TS's and the program's masks, beside asking the
// route tests for every one of the 17 x 256 (slot, channel) pairs of both.
#include "board/cardtype.h"
#include "board/streamid.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/fpga_reg.h"
#include "routing/dest.h"
#include "scan/pmtmon.h"
#include "scan/scan.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

// A store of its own with TS 0 and program 0 filled by hand, so that both matrix benchmarks work
// on the same masks. The TS has 16 bits set for slot 3 and 2 for slot 7, the program 8 for slot 5:
// 26 set bits, against 4352 pairs when each slot and channel is asked for.
struct Model {
    Model()
    {
        const TSInfoInitNum_st sizes{};
        TSP_InitTSInfo(&store, &sizes);
        InputTS_st &t = store.pInputTS[0];
        t.u8Valid = 1;
        // 0xFF lies outside the slots the route loop asks for, while a zeroed entry would read as
        // slot 0.
        std::memset(t.aru8DestSlot, 0xFF, sizeof t.aru8DestSlot);
        t.aru8DestSlot[0] = 3;
        t.aru32DestChannel[0][0] = 0x00FF00FF;
        t.aru8DestSlot[1] = 7;
        t.aru32DestChannel[1][5] = 0x80000001;
        InputProg_st &p = store.pInputProgram[0];
        p.u8Valid = 1;
        std::memset(p.aru8DestSlot, 0xFF, sizeof p.aru8DestSlot);
        p.aru8DestSlot[0] = 5;
        p.aru32DestChannel[0][2] = 0x0000F00F;
    }
    TSParam_st store;
};

void BM_MatrixFromMasks(benchmark::State &state)
{
    Model m;
    TSPDestMatrix_st out;
    for (auto _ : state) {
        TSP_GetProgDestMatrix(&m.store, 0, 0, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixFromMasks);

void BM_MatrixFromRouteTests(benchmark::State &state)
{
    Model m;
    TSPDestMatrix_st out;
    for (auto _ : state) {
        // The loop below only sets bits, so without this reset the result of one iteration would
        // carry over into the next.
        out = TSPDestMatrix_st{};
        for (u8 slot = 0; slot < TSP_MATRIX_SLOTS; ++slot) {
            for (u16 ch = 0; ch < TSP_MATRIX_CHANNELS; ++ch) {
                // The program is asked only when the TS test does not return 1, so a pair in
                // neither mask costs both calls. The result is the union of the two.
                if (TSP_IfInputTSOutputs2DestChannel(0, slot, ch, &m.store) == 1 ||
                    TSP_IfInputProgOutputs2DestChannel(0, slot, ch, &m.store) == 1) {
                    out.channels[slot].set(ch);
                    out.slots[slot] = 1;
                }
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixFromRouteTests);

constexpr u16 kPrograms = 200;
// PCR PID 0x1FFF, no program info, no streams.
constexpr std::array<u8, 4> kPmtBody{0xFF, 0xFF, 0xF0, 0x00};

void Quiet(const char *, const char *, const char *) {}

// A long-form section with its CRC_32, byte by byte.
std::vector<u8> Section(u8 tableId, u16 ext, u8 version, const std::vector<u8> &body)
{
    // The length field counts what follows it: 5 header bytes, the body and 4 CRC bytes. A 4-byte
    // PMT body gives 13, a section of 16 bytes.
    const size_t len = 5 + body.size() + 4;
    std::vector<u8> out;
    out.reserve(3 + len);
    // The shifts bind before the OR, so the length's high bits land in the low nibble of the
    // second byte; len has to stay below 4096. The PAT's 800-byte body gives 809, written as 0xB3
    // 0x29.
    for (u8 b : {tableId, static_cast<u8>(0xB0 | len >> 8), static_cast<u8>(len), static_cast<u8>(ext >> 8),
                 static_cast<u8>(ext), static_cast<u8>(0xC1 | version << 1), u8{0}, u8{0}})
        out.push_back(b);
    for (u8 b : body) out.push_back(b);
    // The CRC covers the header as well as the body, so it is taken once both are in place, then
    // appended high byte first.
    const u32 crc = Common_CRCCalculate(out.data(), static_cast<u32>(out.size()), 0);
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<u8>(crc >> (8 * k)));
    return out;
}

// The section in packets of the PID, pointer_field 0 first, stuffed with 0xFF.
void Packetize(u16 pid, const std::vector<u8> &section, std::vector<SimTsPacket> &out)
{
    // The pointer_field takes one byte of the first payload: a 16-byte PMT fills 17 of 184 bytes
    // in one packet, and the 812-byte PAT needs five.
    std::vector<u8> rest(1, 0);
    for (u8 b : section) rest.push_back(b);
    u8 cc = 0;
    for (size_t at = 0; at < rest.size(); at += 184, ++cc) {
        SimTsPacket p;
        p.fill(0xFF);
        p[0] = 0x47;
        // Only the packet that starts the section carries the unit start bit, 0x40.
        p[1] = static_cast<u8>((at == 0 ? 0x40 : 0) | (pid >> 8 & 0x1F));
        p[2] = static_cast<u8>(pid);
        p[3] = static_cast<u8>(0x10 | (cc & 0x0F));
        for (size_t k = 0; k < 184 && at + k < rest.size(); ++k) p[4 + k] = rest[at + k];
        out.push_back(p);
    }
}

// A DVB-C card whose channel 0 carries a PAT of 200 programs and their PMTs,
// and a live model of that channel holding every program with its PMT's CRC.
struct MonitoredCard {
    MonitoredCard()
    {
        std::string name = "pmtmon_bench_";
        name += std::to_string(getpid());
        root = std::filesystem::path("/tmp") / name;
        std::filesystem::create_directories(root / "ombrix_data");
        Platform_SetRoot(root.string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        c->log_CustomOutput = Quiet;
        Timer_SetTestClock(true);
        const auto profile = root / "profile.json";
        // The temporary stream closes at the end of this statement, so the profile is complete on
        // disk before it is loaded.
        std::ofstream(profile) << R"({"card": {"slot": 2, "board_value": 0, "port_count": 4}})";
        Platform_SetSim(profile.string());
        SimProfile_Load(profile.string());
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        FPGA_REG_Map();
        Tuner_checkType();
        TSInfoInitNum_st sizes{};
        sizes.u32InputProgramNumber = 256;
        TSP_InitTSInfo(TSP_GetTSParamHandle(), &sizes);
        TSP_InitTempTSInfo();

        std::vector<u8> pat;
        const std::vector<u8> body(kPmtBody.begin(), kPmtBody.end());
        std::vector<SimTsPacket> feed;
        TSParam_st &l = *TSP_GetTSParamHandle();
        InputTS_st &t = l.pInputTS[0];
        t.u8Valid = 1;
        t.u16FirstProgIndex = 0;
        t.u16ProgramNum = kPrograms;
        std::memset(t.aru8DestSlot, 0xFF, sizeof t.aru8DestSlot);
        for (u16 k = 0; k < kPrograms; ++k) {
            // Service IDs start at 1, because program number 0 in a PAT denotes the network PID.
            // The PMT PIDs run from 0x100 to 0x1C7.
            const u16 sid = static_cast<u16>(1 + k), pid = static_cast<u16>(0x100 + k);
            for (u8 b : {static_cast<u8>(sid >> 8), static_cast<u8>(sid), static_cast<u8>(0xE0 | pid >> 8),
                         static_cast<u8>(pid)})
                pat.push_back(b);
            const std::vector<u8> pmt = Section(0x02, sid, 1, body);
            Packetize(pid, pmt, feed);
            InputProg_st &p = l.pInputProgram[k];
            p.u8Valid = 1;
            p.u16Index = k;
            p.u16TSIndex = 0;
            // The programs form a chain from the TS's first index: 0 leads to 1, and 199 ends it.
            p.u16NextIndex = k + 1 < kPrograms ? static_cast<u16>(k + 1) : TSP_INDEX_NONE;
            p.u16ServiceID = sid;
            p.u16PMTPID = pid;
            // PCR PID and version repeat what the generated PMT says, so model and feed describe
            // the same program.
            p.u16PCRPID = 0x1FFF;
            p.u8PMTVersion = 1;
            p.u16PCRIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            std::memset(p.aru8DestSlot, 0xFF, sizeof p.aru8DestSlot);
            // The section's last four bytes are copied as they lie, so the number held depends on
            // the host's byte order.
            std::memcpy(&crc[k], &pmt[pmt.size() - 4], 4);
        }
        std::vector<SimTsPacket> all;
        // The PAT can be built only now that the loop has listed every program; it goes ahead of
        // the PMTs, 205 packets in all.
        Packetize(0, Section(0x00, 1, 0, pat), all);
        all.insert(all.end(), feed.begin(), feed.end());
        SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), std::move(all), 20000000);
        TSP_CreateMonitorEvent();
    }
    ~MonitoredCard()
    {
        Timer_SetTestClock(false);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Inverting every bit guarantees a mismatch for each program, whatever its CRC is.
    void StoreCrcs(bool match)
    {
        TSParam_st &l = *TSP_GetTSParamHandle();
        for (u16 k = 0; k < kPrograms; ++k) l.pInputProgram[k].u32PMTCRC = match ? crc[k] : ~crc[k];
    }
    std::filesystem::path root;
    std::array<u32, kPrograms> crc{};
};

void BM_PassOverUnchangedPrograms(benchmark::State &state)
{
    MonitoredCard card;
    card.StoreCrcs(true);
    for (auto _ : state) benchmark::DoNotOptimize(TSP_ProcessMonitorPMT(0));
}
BENCHMARK(BM_PassOverUnchangedPrograms)->Unit(benchmark::kMillisecond);

void BM_PassOverChangedPrograms(benchmark::State &state)
{
    MonitoredCard card;
    for (auto _ : state) {
        state.PauseTiming();
        // The mismatch is put back before each pass, outside the timing, so that a CRC updated by
        // one pass cannot turn the next into the unchanged case.
        card.StoreCrcs(false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(TSP_ProcessMonitorPMT(0));
    }
}
BENCHMARK(BM_PassOverChangedPrograms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
