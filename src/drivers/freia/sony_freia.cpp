// FREIA tuner driver and its tuner-object adapter.
#include "drivers/freia/sony_freia.h"

#include <algorithm>
#include <initializer_list>

// Drives the tuner chip over I2C and wraps that driver as a tuner object whose function pointers
// forward to it. Register sequences run through Steps, which stops at the first failure, and
// Initialize, Tune and Sleep move f->state only once their whole sequence has succeeded. The
// working order is Create, Initialize (which leaves the chip asleep), Tune, a pause, TuneEnd, then
// level reads or a frequency shift, and finally Sleep. The adapter keeps its own copy of the tuned
// frequency and system in the tuner object and picks the level offset from it. This layer takes no
// lock itself, so callers sharing a bus or an object must serialise their calls.
const char *const sony_tuner_freia_version = "1.2.0.0";

namespace {

// Create refuses this flag together with FLAG_STANDBY, so a driver that uses standby has non-zero
// levels for Wake to restore.
constexpr u32 FLAG_LEVELS_OFF = 1U << 31;
constexpr u32 FLAG_STANDBY = 1U << 30;
constexpr u32 FLAG_TERR_SET = 1U << 28;
constexpr u32 FLAG_ALT_48 = 1U << 27;
constexpr u32 FLAG_BLOCK0_LOW = 1U << 19;
constexpr u32 FLAG_BLOCK0_HIGH = 1U << 18;
constexpr u32 FLAG_A0 = 1U << 7;
constexpr u32 TUNE_PAUSE_MS = 50;

// Columns as TuneCore reads them: 0 and 1 share one byte, 2-4 and 5-7 hold one value for each of
// three frequency bands, 8 and 9 share a byte, 10 and 11 are five-bit values, and 12 and 13 matter
// for chip type 3 alone. 0xFF in column 0, 12 or 13 means no fixed value: column 0 then gives
// 0x80, and the other two fall back to flag bits.
constexpr sony_freia_row R0 = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr sony_freia_row R1 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 0, 0, 1, 0xFF, 0xFF};
constexpr sony_freia_row R3 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 0, 3, 1, 0xFF, 0xFF};
constexpr sony_freia_row R4 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 1, 0x0B, 5, 0xFF, 0xFF};
constexpr sony_freia_row R5 = {0xFF, 4, 4, 4, 4, 1, 1, 1, 0, 2, 2, 0x1D, 0xFF, 0xFF};
constexpr sony_freia_row R7 = {0xFF, 1, 8, 8, 8, 4, 4, 4, 0, 2, 2, 0x1D, 0xFF, 0xFF};
constexpr sony_freia_row R8 = {0xFF, 1, 8, 8, 8, 4, 4, 4, 0, 2, 0x1F, 4, 0xFF, 0xFF};
constexpr sony_freia_row R9 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 0, 0x1A, 0x1D, 0xFF, 0xFF};
constexpr sony_freia_row R10 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 0, 0x17, 0x1B, 0xFF, 0xFF};
constexpr sony_freia_row R11 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 1, 0x19, 0x1A, 0xFF, 0xFF};
constexpr sony_freia_row R12 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 2, 0x1B, 0x19, 0xFF, 0xFF};
constexpr sony_freia_row R13 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x18, 0x1D, 0xFF, 0xFF};
constexpr sony_freia_row R15 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 1, 0x1A, 0x1B, 0xFF, 0xFF};
constexpr sony_freia_row R16 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 2, 0x1C, 0x1A, 0xFF, 0xFF};
constexpr sony_freia_row R17 = {0xFF, 6, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 3, 0x16, 0x16, 0xFF, 0xFF};
constexpr sony_freia_row R22 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x1A, 0x1C, 0xFF, 0xFF};
constexpr sony_freia_row R23 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 2, 0x1E, 0x1D, 0xFF, 0xFF};
constexpr sony_freia_row R24 = {0xFF, 4, 9, 9, 9, 2, 2, 2, 0, 0, 0x1A, 0x1E, 0xFF, 0xFF};
constexpr sony_freia_row R25 = {0xFF, 4, 9, 9, 9, 2, 2, 2, 0, 2, 0x1E, 0x00, 0xFF, 0xFF};
constexpr sony_freia_row R29 = {0xFF, 3, 0x0B, 0x0B, 0x0B, 3, 3, 3, 0, 0, 0x1B, 0x02, 0xFF, 0xFF};
constexpr sony_freia_row R30 = {0xFF, 6, 0x0E, 0x0E, 0x0E, 3, 3, 3, 0, 2, 2, 1, 0xFF, 0xFF};

// Indexed by the system code from sony_tuner_freia_SystemCode, so the order is part of the
// contract and rows repeat where codes share settings: code 16 picks R16, and so does code 21.
// Entry 0 is a filler that keeps the index equal to the code.
constexpr sony_freia_row TABLE[31] = {R0,  R1,  R1,  R3,  R4,  R5,  R5,  R7,  R8,  R9,  R10, R11, R12, R13, R13, R15,
                                      R16, R17, R13, R13, R15, R16, R22, R23, R24, R25, R13, R15, R16, R29, R30};

// Indexed by the low nibble of register 0x69; ReadRssi multiplies the entry by 100. The last three
// entries are equal, so nibbles 13 to 15 give the same gain.
constexpr s32 GAIN_STEPS[16] = {-3, -1, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 23, 23};

// One step of a frequency staircase. The limit is exclusive and the first match wins, so the table
// must stay in ascending order: 666000 kHz is not below 609500 but is below 769500, which gives
// 3457.
struct Base {
    u32 below;
    s32 base;
};
constexpr Base RF_BASE[] = {{42000, 3371},  {71500, 3416},  {85500, 3527},  {135500, 3663}, {163500, 3654},
                            {198500, 3755}, {250001, 3894}, {305500, 3061}, {353500, 3188}, {457500, 3247},
                            {609500, 3352}, {769500, 3457}, {841500, 3512}, {890000, 3704}, {906000, 3479},
                            {930000, 3379}, {946000, 3263}, {986000, 3109}};
