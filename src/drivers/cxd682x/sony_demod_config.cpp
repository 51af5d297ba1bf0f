// CXD682x configuration items, TS/TLV/ALP clocks and stream output.
#include "drivers/cxd682x/sony_demod.h"

#include "drivers/cxd682x/sony_demod_atsc.h"

#include <climits>

namespace {

// Sleep items are refused while the demodulator is active; Any items are accepted in both states
// that SetConfig allows.
enum class When : u8 { Sleep, Any };
// Resolved by Supported. CoreOn is the odd one: it depends on the atscCoreOff flag in the context,
// not on the chip id.
enum class Chips : u8 { All, NotB, AOnly, Chip922, CoreOn };
// WriteItem maps these to addrDemod, addrSystem and addrAtscCore.
enum class Slave : u8 { D, S, Core };
// How the written byte comes from the value: a single bit set when the value
// is non-zero (or zero, or 2), the value shifted into a field, or a lookup.
enum class Form : u8 { None, Bit, NotBit, Is2, Field, Lookup };

// One masked register write. A default Write has Form::None and is skipped, so an item with fewer
// than three writes leaves the rest of its array empty.
struct Write {
    Slave slave = Slave::D;
    u8 bank = 0;
    u8 reg = 0;
    // Limits the bits touched, so items can share a register: 17, 18 and 19 each own two bits of
    // 0x86. For the single-bit forms it is also the byte written.
    u8 mask = 0;
    Form form = Form::None;
    u8 right = 0;  // Field: value >> right << left
    u8 left = 0;
    std::array<u8, 3> table{};
    // Drops this write without an error while atscCoreOff is set, so the item's other writes still
    // happen. Chips::CoreOn refuses the whole item instead.
    bool skipCoreOff = false;
};

using StoreFn = void (*)(sony_demod_context *, s32);

// SetConfig handles an item in a fixed order: state, chip, range, conversion to k, writes, then
// store. An item may have writes, a store or both.
struct Item {
    s32 id;
    When when;
    // Both limits are inclusive. Items with ANY_MIN and ANY_MAX accept every s32.
    s64 min;
    s64 max;
    Chips chips;
    std::array<Write, 3> writes;
    // Called only after all writes succeeded, so the context does not record a setting the chip
    // did not take.
    StoreFn store = nullptr;
    bool k = false;       // the writes take k = (375 v + 256) / 512, k <= 2047
    bool anyI2c = false;  // any failure is reported as a bus failure
};

constexpr s64 ANY_MIN = INT32_MIN;
constexpr s64 ANY_MAX = INT32_MAX;

// The last argument is a bit number from 0 to 7, not a mask; the mask is built from it.
constexpr Write Bit(u8 bank, u8 reg, u8 bit) { return {Slave::D, bank, reg, static_cast<u8>(1U << bit), Form::Bit}; }
constexpr Write NotBit(u8 bank, u8 reg, u8 bit)
{
    return {Slave::D, bank, reg, static_cast<u8>(1U << bit), Form::NotBit};
}
// The value is shifted right, then left, then masked. A right shift of 8 selects the high byte of
// a value spread over two registers.
constexpr Write Field(u8 bank, u8 reg, u8 mask, u8 right = 0, u8 left = 0, Slave slave = Slave::D)
{
    return {slave, bank, reg, mask, Form::Field, right, left};
}
// Item 16 passes empty tables because Byte computes its bytes; the other lookup items hold one
// byte per value 0, 1 and 2.
constexpr Write Lookup(Slave slave, u8 bank, u8 reg, u8 mask, std::array<u8, 3> table, bool skipCoreOff = false)
{
    return {slave, bank, reg, mask, Form::Lookup, 0, 0, table, skipCoreOff};
}
// k has 11 bits: bits 8 to 10 go to the first register, the low byte to the next. For k = 1500 =
// 0x5DC that is 0x05 and 0xDC.
constexpr Write KHigh(u8 bank, u8 reg) { return Field(bank, reg, 0x07, 8); }
constexpr Write KLow(u8 bank, u8 reg) { return Field(bank, reg, 0xFF); }

// Relies on the implicit conversion of a lambda without captures to a function pointer. A lambda
// that captures something will not compile here.
template <typename F>
constexpr StoreFn Store(F f)
{
    return f;
}

// Ids 20, 55 and SONY_DEMOD_CONFIG_PARALLEL_SEL are taken by SetConfig before it looks here, so a
// row for them would have no effect. Initialisers are positional, so nullptr must fill the store
// place when a later flag is set. As an example, item 14 with value 0x123 sets bit 0 of 0xB7 and
// writes 0x01 to 0xB2 and 0x23 to 0xB3; value 0 clears all three fields.
const Item ITEMS[] = {
    {1, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x00, 0xC4, 3)}},
    {2, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x00, 0xC4, 4)}},
    {3, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x00, 0xC5, 1)}},
    {4, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x00, 0xC5, 2)}},
    {5, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x00, 0xCB, 0)}},
    {6, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x00, 0xC5, 0)}},
    {7, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tsSerialClockRow = static_cast<u8>(v); })},
    {8, When::Sleep, 0, 31, Chips::All, {Field(0x00, 0xC6, 0x1F), Field(0x60, 0x52, 0x1F)}},
    {9, When::Sleep, 0, 31, Chips::All, {Field(0x00, 0xC8, 0x1F)}},
    {10, When::Sleep, 0, 31, Chips::All, {Field(0x00, 0xC9, 0x1F)}},
    {11, When::Sleep, 0, 255, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tsParallelPeriod = static_cast<u8>(v); })},
    {12, When::Sleep, 0, 7, Chips::All, {Field(0x00, 0xD6, 0x07)}},
    {13, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tsDvbFixedClock = static_cast<u8>(v); })},
    {14, When::Any, 0, 4096, Chips::All, {Bit(0x00, 0xB7, 0), Field(0x00, 0xB2, 0x1F, 8), Field(0x00, 0xB3, 0xFF)}},
    {15, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Field(0x00, 0x95, 0x03)}},
    {16, When::Sleep, ANY_MIN, ANY_MAX, Chips::All,
     {Lookup(Slave::D, 0x00, 0x95, 0x3C, {}), Lookup(Slave::D, 0x00, 0x96, 0xFF, {}), Lookup(Slave::D, 0x00, 0x97, 0xFF, {})}},
    {17, When::Any, ANY_MIN, ANY_MAX, Chips::All, {Field(0x00, 0x86, 0x03, 0, 0, Slave::S)}},
    {18, When::Any, ANY_MIN, ANY_MAX, Chips::All, {Field(0x00, 0x86, 0x0C, 0, 2, Slave::S)}, nullptr, false, true},
    {19, When::Any, ANY_MIN, ANY_MAX, Chips::All, {Field(0x00, 0x86, 0x30, 0, 4, Slave::S)}, nullptr, false, true},
    {21, When::Sleep, 0, 7, Chips::NotB, {}, Store([](sony_demod_context *d, s32 v) { d->config21 = static_cast<u8>(v); })},
    {22, When::Sleep, 0, 5, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tsSerialClockColumn = v; })},
    {23, When::Sleep, 1, 2, Chips::NotB, {}, Store([](sony_demod_context *d, s32 v) { d->tsTwoPinClockIndex = v; })},
    {24, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscBlockPreset = v; })},
    {25, When::Any, ANY_MIN, ANY_MAX, Chips::All, {{Slave::S, 0x00, 0x41, 0x01, Form::NotBit}}, nullptr, false, true},
    {26, When::Any, ANY_MIN, ANY_MAX, Chips::All,
     {Bit(0x10, 0xCB, 6), {Slave::Core, 0xA3, 0x54, 0x80, Form::Bit, 0, 0, {}, true}}},
    {27, When::Any, 0, 2, Chips::All,
     {Lookup(Slave::D, 0x10, 0xCD, 0xFF, {0x50, 0x39, 0x28}), Lookup(Slave::Core, 0xA3, 0x50, 0xFF, {0x58, 0xF6, 0xAC}, true),
      Lookup(Slave::Core, 0xA3, 0x52, 0x70, {0x17, 0x07, 0x07}, true)}},
    {28, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->spectrumInverted = v != 0; })},
    {29, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscSpectrumInverted = v != 0; })},
    {30, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config30 = v != 0; })},
    {31, When::Any, 0, 31, Chips::All, {Field(0x10, 0x60, 0x1F)}},
    {32, When::Any, 0, 31, Chips::All, {Field(0x40, 0x60, 0x1F)}},
    {33, When::Any, 0, 7, Chips::All, {Field(0x10, 0x6F, 0x07)}},
    {34, When::Any, 0, 15, Chips::All, {Field(0x20, 0x72, 0x0F)}},
    {35, When::Any, 0, 15, Chips::All, {Field(0x20, 0x6F, 0x0F)}},
    {36, When::Any, 0, 15, Chips::All, {Field(0x10, 0x5C, 0x0F)}},
    {37, When::Any, 0, 31, Chips::All, {Field(0x40, 0x5C, 0x1F)}},
    {38, When::Any, 0, 15, Chips::All, {Field(0x24, 0xDC, 0x0F)}},
    {39, When::Any, ANY_MIN, ANY_MAX, Chips::All, {Field(0x60, 0x5B, 0x7F, 8), Field(0x60, 0x5C, 0xFF)}},
    {40, When::Sleep, 0, 0xFFFFFF, Chips::CoreOn,
     {Field(0xA2, 0xF2, 0xFF, 0, 0, Slave::Core), Field(0xA2, 0xF3, 0xFF, 8, 0, Slave::Core),
      Field(0xA2, 0xF4, 0xFF, 16, 0, Slave::Core)}},
    {41, When::Any, ANY_MIN, ANY_MAX, Chips::NotB, {Field(0x94, 0x4A, 0xFF, 8), Field(0x94, 0x4B, 0xFF)}},
    {42, When::Any, ANY_MIN, ANY_MAX, Chips::NotB, {Field(0x94, 0x30, 0xFF, 8), Field(0x94, 0x31, 0xFF)}},
    {43, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x10, 0x84, 0)}},
    {44, When::Sleep, 1, ANY_MAX, Chips::All, {KHigh(0x10, 0x82), KLow(0x10, 0x83)}, nullptr, true},
    {45, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x20, 0x7C, 0)}},
    {46, When::Sleep, 1, ANY_MAX, Chips::All, {KHigh(0x20, 0x7A), KLow(0x20, 0x7B)}, nullptr, true},
    {47, When::Sleep, ANY_MIN, ANY_MAX, Chips::NotB, {Bit(0x91, 0x7C, 0)}},
    {48, When::Sleep, 1, ANY_MAX, Chips::NotB, {KHigh(0x91, 0x7A), KLow(0x91, 0x7B)}, nullptr, true},
    {49, When::Sleep, ANY_MIN, ANY_MAX, Chips::NotB, {Bit(0x91, 0x80, 0)}},
    {50, When::Sleep, 1, ANY_MAX, Chips::NotB, {KHigh(0x91, 0x7E), KLow(0x91, 0x7F)}, nullptr, true},
    {51, When::Sleep, ANY_MIN, ANY_MAX, Chips::NotB, {Bit(0x91, 0x84, 0)}},
    {52, When::Sleep, 1, ANY_MAX, Chips::NotB, {KHigh(0x91, 0x82), KLow(0x91, 0x83)}, nullptr, true},
    {53, When::Sleep, ANY_MIN, ANY_MAX, Chips::NotB, {Bit(0x91, 0x88, 0)}},
    {54, When::Sleep, 1, ANY_MAX, Chips::NotB, {KHigh(0x91, 0x86), KLow(0x91, 0x87)}, nullptr, true},
    {56, When::Any, 0, 2, Chips::All, {Lookup(Slave::D, 0x63, 0x3B, 0xFF, {0x01, 0x80, 0x81})}},
    {57, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x49, 0x36, 2)}},
    {58, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x49, 0x36, 1)}},
    {59, When::Sleep, 0, 1, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config59 = v; })},
    {60, When::Sleep, 0, 2, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config60 = v; })},
    {61, When::Sleep, 0, 2, Chips::NotB,
     {Lookup(Slave::D, 0x03, 0xB0, 0x01, {1, 1, 0}), Lookup(Slave::D, 0x03, 0x16, 0x01, {1, 0, 1})},
     Store([](sony_demod_context *d, s32 v) { d->config61 = v; })},
    {62, When::Any, ANY_MIN, ANY_MAX, Chips::Chip922, {Bit(0x9E, 0xE9, 0)}},
    {63, When::Any, ANY_MIN, ANY_MAX, Chips::AOnly, {Field(0x95, 0x23, 0x03)}},
    {64, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config64 = v != 0; })},
    {65, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config65 = v != 0; })},
    {66, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->config66 = v != 0; })},
    {67, When::Any, ANY_MIN, ANY_MAX, Chips::AOnly, {Field(0x99, 0xAE, 0x0F)}},
    {68, When::Any, ANY_MIN, ANY_MAX, Chips::AOnly, {Field(0x99, 0xB0, 0x03)}},
    {69, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscUnlockDetect = v != 0; })},
    {70, When::Any, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscSoftResetOption = v != 0; })},
    {71, When::Sleep, 0, 0xFFFFFF, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscLevelA = v; })},
    {72, When::Sleep, 0, 0xFFFFFF, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->atscLevelB = v; })},
    {99, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x01, 0xC1, 7), {Slave::D, 0x01, 0xCF, 0x01, Form::Is2}}},
    {100, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x01, 0xC1, 3)}},
    {101, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x01, 0xC1, 4)}},
    {102, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x01, 0xC2, 1)}},
    {103, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x01, 0xC2, 2)}},
    {104, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x01, 0xC8, 0)}},
    {105, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x01, 0xC2, 0)}},
    {106, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tlvSerialClockRow = v != 0; })},
    {107, When::Sleep, 0, 31, Chips::All, {Field(0x01, 0xC3, 0x1F)}},
    {108, When::Sleep, 0, 31, Chips::All, {Field(0x01, 0xC5, 0x1F)}},
    {109, When::Sleep, 0, 31, Chips::All, {Field(0x01, 0xC6, 0x1F)}},
    {110, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x01, 0xC8, 3)}},
    {111, When::Sleep, ANY_MIN, ANY_MAX, Chips::NotB, {Bit(0x02, 0xEE, 0)}},
    {112, When::Sleep, 0, 5, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tlvClock[0] = v; })},
    {113, When::Sleep, 0, 5, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tlvClock[1] = v; })},
    {114, When::Sleep, 1, 2, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tlvClock[2] = v; })},
    {115, When::Sleep, 1, 2, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->tlvClock[3] = v; })},
    {116, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x02, 0xC1, 7)}},
    {117, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x02, 0xC1, 3)}},
    {118, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x02, 0xC1, 4)}},
    {119, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x02, 0xC1, 6)}},
    {120, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x02, 0xC2, 1)}},
    {121, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x02, 0xC2, 2)}},
    {122, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {NotBit(0x02, 0xC8, 0)}},
    {123, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x02, 0xC2, 0)}},
    {124, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {}, Store([](sony_demod_context *d, s32 v) { d->alpSerialClockRow = v != 0; })},
    {125, When::Sleep, 0, 31, Chips::All, {Field(0x02, 0xC3, 0x1F)}},
    {126, When::Sleep, 0, 31, Chips::All, {Field(0x02, 0xC5, 0x1F)}},
    {127, When::Sleep, 0, 31, Chips::All, {Field(0x02, 0xC6, 0x1F)}},
    {128, When::Sleep, ANY_MIN, ANY_MAX, Chips::All, {Bit(0x02, 0xEB, 1)}},
    {129, When::Sleep, ANY_MIN, ANY_MAX, Chips::AOnly, {Bit(0x9D, 0xF2, 0)}},
};

