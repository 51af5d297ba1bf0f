// FPGA table read-backs for the web's debug page and the all-CI-output test mode.
#include "routing/debugview.h"

#include "board/status.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "routing/mux.h"
#include "routing/tsip.h"

#include <mutex>

namespace {

constexpr u32 REG_INPUT_APPLY = 832;
constexpr u32 REG_INPUT_STROBE = 833;
constexpr u32 REG_INPUT_ADDR = 834;
constexpr u32 REG_INPUT_DATA_A = 835;
constexpr u32 REG_INPUT_DATA_B = 836;
constexpr u32 REG_INPUT_READ_A = 837;
constexpr u32 REG_INPUT_READ_B = 838;
constexpr u32 REG_TSIP_ADDR = 289;
constexpr u32 REG_TSIP_READ_A = 292;
constexpr u32 REG_TSIP_READ_B = 293;
constexpr u32 REG_CAM_BYPASS = 780;  // + CAM
constexpr u32 REG_CAM_SID = 782;     // + CAM
constexpr u32 REG_CI_ADDR = 1026;
constexpr u32 REG_CI_READ_A = 1029;
constexpr u32 REG_CI_READ_B = 1030;
constexpr u32 REG_OUTPUT_APPLY = 1104;
constexpr u32 REG_OUTPUT_STROBE = 1105;
constexpr u32 OUTPUT_LUT_ADDR1 = 1106;
constexpr u32 OUTPUT_LUT_DATA_H1 = 1107;
constexpr u32 OUTPUT_LUT_DATA_L1 = 1108;
constexpr u32 OUTPUT_LUT_ENTRIES = 256;
constexpr u32 ENTRY_PAUSE_US = 10;
constexpr u32 CAM_BYPASS_ON = 3;
constexpr u32 TSIP_FIRST_WORD = 0x81000002;

// Output channels that serve the CAMs in the test mode.
constexpr u8 GENERAL_CAM_CHANNEL = 8;  // + CAM
constexpr u8 S2CI01_CAM_CHANNEL[DEBUG_CAM_ENTRIES] = {58, 59};

// saved[] slots of each CAM's registers.
constexpr u32 SAVED_BYPASS[DEBUG_CAM_ENTRIES] = {0, 2};
constexpr u32 SAVED_SID[DEBUG_CAM_ENTRIES] = {1, 3};

constexpr DebugAllCIOutputParams kInitial{
    0, {{0, 1, 250, 1234, 0xE3424242}, {0, 1, 251, 1235, 0xE3424242}}, {0, 0, 0, 0}};

// The single parameter block: both variants of the test mode read and write it, and the getters
// hand out a pointer to it, not a copy.
DebugAllCIOutputParams &Block()
{
    static DebugAllCIOutputParams s_stDebugAllCIOutputParams = kInitial;
    return s_stDebugAllCIOutputParams;
}

u32 Rd(u32 reg)
{
    u32 v = 0;
    FPGA_REG_Read(reg, &v);
    return v;
}

void Wr(u32 reg, u32 value) { FPGA_REG_Write(reg, value); }

void Strobe(u32 reg)
{
    Wr(reg, 0);
    Wr(reg, 1);
    Wr(reg, 0);
}

// One entry: the address and its read-back under the table's lock.
struct Words {
    u32 a, b;
};

// The data registers show the entry named by the address register, so no one else may move the
// address between the three accesses. The pause comes after the unlock and lets other users of the
// table in, so a read of a whole table is not one snapshot.
Words ReadEntry(FPGATableArea_en area, u32 addrReg, u32 address, u32 readA, u32 readB)
{
    Words w{};
    {
        std::lock_guard<std::mutex> g(FPGA_GetTableLock(area));
        Wr(addrReg, address);
        w.a = Rd(readA);
        w.b = Rd(readB);
    }
    Timer_usleep(ENTRY_PAUSE_US);
    return w;
}

// Must run before the test mode writes these registers, because RestoreCamRegisters puts back just
// what is saved here.
void SaveCamRegisters(DebugAllCIOutputParams &s, u32 cam)
{
    s.saved[SAVED_BYPASS[cam]] = Rd(REG_CAM_BYPASS + cam);
    s.saved[SAVED_SID[cam]] = Rd(REG_CAM_SID + cam);
}

void RestoreCamRegisters(const DebugAllCIOutputParams &s, u32 cam)
{
    FPGA_setCAMbypassOn(REG_CAM_BYPASS + cam, s.saved[SAVED_BYPASS[cam]]);
    FPGA_setCISid(REG_CAM_SID + cam, s.saved[SAVED_SID[cam]]);
}

// Gives the CAM its saved registers back and blanks the IP output that RouteCam set up on channel
// 8 or 9.
void ReleaseCam(const DebugAllCIOutputParams &s, u32 cam)
{
    const u8 channel = static_cast<u8>(GENERAL_CAM_CHANNEL + cam);
    RestoreCamRegisters(s, cam);
    TSIP_DisableDdrAndPcrRateInfo(channel);
    TSIP_SetOutputIpAddr(0, 0, channel);
    TSIP_SetOutputMac(0, 0, 0, channel);
}

void RouteCam(const DebugCIOutputCam_st &c, u32 cam)
{
    const u8 channel = static_cast<u8>(GENERAL_CAM_CHANNEL + cam);
    FPGA_setCAMbypassOn(REG_CAM_BYPASS + cam, c.cambypass != 0 ? CAM_BYPASS_ON : 0);
    FPGA_setCISid(REG_CAM_SID + cam, c.streamid);
    TSIP_SetDdrAndPcrRateInfo(channel, 7, 1, 180);
    if (IsMulticastAddress(c.ipaddress) == 1) {
        // Both outputs are set only for a multicast group, because the MAC is derived from the
        // group address. The second address byte loses its top bit: 0xC5 gives 0x45.
        TSIP_SetOutputIpAddr(TSIP_FIRST_WORD, c.ipaddress, channel);
        // 01:00:5E and the low 23 bits of the group address.
        TSIP_SetOutputMac(0x01005E00 | ((c.ipaddress >> 16) & 0x7F), static_cast<u16>(c.ipaddress & 0xFFFF), c.port,
                          channel);
    }
    std::lock_guard<std::mutex> g(FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    // The entry sits at the stream ID. Data word A of 1 means enabled with an empty bypass field,
    // as Debug_InputLUT decodes it, and word B has one bit for the output channel: CAM 1 gives bit
    // 9, 0x200. The strobe ends the entry; Debug_SetDebugAllCIOutput pulses the apply register
    // after both CAMs.
    Wr(REG_INPUT_ADDR, c.streamid);
    Wr(REG_INPUT_DATA_A, 1);
    Wr(REG_INPUT_DATA_B, 1u << (8 + cam));
    Strobe(REG_INPUT_STROBE);
}

// Takes the table's lock itself, so a caller must not hold it: std::mutex cannot be locked twice
// by one thread.
void WriteOutputEntry(u32 entry, u32 high, u32 low)
{
    std::lock_guard<std::mutex> g(FPGA_GetTableLock(FPGA_TABLE_OUTPUT_LUT));
    Wr(OUTPUT_LUT_ADDR1, entry);
    Wr(OUTPUT_LUT_DATA_H1, high);
    Wr(OUTPUT_LUT_DATA_L1, low);
    Strobe(REG_OUTPUT_STROBE);
}

enum class CamAction { None, On, Off };

} // namespace

void Debug_InputLUT(DebugInputBypassEntry *bypass, DebugInputMuxEntry *mux)
{
    if (bypass != nullptr) {
        for (u32 i = 0; i < DEBUG_INPUT_LUT_ENTRIES; ++i) {
            const Words w = ReadEntry(FPGA_TABLE_INPUT_LUT, REG_INPUT_ADDR, i, REG_INPUT_READ_A, REG_INPUT_READ_B);
            DebugInputBypassEntry &e = bypass[i];
            e.address = static_cast<u16>(i);
            e.enable = static_cast<u8>(w.a & 1);
            // The fields of a disabled entry are left as the caller passed them. The loop goes on,
            // because entries lie at their stream ID and gaps between them are normal.
            if (e.enable != 0) {
                e.bypass = static_cast<u8>((w.a >> 1) & 0xFF);
                e.dest = static_cast<u16>(w.b & 0xFFFF);
            }
        }
    }
    if (mux != nullptr) {
        for (u32 i = 0; i < DEBUG_INPUT_LUT_ENTRIES; ++i) {
            const Words w =
                ReadEntry(FPGA_TABLE_INPUT_LUT, REG_INPUT_ADDR, i | 0x400, REG_INPUT_READ_A, REG_INPUT_READ_B);
            DebugInputMuxEntry &e = mux[i];
            e.address = static_cast<u16>(i | 0x100);
            // Word A holds the PID in bits 0 to 12, the stream in 13 to 22 and the enable field
            // from 23: 0x0080A100 is enabled, stream 5, PID 0x100.
            e.enable = static_cast<u8>((w.a >> 23) & 0xFF);
            // Unlike the bypass table, this one is taken to be filled without gaps, so the first
            // disabled entry ends it; the elements after it are not written.
            if (e.enable == 0) break;
            e.dest = static_cast<u16>(w.b & 0xFFFF);
            e.sourcepid = static_cast<u16>(w.a & 0x1FFF);
            e.sourceid = static_cast<u16>((w.a >> 13) & 0x3FF);
        }
    }
}

void Debug_OutputIPInfo(DebugOutputIPEntry *entries)
{
    if (entries == nullptr) return;
    for (u32 c = 0; c < DEBUG_OUTPUT_IP_ENTRIES; ++c) {
        u32 w0 = 0, w1 = 0, w2 = 0;
        {
            // Each channel has two addresses here. The lock spans both, so that IP, port and MAC
            // are read without another holder of this lock changing the output in between.
            std::lock_guard<std::mutex> g(FPGA_GetTableLock(FPGA_TABLE_TSIP_OUTPUT));
            Wr(REG_TSIP_ADDR, c | 0x200);
            w0 = Rd(REG_TSIP_READ_B);
            Wr(REG_TSIP_ADDR, c | 0x300);
            w1 = Rd(REG_TSIP_READ_A);
            w2 = Rd(REG_TSIP_READ_B);
        }
        Timer_usleep(ENTRY_PAUSE_US);
        DebugOutputIPEntry &e = entries[c];
        e.channel = static_cast<u16>(c);
        e.ip = w0;
        e.port = static_cast<u16>(w2 & 0xFFFF);
        // The MAC is spread over two words: four bytes in w1, the last two in the upper half of
        // w2, whose lower half is the port.
        e.mac[0] = static_cast<u8>(w1 >> 24);
        e.mac[1] = static_cast<u8>(w1 >> 16);
        e.mac[2] = static_cast<u8>(w1 >> 8);
        e.mac[3] = static_cast<u8>(w1);
        e.mac[4] = static_cast<u8>(w2 >> 24);
        e.mac[5] = static_cast<u8>(w2 >> 16);
    }
}

void Debug_CIOutputLUTInfo(DebugCIOutputBypassEntry *bypass, DebugCIOutputMuxEntry *mux)
{
    if (mux != nullptr) {
        for (u32 i = 0; i < DEBUG_CI_MUX_ENTRIES; ++i) {
            const Words w = ReadEntry(FPGA_TABLE_CI_OUTPUT, REG_CI_ADDR, i | 0x800, REG_CI_READ_A, REG_CI_READ_B);
            DebugCIOutputMuxEntry &e = mux[i];
            e.address = static_cast<u16>(i | 0x800);
            e.enable = static_cast<u8>(w.a >> 28);
            if (e.enable == 0) break;
            e.dest = static_cast<u8>((w.a >> 20) & 0xFF);
            e.srcslot = static_cast<u8>((w.a >> 14) & 0x3F);
            e.srcstreamid = static_cast<u16>((w.a >> 4) & 0x3FF);
            // The PID straddles the words: its upper 4 bits end word A, its lower 9 begin word B.
            // For PID 0x1234 they are 9 and 0x34.
            e.srcpid = static_cast<u16>(((w.a & 0xF) << 9) | (w.b >> 23));
            e.deststreamid = static_cast<u16>((w.b >> 13) & 0x3FF);
            e.destpid = static_cast<u16>(w.b & 0x1FFF);
        }
    }
    if (bypass != nullptr) {
        for (u32 i = 0; i < DEBUG_CI_BYPASS_ENTRIES; ++i) {
            const Words w = ReadEntry(FPGA_TABLE_CI_OUTPUT, REG_CI_ADDR, i, REG_CI_READ_A, REG_CI_READ_B);
            DebugCIOutputBypassEntry &e = bypass[i];
            e.address = static_cast<u16>(i);
            e.enable = static_cast<u8>((w.a >> 2) & 1);
            if (e.enable == 0) break;
            // The destination is split as well, with 2 bits in word A and 6 in word B: 1 and 5
            // give 69.
            e.dest = static_cast<u8>(((w.a & 3) << 6) | (w.b >> 26));
            e.srcslot = static_cast<u8>((w.b >> 20) & 0x3F);
            e.srcstreamid = static_cast<u16>((w.b >> 10) & 0x3FF);
            e.deststreamid = static_cast<u16>(w.b & 0x3FF);
        }
    }
}

void Debug_StreamBypassToCAMInfo(DebugCAMEntry *entries)
{
    if (entries == nullptr) return;
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
        entries[cam].index = static_cast<u8>(cam);
        entries[cam].streamid = static_cast<u8>(Rd(REG_CAM_SID + cam) & 0xFF);
        entries[cam].bypass = static_cast<u8>(Rd(REG_CAM_BYPASS + cam) & 0xFF);
    }
}

