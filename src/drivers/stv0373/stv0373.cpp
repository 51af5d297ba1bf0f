// STV0373 8VSB demodulator: register layer, acquisition and port API.
#include "drivers/stv0373/stv0373.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "drivers/avl6381/avl6381_bsp.h"
#include "drivers/frontend/fe_bus.h"

#include <cjson/cJSON.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

using namespace stv0373;

// Drives one demodulator per port, and its tuner through the demodulator's repeater.
// demod_STV0373_Init resets the port's state, writes the default rows and starts the tuner;
// demod_STV0373_Search tunes, then lets FE_373_Algo program the loops and wait for two state
// machines; tracking and info calls read registers and convert them. Init must come first, since
// it fills the handle pointers the others test. These four hold the port's mutex, and GatedTuner
// takes the tuner semaphore inside it, so the order is port first, tuner second.
const u16 stv373I2CAddr[4] = {12, 13, 12, 13};

namespace {

struct DefaultsState {
    std::mutex lock;
    bool loaded = false;
    u32 count = 0;
    std::array<D0373RegEntry, REGISTER_COUNT> table{};
    // stRegMap: the map every handle refers to, refilled at each bring-up.
    std::array<D0373RegEntry, REGISTER_COUNT> map{};
};

DefaultsState &Defaults()
{
    static DefaultsState s;
    return s;
}

// The block's search state points at demod and tuner in this same object, so a PortState must stay
// where it is. The static array in Ports() sees to that.
struct PortState {
    std::mutex lock;  // one bring-up, search or status read of the port at a time
    STV0373Block block{};
    // Allocated once for the life of the process; a new bring-up reuses them.
    STV0373ChipHandle demod{};
    STV0373ChipHandle tuner{};
    MxL608TunerRecord record{MXL608_I2C_ADDRESS, 0, 0, 0, 0};
};

std::array<PortState, STV0373_PORTS> &Ports()
{
    static std::array<PortState, STV0373_PORTS> s;
    return s;
}

bool Valid(u8 port) { return port < STV0373_PORTS; }

// The two addresses repeat, so port 2 uses 12 like port 0; the bus calls get the port number as
// well.
u8 Address(u8 port) { return static_cast<u8>(stv373I2CAddr[port % 4] & 0xFF); }

// One register read that says whether the bus delivered it.
bool ReadReg(u8 port, u16 reg, u8 *value)
{
    // Register numbers arrive as u16, but one byte goes out. A failed read also sets the output to
    // 0, because D0373_ChipGetOneRegister drops the result and hands the value on.
    const u8 r = static_cast<u8>(reg & 0xFF);
    u8 byte = 0;
    if (AVL6381_TunerRead(port, Address(port), &r, 1, &byte, 1) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]AVL6381_TunerRead fail\n", __func__, __LINE__, port);
        *value = 0;
        return false;
    }
    *value = byte;
    return true;
}

void Console(const char *func, int line, const char *what, s32 value)
{
    std::printf("#stv0373 debug#  %s(%d)%s(%d)\r\n", func, line, what, value);
}

// A stretch with the tuner behind the repeater: the tuner semaphore orders
// every repeater user of the bus, and the repeater closes before it is freed.
class GatedTuner {
public:
    GatedTuner(u8 port, STV0373ChipHandle *demod) : port_(port), demod_(demod)
    {
        Tuner_I2cLock();
        STV373_RepeaterFn(port_, demod_, 1);
    }
    ~GatedTuner()
    {
        STV373_RepeaterFn(port_, demod_, 0);
        Tuner_I2cUnLock();
    }
    // A copy would close the repeater and give the semaphore back a second time.
    GatedTuner(const GatedTuner &) = delete;
    GatedTuner &operator=(const GatedTuner &) = delete;

private:
    u8 port_;
    STV0373ChipHandle *demod_;
};

bool ParseByte(const cJSON *item, u8 *out)
{
    double v = -1;
    if (cJSON_IsNumber(item)) {
        v = item->valuedouble;
    } else if (cJSON_IsString(item) && item->valuestring[0] != '\0') {
        char *end = nullptr;
        // Base 0 takes the notation from the text: "0x1F" is 31 and "010" is 8. Text left over
        // after the digits, as in "12z", refuses the item.
        const long parsed = std::strtol(item->valuestring, &end, 0);
        if (*end != '\0' || item->valuestring[0] == '-') {
            return false;
        }
        v = static_cast<double>(parsed);
    }
    // The range is tested before the cast, since turning a negative or huge double into u32 is
    // undefined. The last test refuses fractions: 3.5 casts to 3, which differs.
    if (v < 0 || v > 255 || v != static_cast<double>(static_cast<u32>(v))) {
        return false;
    }
    *out = static_cast<u8>(v);
    return true;
}

void LoadDefaults(DefaultsState &d)
{
    // Runs with d.lock held by FE_373_Init. The flag is set before the attempt, so an unreadable
    // file is tried once and not at every bring-up; D0373_ForgetDefaults allows another try.
    d.loaded = true;
    d.count = 0;
    std::ifstream in(Path_Resolve(STV0373_DEFAULTS_FILE), std::ios::binary);
    std::ostringstream text;
    if (in) {
        text << in.rdbuf();
    }
    u32 count = 0;
    if (!in || D0373_ParseDefaults(text.str(), d.table.data(), REGISTER_COUNT, &count) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] STV0373 default register table %s unreadable, no defaults written\n",
               __func__, __LINE__, STV0373_DEFAULTS_FILE);
        return;
    }
    d.count = count;
    // Once per process: the chip then runs on part of its defaults only.
    if (count < REGISTER_COUNT) {
        log_printf("ERROR", "TUNER", "[%s:%d] STV0373 default register table partial: %u of %u rows\n", __func__,
               __LINE__, count, REGISTER_COUNT);
    }
}

