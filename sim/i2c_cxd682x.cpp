// CXD682x demodulator model of the simulated card.
#include "sim/i2c_cxd682x.h"

#include "sim/profile.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Models a demodulator chip that answers at four bus addresses, each a small front object that
// forwards to one shared chip. Plain registers go to a banked store, while the core's mailbox
// gathers a command and runs it when the transfer stops. A soft reset looks for a carrier at the
// tuner's frequency, and each unscripted monitor read then checks that carrier again and computes
// its value from it. The tuner must therefore be set before the reset, and lock shows only after
// enough polls of the lock register.
constexpr u32 ATSC_BOARD_VALUE = 4;
constexpr u32 HW_VERSION_CXD = 2;
constexpr u8 MAILBOX = 0x0A;
constexpr u8 CMD_SOFT_RESET = 0xB3;
constexpr u8 CMD_WRITE = 0xC5;
constexpr u8 CMD_READ = 0xC6;
constexpr u8 REPLY_OK = 0x70;
constexpr double SYMBOL_RATE_HZ = 10762238.0;
// Both tables are indexed by SimCxd682xBlock_en, so their order must match the enum.
constexpr u8 EVEN[4] = {0x64, 0x66, 0x44, 0x10};
constexpr u8 ODD[4] = {0x6C, 0x6E, 0x4C, 0x18};

// Rounds to the nearest integer and limits the result to 0..max, so a value can't spill into the
// flag bits above its field.
u32 Clamp(double v, u32 max)
{
    return static_cast<u32>(std::clamp(std::lround(v), 0L, static_cast<long>(max)));
}

// Byte 0 is the lowest, so multi-byte monitor values have their low byte at the lowest register.
u8 ByteOf(u64 v, u32 i) { return static_cast<u8>(v >> (8 * i)); }

}  // namespace

void SimI2cCxd682xAddress::Start(bool read)
{
    // A read start keeps the pointer, so a read continues where the preceding write set it.
    if (!read) {
        expectPointer = true;
        written.clear();
    }
}

bool SimI2cCxd682xAddress::Write(u8 byte)
{
    if (expectPointer) {
        pointer = byte;
        expectPointer = false;
        return true;
    }
    // The pointer stays at 0x0A while command bytes are gathered, so a following read starts at
    // reply byte 0.
    if (block == SIM_CXD_CORE && pointer == MAILBOX) {
        written.push_back(byte);
        return true;
    }
    chip->OnWrite(block, pointer, byte);
    ++pointer;
    return true;
}

u8 SimI2cCxd682xAddress::Read()
{
    if (block == SIM_CXD_CORE && pointer >= MAILBOX && pointer < MAILBOX + 6) {
        return chip->reply[pointer++ - MAILBOX];
    }
    return chip->OnRead(block, pointer++);
}

void SimI2cCxd682xAddress::Stop()
{
    // Only a transfer of exactly six bytes runs; a shorter or longer one is dropped.
    if (block == SIM_CXD_CORE && written.size() == 6) {
        chip->OnCommand(written);
    }
    written.clear();
}

SimI2cCxd682x::SimI2cCxd682x(u32 p, u32 b) : port(p), bus(b) {}

bool SimI2cCxd682x::GateOpen() const
{
    // Looks at bank 0 directly, whatever bank is selected at the moment.
    return (regs[SIM_CXD_SYSTEM][0][0x08] & 0x01) != 0;
}

void SimI2cCxd682x::OnWrite(SimCxd682xBlock_en blk, u8 reg, u8 value)
{
    if (reg == 0x00) {
        bank[blk] = value;
        return;
    }
    const u8 bk = bank[blk];
    const u8 before = regs[blk][bk][reg];
    regs[blk][bk][reg] = value;
    // The new value is already stored, so GateOpen gives the new state when the bus is told.
    // Rewriting the same bit 0 tells it nothing.
    if (blk == SIM_CXD_SYSTEM && bk == 0 && reg == 0x08 && ((before ^ value) & 1) != 0) {
        SimI2c_GateChanged(bus);
    } else if (blk == SIM_CXD_SYSTEM && bk == 0 && reg == 0x17 && value == 0x01) {
        // The sleep sequence's last step.
        locked = false;
        lockReads = 0;
        SimRf_SetDemodLocked(port, false);
    }
}

u8 SimI2cCxd682x::OnRead(SimCxd682xBlock_en blk, u8 reg)
{
    if (reg == 0x00) {
        return bank[blk];
    }
    const u8 bk = bank[blk];
    if (blk == SIM_CXD_SYSTEM && bk == 0 && reg == 0xFB) {
        // The id is split over two registers: 412 is 0x19C, so 0xFB reads 0x01 and 0xFD reads
        // 0x9C.
        return static_cast<u8>((chipId >> 8) & 0x03);
    }
    if (blk == SIM_CXD_SYSTEM && bk == 0 && reg == 0xFD) {
        return static_cast<u8>(chipId & 0xFF);
    }
    if (blk == SIM_CXD_MONITOR) {
        return Monitor(reg);
    }
    return regs[blk][bk][reg];
}