DebugAllCIOutputParams *Debug_GetAllCIOutputParams() { return &Block(); }
DebugAllCIOutputParams *Debug_GetAllCIOutputParams_S2Ci01() { return &Block(); }
void Debug_ResetAllCIOutputParams() { Block() = kInitial; }

void Debug_SetDebugAllCIOutput(const DebugAllCIOutputParams *params)
{
    if (params == nullptr) return;
    DebugAllCIOutputParams &s = Block();
    // A copy, so that the request stays as it was while the block is written, even if params is
    // the block itself.
    const DebugAllCIOutputParams n = *params;
    // Saved only on the way from off to on. In a later call the registers hold test values, and
    // saving those would lose the ones to put back.
    if (n.enable > s.enable) {
        for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) SaveCamRegisters(s, cam);
    }
    if (n.enable < s.enable) {
        for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) ReleaseCam(s, cam);
        TSP_InputApply();
    }
    s.enable = n.enable;
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) s.cam[cam] = n.cam[cam];
    if (s.enable == 0) return;
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
        if (s.cam[cam].enable == 0)
            ReleaseCam(s, cam);
        else
            RouteCam(s.cam[cam], cam);
    }
    // Taken only now because RouteCam locks the same mutex for its entry. One pulse then covers
    // both CAMs.
    std::lock_guard<std::mutex> g(FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    Strobe(REG_INPUT_APPLY);
}