// Linear search, so the order of rows does not matter, but of two rows with the same id only the
// first would be found.
const Item *Find(s32 id)
{
    for (const Item &i : ITEMS) {
        if (i.id == id) {
            return &i;
        }
    }
    return nullptr;
}

// The switch has no default; a value outside the enum falls through to false and counts as
// unsupported.
bool Supported(const sony_demod_context *d, Chips chips)
{
    switch (chips) {
    case Chips::All: return true;
    case Chips::NotB: return !sony_demod_ChipGroupB(d->chipId);
    case Chips::AOnly: return sony_demod_ChipGroupA(d->chipId);
    case Chips::Chip922: return d->chipId == 922;
    case Chips::CoreOn: return d->atscCoreOff == 0;
    }
    return false;
}

// Turns the value into the byte for one write. Lookup bytes are returned unmasked, as the mask
// travels separately to the register call.
u8 Byte(const Write &w, s32 v, s32 id)
{
    switch (w.form) {
    case Form::Bit: return v != 0 ? w.mask : 0;
    case Form::NotBit: return v == 0 ? w.mask : 0;
    case Form::Is2: return v == 2 ? w.mask : 0;
    // The cast to u32 gives negative values defined shifts, so their two's complement bits are
    // written. Item 18 with value 2 gives 2 << 2 = 0x08 under mask 0x0C.
    case Form::Field: return static_cast<u8>(((static_cast<u32>(v) >> w.right) << w.left) & w.mask);
    case Form::Lookup:
        // The factors copy the two-bit value into each two-bit slot of the register: value 2 gives
        // 40 = 0x28, two slots in bits 2 to 5, and 170 = 0xAA, four slots.
        if (id == 16) {
            // Bits 2..5 of 0x95 take 20 per step, 0x96 and 0x97 85.
            return static_cast<u8>((w.reg == 0x95 ? 20 : 85) * (static_cast<u32>(v) & 3));
        }
        // The modulo keeps the index inside the three entries; for items limited to 0 to 2 it
        // changes nothing.
        return w.table[static_cast<u32>(v) % 3];
    case Form::None: break;
    }
    return 0;
}

