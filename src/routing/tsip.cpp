// TS-over-IP outputs: the parameter block, its file, and the FPGA's address,
// pacing and VLAN tables programmed from it.
#include "routing/tsip.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/paramcopy.h"
#include "board/resource.h"
#include "board/sysinfo.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "routing/inlut.h"
#include "routing/mux.h"
#include "routing/tsip_params.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

std::atomic<u8> g_isSetTsipParameter{0};

namespace {

#define TSIP_LOG(level, module, fmt, ...) \
    log_printf(level, module, fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 REG_CHANNEL_GATE = 309, REG_SPORT = 268, REG_PROTOCOL = 310, REG_TSPN = 312, REG_PACING_MODE = 818;
constexpr u32 REG_PACE_STROBE = 820, REG_PACE_ADDR = 821, REG_PACE_DATA = 822;
constexpr u32 REG_OUT_STROBE = 288, REG_OUT_ADDR = 289, REG_OUT_DATA_A = 290, REG_OUT_DATA_B = 291;
constexpr u32 REG_VLAN_STROBE = 353, REG_VLAN_ADDR = 355, REG_VLAN_DATA = 356;
constexpr u32 START_PACING_WORD = 0xF80006F0;  // fixed-rate layout, T = 7, factor 253.8
constexpr u32 PCR_CLOCK = 4060800;

struct TsipState_st {
    std::recursive_mutex lock;
    std::array<std::atomic<u32>, TSIP_CHANNELS> generation{};
};

TsipState_st &St()
{
    static TsipState_st s;
    return s;
}

bool IsIPOutputCard() { return Tuner_IsDVBS2FTA01() == 1 || Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }

void Strobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

void WriteOutputEntry(u32 entry, u32 a, u32 b)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_TSIP_OUTPUT));
    FPGA_REG_Write(REG_OUT_ADDR, entry);
    FPGA_REG_Write(REG_OUT_DATA_A, a);
    FPGA_REG_Write(REG_OUT_DATA_B, b);
    Strobe(REG_OUT_STROBE);
}

void WriteVlanEntry(u32 entry, u32 data)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_TSIP_VLAN));
    FPGA_REG_Write(REG_VLAN_ADDR, entry);
    FPGA_REG_Write(REG_VLAN_DATA, data);
    Strobe(REG_VLAN_STROBE);
}

// The two pacing entries of a stream, as one sequence.
void WritePacing(u8 stream, u32 pacing, u32 pcr, bool print)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_TSIP_PACING));
    FPGA_REG_Write(REG_PACE_ADDR, stream);
    FPGA_REG_Write(REG_PACE_DATA, pacing);
    if (print) {
        std::printf("addr[0x%x],data[0x%x]\n", static_cast<u32>(stream), pacing);
    }
    Strobe(REG_PACE_STROBE);
    FPGA_REG_Write(REG_PACE_ADDR, 0x100u + stream);
    FPGA_REG_Write(REG_PACE_DATA, pcr);
    Strobe(REG_PACE_STROBE);
}

void WritePacingEntry(u32 entry, u32 word)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_TSIP_PACING));
    FPGA_REG_Write(REG_PACE_ADDR, entry);
    FPGA_REG_Write(REG_PACE_DATA, word);
    Strobe(REG_PACE_STROBE);
}

void WriteGlobals(const TsipOutputParams &p)
{
    FPGA_REG_Write(REG_CHANNEL_GATE, 0);
    FPGA_REG_Write(REG_SPORT, p.sport[0]);
    FPGA_REG_Write(REG_PROTOCOL, p.protocol[0]);
    FPGA_REG_Write(REG_TSPN, p.TSPN[0]);
}

// A zero interval or rate would stop the SI timer or divide by zero.
void MendBlock(TsipOutputParams &p, const char *module)
{
    if (p.interval == 0) {
        TSIP_LOG("WARNING", module, "[%s:%d] u16PSIInterval is 0, set to default 100ms\r\n\n");
        p.interval = TSIP_DEFAULT_INTERVAL;
    }
    for (u32 c = 0; c < TSIP_CHANNELS; ++c) {
        if (p.rate[c] != 0) continue;
        TSIP_LOG("WARNING", module, "[%s:%d] rate of channel %u is 0, set to default 2500\r\n\n", c);
        p.rate[c] = TSIP_DEFAULT_RATE;
    }
}