// Used from 986000 kHz upward, where no entry of RF_BASE matches.
constexpr s32 RF_BASE_LAST = 2952;

// One piece of a piecewise linear curve: c is the start value and k the slope, applied as c - m *
// k / 25500 with rounding. The Ofdm pair replaces c and k for codes that Ofdm() accepts. upTo is
// inclusive, and the pieces must stay ascending because the search stops at the first fit.
struct Segment {
    u32 upTo;
    s32 c;
    s32 k;
    s32 cOfdm;
    s32 kOfdm;
};
constexpr Segment RF_SEGMENTS[] = {
    {7649, 1653, 86, 1651, 119},        {8924, 3117, 4907, 3108, 4913},     {10199, 3608, 6311, 3595, 6307},
    {12749, 4487, 8560, 4471, 8548},    {15299, 3827, 7204, 3856, 7282},    {17084, 3765, 7079, 2573, 5193},
    {17849, 3226, 6272, 3598, 6587},    {20399, 3737, 6983, 3540, 6572},    {24224, 4006, 7286, 3214, 6150},
    {27284, 1939, 5128, 5286, 8291},    {29324, 9965, 12650, 9968, 12661},  {31874, 19775, 21211, 19789, 21231},
};

// These predicates take driver system codes (1 to 30), not the tuner object's system numbers.
// Codes 13-21 and 26-28 come from systems 1, 2 and 6 in SystemCode; a new code has to be placed in
// the right groups here as well as in TABLE.
bool Ofdm(u32 s) { return (s >= 13 && s <= 21) || (s >= 26 && s <= 28); }
bool Cable(u32 s) { return s == 22 || s == 23 || s == 29; }
bool HighGroup(u32 s) { return s == 0 || (s >= 9 && s <= 30); }

u32 RefMode(const sony_freia *f) { return (f->flags >> 22) & 3; }

// Chains bus operations and keeps the first error: once rc is not OK, later steps are skipped, not
// run. The steps are lambdas capturing by reference, so a step can use a value that an earlier one
// has just read, as Initialize does with v19.
struct Steps {
    s32 rc = SONY_RESULT_OK;
    template <typename F>
    Steps &operator()(F fn)
    {
        if (rc == SONY_RESULT_OK) {
            rc = fn();
        }
        return *this;
    }
};

// Sends the bytes as one block starting at reg; the sequences here rely on them landing in
// successive registers, so {0x84, 0x40} at 0x87 also sets 0x88. Any bus error is folded into
// SONY_RESULT_ERROR_I2C.
s32 W(sony_freia *f, u8 reg, std::initializer_list<u8> bytes)
{
    const u8 *data = bytes.begin();
    const s32 rc = f->i2c->WriteRegister(f->i2c, f->i2cAddress, reg, data, static_cast<u32>(bytes.size()));
    return rc == SONY_RESULT_OK ? SONY_RESULT_OK : SONY_RESULT_ERROR_I2C;
}

s32 R(sony_freia *f, u8 reg, u8 *value)
{
    const s32 rc = f->i2c->ReadRegister(f->i2c, f->i2cAddress, reg, value, 1);
    return rc == SONY_RESULT_OK ? SONY_RESULT_OK : SONY_RESULT_ERROR_I2C;
}

// Returns OK so that a delay can sit in a Steps chain; after a failure it is skipped with the
// rest.
s32 Wait(u32 ms)
{
    sony_sleep_ms(ms);
    return SONY_RESULT_OK;
}

// The two-bit reference mode is split: its low bit decides this value, while its high bit (mode 2
// or 3) decides RefBytes. Mode 3 therefore gives 0x02 here and 0x06, 0x00, 0x02 there.
u8 RefValue67(const sony_freia *f) { return (RefMode(f) & 1) != 0 ? 0x02 : 0x00; }

std::array<u8, 3> RefBytes(const sony_freia *f)
{
    return RefMode(f) >= 2 ? std::array<u8, 3>{0x06, 0x00, 0x02} : std::array<u8, 3>{0x15, 0x00, 0x00};
}

// Register 0x84 from flag bits 12-14; 0xFF for a value the chip lacks.
u8 Value84(const sony_freia *f)
{
    constexpr u8 values[5] = {0x00, 0x80, 0x81, 0x82, 0x83};
    const u32 v = (f->flags >> 12) & 7;
    return v < 5 ? values[v] : 0xFF;
}

s32 Standby(sony_freia *f)
{
    Steps st;
    st([&] { return W(f, 0x84, {0x00}); })([&] { return W(f, 0x82, {0x00}); });
    return st.rc;
}

// Reverses Standby, in the opposite register order: 0x82 first gets 0x9F, then 0x84 its configured
// value, and after 10 ms 0x82 drops to its running value, 0x84 for level1 = 4. That is the same
// value Initialize writes. Value84 is not checked here because Initialize has already refused a
// flag field it cannot map.
s32 Wake(sony_freia *f)
{
    Steps st;
    st([&] { return W(f, 0x82, {0x9F}); })([&] { return W(f, 0x84, {Value84(f)}); })([&] { return Wait(10); })(
        [&] { return W(f, 0x82, {static_cast<u8>(0x80 | f->level1)}); });
    return st.rc;
}

// Ends the access that a write of 0x84 and 0x40 or 0x41 to 0x87 and 0x88 began. Tune, shift, level
// read, filter setup and sleep all finish with it.
s32 TuneEndWrites(sony_freia *f)
{
    Steps st;
    st([&] { return W(f, 0x88, {0x00}); })([&] { return W(f, 0x87, {0x80}); });
    return st.rc;
}