s32 WriteItem(sony_demod_context *d, const Write &w, s32 v, s32 id)
{
    // A skipped write counts as success, so the loop in SetConfig goes on to the next one.
    if (w.form == Form::None || (w.skipCoreOff && d->atscCoreOff != 0)) {
        return SONY_RESULT_OK;
    }
    const u8 slave = w.slave == Slave::D ? d->addrDemod : w.slave == Slave::S ? d->addrSystem : d->addrAtscCore;
    return sony_demod_SetAndSaveRegisterBits(d, slave, w.bank, w.reg, Byte(w, v, id), w.mask);
}

// Mode and duty reach registers 0xC4 and 0xD1 only in serial output; period goes to 0xD9 and
// select through ClockSelect in every mode.
struct ClockEntry {
    u8 mode;
    u8 duty;
    u8 period;
    u8 select;
};

// Rows follow tsSerialClockRow and differ only in mode. Columns 0 to 2 use period 8, columns 3 to
// 5 period 16, each with selects 0, 1 and 2.
constexpr ClockEntry TS_SERIAL[2][6] = {
    {{3, 1, 8, 0}, {3, 1, 8, 1}, {3, 1, 8, 2}, {0, 2, 16, 0}, {0, 2, 16, 1}, {0, 2, 16, 2}},
    {{1, 1, 8, 0}, {1, 1, 8, 1}, {1, 1, 8, 2}, {2, 2, 16, 0}, {2, 2, 16, 1}, {2, 2, 16, 2}},
};
// Equal to column 1 of the matching TS_SERIAL row; a change there probably belongs here too if the
// two are to stay alike.
constexpr ClockEntry TS_FIXED_SERIAL[2] = {{3, 1, 8, 1}, {1, 1, 8, 1}};
constexpr ClockEntry TS_TWO_PIN[3] = {{0, 0, 8, 0}, {0, 0, 8, 1}, {0, 0, 8, 2}};