// Programs one channel from the live block; with keepLearntMac a unicast
// channel whose MAC is learnt stays on with it.
void ProgramChannel(u16 outputChannel, bool keepLearntMac);

}  // namespace

std::recursive_mutex &TSIP_GetBlockLock() { return St().lock; }

u32 TSIP_GetChannelGeneration(u16 outputChannel)
{
    return outputChannel < TSIP_CHANNELS ? St().generation[outputChannel].load() : 0;
}

u8 TSIP_StreamOfChannel(u16 outputChannel)
{
    if (Tuner_IsDVBS2FTA01() == 1) return static_cast<u8>(outputChannel + 2);
    if (Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1) return static_cast<u8>(outputChannel);
    return static_cast<u8>(outputChannel + 8);
}

u32 TSIP_ChannelCount()
{
    if (!IsIPOutputCard()) return 8;
    const Resource_st *self = Resource_getSelfHandle();
    const u32 n = self != nullptr ? static_cast<u8>(self->u16OutputChannelNum) : 0;
    return n < TSIP_CHANNELS ? n : TSIP_CHANNELS;
}

u32 TSIP_VlanWord(u8 dataport) { return 0x81000000u + (u32{dataport} + 2); }

u32 TSIP_PacingWord(u8 tspn, u32 fixedRate, u32 rate)
{
    const u32 t = tspn;
    if (fixedRate != 0) return 0xC0000000u | t << 27 | static_cast<u32>(t * 1128.0);
    return 0x80000000u | t << 27 | static_cast<u32>(4060800.0 / rate * 5 * t);
}

u32 TSIP_PcrRateWord(u32 rate)
{
    const u32 q = PCR_CLOCK / rate;
    return (q / 300) << 9 | (q % 300);
}

void TSIP_MulticastMac(u32 address, u32 *word1, u32 *word2)
{
    *word1 = 0x01005E00u | ((address >> 16) & 0x7F);
    *word2 = address & 0xFFFF;
}

void TSIP_ParamInit()
{
    std::lock_guard<std::recursive_mutex> hold(St().lock);
    TsipOutputParams &p = *Parameter_GetTsipParamsHandle();
    p = TsipOutputParams{};
    for (u32 c = 0; c < TSIP_CHANNELS; ++c) {
        p.sport[c] = TSIP_DEFAULT_SPORT;
        p.ip[c] = TSIP_DEFAULT_IP + c;
        p.dport[c] = TSIP_DEFAULT_DPORT;
        p.TSPN[c] = TSIP_DEFAULT_TSPN;
        p.rate[c] = TSIP_DEFAULT_RATE;
    }
    p.interval = TSIP_DEFAULT_INTERVAL;
}

u32 TSIP_StoreParam()
{
    std::lock_guard<std::recursive_mutex> hold(St().lock);
    const u32 rc = PARAM_WriteFile(TSIP_PARAM_FILE, Parameter_GetTsipParamsHandle(), sizeof(TsipOutputParams));
    if (rc != PARAM_OK)
        log_printf("INFO", "TUNER", "[%s:%d] [%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n\r\n", __func__,
                   __LINE__, __func__, __LINE__, rc);
    return rc;
}

