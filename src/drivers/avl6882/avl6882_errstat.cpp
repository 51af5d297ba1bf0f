// AVL6882 error statistics: bit and packet counters of the block at
// 0x132050, the BER with its 64-bit totals across counter overflow.
#include "drivers/avl6882/avl6882_rx.h"

#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_rxio.h"

using namespace avl6882;

namespace {

// Configures, resets and reads the error counters of one hardware block, and keeps running totals
// in the chip record so a rate can span more than the 32-bit counters hold. ErrorStatMode6882 sets
// the measuring mode, and the reset functions clear the software totals together with the hardware
// counters. GetBER6882 passes types below 4 to the active receiver's own callback and computes
// other types from the counters.
constexpr u32 E = 0x132050;
constexpr u32 kBitControl = E + 4;
constexpr u32 kBitErrors = E + 8;
constexpr u32 kBytes = E + 12;
// Half the 32-bit range: counts are moved into the 64-bit totals well before the bit count can
// wrap.
constexpr u32 kLatchAbove = 0x80000000;
constexpr u16 kUnlockedStatus = static_cast<u16>(kUnlockedRate & 0xFFFF);

// Clearing is applied last, so a bit named in both masks ends up clear.
u16 ReadSetWrite(u8 port, u32 reg, u32 set, u32 clear)
{
    u32 v = 0;
    const u16 rc = R32(port, reg, &v);
    return rc | W32(port, reg, (v | set) & ~clear);
}

}  // namespace

u16 ErrorStatMode6882(u32 mode, u32 type, u32 periodMs, u32 packetNumber, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = W32(port, E + 0xC0, mode);
    rc |= W32(port, E + 0x8C, type);
    AVL6882_U64 period{};
    // The period is in MPEG clock ticks and needs 64 bits: a 100 MHz clock and 3000 ms give 100000
    // * 3000 = 300000000.
    Multiply32_6882(&period, c->mpegClockHz / 1000, periodMs);
    rc |= W32(port, E + 0x90, period.uiLowWord);
    rc |= W32(port, E + 0x94, period.uiHighWord);
    rc |= W32(port, E + 0x98, packetNumber);
    rc |= W32(port, E + 0x9C, 0);
    // Mode 1 needs a 0-1-0 pulse, sent after the period and packet registers are filled.
    if (mode == 1) {
        rc |= W32(port, E + 0x88, 0);
        rc |= W32(port, E + 0x88, 1);
        rc |= W32(port, E + 0x88, 0);
    }
    return rc;
}

u16 ResetPER6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    c->statsInvalid = 0;
    c->perPktTotal = c->perErrTotal = c->perPktSum = c->perErrSum = {};
    u16 rc = ReadSetWrite(port, kBitControl, 1, 0);
    u32 v = 0;
    rc |= R32(port, kBitControl, &v);
    // Bit 0 is pulsed while bit 3 is held high; bit 3 stays set afterwards.
    rc |= W32(port, kBitControl, v | 8);
    rc |= W32(port, kBitControl, v | 9);
    rc |= W32(port, kBitControl, (v | 8) & ~1u);
    return rc;
}

u16 ResetErrorStat6882(u8 port) { return ResetPER6882(port); }