// Like ClockEntry but without a period. bank56 is written to register 0x83 of bank 0x56 and equals
// select + 3 in every entry, so the two have to change together.
struct TlvEntry {
    u8 mode;
    u8 duty;
    u8 select;
    u8 bank56;
};
constexpr TlvEntry TLV_SERIAL[2][6] = {
    {{3, 1, 0, 3}, {3, 1, 1, 4}, {3, 1, 2, 5}, {0, 2, 0, 3}, {0, 2, 1, 4}, {0, 2, 2, 5}},
    {{1, 1, 0, 3}, {1, 1, 1, 4}, {1, 1, 2, 5}, {2, 2, 0, 3}, {2, 2, 1, 4}, {2, 2, 2, 5}},
};
constexpr TlvEntry TLV_TWO_PIN[3] = {{0, 0, 0, 3}, {0, 0, 1, 4}, {0, 0, 2, 5}};
constexpr TlvEntry TLV_PARALLEL = {0, 0, 1, 4};

bool ActiveOrSleep(const sony_demod_context *d)
{
    return d->state == SONY_DEMOD_STATE_SLEEP || d->state == SONY_DEMOD_STATE_ACTIVE;
}

// Runs steps while they succeed; the first failure stays.
struct Steps {
    s32 rc = SONY_RESULT_OK;
    // Returning *this lets calls be chained as st(a)(b). After a failure later lambdas are not
    // invoked, so variables they would have filled keep their initial values, and code between
    // chains must cope with that.
    template <typename F>
    Steps &operator()(F f)
    {
        if (rc == SONY_RESULT_OK) {
            rc = f();
        }
        return *this;
    }
};

// Writes to whichever bank is selected, so callers must have bank 0x00 selected. The select value
// goes in between writing 0 and 1 to register 0x32.
s32 ClockSelect(sony_demod_context *d, u8 select)
{
    Steps s;
    s([&] { return sony_demod_Write(d, d->addrDemod, 0x32, 0x00); })([&] {
        return sony_demod_Write(d, d->addrDemod, 0x33, select);
    })([&] { return sony_demod_Write(d, d->addrDemod, 0x32, 0x01); });
    return s.rc;
}