namespace {

bool AllZero(const u8 *b, size_t n) { return std::all_of(b, b + n, [](u8 x) { return x == 0; }); }

// What the block's fields may hold; the reserved bytes are never written.
const char *CheckTsipImage(const u8 *image, u32 len)
{
    if (len != sizeof(TsipOutputParams)) return "not the TS-over-IP block";
    auto p = std::make_unique<TsipOutputParams>();
    std::memcpy(p.get(), image, sizeof *p);
    // The hardware sends channel 0's count for every channel; the channels
    // a card does not have come back from the copy as 0.
    if (p->TSPN[0] < TSIP_TSPN_MIN) return "TS packets per IP packet of channel 0 is 0";
    for (u32 c = 0; c < TSIP_CHANNELS; ++c) {
        if (p->enable[c] > TSIP_ENABLE_MAX) return "an output's enable is not 0 or 1";
        if (p->TSPN[c] > TSIP_TSPN_MAX) return "TS packets per IP packet above 7";
        if (p->aru8AddrType[c] > 2) return "an address kind is not 0, 1 or 2";
        if (p->aru8MacResolved[c] > 1) return "a MAC resolved flag is not 0 or 1";
    }
    if (p->networkenable > TSIP_NETWORKENABLE_MAX) return "networkenable is not 0 or 1";
    if (p->reserved3203 != 0 || !AllZero(p->reserved3216, sizeof p->reserved3216) ||
        !AllZero(p->reserved3477, sizeof p->reserved3477))
        return "reserved bytes are not 0";
    return nullptr;
}

}  // namespace

u32 TSIP_RestoreParam()
{
    std::unique_lock<std::recursive_mutex> hold(St().lock);
    TsipOutputParams *live = Parameter_GetTsipParamsHandle();
    const u32 check = PARAMS_VerifyConfigFileFields(TSIP_PARAM_FILE, sizeof(TsipOutputParams), CheckTsipImage);
    if (check == 0) {
        const u32 rc = PARAM_ReadFile(TSIP_PARAM_FILE, live, sizeof(TsipOutputParams));
        if (rc != PARAM_OK) TSIP_LOG("ERROR", "PARAM", "[%s:%d] PARAM_ReadFile error,enErrCode[%08X]\r\n\n", rc);
        MendBlock(*live, "PARAM");
    } else {
        TSIP_LOG("ERROR", "PARAM", "[%s:%d] Get tsip configuration error, set to default,enErrCode[%08X]\r\n\n",
                 check);
        TSIP_ParamInit();
        // The JSON copy takes the block lock itself, after the locks it needs first.
        hold.unlock();
        ParamCopy_Recovery();
        hold.lock();
        MendBlock(*live, "PARAM");
    }
    *Parameter_GetTsipParamsHandle_Web() = *live;
    return 0;
}

void TSIP_InitializeParameter()
{
    std::lock_guard<std::recursive_mutex> hold(St().lock);
    const TsipOutputParams &p = *Parameter_GetTsipParamsHandle();
    u32 first = 0, last = 0;
    if (Tuner_IsDVBS2FTA01() == 1) {
        FPGA_SetChannelNumber(128, 16);
        first = 112;
        last = 127;
    } else if (Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1) {
        FPGA_SetChannelNumber(64, 4);
        first = 60;
        last = 63;
    } else {
        TSIP_InitDDRRate();
        return;
    }
    WriteGlobals(p);
    for (u32 e = first; e <= last; ++e) WritePacingEntry(e, START_PACING_WORD);
    FPGA_REG_Write(REG_PACING_MODE, 2);
}

void TSIP_InitializeIPBypassParameter()
{
    const u32 count = TSIP_ChannelCount();
    for (u32 c = 0; c < count; ++c) TSIP_SetOutputChannel(static_cast<u16>(c));
}

void TSIP_ModfiyOutputParameter(const TsipOutputParams *block)
{
    if (block == nullptr) return;
    std::unique_lock<std::recursive_mutex> hold(St().lock);
    TSIP_LOG("INFO", "TSP", "[%s:%d] ######## Modfied the tsip output parameters \r\n\n");
    g_isSetTsipParameter.store(1);
    TsipOutputParams &live = *Parameter_GetTsipParamsHandle();
    if (block != &live) std::memcpy(&live, block, sizeof(live));
    MendBlock(live, "TSP");
    if (IsIPOutputCard()) {
        WriteGlobals(live);
        Timer_Init(u32{live.interval} * 1000);
    }
    const u32 count = TSIP_ChannelCount();
    for (u32 c = 0; c < count; ++c) TSIP_SetOutputChannel(static_cast<u16>(c));
    TSIP_StoreParam();
    // The JSON copy takes the block lock itself, after the locks it needs first.
    hold.unlock();
    ParamCopy_Save();
    g_isSetTsipParameter.store(0);
}