u16 InitErrorStat6882(u8 port)
{
    if (AVL6882_Chip(port) == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    return ErrorStatMode6882(1, 1, 3000, 0, port) | ResetPER6882(port);
}

u16 ResetBER6882(AVL6882_BERConfig *config, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || config == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    c->statsAuxFlag = 0;
    c->statsInvalid = 0;
    c->berBitTotal = c->berErrTotal = c->berBitSum = c->berErrSum = {};
    u16 rc = ReadSetWrite(port, kBitControl, 2, 0);
    config->forcedOne = 1;
    u32 v = 0;
    rc |= R32(port, kBitControl, &v);
    // One bit of patternA lands in bit 5 with bit 4 forced on; the next step puts three bits of
    // patternB in bits 6..8, so patternB 5 becomes 0x140.
    v = (v & ~0x30u) | ((config->patternA << 5 | 1u << 4) & 0x30u);
    rc |= W32(port, kBitControl, v);
    v = (v & ~0x1C0u) | ((config->patternB << 6) & 0x1C0u);
    rc |= W32(port, kBitControl, v);
    // Polls up to 200 times without a pause, so the limit depends on bus speed. The count must
    // exceed the argument: 999 waits for 1000 bytes.
    const auto waitBytes = [&](u32 above) {
        for (u32 i = 0; i < 200; ++i) {
            u32 bytes = 0;
            rc |= R32(port, kBytes, &bytes);
            if (bytes > above) {
                return true;
            }
        }
        return false;
    };
    bool sync = false;
    for (u32 attempt = 0; attempt <= 10; ++attempt) {
        rc |= W32(port, kBitControl, v | 6);
        rc |= W32(port, kBitControl, (v | 4) & ~2u);
        waitBytes(999);
        rc |= W32(port, kBitControl, v | 6);
        rc |= W32(port, kBitControl, v & ~6u);
        const bool counted = waitBytes(9999);
        rc |= W32(port, kBitControl, (v | 2) & ~4u);
        u32 bytes = 0;
        u32 errors = 0;
        rc |= R32(port, kBytes, &bytes);
        rc |= R32(port, kBitErrors, &errors);
        // Too few bytes means no usable stream, so further attempts are dropped.
        if (!counted) {
            break;
        }
        // Sync is accepted up to one error in ten bits: 10000 bytes are 80000 bits and allow 8000
        // errors. The 64-bit products avoid overflow.
        if (static_cast<u64>(bytes) * 8 >= static_cast<u64>(errors) * 10) {
            sync = true;
            break;
        }
    }
    if (sync) {
        rc |= W32(port, kBitControl, v & ~6u);
    }
    config->syncResult = sync ? 1 : 0;
    return rc;
}

u16 GetBER6882(u32 *ber, u32 type, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr || ber == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    AVL6882_GetLockStatus(&locked, port);
    // Without lock the fixed unlocked rate is reported and its low 16 bits become the status. The
    // totals are kept.
    if (locked != 1) {
        c->statsInvalid = 1;
        *ber = kUnlockedRate;
        return kUnlockedStatus;
    }
    c->statsInvalid = 0;
    if (type < 4) {
        return c->rx.GetPrePostBER != nullptr ? c->rx.GetPrePostBER(ber, type, port) : AVL_EC_OK;
    }
    u32 errors = 0;
    u32 bytes = 0;
    u16 rc = R32(port, kBitErrors, &errors);
    rc |= R32(port, kBytes, &bytes);
    u32 bits = bytes * 8;
    // The counters are read again after bit 1 is set, so the totals receive the latest counts. The
    // local counts are then zeroed, or the sums below would include them twice.
    if (bits > kLatchAbove) {
        u32 control = 0;
        rc |= R32(port, kBitControl, &control);
        rc |= W32(port, kBitControl, control | 2);
        errors = 0;
        bytes = 0;
        rc |= R32(port, kBitErrors, &errors);
        rc |= R32(port, kBytes, &bytes);
        bits = bytes * 8;
        rc |= W32(port, kBitControl, control & ~2u);
        Add32To64_6882(&c->berBitTotal, bits);
        Add32To64_6882(&c->berErrTotal, errors);
        bits = 0;
        errors = 0;
    }
    // The sums are rebuilt from the totals plus the live counts on each call, so repeated calls do
    // not add the same counts again.
    c->berBitSum = c->berBitTotal;
    Add32To64_6882(&c->berBitSum, bits);
    c->berErrSum = c->berErrTotal;
    Add32To64_6882(&c->berErrSum, errors);
    AVL6882_U64 scaled{};
    // Errors are scaled by kUnlockedRate before the division by bits, so a stream with every bit
    // wrong reports that same value.
    Multiply32_6882(&scaled, c->berErrSum.uiLowWord, kUnlockedRate);
    c->lastBER = Divide64_6882(c->berBitSum, scaled);
    *ber = c->lastBER;
    return rc;
}