u32 FieldValue(u8 port, STV0373ChipHandle *h, D0373FieldId f)
{
    return D0373_ChipGetField(port, h, f);
}

// Polls one state machine until its state shows or the time-out passes.
s32 CheckFsm(u8 port, VSBSearchState *state, D0373FieldId field, u8 wanted, u32 pollMs, u32 timeoutMs,
             s32 okStatus, s32 failStatus, const char *name)
{
    // Counts nominal waits only; bus time comes on top. After an abort the waits return at once,
    // but the remaining polls still run.
    u32 elapsed = 0;
    bool seen = false;
    do {
        D0373_ChipWaitOrAbort(state->hDemod, pollMs);
        elapsed += pollMs;
        if (CheckAGC_VSB(port, state->hDemod) == VSB_AGC_SATURATED) {
            state->s32Status = VSB_AGC_SATURATED;
            return VSB_AGC_SATURATED;
        }
        seen = D0373_ChipGetField(port, state->hDemod, field) == wanted;
    } while (!seen && elapsed < timeoutMs);
    // A match counts only below the limit. With pollMs 10 and timeoutMs 30, a state seen at 10 or
    // 20 is OK, while one first seen at 30 is a time-out.
    const bool ok = seen && elapsed < timeoutMs;
    std::printf("#stv0373 debug#  %s(%d)Check %s %s\r\n", __func__, __LINE__, name, ok ? "OK" : "failed");
    state->s32Status = ok ? okStatus : failStatus;
    return state->s32Status;
}

}  // namespace

// ---- register layer ---------------------------------------------------------------

s32 D0373_ChipSetOneRegister(u8 port, STV0373ChipHandle *, u16 reg, u8 value)
{
    // Number and value travel in one two-byte write. A failure is logged and returned but not
    // noted in the handle, so s32Error says nothing about bus errors.
    const u8 bytes[2] = {static_cast<u8>(reg & 0xFF), value};
    const u16 rc = AVL6381_TunerWrite(port, Address(port), bytes, 2);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]AVL6381_TunerWrite fail\n", __func__, __LINE__, port);
    }
    return rc;
}

u8 D0373_ChipGetOneRegister(u8 port, STV0373ChipHandle *, u16 reg)
{
    u8 value = 0;
    ReadReg(port, reg, &value);
    return value;
}

// A field id packs the register address from bit 16 up, the sign flag in bit 8 and the bit mask in
// the low byte. 0x0012010F would be register 0x12, signed, bits 0 to 3.
u16 D0373_ChipGetRegAddress(D0373FieldId field) { return static_cast<u16>(field >> 16); }
u8 D0373_ChipGetFieldMask(D0373FieldId field) { return static_cast<u8>(field & 0xFF); }
u8 D0373_ChipGetFieldSign(D0373FieldId field) { return static_cast<u8>((field >> 8) & 1); }

u8 D0373_ChipGetFieldPosition(u8 mask)
{
    for (u8 bit = 0; bit < 8; ++bit) {
        if ((mask >> bit) & 1) {
            return bit;
        }
    }
    return 7;
}

// Width from position up to the highest set bit: mask 0x30 has position 4 and leaves 3, so two
// bits. An empty mask gets position 7 and width 0.
u8 D0373_ChipGetFieldBits(u8 mask, u8 position)
{
    u32 shifted = static_cast<u32>(mask) >> position;
    u8 bits = 0;
    while (shifted != 0 && bits < 8) {
        ++bits;
        shifted >>= 1;
    }
    return bits;
}

// Read-modify-write in two bus transfers. The port's mutex has to be held across both, or a write
// to a neighbouring field in between would be undone.
s32 D0373_ChipSetField(u8 port, STV0373ChipHandle *handle, D0373FieldId field, s32 value)
{
    const u16 reg = D0373_ChipGetRegAddress(field);
    const u8 mask = D0373_ChipGetFieldMask(field);
    const u8 position = D0373_ChipGetFieldPosition(mask);
    const u8 bits = D0373_ChipGetFieldBits(mask, position);
    u8 old = 0;
    // Writing a field into a byte that was never read would clear its
    // neighbours: a failed read stops here.
    if (!ReadReg(port, reg, &old)) {
        return D0373_BUS_FAIL;
    }
    // Negative values become two's complement of the field's width: -3 in four bits is 16 - 3 =
    // 13. Zero becomes 16, and the mask below drops that extra bit again.
    if (D0373_ChipGetFieldSign(field) != 0 && value <= 0) {
        value += 1 << bits;
    }
    // Bits beyond the field are cut off, not carried into its neighbours. Old 0xC5, mask 0x30 and
    // value 2 give 0xC5 + 0x20 = 0xE5.
    const u8 byte = static_cast<u8>((old & ~mask) + ((static_cast<u32>(value) << position) & mask));
    if (D0373_ChipSetOneRegister(port, handle, reg, byte) != 0) {
        return D0373_BUS_FAIL;
    }
    // The handle's stored error is returned after a good write too, so an earlier
    // D0373_ChipCheckRegRange failure makes later calls look failed.
    return handle != nullptr ? handle->s32Error : 0;
}

u8 D0373_ChipGetField(u8 port, STV0373ChipHandle *handle, D0373FieldId field)
{
    const u8 mask = D0373_ChipGetFieldMask(field);
    const u8 position = D0373_ChipGetFieldPosition(mask);
    const u8 bits = D0373_ChipGetFieldBits(mask, position);
    s32 value = (D0373_ChipGetOneRegister(port, handle, D0373_ChipGetRegAddress(field)) & mask) >> position;
    // Sign extension: 0xD in a signed four-bit field becomes 13 - 16 = -3 and leaves as the byte
    // 0xFD, which the caller has to read as a signed byte.
    if (D0373_ChipGetFieldSign(field) != 0 && bits > 0 && ((value >> (bits - 1)) & 1) != 0) {
        value -= 1 << bits;
    }
    return static_cast<u8>(value);
}