s32 SleepFromTerr(sony_freia *f)
{
    const auto ref = RefBytes(f);
    Steps st;
    st([&] { return W(f, 0x74, {0x02}); })([&] {
        // The mask 0xFE leaves bit 0 alone, since that bit belongs to sony_freia_SetRfExtCtrl and
        // must survive a sleep. Bit 1, which TuneCore clears, gets its reference value back.
        return sony_i2c_SetRegisterBits(f->i2c, f->i2cAddress, 0x67, RefValue67(f), 0xFE) == SONY_RESULT_OK
                   ? SONY_RESULT_OK
                   : SONY_RESULT_ERROR_I2C;
    })([&] { return W(f, 0x5E, {0x6E}); })([&] { return W(f, 0x1E, {0xA0}); })([&] {
        return W(f, 0x5E, {ref[0], ref[1], ref[2]});
    })([&] { return W(f, 0x3D, {0x00, 0x00}); })([&] { return TuneEndWrites(f); });
    return st.rc;
}

// Writes the complete register sequence for one frequency and system code. full is true for a
// fresh tune and false for ShiftFRF, which skips the early write to 0x74 and uses other values in
// 0x61 and 0x73. The chip type must be known already, and the caller still has to wait and then
// run TuneEndWrites.
s32 TuneCore(sony_freia *f, u32 khz, u32 s, bool full)
{
    const bool tc = f->externalOvldTcMode != 0;
    const bool bit28 = (f->flags & FLAG_TERR_SET) != 0;
    const bool high = HighGroup(s);
    Steps st;
    st([&] { return W(f, 0x01, {0x00}); });
    if (full) {
        st([&] { return W(f, 0x74, {0x02}); });
    }
    st([&] { return W(f, 0x87, {0x84, 0x40}); });
    st([&] {
        // Both cable and other systems get the same bytes when externalOvldTcMode is set; the
        // system matters only without it.
        if (Cable(s)) {
            return tc ? W(f, 0x3C, {0xFC, 0x1C, 0x0F}) : W(f, 0x3C, {0xFC, 0x87, 0xCF});
        }
        return tc ? W(f, 0x3C, {0xFC, 0x1C, 0x0F}) : W(f, 0x3C, {0xFC, 0x9C, 0x8F});
    })([&] { return W(f, 0x52, {static_cast<u8>(Cable(s) && !tc ? 0x78 : 0x00)}); })([&] {
        const u8 v = Cable(s) ? (tc ? 0x01 : 0x05) : (tc ? 0x45 : 0x75);
        return W(f, 0x8B, {v});
    });
    st([&] { return W(f, 0x8D, {0x01}); })([&] {
        return Ofdm(s) ? W(f, 0x91, {0x00, 0x02}) : W(f, 0x91, {0x0A, 0x0C});
    });
    st([&] {
        if (bit28) {
            return high ? W(f, 0x9C, {0x8C, 0x01}) : W(f, 0x9C, {0x80, 0x81});
        }
        return high ? W(f, 0x9C, {0x05, 0x00}) : W(f, 0x9C, {0x00, 0x00});
    });
    st([&] { return W(f, 0x7C, {0x01}); })([&] { return W(f, 0x5E, {0x6E, 0x02, 0x9E}); })([&] {
        return W(f, 0x7C, {0x00});
    })([&] { return W(f, 0x1E, {0xA4}); })([&] { return W(f, 0x5E, {0xEE}); });
    st([&] {
        const u8 first = full ? 0x66 : 0x44;
        if (bit28) {
            return high ? W(f, 0x61, {first, 0x01, 0x38, 0x1E, 0x02, 0x24}) : W(f, 0x61, {first, 0x06, 0x0A, 0x1E, 0x02, 0x2C});
        }
        return high ? W(f, 0x61, {first, 0x01, 0x5A, 0x78, 0x08, 0x32}) : W(f, 0x61, {first, 0x30, 0x38, 0x78, 0x08, 0x1C});
    });
    st([&] {
        return sony_i2c_SetRegisterBits(f->i2c, f->i2cAddress, 0x67, 0x00, 0x02) == SONY_RESULT_OK ? SONY_RESULT_OK
                                                                                                   : SONY_RESULT_ERROR_I2C;
    });
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    // The table has 31 entries, so this keeps the lookup in range. The registers above have been
    // written by then, which is why the public entry points check the code before they get here.
    if (s == 0 || s > 30) {
        return SONY_RESULT_ERROR_ARG;
    }
    const sony_freia_row &row = f->table[s];
    // Limits are inclusive: 172000 kHz is still band 0 and 172001 is band 1. The band is added to
    // columns 2 and 5, so 666000 kHz (band 2) reads columns 4 and 7.
    const u32 band = khz <= 172000 ? 0 : khz <= 464000 ? 1 : 2;
    u8 b12 = 0;
    // Type 3 has two extra fields. A 0xFF in the row takes the default from the flags: bits 11 and
    // 10 for codes from 9 up, bits 9 and 8 below that. With bits 11 and 10 both set, code 16 gives
    // 0x11. Types 1 and 2 send 0.
    if (f->chipType == 3) {
        const bool hi = s >= 9;
        const u8 def1 = (f->flags & (hi ? 1U << 11 : 1U << 9)) != 0 ? 0x10 : 0x00;
        const u8 def0 = (f->flags & (hi ? 1U << 10 : 1U << 8)) != 0 ? 0x01 : 0x00;
        b12 = static_cast<u8>((row[12] == 0xFF ? def1 : (row[12] & 3) * 16) | (row[13] == 0xFF ? def0 : (row[13] & 3)));
    } else if (f->chipType != 1 && f->chipType != 2) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    const bool lowGroup = s >= 1 && s <= 8;
    const u8 b0 = (f->flags & (lowGroup ? FLAG_BLOCK0_LOW : FLAG_BLOCK0_HIGH)) != 0 ? 1 : 0;
    const u8 b1 = static_cast<u8>((row[0] == 0xFF ? 0x80 : (row[0] & 7) * 16) | (row[1] & 0x0F));
    // Top five bits of the frequency in kHz, with group marks above them. 666000 is 0x0A2990, so
    // the block carries 0x90, 0x29 and, for code 16, 0x0A; code 8 would add 0xC0.
    const u8 b10 = static_cast<u8>(((khz >> 16) & 0x1F) | (s == 8 ? 0x40 : 0) | (lowGroup ? 0x80 : 0));
    // Seventeen bytes from 0x68 to 0x78 in one transfer. Positions count: b1 lands on 0x69, whose
    // low nibble ReadRssi later reads, and b12 lands on 0x74, which SleepFromTerr sets back to
    // 0x02.
    return W(f, 0x68,
             {b0, b1, static_cast<u8>(f->agcLimiter != 0 ? 0x03 : 0x00), static_cast<u8>(row[2 + band] & 0x0F),
              static_cast<u8>((row[5 + band] & 7) + (Ofdm(s) ? 0 : 0x30)),
              static_cast<u8>((row[8] & 3) * 16 | (row[9] & 3)), static_cast<u8>(row[10] & 0x1F),
              static_cast<u8>(row[11] & 0x1F), static_cast<u8>(khz & 0xFF), static_cast<u8>((khz >> 8) & 0xFF), b10,
              static_cast<u8>(full ? 0xFF : 0x8F), b12, 0xF1, 0x0F, 0x06, 0x03});
}

