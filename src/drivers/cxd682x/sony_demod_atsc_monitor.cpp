// CXD682x ATSC 1.0 monitors, in integer arithmetic.
#include "drivers/cxd682x/sony_demod_atsc.h"

namespace {

// 207 bytes of 8 bits. PreRSBER uses this only to bound its error count; its division works from
// the byte count and folds the 8 into the multipliers.
constexpr u32 RS_BLOCK_BITS = 1656;
constexpr u32 RS_BLOCK_BYTES = 207;
constexpr u32 SYMBOL_RATE_HZ = 10762238;
// Half of SYMBOL_RATE_HZ. As the divisor it keeps r * 500 below 2.7e9, inside 32 bits; the full
// rate would overflow.
constexpr u32 HALF_SYMBOL_RATE_HZ = 5381119;
constexpr u32 RATIO_NUMERATOR = 3072000000U;  // times 2^17
constexpr u32 RATIO_OFFSET = 1U << 25;
constexpr s32 SNR_BASE = 70418;

// The lock, AGC and signal level readings stop at these checks, as they need an active ATSC tune
// but no demodulator lock.
s32 Common(sony_demod_context *d, const void *out)
{
    if (d == nullptr || out == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE || d->system != SONY_DTV_SYSTEM_ATSC) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return SONY_RESULT_OK;
}

s32 Guarded(sony_demod_context *d, const void *out)
{
    // CheckLockForMonitor uses d without a null check, so Common has to pass first.
    const s32 rc = Common(d, out);
    return rc != SONY_RESULT_OK ? rc : sony_demod_atsc_CheckLockForMonitor(d);
}

s32 ReadMon(sony_demod_context *d, u8 bank, u8 reg, u8 *data, u32 size)
{
    const s32 rc = sony_demod_Select(d, d->addrAtscMon, bank);
    return rc != SONY_RESULT_OK ? rc : sony_demod_Read(d, d->addrAtscMon, reg, data, size);
}

s32 ReadBlocks(sony_demod_context *d, u32 *blocks)
{
    // The count arrives low byte first, at most 0xFFFFFF. The three error-rate monitors divide by
    // it, so each refuses 0 after this call.
    u8 b[3] = {};
    const s32 rc = ReadMon(d, 0x0D, 0x9A, b, 3);
    if (rc == SONY_RESULT_OK) {
        *blocks = static_cast<u32>(b[2]) << 16 | static_cast<u32>(b[1]) << 8 | b[0];
    }
    return rc;
}

// One step of the long division: quotient times factor plus what the
// remainder gives.
void Step(u32 &q, u32 &r, u32 factor, u32 divisor)
{
    // Needs r < divisor and r * factor within 32 bits. No precision is lost between steps: 7 / 4
    // starts as q = 1, r = 3, and a factor of 10 gives q = 10 + 30 / 4 = 17, r = 2, which is 70 /
    // 4. q must be updated before r, as it uses the old remainder.
    q = q * factor + (r * factor) / divisor;
    r = (r * factor) % divisor;
}

u32 Round(u32 q, u32 r, u32 divisor)
{
    // An exact half rounds down: q = 17, r = 2, divisor = 4 stays 17.
    return r > divisor / 2 ? q + 1 : q;
}

s32 Offset20(const u8 *b)
{
    // Low byte first; the upper four bits of b[2] are dropped before the sign is taken from bit
    // 19.
    const u32 raw = (static_cast<u32>(b[2] & 0x0F) << 16) | static_cast<u32>(b[1]) << 8 | b[0];
    return sony_Convert2SComplement(raw, 20);
}

}  // namespace

s32 sony_demod_atsc_CarrierOffsetFromSum(s64 sum)
{
    // 273 is half of 546, added towards the sum's sign because C++ division truncates: 819 gives
    // -(1092 / 546) = -2 and -819 gives 2.
    return static_cast<s32>(sum >= 0 ? -((sum + 273) / 546) : -((sum - 273) / 546));
}

s32 sony_demod_atsc_CheckLockForMonitor(sony_demod_context *d)
{
    u8 v = 0;
    // A failed read and a clear lock bit both come back as a hardware-state error, so callers
    // can't tell a bus fault from a lost lock.
    if (ReadMon(d, 0x0D, 0x86, &v, 1) != SONY_RESULT_OK || (v & 0x01) == 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_SyncStat(sony_demod_context *d, u8 *vqLock, u8 *agcLock, u8 *tsLock, u8 *unlockDetected)
{
    if (vqLock == nullptr || agcLock == nullptr || tsLock == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Common covers d and unlockDetected; the other three pointers were checked above. The lock
    // guard is left out since reporting a missing lock is the purpose here.
    s32 rc = Common(d, unlockDetected);
    u8 ts = 0;
    u8 agc = 0;
    u8 vq = 0;
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0F, 0x11, &ts, 1);
    }
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x09, 0x62, &agc, 1);
    }
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x86, &vq, 1);
    }
    // Outputs change only when all three reads succeeded. Bit 6 of the AGC byte is inverted: 0x50
    // gives agcLock 1 and unlockDetected 0, 0x10 gives 1 and 1.
    if (rc == SONY_RESULT_OK) {
        *vqLock = vq & 0x01;
        *agcLock = (agc >> 4) & 0x01;
        *tsLock = ts & 0x01;
        *unlockDetected = (agc & 0x40) == 0 ? 1 : 0;
    }
    return rc;
}