s32 D0373_ChipUpdateDefaultValues(STV0373ChipHandle *handle, const D0373RegEntry *table)
{
    if (handle == nullptr || handle->pRegMap == nullptr || table == nullptr) {
        return 1;
    }
    // The count comes from the handle, so u32RegCount must be set first and both arrays must hold
    // that many rows.
    std::memcpy(handle->pRegMap, table, sizeof(D0373RegEntry) * handle->u32RegCount);
    return 0;
}

s32 D0373_ChipGetRegisterIndex(STV0373ChipHandle *handle, u16 reg)
{
    if (handle == nullptr || handle->pRegMap == nullptr) {
        return -1;
    }
    for (u32 i = 0; i < handle->u32RegCount; ++i) {
        if (handle->pRegMap[i].u16Address == reg) {
            return static_cast<s32>(i);
        }
    }
    return -1;
}

s32 D0373_ChipCheckHandle(STV0373ChipHandle *handle) { return handle == nullptr ? 1 : 0; }

s32 D0373_ChipCheckRegRange(STV0373ChipHandle *handle, u16 reg, s32 count, s32 *index)
{
    if (handle == nullptr) {
        return 1;
    }
    const s32 i = D0373_ChipGetRegisterIndex(handle, reg);
    if (index != nullptr) {
        *index = i;
    }
    // The whole run must lie inside the map: with 10 rows, start index 8 allows a count of 2 but
    // not 3. The 64-bit sum keeps a large count from overflowing.
    if (i == -1 || static_cast<s64>(i) + count - 1 >= static_cast<s64>(handle->u32RegCount)) {
        handle->s32Error = 2;
    }
    return handle->s32Error;
}

void D0373_ChipAbort(STV0373ChipHandle *handle, u8 flag)
{
    if (handle != nullptr) {
        handle->u8Abort = flag;
    }
}

void D0373_ChipWaitOrAbort(STV0373ChipHandle *handle, u32 ms)
{
    // 25 ms are two waits of 10 ms and five of 1 ms, with the flag tested before each. Without a
    // handle the full time is waited.
    auto aborted = [handle] { return handle != nullptr && handle->u8Abort != 0; };
    for (u32 i = 0; i < ms / 10 && !aborted(); ++i) {
        Timer_usleep(10000);
    }
    for (u32 i = 0; i < ms % 10 && !aborted(); ++i) {
        Timer_usleep(1000);
    }
}

u8 STV0373_Version(u8 port)
{
    return D0373_ChipGetOneRegister(port, nullptr, REG_VERSION);
}

u32 D0373_ParseDefaults(std::string_view text, D0373RegEntry *rows, u32 capacity, u32 *count)
{
    if (rows == nullptr || count == nullptr) {
        return 1;
    }
    *count = 0;
    cJSON *root = cJSON_ParseWithLength(text.data(), text.size());
    const cJSON *list = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "registers") : nullptr;
    // More rows than capacity refuse the whole list, not just the surplus.
    u32 rc = cJSON_IsArray(list) && static_cast<u32>(cJSON_GetArraySize(list)) <= capacity ? 0 : 1;
    u32 n = 0;
    const cJSON *row = nullptr;
    if (rc == 0) {
        cJSON_ArrayForEach(row, list)
        {
            u8 reg = 0;
            u8 value = 0;
            if (!cJSON_IsArray(row) || cJSON_GetArraySize(row) != 2 || !ParseByte(cJSON_GetArrayItem(row, 0), &reg) ||
                !ParseByte(cJSON_GetArrayItem(row, 1), &value)) {
                rc = 1;
                break;
            }
            // Rows are stored as they pass, so a bad row later on leaves earlier ones in the
            // caller's array; the count, still 0, says they are not to be used.
            rows[n++] = {reg, value};
        }
    }
    cJSON_Delete(root);
    if (rc == 0) {
        *count = n;
    }
    return rc;
}

void D0373_ForgetDefaults()
{
    std::lock_guard hold(Defaults().lock);
    Defaults().loaded = false;
    Defaults().count = 0;
}

u32 D0373_DefaultCount()
{
    std::lock_guard hold(Defaults().lock);
    return Defaults().count;
}

// ---- acquisition --------------------------------------------------------------

u32 STV373_RepeaterFn(u8 port, STV0373ChipHandle *handle, u8 on)
{
    if (handle == nullptr) {
        return 0;
    }
    const s32 rc = D0373_ChipSetField(port, handle, F_REPEATER, on == 1 ? 1 : 0);
    if (rc != 0) {
        Console(__func__, __LINE__, "error", rc);
        return FE_373_REPEATER_ERROR;
    }
    return 0;
}

u32 FE_STV0373VSB_SetTS_Parallel_Serial(u8 port, STV0373ChipHandle *handle, u32 mode)
{
    if (mode == 1) {
        D0373_ChipSetField(port, handle, F_TS_MODE3, 0);
        D0373_ChipSetField(port, handle, F_TS_MODE2, 0);
        D0373_ChipSetField(port, handle, F_TS_MODE0, 1);
    } else {
        D0373_ChipSetField(port, handle, F_TS_MODE0, 0);
        D0373_ChipSetField(port, handle, F_TS_MODE2, 0);
    }
    return 0;
}