// Stores the option as 0 or 1 without touching the chip. The setters pass a null option only along
// with a null f, so the test of f also protects the write. TuneCore reads agcLimiter and
// externalOvldTcMode, so a change of either takes effect at the next tune or shift.
s32 SetOption(sony_freia *f, u8 *option, u8 value)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    *option = value != 0 ? 1 : 0;
    return SONY_RESULT_OK;
}

sony_freia *FreiaOf(sony_tuner_object *t)
{
    return t != nullptr ? static_cast<sony_freia *>(t->user) : nullptr;
}

// Drops the adapter's copy of the tuning. System 0 makes both level functions answer SW_STATE
// until the next successful tune.
void Forget(sony_tuner_object *t)
{
    t->frequencyKHz = 0;
    t->system = 0;
    t->bandwidth = 0;
    t->symbolRateKSps = 0;
}

s32 AdInitialize(sony_tuner_object *t)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = sony_freia_Initialize(f);
    // Cleared whether or not the driver call succeeded, so no level is computed from a stale
    // system; AdSleep does the same.
    Forget(t);
    return rc;
}

s32 AdTerrCableTune(sony_tuner_object *t, u32 khz, u32 system, u32 bandwidth)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // 0 stands for a system and bandwidth pair the driver has no row for, and is refused before
    // any bus traffic.
    const u32 code = sony_tuner_freia_SystemCode(system, bandwidth);
    if (code == 0) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = sony_freia_terr_Tune(f, khz, code);
    // The driver leaves the pause and the closing writes to its caller. The object's fields change
    // only after both parts have succeeded.
    if (rc == SONY_RESULT_OK) {
        sony_sleep_ms(TUNE_PAUSE_MS);
        rc = sony_freia_terr_TuneEnd(f);
    }
    if (rc == SONY_RESULT_OK) {
        t->frequencyKHz = khz;
        t->system = system;
        t->bandwidth = bandwidth;
        t->symbolRateKSps = 0;
    }
    return rc;
}

// Maps the object's systems 10 to 13 to driver codes 31 to 34. The order is not linear: 10 and 11
// give 33 and 34, 12 and 13 give 31 and 32. 0 means not a satellite system.
u32 SatCode(u32 system)
{
    switch (system) {
    case 10: return 33;
    case 11: return 34;
    case 12: return 31;
    case 13: return 32;
    default: return 0;
    }
}

s32 AdSatTune(sony_tuner_object *t, u32 khz, u32 system, u32 symbolRate)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const u32 code = SatCode(system);
    if (code == 0) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = sony_freia_sat_Tune(f, khz, code, symbolRate);
    if (rc == SONY_RESULT_OK) {
        t->frequencyKHz = khz;
        t->system = system;
        t->bandwidth = 0;
        t->symbolRateKSps = symbolRate;
        sony_sleep_ms(TUNE_PAUSE_MS);
    }
    return rc;
}

s32 AdSleep(sony_tuner_object *t)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = sony_freia_Sleep(f);
    Forget(t);
    return rc;
}

s32 AdReadRFLevel(sony_tuner_object *t, s32 *level)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr || level == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rssi = 0;
    s32 rc = SONY_RESULT_OK;
    if (t->system >= 1 && t->system <= 9) {
        rc = sony_freia_terr_ReadRssi(f, &rssi);
        // Correction indexed by the object's system number, with entry 0 as padding. For system 5
        // a reading of -7000 becomes -7500. It is added even after a failed read, but the result
        // is handed out only when rc is OK.
        static constexpr s32 OFFSET[10] = {0, -400, -400, -150, -400, -500, -400, -450, -150, -150};
        rssi += OFFSET[t->system];
    } else if (t->system >= 10 && t->system <= 13) {
        rc = sony_freia_sat_ReadRssi(f, &rssi);
        rssi -= 300;
    } else {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (rc == SONY_RESULT_OK) {
        *level = rssi;
    }
    return rc;
}