s32 sony_demod_atsc_monitor_IFAGCOut(sony_demod_context *d, u32 *ifAgc)
{
    s32 rc = Common(d, ifAgc);
    u8 b[2] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x09, 0x63, b, 2);
    }
    if (rc == SONY_RESULT_OK) {
        *ifAgc = (static_cast<u32>(b[1] & 0x3F) << 8) | b[0];
    }
    return rc;
}

s32 sony_demod_atsc_monitor_CarrierOffset(sony_demod_context *d, s32 *offsetHz)
{
    s32 rc = Guarded(d, offsetHz);
    u8 p[3] = {};
    u8 q[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x06, 0xF8, p, 3);
    }
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x07, 0x30, q, 3);
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // Two 20-bit terms can reach 4280 * 2^19 = 2243952640, past the s32 range, hence the 64-bit
    // factors. After the division by 546 the result fits s32 again.
    const s64 sum = 1155LL * Offset20(p) + 3125LL * Offset20(q);
    s32 offset = sony_demod_atsc_CarrierOffsetFromSum(sum);
    if (d->atscSpectrumInverted == 1) {
        offset = -offset;
    }
    *offsetHz = offset;
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_PreRSBER(sony_demod_context *d, u32 *ber)
{
    s32 rc = Guarded(d, ber);
    u8 b[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x90, b, 3);
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // The result is in units of 1e-7, so this flag reports a rate of 1.0. It is tested before bit
    // 5, which must be set for the count to be used.
    if ((b[2] & 0x40) != 0) {
        *ber = 10000000;
        return SONY_RESULT_OK;
    }
    if ((b[2] & 0x20) == 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    const u32 errors = (static_cast<u32>(b[2] & 0x1F) << 16) | static_cast<u32>(b[1]) << 8 | b[0];
    u32 blocks = 0;
    rc = ReadBlocks(d, &blocks);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    if (blocks == 0 || errors / RS_BLOCK_BITS > blocks) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    u32 divisor = 0;
    u32 q = 0;
    u32 r = 0;
    // Both branches compute errors * 10^7 / (1656 * blocks) without leaving 32 bits. With 1656
    // errors in 1000 blocks, 1656000 / 207000 = 8, and the factors 5 * 5 * 5 * 10 make it 10000, a
    // rate of 1e-3. For larger counts the divisor is cut by 16 and the multipliers with it, 625 *
    // 125 instead of 1000 * 1250, so that the remainder products still fit.
    if (blocks <= 0xFFFFE) {
        divisor = RS_BLOCK_BYTES * blocks;
        q = errors * 1000 / divisor;
        r = errors * 1000 % divisor;
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
        Step(q, r, 10, divisor);
    } else {
        divisor = (RS_BLOCK_BYTES * blocks) >> 4;
        q = errors * 625 / divisor;
        r = errors * 625 % divisor;
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
    }
    *ber = Round(q, r, divisor);
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_PreRSSER(sony_demod_context *d, u32 *ser)
{
    s32 rc = Guarded(d, ser);
    u8 b[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x93, b, 3);
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    if ((b[2] & 0x08) != 0) {
        *ser = 10000000;
        return SONY_RESULT_OK;
    }
    if ((b[2] & 0x04) == 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    const u32 errors = (static_cast<u32>(b[2] & 0x03) << 16) | static_cast<u32>(b[1]) << 8 | b[0];
    u32 blocks = 0;
    rc = ReadBlocks(d, &blocks);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    if (blocks == 0 || errors / RS_BLOCK_BYTES > blocks) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    u32 divisor = 0;
    u32 q = 0;
    u32 r = 0;
    // Same scale of 1e-7, per byte: 207 errors in 1000 blocks give 2070000 / 207000 = 10, then
    // 10000. In the other branch the divisor is cut by 8 and can reach about 4.3e8, where a step
    // of 10 could overflow, so it uses steps of 5.
    if (blocks <= 0xFFFFE) {
        divisor = RS_BLOCK_BYTES * blocks;
        q = errors * 10000 / divisor;
        r = errors * 10000 % divisor;
        Step(q, r, 10, divisor);
        Step(q, r, 10, divisor);
        Step(q, r, 10, divisor);
    } else {
        divisor = (RS_BLOCK_BYTES * blocks) >> 3;
        q = errors * 10000 / divisor;
        r = errors * 10000 % divisor;
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
        Step(q, r, 5, divisor);
    }
    *ser = Round(q, r, divisor);
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_PostRSWER(sony_demod_context *d, u32 *wer)
{
    s32 rc = Guarded(d, wer);
    u8 b[2] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x96, b, 2);
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    if ((b[1] & 0x80) != 0) {
        *wer = 1000000;
        return SONY_RESULT_OK;
    }
    if ((b[1] & 0x40) == 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    const u32 errors = (static_cast<u32>(b[1] & 0x3F) << 8) | b[0];
    u32 blocks = 0;
    rc = ReadBlocks(d, &blocks);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    if (blocks == 0 || blocks < errors) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    // Scale is 1e-6. Since errors <= blocks, the product is at most 4094000000 and fits u32; this
    // branch truncates, so 2 of 3 gives 666666. The longer path rounds: 4000 of 6000 gives 666667.
    if (blocks <= 4094) {
        *wer = errors * 1000000 / blocks;
        return SONY_RESULT_OK;
    }
    u32 q = errors * 100000 / blocks;
    u32 r = errors * 100000 % blocks;
    Step(q, r, 10, blocks);
    *wer = Round(q, r, blocks);
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_PacketError(sony_demod_context *d, u8 *packetError)
{
    s32 rc = Guarded(d, packetError);
    u8 v = 0;
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x82, &v, 1);
    }
    if (rc == SONY_RESULT_OK) {
        *packetError = v & 0x01;
    }
    return rc;
}

s32 sony_demod_atsc_monitor_SNR(sony_demod_context *d, s32 *snr)
{
    s32 rc = Guarded(d, snr);
    u8 b[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x0D, 0x70, b, 3);
    }
    if (rc == SONY_RESULT_OK) {
        // 23 bits are kept. The logarithm is subtracted, so a larger reading means a lower result.
        const u32 v = (static_cast<u32>(b[2] & 0x7F) << 16) | static_cast<u32>(b[1]) << 8 | b[0];
        *snr = SNR_BASE - 100 * static_cast<s32>(sony_math_log10(v));
    }
    return rc;
}

s32 sony_demod_atsc_monitor_SamplingOffset(sony_demod_context *d, s32 *ppm)
{
    s32 rc = Guarded(d, ppm);
    u8 b[6] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x06, 0x17, b, 6);
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // 44 bits, low byte first; the shift by 18 below keeps the top 26, whose highest bit is the
    // sign.
    const u64 word = (static_cast<u64>(b[5] & 0x0F) << 40) | static_cast<u64>(b[4]) << 32 |
                     static_cast<u64>(b[3]) << 24 | static_cast<u64>(b[2]) << 16 | static_cast<u64>(b[1]) << 8 | b[0];
    const s32 ratio = sony_Convert2SComplement(static_cast<u32>(word >> 18), 26);
    if (ratio < 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    // With ratio in 0 to 2^25 - 1 the divisor stays below 2^26, so r * 64 fits in 32 bits. The
    // factors 64 * 64 * 32 supply the 2^17 missing from RATIO_NUMERATOR, and the estimate lies
    // between 6000000 and 12000000.
    const u32 divisor = static_cast<u32>(ratio) + RATIO_OFFSET;
    u32 q = RATIO_NUMERATOR / divisor;
    u32 r = RATIO_NUMERATOR % divisor;
    // Remainders stay below the divisor (< 2^27), so the steps fit 32 bits.
    Step(q, r, 64, divisor);
    Step(q, r, 64, divisor);
    Step(q, r, 32, divisor);
    const u32 estimate = Round(q, r, divisor);
    // Positive when the estimate is below the nominal rate. The factors 500 * 500 * 200 over half
    // the rate give hundredths of a ppm: a difference of 1 Hz becomes 50000000 / 5381119, rounded
    // to 9.
    s64 diff = static_cast<s64>(SYMBOL_RATE_HZ) - estimate;
    const s32 sign = diff < 0 ? -1 : 1;
    if (diff < 0) {
        diff = -diff;
    }
    const u32 dd = static_cast<u32>(diff);
    q = dd / HALF_SYMBOL_RATE_HZ;
    r = dd % HALF_SYMBOL_RATE_HZ;
    Step(q, r, 500, HALF_SYMBOL_RATE_HZ);
    Step(q, r, 500, HALF_SYMBOL_RATE_HZ);
    Step(q, r, 200, HALF_SYMBOL_RATE_HZ);
    *ppm = sign * static_cast<s32>(Round(q, r, HALF_SYMBOL_RATE_HZ));
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_monitor_SignalLevelData_ForUnlockOptimization(sony_demod_context *d, u32 *data)
{
    s32 rc = Common(d, data);
    u8 b[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x09, 0x68, b, 3);
    }
    if (rc == SONY_RESULT_OK) {
        *data = static_cast<u32>(b[2]) << 16 | static_cast<u32>(b[1]) << 8 | b[0];
    }
    return rc;
}

s32 sony_demod_atsc_monitor_InternalDigitalAGCOut(sony_demod_context *d, u32 *value)
{
    s32 rc = Common(d, value);
    u8 b[3] = {};
    if (rc == SONY_RESULT_OK) {
        rc = ReadMon(d, 0x08, 0x1B, b, 3);
    }
    if (rc == SONY_RESULT_OK) {
        *value = (static_cast<u32>(b[2] & 0x0F) << 16) | static_cast<u32>(b[1]) << 8 | b[0];
    }
    return rc;
}