u32 FE_STV0373VSB_SetCLK_Polarity(u8 port, STV0373ChipHandle *handle, u32 mode)
{
    if (mode == 1) {
        D0373_ChipSetField(port, handle, F_TS_CLK_POL, 0);
    } else if (mode == 2) {
        D0373_ChipSetField(port, handle, F_TS_CLK_POL, 1);
    }
    return 0;
}

void FE_373_SetInternalError(s32 code, s32 detail, VSBSearchState *pair)
{
    if (pair != nullptr) {
        pair->s32ErrorCode = code;
        pair->s32ErrorDetail = detail;
    }
}

u32 FE_373e_GetAD12clkFreq(u8 port, STV0373ChipHandle *h, u32 reference)
{
    // With either select field at 0 the reference is used as it is. Otherwise dividing first keeps
    // the product small: 24 MHz with a multiplier field of 49 and divisor 24 gives 50 x 1 MHz.
    if (FieldValue(port, h, F_CLK_SEL4) == 0 || FieldValue(port, h, F_CLK_SEL6) == 0) {
        return reference;
    }
    const u32 n = FieldValue(port, h, F_CLK_MULT);
    return FieldValue(port, h, F_CLK_SEL5) == 1 ? (n + 1) * (reference / 12) : (n + 1) * (reference / 24);
}

u32 Calc_NCOcnst(u32 f, u32 fs)
{
    const u32 mhz = fs / 1000000;
    if (mhz == 0) {
        return 0;
    }
    // Comes to f / fs x 2^23. 6 MHz at 50 MHz runs 6000 x 131072 / 50 = 15728640, then x 32 / 500
    // = 1006632. The first product fits 32 bits only while f is below 32.768 MHz.
    return ((((f / 1000) * 131072) / mhz) * 32) / 500;
}

u32 Calc_vcxoOffset(u32 rate, u32 fs)
{
    const u32 mhz = fs / 1000000;
    if (mhz == 0) {
        return 0;
    }
    // With the six steps below this comes to rate / fs x 2^31: 10000000 at 50 MHz gives 1638400000
    // here and 429496728 at the end. rate x 256 fits 32 bits only for rates below 16777216.
    u32 v = ((rate * 256) / mhz) * 32;
    for (u32 i = 0; i < 6; ++i) {
        v = (v / 5) * 4;
    }
    return v;
}

s32 Get_NCOerr_Value(u8 port, STV0373ChipHandle *h)
{
    s32 e = static_cast<s32>(FieldValue(port, h, F_NCO_ERR_0) + 256 * FieldValue(port, h, F_NCO_ERR_1) +
                             65536 * FieldValue(port, h, F_NCO_ERR_2));
    // Seventeen-bit two's complement: 65535 stays, 65536 becomes -65536 and 131071 becomes -1.
    if (e > 65535) {
        e -= 131072;
    }
    return e;
}

s32 Get_FrequencyOffset(u8 port, STV0373ChipHandle *h, u32 clock)
{
    // Undoes the scale of Calc_NCOcnst: error x clock / 2^23. An error of 1000 at 24 MHz gives
    // 24000000, then 5859375 after three steps of 5/8, and 2861 after the last division.
    s32 v = Get_NCOerr_Value(port, h) * static_cast<s32>(clock / 1000);
    for (u32 i = 0; i < 3; ++i) {
        v = (v / 8) * 5;
    }
    return v / 2048;
}

s32 CheckAGC_VSB(u8 port, STV0373ChipHandle *h)
{
    s32 agc = static_cast<s32>(FieldValue(port, h, F_AGC_HI) * 16 + FieldValue(port, h, F_AGC_LO));
    // Twelve-bit two's complement: 2047 stays and 4095 becomes -1.
    if (agc > 2047) {
        agc -= 4096;
    }
    if (agc >= AGC_SATURATED) {
        std::printf("#stv0373 debug#  %s(%d)Port:%d CheckAgc_VSB failed\r\n", __func__, __LINE__, port);
        return VSB_AGC_SATURATED;
    }
    return VSB_AGC_OK;
}

