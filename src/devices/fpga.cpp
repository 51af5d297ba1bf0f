#include "devices/fpga.h"
#include "devices/fpga_tablelock.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/bitrate_lock.h"
#include "devices/fpga_reg.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Counts are 188-byte packets per second.
constexpr u32 PACKET_BITS = 1504;
constexpr u32 MAX_SLOT_ID = 16;  // 17 slot entries; 16 is the back board

struct FpgaState_st {
    u8 portCount = 4;
    std::mutex ciPowerLock;
    std::mutex ciResetLock;
    std::mutex camBypassLock;
    std::mutex ciStreamIdLock;
    std::mutex ciPidMonitorLock;
    std::mutex expanderLock;
};

FpgaState_st &State() {
    static FpgaState_st s;
    return s;
}

u32 Rd(u32 reg) {
    u32 v = 0;  // what an unmapped window leaves
    FPGA_REG_Read(reg, &v);
    return v;
}

void Wr(u32 reg, u32 value) { FPGA_REG_Write(reg, value); }

void Strobe(u32 reg) {
    Wr(reg, 0);
    Wr(reg, 1);
    Wr(reg, 0);
}

void Pulse(u32 reg) {
    Wr(reg, 1);
    Wr(reg, 0);
}

// One packet image is one sequence under one hold of the register lock,
// so two loads never interleave and a full store fits a tick.
void SendSIPacket(const u32 *words, u32 count, u32 commitReg, u32 wordStrobeReg, u32 indexReg,
                  u32 wordReg) {
    if (words == nullptr) return;
    constexpr u32 kMaxWords = 64;
    RegWrite_st seq[kMaxWords * 5 + 3];
    u32 n = 0;
    for (u32 i = 0; i < count && i < kMaxWords; ++i) {
        seq[n++] = {indexReg, i};
        seq[n++] = {wordReg, words[i]};
        seq[n++] = {wordStrobeReg, 0};
        seq[n++] = {wordStrobeReg, 1};
        seq[n++] = {wordStrobeReg, 0};
    }
    seq[n++] = {commitReg, 0};
    seq[n++] = {commitReg, 1};
    seq[n++] = {commitReg, 0};
    FPGA_REG_WriteSequence(seq, n);
}

void TunerBitRate(u8 port, u32 base, u32 *total, u32 *effective) {
    Bitrate_MutexLock();
    Wr(583, static_cast<u32>(port) + base);
    const u32 t = Rd(584);
    const u32 e = Rd(585);
    Bitrate_MutexUnlock();
    if (total) *total = t * PACKET_BITS;
    if (effective) *effective = e * PACKET_BITS;
}

u8 Undetected() { return 0; }

constexpr FpgaCardType_st kUndetectedCard{Undetected, Undetected, Undetected,
                                          Undetected, Undetected, Undetected};
std::atomic<const FpgaCardType_st *> s_card{&kUndetectedCard};

const FpgaCardType_st &Card() { return *s_card.load(); }

u32 NoOutputTS(u16 channel, FpgaChannelRoute_st *) {
    LOG_AT("DEBUG", "FPGA", "no output source installed: channel %u has no output TS\n",
           static_cast<unsigned>(channel));
    return 1;
}

constexpr FpgaOutputSource_st kNoOutputs{NoOutputTS};
std::atomic<const FpgaOutputSource_st *> s_outputs{&kNoOutputs};

}  // namespace

void FPGA_SetCardType(const FpgaCardType_st *card) {
    s_card.store(card != nullptr ? card : &kUndetectedCard);
}

void FPGA_SetOutputSource(const FpgaOutputSource_st *source) {
    s_outputs.store(source != nullptr ? source : &kNoOutputs);
}

// ---- Card identity and board set-up ----

u32 FPGA_GetLogicVersion() {
    const u32 v = Rd(0);
    return (v << 16) | (v >> 16);
}

u32 FPGA_GetSlotID() {
    const u32 slot = Rd(16);
    if (slot > 15) log_printf("ERROR", "FPGA", "FPGA Get Slot %d\r\n", static_cast<int>(slot));
    // Callers index the 17 slot entries with it.
    return slot > MAX_SLOT_ID ? 0 : slot;
}

u32 FPGA_GetTunerType() {
    if (Rd(32) == 1) return 7;
    return Rd(18);
}

void FPGA_CheckPortNumber() {
    const FpgaCardType_st &card = Card();
    u8 count = 4;
    if (card.IsDVBS2FTA()) {
        if (Rd(19) < 4) count = 8;
    } else if (card.IsCAM() || card.IsABS()) {
        count = 2;
    }
    State().portCount = count;
}