// Needs a full six-byte command, since the bytes are indexed without a size check. A muted or
// scripted core still counts the command but doesn't carry it out, so a soft reset then acquires
// nothing.
void SimI2cCxd682x::OnCommand(const std::vector<u8> &c)
{
    ++commands;
    if (mailboxMute) {
        reply = {};
        return;
    }
    if (replyScripted) {
        reply = scriptedReply;
        return;
    }
    reply = {REPLY_OK, 0, 0, 0, 0, c[0]};
    if (c[0] == CMD_WRITE) {
        u8 &r = core[c[1]][c[2]];
        // Only the bits set in the mask c[4] change: old 0xF0, value 0x0F and mask 0x3C give 0xCC.
        r = static_cast<u8>((r & ~c[4]) | (c[3] & c[4]));
    } else if (c[0] == CMD_READ) {
        reply[1] = core[c[1]][c[2]];
    } else if (c[0] == CMD_SOFT_RESET) {
        Acquire();
    }
}

void SimI2cCxd682x::Acquire()
{
    // Restarts the poll count, so after each soft reset the lock flags wait out the delay again,
    // even on the same carrier.
    lockReads = 0;
    const u32 tuned = tuner ? tuner->TunedKHz() : 0;
    locked = tuned != 0 && SimRf_Find(port, tuned, SIM_CXD682X_PULL_IN_KHZ, "atsc", &carrier);
    SimRf_SetDemodLocked(port, locked);
}

void SimI2cCxd682x::Track()
{
    if (!locked) {
        return;
    }
    SimRfCarrier_st now{};
    const u32 tuned = tuner ? tuner->TunedKHz() : 0;
    if (tuned == 0 || !SimRf_Find(port, tuned, SIM_CXD682X_PULL_IN_KHZ, "atsc", &now)) {
        locked = false;
        SimRf_SetDemodLocked(port, false);
        return;
    }
    // Keeps the delay found at acquisition; a larger one from the refreshed carrier could make
    // flags that are already up drop again.
    const u32 delay = carrier.lockDelay;
    carrier = now;
    carrier.lockDelay = delay;
}

u8 SimI2cCxd682x::Monitor(u8 reg)
{
    const u8 bk = bank[SIM_CXD_MONITOR];
    if (monitorScripted) {
        return regs[SIM_CXD_MONITOR][bk][reg];
    }
    // Counted before Visible is asked: with a lockDelay of 2 the third read of this register is
    // the first to show lock.
    if (bk == 0x0F && reg == 0x11) {
        ++lockReads;
    }
    Track();
    const bool on = Visible();
    const u32 tuned = tuner ? tuner->TunedKHz() : 0;
    // Tests only the bank and the lower bound; each use adds its own upper bound.
    const auto at = [&](u8 b, u8 r) { return bk == b && reg >= r; };
    if (bk == 0x0D && reg == 0x86) {
        return on ? 0x01 : 0x00;
    }
    if (bk == 0x09 && reg == 0x62) {
        return on ? 0x50 : 0x00;
    }
    if (bk == 0x0F && reg == 0x11) {
        return on ? 0x01 : 0x00;
    }
    if (at(0x09, 0x63) && reg <= 0x64) {
        // The IF AGC closes further on a stronger carrier.
        SimRfCarrier_st c{};
        const double level =
            tuned != 0 && SimRf_Find(port, tuned, 3000, nullptr, &c) ? c.levelDbm : SIM_RF_NOISE_FLOOR_DBM;
        // Comes before the lock test, so AGC reads without lock too. A level of -60 dBm gives 8192
        // - 3200 = 4992 = 0x1380: 0x80 at 0x63 and 0x13 at 0x64.
        const u32 agc = Clamp(8192.0 - 80.0 * (level + 100.0), 0x3FFF);
        return reg == 0x63 ? ByteOf(agc, 0) : ByteOf(agc, 1);
    }
    // From here on, stored registers read 0 as well until lock is visible.
    if (!on) {
        return 0;
    }
    if (at(0x06, 0xF8) && reg <= 0xFA) {
        // The driver's offset is -(1155 P) / 546 with the second term 0.
        const double offsetHz = static_cast<double>(carrier.frequencyKHz) * 1000.0 - tuned * 1000.0;
        // A 20-bit two's complement value: a carrier 100 kHz above the tuned frequency gives
        // -47273, or 0xF4757, read as 0x57, 0x47, 0x0F.
        const s32 p = static_cast<s32>(std::lround(-offsetHz * 546.0 / 1155.0));
        const u32 raw = static_cast<u32>(std::clamp(p, -524288, 524287)) & 0xFFFFF;
        return ByteOf(raw, reg - 0xF8);
    }
    if (at(0x07, 0x30) && reg <= 0x32) {
        return 0;
    }
    if (at(0x06, 0x17) && reg <= 0x1C) {
        // The clock ratio of the nominal symbol rate, in the top 26 of 44 bits.
        const u64 ratio = static_cast<u64>(std::llround(3072000000.0 * 131072.0 / SYMBOL_RATE_HZ)) - (1ULL << 25);
        // The shift leaves the low 18 bits clear, so 0x17 and 0x18 read 0.
        return ByteOf(ratio << 18, reg - 0x17);
    }
    if (at(0x0D, 0x9A) && reg <= 0x9C) {
        return ByteOf(SIM_CXD682X_BLOCKS, reg - 0x9A);
    }
    if (at(0x0D, 0x90) && reg <= 0x92) {
        const double e = carrier.ber * 1656.0 * SIM_CXD682X_BLOCKS;
        // A count that fits carries bit 21, one that doesn't gives bit 22 alone. A bit error rate
        // of 1e-4 gives 1656, read as 0x200678.
        const u32 v = e > 0x1FFFFF ? 0x400000 : (Clamp(e, 0x1FFFFF) | 0x200000);
        return ByteOf(v, reg - 0x90);
    }
    if (at(0x0D, 0x93) && reg <= 0x95) {
        const double e = carrier.ber * 8.0 * 207.0 * SIM_CXD682X_BLOCKS;
        // The same count as at 0x90 in a narrower field: at a bit error rate of 0.02 the 331200
        // errors overflow here but still fit there.
        const u32 v = e > 0x3FFFF ? 0x080000 : (Clamp(e, 0x3FFFF) | 0x040000);
        return ByteOf(v, reg - 0x93);
    }
    if (at(0x0D, 0x96) && reg <= 0x97) {
        const double e = carrier.per * SIM_CXD682X_BLOCKS;
        const u32 v = e > 0x3FFF ? 0x8000 : (Clamp(e, 0x3FFF) | 0x4000);
        return ByteOf(v, reg - 0x96);
    }
    if (bk == 0x0D && reg == 0x82) {
        return carrier.per > 0.0 ? 1 : 0;
    }
    if (at(0x0D, 0x70) && reg <= 0x72) {
        // A noise figure that grows tenfold for each 10 dB of SNR lost; 20 dB gives about 110,100.
        const u32 v = Clamp(std::pow(10.0, (70.418 - carrier.snrDb) / 10.0), 0x7FFFFF);
        return ByteOf(v, reg - 0x70);
    }
    return regs[SIM_CXD_MONITOR][bk][reg];
}