s32 FE_373_Algo(u8 port, VSBSearchState *state)
{
    if (state == nullptr || state->hDemod == nullptr) {
        return VSB_AGC_SATURATED;
    }
    STV0373ChipHandle *h = state->hDemod;
    // F_ACQ_13 and F_ACQ_1C take working values during acquisition and get the old ones back at
    // the end, whatever the outcome. F_ACQ_1C also scales FE_373_GetPowerEstimation, so a leftover
    // 8 could shift later power figures.
    const u8 saved13 = D0373_ChipGetField(port, h, F_ACQ_13);
    D0373_ChipSetField(port, h, F_ACQ_13, 0);
    const u8 saved1C = D0373_ChipGetField(port, h, F_ACQ_1C);
    D0373_ChipSetField(port, h, F_ACQ_1C, 8);
    D0373_ChipSetField(port, h, F_ACQ_PULSE, 1);
    D0373_ChipSetField(port, h, F_ACQ_PULSE, 0);
    D0373_ChipSetField(port, h, F_ACQ_89, 0x00);
    D0373_ChipSetField(port, h, F_ACQ_89, 0x57);
    const u32 fs = FE_373e_GetAD12clkFreq(port, h, state->u32Clock);

    // Carrier loop.
    const u32 f = state->u32IfSelect == 1 ? 44000000 - fs : 2 * (fs - 22000000);
    // At 25 MHz the choice above gives 19 MHz for selection 1 and 6 MHz otherwise. Both are
    // unsigned, so the first needs fs up to 44 MHz and the second at least 22 MHz.
    const u32 nco = Calc_NCOcnst(f, fs);
    D0373_ChipSetField(port, h, F_NCO_2, static_cast<s32>(nco / 65536));
    D0373_ChipSetField(port, h, F_NCO_1, static_cast<s32>((nco % 65536) / 256));
    D0373_ChipSetField(port, h, F_NCO_0, static_cast<s32>(nco % 256));

    // Timing loop.
    std::printf("#stv0373 debug#  %s(%d)clk(%u) \r\n", __func__, __LINE__, fs);
    const u32 v = Calc_vcxoOffset(ATSC_SYMBOL_RATE, fs);
    D0373_ChipSetField(port, h, F_VCXO_3, static_cast<s32>(v / (1U << 24)));
    D0373_ChipSetField(port, h, F_VCXO_2, static_cast<s32>((v % (1U << 24)) / 65536));
    D0373_ChipSetField(port, h, F_VCXO_1, static_cast<s32>((v % 65536) / 256));
    D0373_ChipSetField(port, h, F_VCXO_0, static_cast<s32>(v % 256));

    // WaitTuner: 100 single-millisecond waits.
    for (u32 i = 0; i < TUNER_SETTLE_MS; ++i) {
        // These waits heed the abort flag of the tuner handle; the polls that follow heed the
        // demodulator's.
        D0373_ChipWaitOrAbort(state->hTuner, 1);
    }
    s32 status = CheckFsm(port, state, F_FSM1, FIRST_STAGE_LOCKED, FIRST_STAGE_POLL_MS, state->u32Fsm1TimeoutMs,
                          VSB_FSM1_LOCKED, VSB_FSM1_TIMEOUT, "FSM1");
    if (status == VSB_FSM1_LOCKED) {
        status = CheckFsm(port, state, F_FSM2, SECOND_STAGE_LOCKED, SECOND_STAGE_POLL_MS, state->u32Fsm2TimeoutMs,
                          VSB_FSM2_LOCKED, VSB_FSM2_TIMEOUT, "FSM2");
    }
    if (status == VSB_FSM2_LOCKED) {
        // The offset is cut to whole kHz towards zero: 575000 kHz with -2861 Hz gives 574998.
        // Without a lock both fields keep their former values.
        state->s32OffsetHz = Get_FrequencyOffset(port, h, state->u32Clock);
        state->u32LockedFrequencyKHz = static_cast<u32>(static_cast<s32>(state->u32FrequencyKHz) + state->s32OffsetHz / 1000);
    }
    D0373_ChipSetField(port, h, F_ACQ_13, saved13);
    D0373_ChipSetField(port, h, F_ACQ_1C, saved1C);
    state->s32Status = status;
    return status;
}

u32 FE_373_Init(u8 port, STV0373Block *block, u8 mode)
{
    if (block == nullptr || block->search.hDemod == nullptr || !Valid(port)) {
        return FE_373_INVALID_HANDLE;
    }
    STV0373ChipHandle *h = block->search.hDemod;
    // STV0373_VSB_Init: the shared map from the table, then every row to the chip.
    std::array<D0373RegEntry, REGISTER_COUNT> rows{};
    u32 count = 0;
    {
        DefaultsState &d = Defaults();
        // Held just while table and count are copied. The register writes below use the local
        // rows, so other ports need not wait for them.
        std::lock_guard hold(d.lock);
        if (!d.loaded) {
            LoadDefaults(d);
        }
        count = d.count;
        rows = d.table;
        h->u8I2cAddress = block->u8I2cAddress;
        h->u32RegCount = count;
        h->pRegMap = d.map.data();
        D0373_ChipUpdateDefaultValues(h, d.table.data());
    }
    // Single failures do not stop the bring-up, but a chip that took none of
    // its registers is not up: the bring-up then answers the bus error.
    u32 answered = 0;
    s32 busError = 0;
    const auto set = [&](u16 reg, u8 value) {
        // Counts successes and keeps the first bus error, so that one failed register and a dead
        // chip can be told apart at the end.
        const s32 rc = D0373_ChipSetOneRegister(port, h, reg, value);
        if (rc == 0) {
            ++answered;
        } else if (busError == 0) {
            busError = rc;
        }
    };
    for (u32 i = 0; i < count; ++i) {
        set(rows[i].u16Address, rows[i].u8Value);
    }
    Console(__func__, __LINE__, "demodError", h->s32Error);
    block->search.u32Clock = block->u32ReferenceClock;
    {
        // This scope ends before the preload tables are written, so the repeater is open for the
        // tuner start alone. A tuner failure is logged and does not stop the bring-up.
        GatedTuner gate(port, h);
        MxL608TunerRecord *record = STV0373_TunerRecord(port);
        record->u8Standard = mode;
        const u32 rc = MxL608_Initialize_0373(port, record);
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d] MxL608_Initialize return ret:%d !!\r\n\n", __func__, __LINE__, port,
               static_cast<u16>(rc));
    }
    // PreloadIndirectReg.
    for (u8 i = 0; i < std::size(PRELOAD_A); ++i) {
        set(0xA0, i);
        set(0xA1, PRELOAD_A[i]);
    }
    for (u8 i = 0; i < std::size(PRELOAD_B); ++i) {
        set(0xAB, i);
        set(0xAA, PRELOAD_B[i][0]);
        set(0xAC, PRELOAD_B[i][1]);
    }
    for (u8 i = 0; i < std::size(PRELOAD_C); ++i) {
        set(0xB1, i);
        set(0xB0, PRELOAD_C[i][0]);
        set(0xB3, PRELOAD_C[i][1]);
        set(0xB4, PRELOAD_C[i][2]);
    }
    // Comes after the default rows, so the block's choices win over what the rows put in the same
    // fields.
    FE_STV0373VSB_SetTS_Parallel_Serial(port, h, block->u32TsMode);
    FE_STV0373VSB_SetCLK_Polarity(port, h, block->u32TsClockPolarity);
    if (answered == 0 && busError != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]STV0373 took no register, bring-up failed\n", __func__, __LINE__,
                   port);
        return static_cast<u32>(busError);
    }
    return h->s32Error == 0 ? FE_373_NO_ERROR : h->s32Error == 1 ? FE_373_INVALID_HANDLE : FE_373_CHIP_ERROR;
}