// Two data pins numbered by bits 0..2 and 4..6 of a register.
u8 TwoPins(u8 reg) { return static_cast<u8>((1U << (reg & 7)) | (1U << ((reg >> 4) & 7))); }

// Bit 3 of the mode register tells which data pin carries the serial stream: set gives pin 7,
// clear gives pin 0.
u8 SerialPins(u8 reg)
{
    return (reg & 0x08) != 0 ? 0x80 : 0x01;
}

// In this combination the pin and stream functions handle the bank 0x00 and bank 0x01 outputs
// together, whatever the format register says.
bool IsdbcTs(const sony_demod_context *d)
{
    return d->system == 8 && d->outputModeC0 == 1 && d->config61 == 0;
}

}  // namespace

// Three ids with rules the table can't express are handled first; everything else goes through
// ITEMS. Each path checks its arguments before the first register write.
s32 sony_demod_SetConfig(sony_demod_context *d, s32 id, s32 v)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const bool active = d->state == SONY_DEMOD_STATE_ACTIVE;
    if (id == SONY_DEMOD_CONFIG_PARALLEL_SEL) {
        if (active) {
            return SONY_RESULT_ERROR_SW_STATE;
        }
        // Tested before the range, so value 2 on a group B chip is unsupported while 3 is out of
        // range on any chip.
        if (v == 2 && sony_demod_ChipGroupB(d->chipId)) {
            return SONY_RESULT_ERROR_NOSUPPORT;
        }
        if (v < 0 || v > 2) {
            return SONY_RESULT_ERROR_RANGE;
        }
        // Bit 7 set means serial, chosen by value 0. Values 1 and 2 clear it, and on group A bit 0
        // of 0xE4 then separates two-pin output (2) from parallel (1). SetTSClockModeAndFreq reads
        // both bits back from the chip, so call it after changing this item.
        s32 rc = sony_demod_SetAndSaveRegisterBits(d, d->addrDemod, 0x00, 0xC4, v == 0 ? 0x80 : 0x00, 0x80);
        if (rc == SONY_RESULT_OK && sony_demod_ChipGroupA(d->chipId)) {
            rc = sony_demod_SetAndSaveRegisterBits(d, d->addrDemod, 0x02, 0xE4, v == 2 ? 0x01 : 0x00, 0x01);
        }
        return rc;
    }
    if (id == 20) {
        if (active) {
            return SONY_RESULT_ERROR_SW_STATE;
        }
        if (sony_demod_ChipGroupB(d->chipId)) {
            return SONY_RESULT_ERROR_NOSUPPORT;
        }
        if (v < 0 || v > 3) {
            return SONY_RESULT_ERROR_RANGE;
        }
        // The register field receives 0 for value 3, yet the context keeps the 3. SetTSDataPinHiZ
        // depends on that difference, so outputModeC0 can't be rebuilt from the register.
        const s32 rc =
            sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, 0xC0, static_cast<u8>(v == 3 ? 0 : v), 0x03);
        if (rc == SONY_RESULT_OK) {
            d->outputModeC0 = v;
        }
        return rc;
    }
    if (id == 55) {
        if (active) {
            return SONY_RESULT_ERROR_SW_STATE;
        }
        // Adding 256 rounds to the nearest 512th: 1000 gives 375256 / 512 = 732. The largest
        // accepted value is 2795, which gives 2047; 2796 gives 2048 and is refused. The 64-bit
        // factor keeps large values from overflowing before the check.
        const s64 k = (375LL * v + 256) / 512;
        if (v < 1 || k > 2047) {
            return SONY_RESULT_ERROR_RANGE;
        }
        // The register pair sits at a different place per chip group, with the low byte at the
        // next address. A chip in neither group is refused before anything is written.
        u8 high = 0;
        if (sony_demod_ChipGroupB(d->chipId)) {
            high = 0x48;
        } else if (sony_demod_ChipGroupA(d->chipId)) {
            high = 0x50;
        } else {
            return SONY_RESULT_ERROR_OTHER;
        }
        s32 rc = sony_demod_SetAndSaveRegisterBits(d, d->addrDemod, 0x02, high, static_cast<u8>((k >> 8) & 7), 0x07);
        if (rc == SONY_RESULT_OK) {
            rc = sony_demod_SetAndSaveRegisterBits(d, d->addrDemod, 0x02, static_cast<u8>(high + 1),
                                                   static_cast<u8>(k & 0xFF), 0xFF);
        }
        return rc;
    }
    // The order of these checks decides the error: a Sleep item on an unsupported chip reports the
    // state error while active and NOSUPPORT while asleep.
    const Item *item = Find(id);
    if (item == nullptr) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    if (item->when == When::Sleep && active) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (!Supported(d, item->chips)) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    if (v < item->min || v > item->max) {
        return SONY_RESULT_ERROR_RANGE;
    }
    s32 value = v;
    // Same conversion and upper limit as id 55. These items have a minimum of 1, so k is at least
    // 1 here.
    if (item->k) {
        const s64 k = (375LL * v + 256) / 512;
        if (k > 2047) {
            return SONY_RESULT_ERROR_RANGE;
        }
        value = static_cast<s32>(k);
    }
    // Writes go out in table order and stop at the first failure. Earlier writes of the item are
    // not undone, and the store is skipped.
    for (const Write &w : item->writes) {
        const s32 rc = WriteItem(d, w, value, id);
        if (rc != SONY_RESULT_OK) {
            return item->anyI2c ? SONY_RESULT_ERROR_I2C : rc;
        }
    }
    if (item->store != nullptr) {
        item->store(d, value);
    }
    return SONY_RESULT_OK;
}