u32 SimI2cCxd682x_Bus(u8 port)
{
    return port <= 1 ? 1 : 0;
}

// Ports 0 and 1 share a bus, as do 2 and 3, so the odd port of each pair needs its own address
// set.
u8 SimI2cCxd682x_Address(u8 port, SimCxd682xBlock_en block)
{
    return port % 2 == 0 ? EVEN[block] : ODD[block];
}

u32 SimI2cCxd682x_AttachPort(u8 port)
{
    if (port >= SIM_CXD682X_PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    const u32 bus = SimI2cCxd682x_Bus(port);
    auto chip = std::make_shared<SimI2cCxd682x>(port, bus);
    if (SimProfile_Get().card.cxdChipId != 0) {
        chip->chipId = SimProfile_Get().card.cxdChipId;
    }
    chip->tuner = std::make_shared<SimI2cFreia>(port);
    chip->sub[SIM_FREIA_ADDRESS] = chip->tuner;
    u32 rc = 0;
    for (u32 b = 0; b < 4; ++b) {
        const auto block = static_cast<SimCxd682xBlock_en>(b);
        // The address object holds a plain pointer back to the chip; a shared one would form a
        // cycle, as the chip owns its address objects.
        chip->addresses[b] = std::make_shared<SimI2cCxd682xAddress>(chip.get(), block);
        // Return codes are merged and the loop goes on, so one failed attach makes the result
        // nonzero without stopping the others.
        rc |= SimI2c_Attach(bus, SimI2cCxd682x_Address(port, block), chip->addresses[b]);
    }
    rc |= SimI2c_AddGate(bus, chip);
    SimRf_SetDemodModel(port, true);
    return rc;
}

void SimI2cCxd682x_Attach()
{
    const SimProfile_st &p = SimProfile_Get();
    if (p.card.boardValue != ATSC_BOARD_VALUE || p.card.hwVersionPins < HW_VERSION_CXD) {
        return;
    }
    for (u8 port = 0; port < SIM_CXD682X_PORTS && port < p.card.portCount; ++port) {
        SimI2cCxd682x_AttachPort(port);
    }
}

std::shared_ptr<SimI2cCxd682x> SimI2cCxd682x_Chip(u8 port)
{
    if (port >= SIM_CXD682X_PORTS) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    auto dev = std::dynamic_pointer_cast<SimI2cCxd682xAddress>(
        SimI2c_Device(SimI2cCxd682x_Bus(port), SimI2cCxd682x_Address(port, SIM_CXD_SYSTEM)));
    if (!dev) {
        return nullptr;
    }
    // The bus's gate list owns the chip; the pointer shares the address
    // device's life, which the same reset ends.
    return std::shared_ptr<SimI2cCxd682x>(dev, dev->chip);
}