u32 FE_373_Search(u8 port, STV0373Block *block, const VSBSearchRequest *request, VSBSearchResult *result)
{
    if (block == nullptr || request == nullptr || result == nullptr || block->search.hDemod == nullptr ||
        !Valid(port)) {
        return FE_373_INVALID_HANDLE;
    }
    VSBSearchState &s = block->search;
    {
        GatedTuner gate(port, s.hDemod);
        MxL608TunerRecord *record = STV0373_TunerRecord(port);
        record->u32RfFrequencyHz = request->u32FrequencyKHz * 1000;
        record->u32Locked = 0;
        MxL608_Lock_0373(port, record);
        MxL608_GetStatus(port, record);
        // The tuner's lock only picks the log text; acquisition runs either way and the
        // demodulator decides.
        if (record->u32Locked != 0) {
            log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d]Mxl608 Tuner locked :%d  khz\r\n\n", __func__, __LINE__, port,
                   request->u32FrequencyKHz);
        } else {
            log_printf("DEBUG", "TUNER", "[%s:%d] [port:%d]Mxl608 tuner Lock fail:%d  khz.\r\n\n", __func__, __LINE__,
                   port, request->u32FrequencyKHz);
        }
    }
    FE_373_SetInternalError(0, 0, &s);
    s.u32FrequencyKHz = request->u32FrequencyKHz;
    s.u32IfSelect = request->u32IfSelect;
    s.u32Fsm1TimeoutMs = request->u32Fsm1TimeoutMs;
    s.u32Fsm2TimeoutMs = request->u32Fsm2TimeoutMs;
    if (FE_373_Algo(port, &s) == VSB_FSM2_LOCKED) {
        result->u8Locked = 1;
        result->u32LockedFrequencyKHz = s.u32LockedFrequencyKHz;
        result->s32OffsetHz = s.s32OffsetHz;
        return FE_373_NO_ERROR;
    }
    result->u8Locked = 0;
    return FE_373_SEARCH_FAILED;
}

u8 FE_373_Status(u8 port, STV0373ChipHandle **slot)
{
    if (slot == nullptr || *slot == nullptr) {
        return 0;
    }
    return D0373_ChipGetOneRegister(port, *slot, REG_STATE) == STATE_LOCKED ? 1 : 0;
}

s32 FE_373_GetCarrierToNoiseRatio(u8 port, STV0373ChipHandle *h)
{
    // The figure is about (x - 240) x 100 / 304, in tenths of a dB. A reading of 544 gives 30400,
    // shifted 1900, divided 100, which is 10.0 dB.
    const s32 x = static_cast<s32>(D0373_ChipGetField(port, h, F_CN_HI) * 4 + D0373_ChipGetField(port, h, F_CN_LO));
    // Signed: a raw value below 240 is a C/N below 0 dB, not a huge one.
    const s32 figure = ((x * 100 - 24000) >> 4) / 19;
    return figure < 0 ? 0 : figure;
}