// Computes the level from the given AGC value alone, with no register access; it needs only a
// satellite system in the object.
s32 AdCalcRFLevelFromAGC(sony_tuner_object *t, u32 agc, s32 *level)
{
    if (t == nullptr || level == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (t->system < 10 || t->system > 13) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // Gives 1400 * agc / 403 - 9700, rounded to the nearest unit. The 64-bit product avoids
    // overflow for a large agc. Division truncates towards zero, so the remainder decides the last
    // step: agc 1000 gives -1400000, quotient -3473 and remainder -381, hence -3474 and a level of
    // -6226.
    const s64 n = -1400LL * agc;
    s64 q = n / 403;
    const s64 rem = n % 403;
    if (rem <= -201) {
        --q;
    }
    *level = static_cast<s32>(-(q + 9700));
    return SONY_RESULT_OK;
}

}  // namespace

// Fills the driver structure without touching the bus. The i2c pointer is kept, so the interface
// must outlive f.
s32 sony_freia_Create(sony_freia *f, u8 i2cAddress, sony_i2c_interface *i2c, u32 flags)
{
    if (f == nullptr || i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if ((flags & FLAG_LEVELS_OFF) != 0 && (flags & FLAG_STANDBY) != 0) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    *f = {};
    f->i2cAddress = i2cAddress;
    f->i2c = i2c;
    f->flags = flags;
    f->table = TABLE;
    const bool off = (flags & FLAG_LEVELS_OFF) != 0;
    f->level1 = off ? 0 : 4;
    f->level2 = off ? 0 : 30;
    return SONY_RESULT_OK;
}

// Identifies the chip, checks the configuration, then programs the base registers. The state
// becomes SLEEP only at the very end; after a failed first bring-up it is unchanged.
s32 sony_freia_Initialize(sony_freia *f)
{
    if (f == nullptr || f->i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    u8 id = 0;
    if (R(f, 0x7F, &id) != SONY_RESULT_OK) {
        return SONY_RESULT_ERROR_I2C;
    }
    // The low two bits of the ID are ignored, so 0xF4 to 0xF7 all count as type 3.
    switch (id & 0xFC) {
    case 0xF0: f->chipType = 1; break;
    case 0xF8: f->chipType = 2; break;
    case 0xF4: f->chipType = 3; break;
    default: return SONY_RESULT_ERROR_NOSUPPORT;
    }
    const u32 clock = (f->flags >> 20) & 3;
    const u8 v84 = Value84(f);
    // Refuses clock field 3 and a 0x84 field above 4 before the first register write.
    if (clock == 3 || v84 == 0xFF) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    const bool refHigh = RefMode(f) >= 2;
    const u8 v0c = refHigh ? (clock == 0 ? 0x04 : 0x05) : (clock == 0 ? 0x14 : 0x15);
    const u8 v43 = clock == 2 ? 0xC1 : 0xC0;
    const bool off = (f->flags & FLAG_LEVELS_OFF) != 0;
    const u8 s1 = off ? 0x00 : static_cast<u8>(0x80 | (f->level1 & 0x1F));
    const u8 s2 = off ? 0x00 : static_cast<u8>(0x80 | (f->level2 & 0x3F));
    const auto ref = RefBytes(f);
    u8 v1a = 0;
    u8 v19 = 0;
    Steps st;
    st([&] { return W(f, 0x01, {0x00}); });
    st([&] { return W(f, 0x67, {RefValue67(f)}); })([&] { return W(f, 0x43, {v43}); })([&] {
        return W(f, 0x5E, {ref[0], ref[1], ref[2]});
    })([&] { return W(f, 0x0C, {v0c}); });
    st([&] { return W(f, 0x79, {0x9E, 0x00, 0x00}); })([&] { return W(f, 0x99, {0xA9, 0x01, 0x00}); });
    st([&] {
        // Twenty bytes from 0x81: s1 reaches 0x82, s2 0x83 and v84 0x84, the registers Standby and
        // Wake handle later. Inserting or removing a byte would shift everything after it.
        return W(f, 0x81, {0x18, s1, s2, v84, 0x00, 0x00, 0x84, 0x40, 0x10, 0x00, 0x45, 0x75, 0x01, 0x00, 0x00, 0x00,
                           0x0A, 0x0C, 0x3F, 0x00});
    });
    st([&] { return W(f, 0x22, {0x00, 0x08}); })([&] { return W(f, 0x46, {0x00}); })([&] { return Wait(10); })([&] {
        return R(f, 0x1A, &v1a);
    });
    // A failed read leaves v1a at 0 and keeps its own error in st; only a value really read from
    // the chip gives HW_STATE.
    if (st.rc == SONY_RESULT_OK && v1a != 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    st([&] { return W(f, 0x17, {0x7F, 0x06}); })([&] { return Wait(1); })([&] { return R(f, 0x19, &v19); })([&] {
        // Depends on the value just read from 0x19: zero clears 0x79, anything else writes back
        // 0x9E.
        return W(f, 0x79, {static_cast<u8>(v19 == 0 ? 0x00 : 0x9E)});
    });
    st([&] { return W(f, 0x74, {0x02}); })([&] {
        return W(f, 0xA0, {static_cast<u8>((f->flags & FLAG_A0) != 0 ? 0x0B : 0x00)});
    })([&] { return TuneEndWrites(f); })([&] { return W(f, 0x80, {0x01}); })([&] { return W(f, 0x41, {0x00, 0x00}); });
    st([&] {
        return W(f, 0x45, {0x0A, 0x00, 0x00, static_cast<u8>((f->flags & FLAG_ALT_48) != 0 ? 0x44 : 0x11), 0x00, 0x03});
    })([&] { return W(f, 0xA6, {0x66, 0x08}); })([&] { return W(f, 0x1E, {0xA0}); });
    // For reference modes 2 and 3 one full tune to 666000 kHz with code 16 is run and put back to
    // sleep. It calls TuneCore directly because sony_freia_terr_Tune refuses the CREATED state.
    if (refHigh) {
        st([&] { return TuneCore(f, 666000, 16, true); })([&] { return Wait(50); })([&] { return TuneEndWrites(f); })(
            [&] { return SleepFromTerr(f); });
    }
    if ((f->flags & FLAG_STANDBY) != 0 && !off) {
        st([&] { return Standby(f); });
    }
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    f->state = SONY_FREIA_STATE_SLEEP;
    f->frequencyKHz = 0;
    f->system = 0;
    f->symbolRateKSps = 0;
    return SONY_RESULT_OK;
}

// Accepts codes 1 to 30 from the sleeping or the already tuned state. The caller must pause and
// then call sony_freia_terr_TuneEnd, as AdTerrCableTune does.
s32 sony_freia_terr_Tune(sony_freia *f, u32 khz, u32 system)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (system < 1 || system > 30) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (khz < SONY_FREIA_MIN_KHZ || khz > SONY_FREIA_MAX_KHZ) {
        return SONY_RESULT_ERROR_RANGE;
    }
    if (f->state == SONY_FREIA_STATE_CREATED) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    Steps st;
    // Only a sleeping chip that was put into standby needs waking; a retune from TERR goes
    // straight on. If the tune then fails, the state is still SLEEP and the next attempt wakes the
    // chip again.
    if (f->state == SONY_FREIA_STATE_SLEEP && (f->flags & FLAG_STANDBY) != 0 && (f->flags & FLAG_LEVELS_OFF) == 0) {
        st([&] { return Wake(f); });
    } else if (f->state == SONY_FREIA_STATE_SAT || f->state == SONY_FREIA_STATE_TERR_IQ) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    st([&] { return TuneCore(f, khz, system, true); });
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    f->state = SONY_FREIA_STATE_TERR;
    f->frequencyKHz = khz;
    f->system = system;
    f->symbolRateKSps = 0;
    return SONY_RESULT_OK;
}

s32 sony_freia_terr_TuneEnd(sony_freia *f)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (f->state != SONY_FREIA_STATE_TERR) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return TuneEndWrites(f);
}

// Sleeping twice is harmless: the second call returns OK without bus traffic. That matters because
// the tuner object uses the same adapter function for sleep and shutdown.
s32 sony_freia_Sleep(sony_freia *f)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (f->state == SONY_FREIA_STATE_CREATED) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (f->state == SONY_FREIA_STATE_SLEEP) {
        return SONY_RESULT_OK;
    }
    if (f->state != SONY_FREIA_STATE_TERR) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    Steps st;
    st([&] { return SleepFromTerr(f); });
    if ((f->flags & FLAG_STANDBY) != 0 && (f->flags & FLAG_LEVELS_OFF) == 0) {
        st([&] { return Standby(f); });
    }
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    f->state = SONY_FREIA_STATE_SLEEP;
    f->frequencyKHz = 0;
    f->system = 0;
    f->symbolRateKSps = 0;
    return SONY_RESULT_OK;
}