// Reads the output form (serial, two-pin or parallel) from the chip, sets three control bits,
// picks a clock entry and writes it. s must be 1 to 13, and serial and two-pin output take 10 to
// 13 only with the fixed clock, which just 10 and 11 can use.
s32 sony_demod_SetTSClockModeAndFreq(sony_demod_context *d, u32 s)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const bool groupA = sony_demod_ChipGroupA(d->chipId);
    u8 c4 = 0;
    u8 e4 = 0;
    s32 rc = sony_demod_Select(d, d->addrDemod, 0x00);
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_Read(d, d->addrDemod, 0xC4, &c4, 1);
    }
    const bool serial = (c4 & 0x80) != 0;
    // 0xE4 is in bank 0x02, so bank 0x00 has to be selected again afterwards: the writes to 0xD3,
    // 0xDE, 0xDA and the clock registers below depend on it.
    if (rc == SONY_RESULT_OK && !serial && groupA) {
        Steps st;
        st([&] { return sony_demod_Select(d, d->addrDemod, 0x02); })([&] {
            return sony_demod_Read(d, d->addrDemod, 0xE4, &e4, 1);
        })([&] { return sony_demod_Select(d, d->addrDemod, 0x00); });
        rc = st.rc;
    }
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // e4 stays 0 outside group A, so two-pin output is only ever seen on those chips.
    const bool twoPin = !serial && (e4 & 0x01) != 0;
    if (s < 1 || s > 13) {
        return SONY_RESULT_ERROR_ARG;
    }
    const bool atsc3Mode1 = s == 6 && d->config60 == 1;
    // Bit 0 for registers 0xD3, 0xDE and 0xDA, in that order. The switch gives defaults, and the
    // two conditions after it override them, the atsc3Mode1 one last.
    u8 t[3] = {0, 0, 0};
    bool fixed = false;
    switch (s) {
    case 5: case 7: case 8: case 12: t[0] = 1; break;
    case 6: t[1] = 1; break;
    case 13: t[0] = 1; t[1] = 1; break;
    case 9: break;
    // Reached by 1 to 4, 10 and 11. Without tsDvbFixedClock all three bits stay 0.
    default:
        if (d->tsDvbFixedClock != 0) {
            t[0] = 1;
            t[1] = 1;
            fixed = true;
        }
        break;
    }
    // A configured period applies to two-pin as well as parallel output. t[1] keeps what the
    // switch gave it.
    if (!serial && d->tsParallelPeriod != 0) {
        t[0] = 0;
        t[2] = 1;
    }
    if (atsc3Mode1) {
        t[0] = 0;
        t[1] = 1;
        t[2] = 1;
    }
    // The three bits go out before the clock entry is chosen.
    Steps st;
    st([&] { return sony_demod_SetBits(d, d->addrDemod, 0xD3, t[0], 0x01); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0xDE, t[1], 0x01);
    })([&] { return sony_demod_SetBits(d, d->addrDemod, 0xDA, t[2], 0x01); });
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    ClockEntry e{};
    const u32 row = d->tsSerialClockRow != 0 ? 1 : 0;
    // Has priority over the other forms. In non-serial output it differs from the plain parallel
    // entry by select 1 instead of 0; the period is tsParallelPeriod, or 8 when that is 0.
    if (fixed) {
        e = serial ? TS_FIXED_SERIAL[row] : ClockEntry{0, 0, static_cast<u8>(d->tsParallelPeriod != 0 ? d->tsParallelPeriod : 8), 1};
    } else if (serial) {
        if (s > 9) {
            return SONY_RESULT_ERROR_ARG;
        }
        // atsc3Mode1 ignores the configured column. Otherwise 1 to 5 is used as given, while 0
        // means an automatic choice: column 0 for s = 8 with outputModeC0 = 1, else column 1.
        if (atsc3Mode1) {
            e = TS_SERIAL[row][1];
        } else if (d->tsSerialClockColumn > 0 && d->tsSerialClockColumn <= 5) {
            e = TS_SERIAL[row][d->tsSerialClockColumn];
        } else if (s == 8 && d->outputModeC0 == 1) {
            e = TS_SERIAL[row][0];
        } else {
            e = TS_SERIAL[row][1];
        }
    } else if (twoPin) {
        if (s > 9) {
            return SONY_RESULT_ERROR_ARG;
        }
        // An index outside 0 to 2 falls back to 1, so the table is not read out of bounds.
        e = TS_TWO_PIN[d->tsTwoPinClockIndex >= 0 && d->tsTwoPinClockIndex <= 2 ? d->tsTwoPinClockIndex : 1];
    } else {
        e = {0, 0, static_cast<u8>(d->tsParallelPeriod != 0 ? d->tsParallelPeriod : 8), 0};
    }
    // Comes after the entry is chosen because it replaces the configured parallel period as well.
    if (!serial && atsc3Mode1) {
        e.select = 1;
        e.period = 8;
    }
    const bool e7Clear = (serial || twoPin) && (s == 13 || s == 6 || (s == 8 && d->outputModeC0 == 1));
    // Bank 0x00 is still selected here, so these writes, the period and ClockSelect must come
    // before the switch to bank 0x01.
    if (serial) {
        st([&] { return sony_demod_SetBits(d, d->addrDemod, 0xC4, e.mode, 0x03); })([&] {
            return sony_demod_SetBits(d, d->addrDemod, 0xD1, e.duty, 0x03);
        });
    }
    st([&] { return sony_demod_Write(d, d->addrDemod, 0xD9, e.period); })([&] { return ClockSelect(d, e.select); });
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x01); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0xE7, e7Clear ? 0 : 1, 0x01);
    });
    // The fixed clock clears bit 0 of 0x66 in both banks; any other choice sets it again, so a
    // former fixed setting does not linger.
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x10); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0x66, fixed ? 0 : 1, 0x01);
    })([&] { return sony_demod_Select(d, d->addrDemod, 0x40); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0x66, fixed ? 0 : 1, 0x01);
    });
    // Both values are written each time, so leaving atsc3Mode1 restores 0x60 and 0x00.
    if (groupA) {
        st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0x95, 0x11, atsc3Mode1 ? 0x5C : 0x60); })([&] {
            return sony_demod_WriteBank(d, d->addrDemod, 0x02, 0xE7, atsc3Mode1 ? 0x01 : 0x00);
        });
    }
    return st.rc;
}