s32 FE_373_GetBitErrorRate(u8 port, STV0373ChipHandle *h)
{
    const auto &curve = BER_LOOKUP;
    const u32 count = BER_POINTS;
    const u32 errors = FieldValue(port, h, F_ERR_0) + 256 * FieldValue(port, h, F_ERR_1);
    const u32 period = FieldValue(port, h, F_ERR_PERIOD_0) + 256 * FieldValue(port, h, F_ERR_PERIOD_1);
    // Scales errors / period to parts per million. 1 in 20000 takes the first branch: 1000000 /
    // 20000 = 50. 3 in 1000 takes the second: 30000 / 1000 x 100 = 3000. A period of 0 skips the
    // division.
    u32 a = errors * 10000;
    if (a < period) {
        a = a * 100 / period;
    } else {
        if (period != 0) {
            a /= period;
        }
        a *= 100;
    }
    const s64 ax = a;
    // Accepts the ends in either order, so the curve may rise or fall along x.
    auto between = [](s64 v, s64 p, s64 q) { return (v >= p && v <= q) || (v >= q && v <= p); };
    s64 y = BER_OUTSIDE_CURVE;
    if (between(ax, curve[0].x, curve[count - 1].x)) {
        u32 lo = 0;
        u32 hi = count - 1;
        // Halves the range while ax stays between the points at lo and hi, until they are
        // neighbours.
        while (hi - lo > 1) {
            const u32 mid = (lo + hi) / 2;
            if (between(ax, curve[lo].x, curve[mid].x)) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        if (curve[hi].x == curve[lo].x) {
            y = curve[lo].y;
        } else {
            y = curve[lo].y + (ax - curve[lo].x) * (curve[hi].y - curve[lo].y) / (curve[hi].x - curve[lo].x);
        }
    }
    return static_cast<s32>(y / 10);
}

u32 FE_373_GetSignalInfo(u8 port, STV0373ChipHandle **slot, VSBSignalInfo *info)
{
    if (slot == nullptr || *slot == nullptr || info == nullptr) {
        return FE_373_INVALID_HANDLE;
    }
    // Without a lock the figures are 0 and the call still returns 0, so the caller has to look at
    // u8Locked.
    if (FE_373_Status(port, slot) == 1) {
        info->u8Locked = 1;
        info->s32Ber = FE_373_GetBitErrorRate(port, *slot);
        info->s32CnDbX10 = FE_373_GetCarrierToNoiseRatio(port, *slot);
    } else {
        info->u8Locked = 0;
        info->s32Ber = 0;
        info->s32CnDbX10 = 0;
    }
    return 0;
}

s32 FE_373_GetPowerEstimation(u8 port, STV0373ChipHandle *h)
{
    s32 p = static_cast<s32>(FieldValue(port, h, F_POWER_0) + 256 * FieldValue(port, h, F_POWER_1) +
                             65536 * FieldValue(port, h, F_POWER_2));
    // Eighteen-bit two's complement: 262044 is -100, of which the magnitude 100 is used. With the
    // scale field at 8 the shift is 3 and the result 12; a field above 11 shifts left instead.
    if (p > 131071) {
        p -= 262144;
    }
    const u32 scale = FieldValue(port, h, F_ACQ_1C);
    const s32 shift = 11 - static_cast<s32>(scale);
    const s32 magnitude = p < 0 ? -p : p;
    return shift >= 0 ? magnitude >> shift : magnitude << -shift;
}

u32 GetSERPeriod(u8 port, STV0373ChipHandle *h)
{
    return FieldValue(port, h, F_ERR_PERIOD_0) + 256 * FieldValue(port, h, F_ERR_PERIOD_1);
}

u32 FE_373_GetSegmentErrorRate(u8 port, STV0373ChipHandle *h)
{
    const u32 errors = FieldValue(port, h, F_ERR_0) + 256 * FieldValue(port, h, F_ERR_1);
    const u32 period = GetSERPeriod(port, h);
    // In units of 1/65536: 1 in 64 gives 1024. errors is at most 65535, so the product still fits
    // 32 bits. A period of 0 answers 65536, the figure for every segment wrong.
    return period == 0 ? 65536 : errors * 65536 / period;
}

u32 GetBERPeriod(u8 port, STV0373ChipHandle *h)
{
    return FieldValue(port, h, F_BER_PERIOD_0) | FieldValue(port, h, F_BER_PERIOD_1) << 8 |
           FieldValue(port, h, F_BER_PERIOD_2) << 16 | FieldValue(port, h, F_BER_PERIOD_3) << 24;
}

u32 Get_VCXOerr_Value(u8 port, STV0373ChipHandle *h)
{
    return FieldValue(port, h, F_VCXO_ERR_0) | FieldValue(port, h, F_VCXO_ERR_1) << 8 |
           FieldValue(port, h, F_VCXO_ERR_2) << 16;
}

u32 FE_373_Term(STV0373ChipHandle *handle) { return handle == nullptr ? FE_373_INVALID_HANDLE : 0; }

// ---- port API ------------------------------------------------------------------

STV0373Block *STV073GetBlockHandle(u8 port)
{
    return Valid(port) ? &Ports()[port].block : nullptr;
}

// Takes no lock, because FE_373_Init and FE_373_Search call it while the port's mutex is held, and
// one thread can't lock a std::mutex twice.
MxL608TunerRecord *STV0373_TunerRecord(u8 port)
{
    return Valid(port) ? &Ports()[port].record : nullptr;
}

s32 demod_STV0373_I2cCheck(u8 port)
{
    const u8 reg = REG_VERSION;
    u8 value = 0;
    return AVL6381_TunerRead(port, Address(port), &reg, 1, &value, 1);
}

s32 demod_STV0373_Init(u8 port, u8 mode)
{
    if (!Valid(port)) {
        return FE_373_INVALID_HANDLE;
    }
    PortState &p = Ports()[port];
    std::lock_guard hold(p.lock);
    // Everything is reset before the pointers are set, which also clears an old abort flag and
    // s32Error.
    p.block = {};
    p.demod = {};
    p.tuner = {};
    p.record = {MXL608_I2C_ADDRESS, 0, 0, 0, 0};
    p.block.u8I2cAddress = Address(port);
    p.block.u32ReferenceClock = REFERENCE_CLOCK_HZ;
    p.block.u32TsMode = TS_MODE;
    p.block.u32TsClockPolarity = TS_CLOCK_POLARITY;
    p.block.search.hDemod = &p.demod;
    p.block.search.hTuner = &p.tuner;
    p.block.search.u32IfSelect = IF_SELECT;
    p.demod.u8Port = port;
    p.demod.u8I2cAddress = p.block.u8I2cAddress;
    return static_cast<s32>(FE_373_Init(port, &p.block, mode));
}

s32 demod_STV0373_Search(u8 port, u32 frequencyKHz, u8 *locked)
{
    if (!Valid(port)) {
        return FE_373_INVALID_HANDLE;
    }
    PortState &p = Ports()[port];
    std::lock_guard hold(p.lock);
    const VSBSearchRequest request{frequencyKHz, IF_SELECT, FIRST_STAGE_TIMEOUT_MS, SECOND_STAGE_TIMEOUT_MS};
    // Zeroed, so *locked becomes 0 when the search stops early, for instance before a bring-up. An
    // invalid port returns above and leaves *locked alone.
    VSBSearchResult result{};
    const u32 rc = FE_373_Search(port, &p.block, &request, &result);
    if (locked != nullptr) {
        *locked = result.u8Locked;
    }
    return static_cast<s32>(rc);
}

s32 demod_STV0373_Tracking(u8 port, u8 *locked)
{
    u8 flag = 0;
    if (Valid(port)) {
        PortState &p = Ports()[port];
        std::lock_guard hold(p.lock);
        flag = FE_373_Status(port, &p.block.search.hDemod);
    }
    if (locked != nullptr) {
        *locked = flag;
    }
    return 0;
}

u32 STV0373_BerWord(s32 ber)
{
    // 0 has no digits and gives 7, 3000 has four and gives 3. Negative input counts as 0.
    u32 digits = 0;
    for (u32 v = ber < 0 ? 0 : static_cast<u32>(ber); v != 0; v /= 10) {
        ++digits;
    }
    return 7 - digits;
}

s32 demod_STV0373_GetInfo(u8 port, AtscSignalReport *report)
{
    if (!Valid(port) || report == nullptr) {
        return FE_373_INVALID_HANDLE;
    }
    PortState &p = Ports()[port];
    std::lock_guard hold(p.lock);
    const u32 rc = FE_373_GetSignalInfo(port, &p.block.search.hDemod, &p.block.info);
    const VSBSignalInfo &info = p.block.info;
    report->u32CnValue = Prepare_373_LLA_CnrMap(static_cast<u32>(info.s32CnDbX10));
    s16 power = 0;
    // Starts as a failure, so a port without a handle is treated like a failed power read.
    u32 powerRc = MXL608_INVALID;
    if (p.block.search.hDemod != nullptr) {
        GatedTuner gate(port, p.block.search.hDemod);
        powerRc = MxLWare608_API_ReqTunerRxPower(port, devId_608.load(), &power);
    }
    // A power that was never read is no level: the caller keeps the one it had.
    if (powerRc == 0) {
        // The division truncates towards zero: -6550 becomes -65, the key looked up in the table.
        report->s32RfLevel = Prepare_373_LLA_RflevelMap(power / 100);
    } else {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]MxL608 power read failed(0x%x)\n", __func__, __LINE__, port,
                   powerRc);
    }
    report->u32BerWord = STV0373_BerWord(info.s32Ber);
    std::printf("#stv0373 debug#  %s(%d)[port:%d]Get Signal Source Info:\r\n", __func__, __LINE__, port);
    std::printf("#stv0373 debug#  %s(%d)CN_dBx10 = %d \n\r\n", __func__, __LINE__, info.s32CnDbX10);
    std::printf("#stv0373 debug#  %s(%d)BER = %d \r\n", __func__, __LINE__, info.s32Ber);
    std::printf("#stv0373 debug#  %s(%d)FreqOffset = %d \r\n", __func__, __LINE__, p.block.search.s32OffsetHz);
    // A power failure is reported only when the signal part went well; C/N and error word are
    // filled in either way.
    if (rc == 0 && powerRc != 0) {
        return static_cast<s32>(FE_373_CHIP_ERROR);
    }
    return static_cast<s32>(rc);
}