void Debug_SetDebugAllCIOutput_S2Ci01(const DebugAllCIOutputParams *params)
{
    if (params == nullptr) return;
    DebugAllCIOutputParams &s = Block();
    const DebugAllCIOutputParams n = *params;
    CamAction action[DEBUG_CAM_ENTRIES] = {CamAction::None, CamAction::None};
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
        // Compares the request with the block as the last call left it, which is why the block's
        // enables are updated only at the end of the function. While the mode stays on, only a CAM
        // whose own enable changes gets an action.
        if (n.enable > s.enable)
            action[cam] = n.cam[cam].enable == 1 ? CamAction::On : CamAction::Off;
        else if (n.enable < s.enable)
            action[cam] = CamAction::Off;
        else if (n.enable == 1 && s.enable == 1 && n.cam[cam].enable > s.cam[cam].enable)
            action[cam] = CamAction::On;
        else if (n.enable == 1 && s.enable == 1 && n.cam[cam].enable < s.cam[cam].enable)
            action[cam] = CamAction::Off;
    }
    TSP_ClearOutputLUT();
    TSP_ClearByPassOutputLUT();
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
        if (action[cam] == CamAction::On) {
            SaveCamRegisters(s, cam);
        } else if (action[cam] == CamAction::Off) {
            RestoreCamRegisters(s, cam);
            TSIP_DisableDdrAndPcrRateInfo(S2CI01_CAM_CHANNEL[cam]);
        }
    }
    if (n.enable == 1) {
        // Enabled CAMs are packed from entry 0 up, so CAM 1 alone also gets entry 0.
        u32 entry = 0;
        const u32 slot = Status_GetSlotID();
        for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
            const DebugCIOutputCam_st &c = n.cam[cam];
            if (c.enable != 1) continue;
            const u32 channel = S2CI01_CAM_CHANNEL[cam];
            FPGA_setCISid(REG_CAM_SID + cam, c.streamid);
            FPGA_setCAMbypassOn(REG_CAM_BYPASS + cam, c.cambypass == 0 ? 0 : CAM_BYPASS_ON);
            // Channel in bits 0 to 9, stream from 10, slot from 20: channel 58, stream 250 and
            // slot 3 give 0x33E83A.
            const u32 low = channel | (u32{c.streamid} & 0x3FF) << 10 | slot << 20;
            WriteOutputEntry(entry, 4, low);
            TSIP_SetDdrAndPcrRateInfo(static_cast<u8>(channel), 7, 1, 25);
            if (cam == 0)
                log_printf("INFO", "SYS",
                           "Debug_SetDebugAllCIOutput_S2Ci01 [0] OUTPUT_LUT_ADDR1[%d]  OUTPUT_LUT_DATA_H1 %08x, "
                           "OUTPUT_LUT_DATA_L1 %08x \r\n",
                           static_cast<int>(entry), 4u, low);
            else
                log_printf("INFO", "SYS",
                           "Debug_SetDebugAllCIOutput_S2Ci01 [1] OUTPUT_LUT_ADDR1[%d] OUTPUT_LUT_DATA_H1 %08x, "
                           "OUTPUT_LUT_DATA_L1 %08x \r\n",
                           static_cast<int>(entry), 4u, low);
            ++entry;
        }
        // Zeroes the rest of the table so that no earlier entry is still in it when the apply
        // pulse comes.
        for (; entry < OUTPUT_LUT_ENTRIES; ++entry) WriteOutputEntry(entry, 0, 0);
        std::lock_guard<std::mutex> g(FPGA_GetTableLock(FPGA_TABLE_OUTPUT_LUT));
        Strobe(REG_OUTPUT_APPLY);
    } else if (n.enable == 0) {
        TSP_MuxProcess();
    }
    s.enable = n.enable;
    for (u32 cam = 0; cam < DEBUG_CAM_ENTRIES; ++cam) {
        // Only these three fields are taken over; IP address and port of the block keep their
        // values, as this variant does not use them.
        s.cam[cam].enable = n.cam[cam].enable;
        s.cam[cam].cambypass = n.cam[cam].cambypass;
        s.cam[cam].streamid = n.cam[cam].streamid;
    }
}