// Works like the TS variant, but the form comes from bank 0x01: bit 7 of 0xC1 for serial and bit 0
// of 0xCF for two-pin, the bits that config item 99 writes.
s32 sony_demod_SetTLVClockModeAndFreq(sony_demod_context *d, u32 s)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    u8 c1 = 0;
    u8 cf = 0;
    Steps st;
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x01); })([&] {
        return sony_demod_Read(d, d->addrDemod, 0xC1, &c1, 1);
    })([&] { return sony_demod_Read(d, d->addrDemod, 0xCF, &cf, 1); });
    if (st.rc != SONY_RESULT_OK) {
        return st.rc;
    }
    const bool serial = (c1 & 0x80) != 0;
    const bool twoPin = !serial && (cf & 0x01) != 0;
    // Bank 0x01 is still selected from the reads above, so this has to come before the switch to
    // bank 0x56.
    st([&] { return sony_demod_SetBits(d, d->addrDemod, 0xE7, (s == 13 || s == 8) && (serial || twoPin) ? 0 : 1, 0x01); });
    TlvEntry e = TLV_PARALLEL;
    // Only serial and two-pin output look at the range of s: 1 to 9 use tlvClock[0] or [2], 10 to
    // 13 use [1] or [3]. Parallel output takes the same entry for any s.
    if (serial || twoPin) {
        const bool low = s >= 1 && s <= 9;
        const bool high = s >= 10 && s <= 13;
        if (!low && !high) {
            // A bus failure from the step above takes priority over the argument error.
            return st.rc != SONY_RESULT_OK ? st.rc : SONY_RESULT_ERROR_ARG;
        }
        if (serial) {
            const s32 column = d->tlvClock[low ? 0 : 1];
            // With s = 13, row 1 and tlvClock[1] = 4 the entry is {2, 2, 1, 4}: mode 2, duty 2,
            // select 1 and 4 for bank 0x56. A column outside 0 to 5 becomes 1.
            e = TLV_SERIAL[d->tlvSerialClockRow != 0 ? 1 : 0][column >= 0 && column <= 5 ? column : 1];
        } else {
            const s32 index = d->tlvClock[low ? 2 : 3];
            e = TLV_TWO_PIN[index >= 0 && index <= 2 ? index : 1];
        }
    }
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x56); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0x83, e.bank56, 0x07);
    });
    // Bank 0x56 was selected last, so 0x01 must be selected again for the mode and duty fields.
    if (serial) {
        st([&] { return sony_demod_Select(d, d->addrDemod, 0x01); })([&] {
            return sony_demod_SetBits(d, d->addrDemod, 0xC1, e.mode, 0x03);
        })([&] { return sony_demod_SetBits(d, d->addrDemod, 0xCC, e.duty, 0x03); });
    }
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] { return ClockSelect(d, e.select); });
    if (sony_demod_ChipGroupA(d->chipId)) {
        st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0xD0, 0x8B, 0x01); });
    }
    return st.rc;
}

// Has no table: the select is fixed at 1 and only serial output gets a mode. s is not
// range-checked; it only affects the 0xE7 bit.
s32 sony_demod_SetALPClockModeAndFreq(sony_demod_context *d, u32 s)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    u8 c1 = 0;
    Steps st;
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x02); })([&] {
        return sony_demod_Read(d, d->addrDemod, 0xC1, &c1, 1);
    });
    const bool serial = (c1 & 0x80) != 0;
    if (serial) {
        // The same two modes as the period 8 columns of TS_SERIAL, row 1 and row 0.
        const u8 mode = d->alpSerialClockRow != 0 ? 1 : 3;
        st([&] { return sony_demod_SetBits(d, d->addrDemod, 0xC1, mode, 0x03); });
    }
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] { return ClockSelect(d, 1); });
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x01); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0xE7, s == 6 && serial ? 0 : 1, 0x01);
    });
    // Puts back the value SetTSClockModeAndFreq writes outside atsc3Mode1, here without a chip
    // group check.
    st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0x95, 0x11, 0x60); });
    return st.rc;
}