// These four report success and touch nothing. demod_STV0373_Abort sets no abort flag, so a
// running search goes on to its own end.
s32 demod_STV0373_Close(u8) { return 0; }
s32 demod_STV0373_Term(u8) { return 0; }
s32 demod_STV0373_StandbyMode(u8) { return 0; }
s32 demod_STV0373_Abort(u8) { return 0; }

s32 stv0373_search(u8 port, u32 frequencyKHz)
{
    u8 locked = 0;
    const s32 rc = demod_STV0373_Search(port, frequencyKHz, &locked);
    if (rc == 0) {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d] search tuner locked! Error(0x%x)\n", __func__, __LINE__, port, rc);
    } else {
        log_printf("INFO", "TUNER", "[%s:%d] [port:%d]search tuner unlock! Error(0x%x)\n", __func__, __LINE__, port, rc);
    }
    return rc;
}

u8 stv0373_lock(u8 port)
{
    u8 locked = 0;
    const s32 rc = demod_STV0373_Tracking(port, &locked);
    if (rc != 0) {
        std::printf("#atsc debug#  %s(%d)Error(0x%x)\r\n", __func__, __LINE__, rc);
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d],Get c tuner stv0373_lock error,Error[%08X]\r\n\n", __func__,
               __LINE__, port, rc);
    }
    log_printf("DEBUG", "TUNER", "[%s:%d] the %dth tuner lock %d\r\n\n", __func__, __LINE__, port, locked);
    return locked;
}

s32 stv0373_status(u8 port, AtscSignalReport *report)
{
    const s32 rc = demod_STV0373_GetInfo(port, report);
    if (rc != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]demod_STV0373_GetInfo Error(0x%x)\n", __func__, __LINE__, port, rc);
    }
    return rc;
}

u32 Prepare_373_LLA_CnrMap(u32 figure)
{
    u32 value = 0;
    if (figure >= 1 && figure <= 109) {
        for (const CnrRow &row : CNR_FIELDS) {
            // Both bounds belong to the row and the first match wins. A figure outside 1 to 109,
            // or in no row, gives 0.
            if (row.low <= figure && figure <= row.high) {
                value = row.value;
                break;
            }
        }
    }
    std::printf("#stv0373 debug#  %s(%d)u32CNTemp: %u STV0373_CNR_FIELDS: %u\n\r\n", __func__, __LINE__, value,
                static_cast<u32>(std::size(CNR_FIELDS)));
    return value;
}

s32 Prepare_373_LLA_RflevelMap(s32 key)
{
    const s16 k = static_cast<s16>(key);
    s32 value = 0;
    if (k >= -88 && k <= 26) {
        for (const RfLevelRow &row : RFLEVEL_FIELDS) {
            // Keys match exactly, with no interpolation; a level outside -88 to 26 or without a
            // row gives 0.
            if (row.key == k) {
                value = row.value;
                break;
            }
        }
    }
    std::printf("#stv0373 debug#  %s(%d)s32RflevelTmp: %d STV0373_RFLEVEL_FIELDS: %u\n\r\n", __func__, __LINE__, value,
                static_cast<u32>(RFLEVEL_FIELDS.size()));
    return value;
}