// Triggers a measurement, reads two detector values and the gain, and combines them through the
// tables. It depends on f->frequencyKHz and f->system from the last tune or shift.
s32 sony_freia_terr_ReadRssi(sony_freia *f, s32 *rssi)
{
    if (f == nullptr || rssi == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (f->state != SONY_FREIA_STATE_TERR) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    u8 v1a = 0;
    u8 g = 0;
    u8 a1 = 0;
    u8 a2 = 0;
    u8 gain = 0;
    Steps st;
    st([&] { return W(f, 0x87, {0x84, 0x41}); })([&] { return W(f, 0x17, {0x9E, 0x06}); })([&] { return Wait(2); })(
        [&] { return R(f, 0x1A, &v1a); });
    if (st.rc == SONY_RESULT_OK && v1a != 0) {
        return SONY_RESULT_ERROR_HW_STATE;
    }
    // 0x59 selects what 0x5B returns, so the two reads of 0x5B give different values and each must
    // follow its own select.
    st([&] { return R(f, 0x19, &g); })([&] { return W(f, 0x59, {0x05, 0x01}); })([&] { return R(f, 0x5B, &a1); })(
        [&] { return W(f, 0x59, {0x03, 0x01}); })([&] { return R(f, 0x5B, &a2); })([&] { return W(f, 0x59, {0x04}); })(
        [&] { return TuneEndWrites(f); })([&] { return R(f, 0x69, &gain); });
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    // Worked example with gain nibble 5, a1 = 40 and a2 = 30 at 666000 kHz, for a code outside
    // Ofdm: p = 700, x = 6000 and ifTerm = 700 + 3528 - 1801 = 2427. m is 6000 too, so rfTerm =
    // 3457 + 1653 - 20 = 5090. With 3 in the upper nibble of g the result is -2427 - 5090 - 300 =
    // -7817.
    const s32 p = 100 * GAIN_STEPS[gain & 0x0F];
    const s32 x = 150 * a1;
    s32 ifTerm = 0;
    if (x <= 8924) {
        // Adding 12750, half the divisor, rounds to nearest; that works because x is never
        // negative.
        ifTerm = p + 3528 - (x * 7654 + 12750) / 25500;
    } else if (x <= 10199) {
        ifTerm = p + 3069 - (x * 6340 + 12750) / 25500;
    } else {
        ifTerm = p + 533;
    }
    const s32 m = 150 * std::max(a1, a2);
    s32 base = RF_BASE_LAST;
    for (const Base &b : RF_BASE) {
        if (f->frequencyKHz < b.below) {
            base = b.base;
            break;
        }
    }
    // Stays in force when m lies beyond the last segment, which happens once the larger detector
    // value reaches 213 (31950 against 31874).
    s32 rfTerm = base - 6600;
    const bool ofdm = Ofdm(f->system);
    for (const Segment &seg : RF_SEGMENTS) {
        if (static_cast<u32>(m) <= seg.upTo) {
            const s32 c = ofdm ? seg.cOfdm : seg.c;
            const s32 k = ofdm ? seg.kOfdm : seg.k;
            rfTerm = base + c - (m * k + 12750) / 25500;
            break;
        }
    }
    // The upper nibble of g is a signed four-bit number, so 0xF counts as -1 and raises the result
    // by 100.
    const s32 s = sony_Convert2SComplement(static_cast<u32>(g >> 4), 4);
    *rssi = -ifTerm - rfTerm - 100 * s;
    return SONY_RESULT_OK;
}

s32 sony_freia_SetFreesatMode(sony_freia *f, u8 value) { return SetOption(f, f != nullptr ? &f->freesatMode : nullptr, value); }
s32 sony_freia_SetExternalOvldTcMode(sony_freia *f, u8 value)
{
    return SetOption(f, f != nullptr ? &f->externalOvldTcMode : nullptr, value);
}
s32 sony_freia_SetAgcLimiter(sony_freia *f, u8 value) { return SetOption(f, f != nullptr ? &f->agcLimiter : nullptr, value); }
s32 sony_freia_SetQDump(sony_freia *f, u8 value) { return SetOption(f, f != nullptr ? &f->qDump : nullptr, value); }

// Moves an already tuned chip to another frequency with the same system. Unlike
// sony_freia_terr_Tune it waits (10 ms) and does the closing writes itself, so no TuneEnd call
// follows. The stored frequency, which ReadRssi uses, changes only on success.
s32 sony_freia_ShiftFRF(sony_freia *f, u32 khz)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (f->state == SONY_FREIA_STATE_CREATED || f->state == SONY_FREIA_STATE_SLEEP) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (f->state != SONY_FREIA_STATE_TERR) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    if (khz < SONY_FREIA_MIN_KHZ || khz > SONY_FREIA_MAX_KHZ) {
        return SONY_RESULT_ERROR_RANGE;
    }
    Steps st;
    st([&] { return TuneCore(f, khz, f->system, false); })([&] { return Wait(10); })([&] { return TuneEndWrites(f); });
    if (st.rc == SONY_RESULT_OK) {
        f->frequencyKHz = khz;
    }
    return st.rc;
}