// Collects a mask of the data pins in use, then sets or clears those bits in register 0x81. Pins
// outside the mask keep their state.
s32 sony_demod_SetTSDataPinHiZ(sony_demod_context *d, u8 enable)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const bool isdbc = IsdbcTs(d);
    u8 mask = 0;
    Steps st;
    // Here the mask is fixed to pin 0, and neither the format nor the output form is read.
    if ((d->system == 6 && d->config60 == 2) || d->outputModeC0 == 3) {
        mask = 0x01;
    } else {
        u8 format = 0;
        st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] {
            return sony_demod_Read(d, d->addrDemod, 0xA9, &format, 1);
        });
        // Formats 0, 1 and 2 belong to the outputs configured in banks 0x00, 0x01 and 0x02. Format
        // 3 adds no pins unless isdbc holds.
        format &= 0x03;
        // When isdbc holds, this block and the format 0 block both run, and their pins are
        // combined with OR.
        if (st.rc == SONY_RESULT_OK && (format == 1 || isdbc)) {
            u8 c1 = 0;
            u8 cf = 0;
            u8 ea = 0;
            st([&] { return sony_demod_Select(d, d->addrDemod, 0x01); })([&] {
                return sony_demod_Read(d, d->addrDemod, 0xC1, &c1, 1);
            });
            // 0xC1 = 0x88 is serial on pin 7 and gives 0x80. In two-pin form 0xEA = 0x10 names
            // pins 0 and 1 and gives 0x03. Parallel takes all eight pins.
            if ((c1 & 0x80) != 0) {
                mask |= SerialPins(c1);
            } else {
                st([&] { return sony_demod_Read(d, d->addrDemod, 0xCF, &cf, 1); });
                if ((cf & 0x01) != 0) {
                    st([&] { return sony_demod_Read(d, d->addrDemod, 0xEA, &ea, 1); });
                    mask |= TwoPins(ea);
                } else {
                    mask |= 0xFF;
                }
            }
        }
        if (st.rc == SONY_RESULT_OK && format == 2) {
            u8 c1 = 0;
            st([&] { return sony_demod_Select(d, d->addrDemod, 0x02); })([&] {
                return sony_demod_Read(d, d->addrDemod, 0xC1, &c1, 1);
            });
            // This output is treated as either serial or parallel; no two-pin form is looked up
            // for it.
            mask |= (c1 & 0x80) != 0 ? SerialPins(c1) : 0xFF;
        }
        if (st.rc == SONY_RESULT_OK && (format == 0 || isdbc)) {
            u8 c4 = 0;
            st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] {
                return sony_demod_Read(d, d->addrDemod, 0xC4, &c4, 1);
            });
            if ((c4 & 0x80) != 0) {
                mask |= SerialPins(c4);
            } else if (sony_demod_ChipGroupA(d->chipId)) {
                u8 e4 = 0;
                st([&] { return sony_demod_Select(d, d->addrDemod, 0x02); })([&] {
                    return sony_demod_Read(d, d->addrDemod, 0xE4, &e4, 1);
                });
                // 0xE5 is read from bank 0x02, selected just above for 0xE4.
                if ((e4 & 0x01) != 0) {
                    u8 e5 = 0;
                    st([&] { return sony_demod_Read(d, d->addrDemod, 0xE5, &e5, 1); });
                    mask |= TwoPins(e5);
                } else {
                    mask |= 0xFF;
                }
            } else if (sony_demod_ChipGroupB(d->chipId)) {
                mask |= 0xFF;
            } else {
                // Returns before register 0x81 is touched, so the pins stay as they were.
                return SONY_RESULT_ERROR_OTHER;
            }
        }
    }
    // The reads may have left bank 0x01 or 0x02 selected, so bank 0x00 is selected again for 0x81.
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] {
        return sony_demod_SetBits(d, d->addrDemod, 0x81, enable != 0 ? mask : 0x00, mask);
    });
    return st.rc;
}

// Needs the active state, unlike the functions above, which also run in sleep. If the format can't
// be read, format stays 0, but the bank 0x00 write is skipped as well because the failure is held
// in st.
s32 sony_demod_SetStreamOutput(sony_demod_context *d, u8 enable)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    u8 format = 0;
    Steps st;
    st([&] { return sony_demod_Select(d, d->addrDemod, 0x00); })([&] {
        return sony_demod_Read(d, d->addrDemod, 0xA9, &format, 1);
    });
    format &= 0x03;
    // The output registers are inverted: 0 turns a stream on and 1 turns it off.
    const u8 off = enable != 0 ? 0 : 1;
    const bool isdbc = IsdbcTs(d);
    if (format == 1 || isdbc) {
        st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0x01, 0xC0, off); });
    }
    if (format == 2) {
        st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0x02, 0xC0, off); });
    }
    if (format == 0 || isdbc) {
        st([&] { return sony_demod_WriteBank(d, d->addrDemod, 0x00, 0xC3, off); });
    }
    return st.rc;
}

s32 sony_demod_terr_cable_SetScanMode(sony_demod_context *d, u32 system, u8 on)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!ActiveOrSleep(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // Only these systems have a register bit to change; for others the call just records the mode.
    if (system == 3 || system == 8 || system == 9) {
        Steps st;
        st([&] { return sony_demod_Select(d, d->addrDemod, 0x40); })([&] {
            return sony_demod_SetBits(d, d->addrDemod, 0x86, on != 0 ? 0x20 : 0x00, 0x20);
        });
        if (st.rc != SONY_RESULT_OK) {
            return SONY_RESULT_ERROR_I2C;
        }
    }
    // Reached only when the register write succeeded or was not needed, so scanMode is unchanged
    // after a bus failure. The value is kept as passed, not reduced to 0 or 1.
    d->scanMode = on;
    return SONY_RESULT_OK;
}