void TSIP_RefreshIPBypassParameter()
{
    const u32 count = TSIP_ChannelCount();
    for (u32 c = 0; c < count; ++c) ProgramChannel(static_cast<u16>(c), true);
}

void TSIP_SetOutputChannel(u16 outputChannel) { ProgramChannel(outputChannel, false); }

namespace {

void ProgramChannel(u16 outputChannel, bool keepLearntMac)
{
    if (outputChannel >= TSIP_CHANNELS) return;
    const u16 ch = outputChannel;
    std::lock_guard<std::recursive_mutex> hold(St().lock);
    St().generation[ch].fetch_add(1);
    TsipOutputParams &p = *Parameter_GetTsipParamsHandle();
    const u8 stream = TSIP_StreamOfChannel(ch);
    const bool ipCard = IsIPOutputCard();
    if (QXSYS_GetIsRdk400() == 1) p.enable[ch] = 0;
    if (p.enable[ch] == 0) {
        TSIP_DisableOutputIp(ch, stream);
        if (ipCard) TSIP_DisableDdrAndPcrRateInfo(stream);
        return;
    }
    const u32 ip = p.ip[ch];
    TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel destination IP:0x%x\n", static_cast<int>(ch), ip);
    u32 rc = TSP_SetBypassAndMUXFlag(TSP_GetTSParamHandle());
    if (rc != 0) TSIP_LOG("ERROR", "TSP", "[%s:%d]TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]\r\n", rc);
    if (ipCard) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetOutputTSIndexByTS_CAM(stream, &ts) == 0 && ts != TSP_INDEX_NONE) {
            const bool bypass = std::as_const(TSP_GetTSParamHandle()->pOutputTS)[ts].u8BypassFlag == 1;
            const u32 fixed = bypass || p.delpackage != 0 ? 1 : 0;
            TSIP_SetDdrAndPcrRateInfo(stream, static_cast<u8>(p.TSPN[0]), fixed, p.rate[ch]);
        }
    }
    const u32 vlan = TSIP_VlanWord(p.dataport[ch]);
    TSIP_SetOutputIpAddr(vlan, ip, stream);
    TSIP_SetOutputVlanIpAddr(ip, stream);
    TSIP_SetOutputVlanTag(vlan, stream);
    if (p.ENMac[ch] == 1) {
        TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel config mac manually\n", static_cast<int>(ch));
        TSIP_SetOutputMac(p.mac1[ch], p.mac2[ch], p.dport[ch], stream);
    } else {
        TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel config mac automatically\n", static_cast<int>(ch));
        u32 w1 = 0, w2 = 0;
        const bool multicast = IsMulticastAddress(ip) == 1;
        if (multicast) {
            TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel is a multicastAddress\n", static_cast<int>(ch));
            TSIP_MulticastMac(ip, &w1, &w2);
            p.aru8AddrType[ch] = TSIP_ADDR_MULTICAST;
        } else if (keepLearntMac && p.aru8AddrType[ch] == TSIP_ADDR_UNICAST && p.aru8MacResolved[ch] == 1) {
            // Same block, same address: the MAC the ARP thread learnt still
            // holds, and the stream goes on without a pause.
            TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel keeps its learnt MAC\n", static_cast<int>(ch));
            TSIP_SetOutputMac(p.mac1[ch], p.mac2[ch], p.dport[ch], stream);
            *Parameter_GetTsipParamsHandle_Web() = p;
            return;
        } else {
            TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel is a unicastAddress\n", static_cast<int>(ch));
            p.aru8AddrType[ch] = TSIP_ADDR_UNICAST;
            p.aru8MacResolved[ch] = 0;
        }
        TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel destination MAC: 0x%x-0x%x-0x%x-0x%x-0x%x-0x%x\n",
                 static_cast<int>(ch), w1 >> 24, (w1 >> 16) & 0xFF, (w1 >> 8) & 0xFF, w1 & 0xFF, (w2 >> 8) & 0xFF,
                 w2 & 0xFF);
        if (multicast) {
            TSIP_LOG("INFO", "TSP", "[%s:%d] ###### Channel:%d Set Tsip Ip and Mac\n", static_cast<int>(ch));
            TSIP_SetOutputMac(w1, w2, p.dport[ch], stream);
        } else {
            // Off until the ARP thread has learnt the MAC.
            TSIP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel disable ouput ip stream\n", static_cast<int>(ch));
            TSIP_DisableOutputIp(ch, stream);
        }
        p.mac1[ch] = w1;
        p.mac2[ch] = w2;
    }
    *Parameter_GetTsipParamsHandle_Web() = p;
}

}  // namespace