s32 sony_freia_SetGPO(sony_freia *f, u8 id, u8 value)
{
    if (f == nullptr || id > 1) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Writes the whole register, so it also clears bit 4, which sony_freia_GetGPI sets to use the
    // pin as an input.
    return W(f, id == 0 ? 0x85 : 0x86, {static_cast<u8>(value != 0 ? 1 : 0)});
}

// Sets bit 4 of the pin's register first, then samples 0x4B, where pin 0 is bit 4 and pin 1 is bit
// 0: a value of 0x10 reads as 1 for pin 0 and 0 for pin 1. The pin stays in this mode until SetGPO
// or Initialize rewrites its register.
s32 sony_freia_GetGPI(sony_freia *f, u8 id, u8 *value)
{
    if (f == nullptr || value == nullptr || id > 1) {
        return SONY_RESULT_ERROR_ARG;
    }
    u8 v = 0;
    Steps st;
    st([&] {
        return sony_i2c_SetRegisterBits(f->i2c, f->i2cAddress, id == 0 ? 0x85 : 0x86, 0x10, 0x10) == SONY_RESULT_OK
                   ? SONY_RESULT_OK
                   : SONY_RESULT_ERROR_I2C;
    })([&] { return R(f, 0x4B, &v); });
    if (st.rc == SONY_RESULT_OK) {
        *value = id == 0 ? (v >> 4) & 1 : v & 1;
    }
    return st.rc;
}

// Changes bit 0 of 0x67 alone. Tuning and sleeping preserve it, but Initialize writes the whole
// register, so the setting has to be made again after that.
s32 sony_freia_SetRfExtCtrl(sony_freia *f, u8 on)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return sony_i2c_SetRegisterBits(f->i2c, f->i2cAddress, 0x67, on != 0 ? 1 : 0, 0x01) == SONY_RESULT_OK
               ? SONY_RESULT_OK
               : SONY_RESULT_ERROR_I2C;
}

s32 sony_freia_RFFilterConfig(sony_freia *f, u8 c1, u8 c2, u8 c3, u8 c4)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (f->state < SONY_FREIA_STATE_SLEEP || f->state > SONY_FREIA_STATE_TERR_IQ) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // Standby is lifted for the writes and restored afterwards, so f->state stays true.
    // FLAG_LEVELS_OFF needs no test because Create refuses the pair.
    const bool standby = f->state == SONY_FREIA_STATE_SLEEP && (f->flags & FLAG_STANDBY) != 0;
    Steps st;
    if (standby) {
        st([&] { return Wake(f); });
    }
    st([&] { return W(f, 0x87, {0x84, 0x40}); });
    // Each argument goes out with its own command code, in this order, followed by a 1 ms pause
    // before the next one.
    const std::pair<u8, u8> commands[4] = {{c1, 0x49}, {c2, 0x4B}, {c3, 0x41}, {c4, 0x43}};
    for (const auto &entry : commands) {
        const u8 c = entry.first, command = entry.second;
        st([&] { return W(f, 0x16, {c, command, 0x03}); })([&] { return Wait(1); });
    }
    st([&] { return TuneEndWrites(f); });
    if (standby) {
        st([&] { return Standby(f); });
    }
    return st.rc;
}

// Checks arguments, then range, then state, so a caller gets the most specific error; a request
// that passes all three is answered with NOSUPPORT.
s32 sony_freia_sat_Tune(sony_freia *f, u32 khz, u32 system, u32)
{
    if (f == nullptr || system < 31 || system > 34) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (khz < 500000 || khz > 3500000) {
        return SONY_RESULT_ERROR_RANGE;
    }
    if (f->state == SONY_FREIA_STATE_CREATED) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return SONY_RESULT_ERROR_NOSUPPORT;
}