u8 FPGA_GetPortNumber() { return State().portCount; }

namespace {

std::atomic<const FpgaBackend_st *> s_backend{nullptr};

}  // namespace

void FPGA_SetBackend(const FpgaBackend_st *backend) { s_backend.store(backend); }

bool FPGA_HasTableParserImage()
{
    if (const FpgaBackend_st *backend = s_backend.load()) return backend->HasTableParserImage();
    const char *setting = std::getenv("RECEIVER_TABLE_PARSER");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

void FPGA_SetTunerReset(u8 port) {
    const u32 v = Rd(17);
    u32 bit;
    if (Card().IsDVBS2FTA())
        bit = port < 4 ? (0x08u >> port) : (port < 8 ? (0x80u >> (port - 4)) : 0u);
    else
        bit = port < 32 ? (1u << port) : 0u;
    // Active low: the cleared bit holds the tuner in reset.
    Wr(17, v | bit);
    Timer_usleep(200000);
    Wr(17, v & ~bit);
    Timer_usleep(500000);
    Wr(17, v | bit);
}

u32 FPGA_setFTARxBoardSubLED(u32 state) {
    if (state < 1 || state > 3) {
        log_printf("ERROR", "FPGA", "FPGA_setFTARxBoardSubLED value error (value %d)\r\n",
                   static_cast<int>(state));
        return 1;
    }
    Wr(20, state);
    return 0;
}

void FPGA_SetChannelNumber(u8 first, u8 second) {
    Wr(21, first);
    Wr(22, second);
}

void FPGA_SetLNB22KONOFF(u8 input, u8 on) { Wr(input == 0 ? 26 : 29, on); }

void FPGA_PhyReset() {
    Wr(256, 1);
    Timer_usleep(200000);
    Wr(256, 0);
    Timer_usleep(200000);
    Wr(256, 1);
    Timer_usleep(200000);
}

// ---- Network addresses ----

void FPGA_SetMacAddr(const u8 mac[6]) {
    if (mac == nullptr) return;
    Wr(265, static_cast<u32>(mac[0]) << 16 | static_cast<u32>(mac[1]) << 8 | mac[2]);
    Wr(266, static_cast<u32>(mac[3]) << 16 | static_cast<u32>(mac[4]) << 8 | mac[5]);
}

void FPGA_GetMacAddr(u8 mac[6]) {
    if (mac == nullptr) return;
    const u32 a = Rd(265);
    const u32 b = Rd(266);
    mac[0] = static_cast<u8>(a >> 16);
    mac[1] = static_cast<u8>(a >> 8);
    mac[2] = static_cast<u8>(a);
    mac[3] = static_cast<u8>(b >> 16);
    mac[4] = static_cast<u8>(b >> 8);
    mac[5] = static_cast<u8>(b);
}

void FPGA_setIP0Filter(u32 address) { Wr(269, address); }

void FPGA_setTsipAddr(const u32 *address) {
    if (address == nullptr) return;
    const u32 a = *address;
    Wr(267, a);
    if (!Card().IsCAM()) return;
    Wr(305, 1);
    Wr(308, 7);
    // Entry 0 of the output address table, like every other writer of it.
    std::lock_guard<std::mutex> hold(FPGA_GetTableLock(FPGA_TABLE_TSIP_OUTPUT));
    Wr(289, 0);
    Wr(290, 1234);
    Wr(291, a);
    Strobe(288);
}

void FPGA_SetSrcIp(u32 address, u16 port) {
    Wr(565, address % 255 == 254 ? address - 1 : address + 1);
    Wr(566, port);
}

// ---- Common Interface bus ----

void FPGA_readCiInterrupt(u32 *value) {
    if (value) *value = Rd(768);
}

void FPGA_checkCiRegister(u32 *value) {
    if (value) *value = Rd(769);
}

u8 FPGA_isCiReady(u8 slot) {
    if (slot > 1) return 0;
    // The ready line is active low.
    return (Rd(796) & (1u << slot)) == 0 ? 1 : 0;
}

void FPGA_setCiPower(u8 slot, u8 on) {
    if (slot > 1 || on > 1) return;
    std::lock_guard<std::mutex> g(State().ciPowerLock);
    const u32 v = Rd(770);
    Wr(770, on ? (v | (1u << slot)) : (v & ~(1u << slot)));
}

void FPGA_CiReset(u8 slot) {
    if (slot > 1) return;
    std::lock_guard<std::mutex> g(State().ciResetLock);
    const u32 v = Rd(771);
    Wr(771, v | (1u << slot));
    Timer_usleep(50);
    Wr(771, v & ~(1u << slot));
    Timer_usleep(20);
}

void FPGA_setCiSelect(u8 slot) {
    if (slot > 1) return;
    Wr(772, 1u << slot);
}

void FPGA_clearCiSelect() { Wr(772, 0); }

void FPGA_CiReadCmd(u8 command) {
    if (command != 4 && command != 6) return;
    Wr(773, command);
}

void FPGA_CiWriteAddr(u32 address) { Wr(776, address); }

void FPGA_CiReadEnable() { Wr(774, 1); }

void FPGA_CiRead(u32 *value) {
    if (value) *value = Rd(778);
}

void FPGA_CiReadDisable() {
    Wr(773, 0);
    Wr(774, 0);
}

void FPGA_CiWrite(u32 address, u32 data) {
    Wr(776, address);
    Wr(777, data);
}

void FPGA_CiWriteEnable(u8 command) {
    if (command != 5 && command != 7) return;
    Wr(773, command);
    Wr(775, 1);
}

void FPGA_CiWriteDisable() {
    Wr(773, 0);
    Wr(775, 0);
}

void FPGA_setCiClk(u8 slot, u32 value) { Wr(slot == 0 ? 779 : 795, value); }

void FPGA_getCiClk(u8 slot, u32 *value) {
    if (value) *value = Rd(slot == 0 ? 779 : 795);
}

// ---- CAM routing and monitoring ----

void FPGA_setCAMbypassOn(u32 reg, u32 value) {
    std::lock_guard<std::mutex> g(State().camBypassLock);
    Wr(reg, value);
}

void FPGA_setCAM0bypassOn() { FPGA_setCAMbypassOn(780, 0); }
void FPGA_setCAM0bypassOff() { FPGA_setCAMbypassOn(780, 1); }
void FPGA_setCAM1bypassOn() { FPGA_setCAMbypassOn(781, 0); }
void FPGA_setCAM1bypassOff() { FPGA_setCAMbypassOn(781, 1); }

void FPGA_setCISid(u32 reg, u32 value) {
    std::lock_guard<std::mutex> g(State().ciStreamIdLock);
    Wr(reg, value);
}

void FPGA_setCI0Sid(u32 streamId) { FPGA_setCISid(782, streamId); }
void FPGA_setCI1Sid(u32 streamId) { FPGA_setCISid(783, streamId); }

u8 FPGA_IsCamOutputExist(u8 cam) {
    if (cam > 1) return 0;
    const u32 mask = 0xFFFFu << (16 * cam);
    const u32 a = Rd(801);
    const u32 b = Rd(802);
    // No input reaches the CAM: no output is no fault.
    if ((a & mask) == 0 || (b & mask) == 0) return 1;
    const u32 c = Rd(803);
    (void)Rd(804);
    return (c & mask) != 0 ? 1 : 0;
}

u32 FPGA_SetDDrRate(u16 streamId, u32 rate) {
    if (rate == 0) {
        LOG_AT("ERROR", "FPGA", "DDR rate 0 refused, stream %u\n", static_cast<unsigned>(streamId));
        return 1;
    }
    Wr(1077, streamId);
    const double low = 40608.0 / rate * 5 * 7;
    Wr(1078, 0xF8000000u | static_cast<u32>(low));
    Strobe(1076);
    return 0;
}

void FPGA_SetCIMonitorPID(u32 index, u16 word) {
    std::lock_guard<std::mutex> g(State().ciPidMonitorLock);
    Wr(787, index);
    Wr(788, word);
    Strobe(786);
}

u32 FPGA_GetCIPIDInfo(u32 index, u32 *status) {
    if (status == nullptr) {
        log_printf("ERROR", "FPGA", "[%s:%d] pu32PIDStatus==NULL\n", __func__, __LINE__);
        return 0;
    }
    std::lock_guard<std::mutex> g(State().ciPidMonitorLock);
    Wr(787, index);
    *status = Rd(789);
    return 1;
}

// ---- Bit-rate counters ----

void FPGA_getTunerBitRate(u8 port, u32 *total, u32 *effective) {
    TunerBitRate(port, 252, total, effective);
}

void FPGA_getFTATunerBitRate(u8 port, u32 *total, u32 *effective) {
    TunerBitRate(port, 248, total, effective);
}

void FPGA_GetChannelBitRate(u16 channel, u32 *total, u32 *effective) {
    if (total == nullptr || effective == nullptr) return;
    const FpgaCardType_st &card = Card();
    const bool ciCard = card.IsDVBS2CI01() || card.IsABSCI();
    const bool fta01 = card.IsDVBS2FTA01();

    Bitrate_MutexLock();
    const u32 mode = ciCard ? 4 : 1;
    if ((Rd(576) & 0xFFFF) != mode) {
        Wr(576, mode);
        Strobe(579);
        Timer_sleep(2);  // the counters restart in the new mode
    }
    FpgaChannelRoute_st route{};
    if (s_outputs.load()->GetChannelRoute(channel, &route) != 0) {
        Bitrate_MutexUnlock();
        return;
    }
    if (route.bypass != 1 && route.dropPackets == 0) {
        // The configured rate stands for the total.
        if (route.hasRateEntry == 0) {
            Bitrate_MutexUnlock();
            LOG_AT("ERROR", "FPGA", "channel %u has no rate entry\n", static_cast<unsigned>(channel));
            return;
        }
        Wr(583, channel);
        const u32 e = Rd(584);
        *effective = e * PACKET_BITS / 1000;
        *total = static_cast<u32>(route.rate) * 10;
        Bitrate_MutexUnlock();
        return;
    }
    Wr(583, channel);
    u32 t = 0, e = 0;
    if (route.bypass == 1 || fta01 || ciCard) {
        t = Rd(584);
        e = Rd(585);
    }
    Bitrate_MutexUnlock();
    *total = t * PACKET_BITS / 1000;
    *effective = e * PACKET_BITS / 1000;
}

u32 FPGA_GetPIDBitRate(u16 pid) {
    Bitrate_MutexLock();
    Wr(580, pid);
    const u32 r = Rd(581);
    Bitrate_MutexUnlock();
    return r * PACKET_BITS;
}

u32 FPGA_GetPIDBitInfo(u16 stream, u16 pid, u32 *rate, u8 *errors) {
    if (rate == nullptr) {
        log_printf("ERROR", "FPGA", "[%s:%d] pu32BitRate is null\r\n\n", __func__, __LINE__);
        return 0xC0000;
    }
    if (errors == nullptr) {
        log_printf("ERROR", "FPGA", "[%s:%d] pu8CcNumber is null\r\n\n", __func__, __LINE__);
        return 0xC0000;
    }
    Bitrate_MutexLock();
    if ((Rd(577) & 0xFFFF) != stream) {
        Wr(577, stream);
        Timer_sleep(1);  // the counters settle on the new stream
    }
    Wr(580, pid);
    const u32 r = Rd(581);
    const u32 c = Rd(582);
    Bitrate_MutexUnlock();
    *errors = static_cast<u8>(c & 0x7F);
    *rate = r * PACKET_BITS / 1000;
    return 0;
}

// ---- PSI scanners ----

void FPGA_FilterPID(u8 scanner, u16 pid, u8 tableId, u8 sectionNumber) {
    if (scanner > 3) {
        log_printf("ERROR", "FPGA", "[%s:%d] Input Error,u8TSScannerIndex[%u]\n", __func__,
                   __LINE__, static_cast<unsigned>(scanner));
        return;
    }
    Wr(516u + scanner, pid);
    Wr(520u + scanner, static_cast<u32>(sectionNumber) << 8 | tableId);
    Strobe(536u + scanner);
}

// ---- SI packet insertion ----

void FPGA_SendSIPacket2Logic(const u32 *words, u32 count) {
    SendSIPacket(words, count, 1041, 1042, 1043, 1044);
}

void FPGA_SendSIPacket2Logic1(const u32 *words, u32 count) {
    SendSIPacket(words, count, 1137, 1138, 1139, 1140);
}

// ---- BISS ----

void FPGA_writeBissKey(u8 keyIndex, const u32 key[2]) {
    if (key == nullptr) return;
    Wr(611, keyIndex);
    Wr(612, key[1]);
    Wr(613, key[0]);
    Pulse(610);
}

void FPGA_setBissKeyEntry(u8 input, u32 entry, u8 valid, u16 pid, u8 keyIndex) {
    Wr(626, static_cast<u32>(input) << 8 | entry);
    // The key index has 6 bits; more would spill into the PID field.
    Wr(627, static_cast<u32>(valid) << 19 | static_cast<u32>(pid) << 6 | (keyIndex & 0x3Fu));
    Pulse(625);
}

void FPGA_switchBissKeyEntryRAM() { Strobe(624); }

u32 FPGA_setBissEnable(u32 mask) {
    Wr(608, ~mask & 0xFFu);
    return 0;
}

std::mutex &FPGA_GetExpanderLock() { return State().expanderLock; }