u32 TSIP_GetChannelRoute(u16 outputChannel, FpgaChannelRoute_st *route)
{
    if (route == nullptr) return 1;
    const TSParam_st *ts = TSP_GetTSParamHandle();
    const TsipOutputParams *tsip = Parameter_GetTsipParamsHandle_Web();
    u16 index = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(outputChannel, &index);
    if (index == TSP_INDEX_NONE || ts == nullptr || tsip == nullptr || index >= ts->pOutputTS.Capacity()) return 1;
    route->bypass = std::as_const(ts->pOutputTS)[index].u8BypassFlag;
    route->dropPackets = tsip->delpackage;
    // The free-to-air card keeps its own channels 2 above their rate entry.
    const s32 entry = Tuner_IsDVBS2FTA01() ? static_cast<s32>(outputChannel) - 2 : static_cast<s32>(outputChannel);
    route->hasRateEntry = entry >= 0 && entry < static_cast<s32>(TSIP_CHANNELS) ? 1 : 0;
    route->rate = route->hasRateEntry != 0 ? tsip->rate[entry] : 0;
    return 0;
}

void TSIP_SetOutputIpAddr(u32 vlanWord, u32 address, u8 stream) { WriteOutputEntry(0x200u + stream, vlanWord, address); }

void TSIP_SetOutputMac(u32 macHigh, u32 macLow, u16 port, u8 stream)
{
    WriteOutputEntry(0x300u + stream, macHigh, (macLow & 0xFFFF) << 16 | port);
}

void TSIP_SetOutputVlanIpAddr(u32 address, u8 stream) { WriteVlanEntry(0x100u + (2u * stream) % 256, address); }

void TSIP_SetOutputVlanTag(u32 vlanWord, u8 stream) { WriteVlanEntry(0x101u + (2u * stream) % 256, vlanWord); }

void TSIP_DisableOutputIp(u16, u32 stream)
{
    WriteOutputEntry(0x200u + (stream & 0xFF), 0, 0);
    WriteOutputEntry(0x300u + (stream & 0xFF), 0, 0);
}

void TSIP_SetDdrAndPcrRateInfo(u8 stream, u32 tspn, u32 fixedRate, u32 rate)
{
    // A zero rate is mended when the block is taken; never divide by it here.
    const u32 r = rate != 0 ? rate : TSIP_DEFAULT_RATE;
    WritePacing(stream, TSIP_PacingWord(static_cast<u8>(tspn), fixedRate, r), TSIP_PcrRateWord(r), true);
}

void TSIP_DisableDdrAndPcrRateInfo(u8 stream) { WritePacing(stream, 0, 0, false); }

void TSIP_InitDDRRate()
{
    const bool eight = FPGA_GetPortNumber() == 8;
    for (u8 e = 0; e < 16; ++e)
        if (eight || e == 7 || (e & 4) == 0) TSIP_SetInputLUTDDRInfo(e);
}

void TSIP_SetInputLUTDDRInfo(u8 entry)
{
    const double factor = entry >= 8 && entry <= 15 ? 1128.0 : 507.6;
    WritePacingEntry(entry, 0xC0000000u | 7u << 27 | static_cast<u32>(7 * factor));
}