s32 sony_freia_terr_IQ_Tune(sony_freia *f, u32 khz, u32 system, u32)
{
    if (f == nullptr || system < 31 || system > 34) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (khz < SONY_FREIA_MIN_KHZ || khz > SONY_FREIA_MAX_KHZ) {
        return SONY_RESULT_ERROR_RANGE;
    }
    if (f->state == SONY_FREIA_STATE_CREATED) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return SONY_RESULT_ERROR_NOSUPPORT;
}

s32 sony_freia_terr_IQ_TuneEnd(sony_freia *f)
{
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return f->state != SONY_FREIA_STATE_TERR_IQ ? SONY_RESULT_ERROR_SW_STATE : TuneEndWrites(f);
}

s32 sony_freia_sat_ReadRssi(sony_freia *f, s32 *rssi)
{
    if (f == nullptr || rssi == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return f->state != SONY_FREIA_STATE_SAT ? SONY_RESULT_ERROR_SW_STATE : SONY_RESULT_ERROR_NOSUPPORT;
}

s32 sony_freia_terr_IQ_ReadRssi(sony_freia *f, s32 *rssi)
{
    if (f == nullptr || rssi == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return f->state != SONY_FREIA_STATE_TERR_IQ ? SONY_RESULT_ERROR_SW_STATE : SONY_RESULT_ERROR_NOSUPPORT;
}

// Turns the object's system and bandwidth into the row index of TABLE, or 0 when there is none.
// System 1 with bandwidth 8 gives 16, and system 2 with bandwidth 7 gives 20. Systems 5 and 8
// ignore the bandwidth, and system 9 takes the selectors 50 and 51.
u32 sony_tuner_freia_SystemCode(u32 system, u32 bandwidth)
{
    switch (system) {
    case 1: return bandwidth >= 5 && bandwidth <= 8 ? 13 + (bandwidth - 5) : 0;
    case 2:
        if (bandwidth == 1) {
            return 17;
        }
        return bandwidth >= 5 && bandwidth <= 8 ? 18 + (bandwidth - 5) : 0;
    case 3: return bandwidth == 6 ? 22 : (bandwidth == 7 || bandwidth == 8) ? 23 : 0;
    case 4: return bandwidth == 6 ? 24 : bandwidth == 8 ? 25 : 0;
    case 5: return SONY_FREIA_SYSTEM_ATSC;
    case 6: return bandwidth >= 6 && bandwidth <= 8 ? 26 + (bandwidth - 6) : 0;
    case 7: return bandwidth >= 6 && bandwidth <= 8 ? 10 + (bandwidth - 6) : 0;
    case 8: return 22;
    case 9: return bandwidth == 50 ? 22 : bandwidth == 51 ? 29 : 0;
    default: return 0;
    }
}

// Builds the driver in the caller's f and binds it to t, so f and i2c must outlive the tuner
// object. t is cleared first, and t->user and the function pointers are set only after
// sony_freia_Create has accepted the flags.
s32 sony_tuner_freia_Create(sony_tuner_object *t, u8 i2cAddress, sony_i2c_interface *i2c, u32 flags, sony_freia *f)
{
    if (t == nullptr || i2c == nullptr || f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    *t = {};
    const s32 rc = sony_freia_Create(f, i2cAddress, i2c, flags);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    t->i2cAddress = i2cAddress;
    t->i2c = i2c;
    t->flags = flags;
    t->fixedValue = 45000;
    t->rfLevelMode = 1;
    t->satRfLevelMode = 1;
    t->user = f;
    t->Initialize = AdInitialize;
    t->TerrCableTune = AdTerrCableTune;
    t->SatTune = AdSatTune;
    t->TunerSleep = AdSleep;
    t->Shutdown = AdSleep;
    t->ReadRFLevel = AdReadRFLevel;
    t->CalcRFLevelFromAGC = AdCalcRFLevelFromAGC;
    return SONY_RESULT_OK;
}

s32 sony_tuner_freia_SetGPO(sony_tuner_object *t, u8 id, u8 value)
{
    sony_freia *f = FreiaOf(t);
    return f == nullptr ? SONY_RESULT_ERROR_ARG : sony_freia_SetGPO(f, id, value);
}

s32 sony_tuner_freia_GetGPI(sony_tuner_object *t, u8 id, u8 *value)
{
    sony_freia *f = FreiaOf(t);
    return f == nullptr ? SONY_RESULT_ERROR_ARG : sony_freia_GetGPI(f, id, value);
}

s32 sony_tuner_freia_RFFilterConfig(sony_tuner_object *t, u8 c1, u8 c2, u8 c3, u8 c4)
{
    sony_freia *f = FreiaOf(t);
    return f == nullptr ? SONY_RESULT_ERROR_ARG : sony_freia_RFFilterConfig(f, c1, c2, c3, c4);
}

// Not one of the object's function pointers, so callers reach it directly. It takes systems 10 to
// 13 through SatCode and follows the tune, pause, end order of AdTerrCableTune.
s32 sony_tuner_freia_terr_IQ_Tune(sony_tuner_object *t, u32 khz, u32 system, u32 symbolRate)
{
    sony_freia *f = FreiaOf(t);
    if (f == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const u32 code = SatCode(system);
    if (code == 0) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = sony_freia_terr_IQ_Tune(f, khz, code, symbolRate);
    if (rc == SONY_RESULT_OK) {
        sony_sleep_ms(TUNE_PAUSE_MS);
        rc = sony_freia_terr_IQ_TuneEnd(f);
    }
    if (rc == SONY_RESULT_OK) {
        t->frequencyKHz = khz;
        t->system = system;
        t->symbolRateKSps = symbolRate;
    }
    return rc;
}
