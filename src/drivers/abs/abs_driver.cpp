// HDIC2501 demodulator and RDA5815 tuner of the ABS-S ports. The tuner is
// reached only through the demodulator's gate, so a whole tuning of a port
// is one critical section: the monitor and the web or SNMP can both tune.
#include "drivers/abs/abs_driver.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "drivers/frontend/fe_bus.h"
#include "drivers/frontend/fe_status.h"
#include "drivers/rda5815m/rda5815m.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Time the demodulator stays in the first reset state, 10 ms, between the two writes of
// HDIC2501_SoftReset.
constexpr u32 RESET_PAUSE_US = 10000;
// The tuner is programmed by the shared sequence through this driver's gate path.
constexpr RDA5815Chip_st TUNER_CHIP = {RDA5815_ABS_WriteReg};

// The tuning mutex makes a whole tuning exclusive for its port. The other fields are atomic, so
// the getters can be polled without waiting for a tuning that is under way.
struct AbsDriver_st {
    // Per port: the tuner's gate belongs to one port's chips.
    std::array<std::atomic<u32>, ABS_DRIVER_PORTS> lastFrequencyKHz{};
    std::array<std::atomic<bool>, ABS_DRIVER_PORTS> tunerMissed{};  // a write of the tuning in progress failed
    // Copied from tunerMissed once the tuner sequence has ended, so a reader sees the result of a
    // finished tuning and not one that is half written.
    std::array<std::atomic<bool>, ABS_DRIVER_PORTS> tunerFault{};   // the last tuning's did
    std::array<std::mutex, ABS_DRIVER_PORTS> tuning;
};

// The state is built on the first call, and C++ makes that first call safe between threads.
AbsDriver_st &St()
{
    static AbsDriver_st s_state;
    return s_state;
}

bool Valid(u8 port) { return port < ABS_DRIVER_PORTS; }

I2cParams_st *Bus(u8 port) { return i2c_GetParamsbyPort(port == 0 ? 1 : 0); }

// A write message to a chip; false when it was not sent or not acknowledged.
// *missing when there is no bus record to send it on.
bool Send(u8 port, u8 address, const u8 *bytes, int length, bool *missing)
{
    // The && chain matters: without a bus record or its write operation nothing is dereferenced.
    // The write operation reports success as 0.
    I2cParams_st *bus = Bus(port);
    *missing = bus == nullptr || bus->i2c_write_msg == nullptr;
    return !*missing && bus->i2c_write_msg(bus, address, bytes, length) == 0;
}

// Splits the 32-bit rate over four consecutive registers, low byte first. For 27500000 S/s
// (0x01A39DE0) registers 56 to 59 get 0xE0, 0x9D, 0xA3 and 0x01.
void WriteSymbolRate(u8 port, u32 symbolRate)
{
    for (u8 i = 0; i < 4; ++i) {
        HDIC2501_WriteRegister(port, static_cast<u8>(HDIC2501_REG_SYMBOL_RATE + i),
                               static_cast<u8>(symbolRate >> (8 * i)));
    }
}

// Gate open, tuner initialised and set, gate closed; the caller holds the
// port's tuning lock. The tuner semaphore keeps other repeater users off.
void SetTunerLocked(u8 port, u32 freqMHz, u32 symbolRateKsps)
{
    // Lock order is the port's mutex first, then this semaphore. Code that needs both must keep
    // that order, or two tunings could wait for each other.
    Tuner_I2cLock();
    HDIC2501_OpenTunerI2C(port, RDA5815_GATE_ADDRESS);
    // Cleared before the first tuner write. From here on a failed write in RDA5815_ABS_WriteReg
    // sets it again, so it sums up both the initialisation and the setting.
    St().tunerMissed[port] = false;
    RDA5815_ABS_Initial(port);
    RDA5815_ABS_Set(port, freqMHz, symbolRateKsps);
    St().tunerFault[port] = St().tunerMissed[port].load();
    // Reached whatever the tuner writes did, since nothing above returns early. The gate is closed
    // before the semaphore lets another repeater user in.
    HDIC2501_CloseTunerI2C(port);
    Tuner_I2cUnLock();
}

// The upper four bits of a 12-bit value sit in the low half of its high register; the rest of that
// register is masked off.
u8 Nibble12Hi(u8 value) { return value & 0x0F; }

}  // namespace

// Sends a zero byte, the register and the value as one message. A failed transfer is printed and
// still gives 0; a port without a bus record is passed over silently.
u32 HDIC2501_WriteRegister(u8 port, u8 reg, u8 value)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    const u8 bytes[3] = {0x00, reg, value};
    bool missing = false;
    if (!Send(port, HDIC2501_I2C_ADDRESS, bytes, 3, &missing) && !missing) {
        std::printf("[port:%d]HDI2501 WriteReg FAIL\n", port);
    }
    return 0;
}

// A read is two transfers: a write message that selects the register, then a one-byte receive. The
// value is zeroed before either, so callers that ignore the result work on 0 after a failure.
u32 HDIC2501_ReadRegister(u8 port, u8 reg, u8 *value)
{
    if (!Valid(port) || value == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    *value = 0;
    const u8 bytes[2] = {0x00, reg};
    bool missing = false;
    if (!Send(port, HDIC2501_I2C_ADDRESS, bytes, 2, &missing)) {
        if (!missing) {
            std::printf("[port:%d]HDI2501 WriteReg FAIL\n", port);
        }
        return ABS_DRIVER_READ_FAILED;
    }
    // Send succeeded, so the bus record exists; only its receive operation still has to be
    // checked.
    I2cParams_st *bus = Bus(port);
    if (bus->i2c_receive_msg == nullptr) {
        return ABS_DRIVER_READ_FAILED;
    }
    u8 byte = 0;
    if (bus->i2c_receive_msg(bus, HDIC2501_I2C_ADDRESS, &byte, 1) != 0) {
        std::printf("[port:%d]HDI2501 ReadReg FAIL\n", port);
        return ABS_DRIVER_READ_FAILED;
    }
    *value = byte;
    return 0;
}

// The shared tuner sequence calls this through TUNER_CHIP. Its result is 0 even for a failed
// transfer, so the failure is kept in tunerMissed for SetTunerLocked. Unlike a demodulator
// message, this one has no leading zero byte.
u32 RDA5815_ABS_WriteReg(u8 port, u8 reg, u8 value)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    const u8 bytes[2] = {reg, value};
    bool missing = false;
    if (!Send(port, RDA5815_I2C_ADDRESS, bytes, 2, &missing) && !missing) {
        St().tunerMissed[port] = true;
        std::printf("[port:%d]RDA5815 WriteReg FAIL\n", port);
    }
    return 0;
}

u32 HDIC2501_InitReg(u8 port)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_WriteRegister(port, 34, 0xA8);
    HDIC2501_WriteRegister(port, 111, 0x20);
    return 0;
}

// Read, change, write: only the low four bits are replaced. A register holding 0xA2 set to format
// 0x0D becomes 0xAD.
u32 HDIC2501_SetTsFormat(u8 port, u8 format)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    u8 value = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_TS_FORMAT, &value);
    HDIC2501_WriteRegister(port, HDIC2501_REG_TS_FORMAT, static_cast<u8>((value & 0xF0) | (format & 0x0F)));
    return 0;
}

u32 HDIC2501_Init(u8 port)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_InitReg(port);
    // Three format bits OR-ed together give the card's 0xD.
    HDIC2501_SetTsFormat(port, 0x08 | 0x04 | 0x01);
    return 0;
}

// The tuner address is written before the gate is enabled, so the gate never opens on an old
// address. HDIC2501_CloseTunerI2C undoes the two in reverse order.
u32 HDIC2501_OpenTunerI2C(u8 port, u8 tunerAddress)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_WriteRegister(port, HDIC2501_REG_GATE_ADDRESS, tunerAddress);
    HDIC2501_WriteRegister(port, HDIC2501_REG_GATE, 1);
    return 0;
}

u32 HDIC2501_CloseTunerI2C(u8 port)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_WriteRegister(port, HDIC2501_REG_GATE, 0);
    HDIC2501_WriteRegister(port, HDIC2501_REG_GATE_ADDRESS, 0);
    return 0;
}

// Takes no lock and does not open the gate. The caller must have done both, as SetTunerLocked
// does; otherwise the writes do not reach the tuner.
u32 RDA5815_ABS_Initial(u8 port)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    return RDA5815Initial(port, &TUNER_CHIP);
}

u8 RDA5815_FilterValue(u32 symbolRateKsps)
{
    return RDA5815_FilterRegister(RDA5815_Bandwidth(symbolRateKsps));
}

// Same precondition as RDA5815_ABS_Initial: gate open and tuning lock held. Each register write
// comes back through RDA5815_ABS_WriteReg.
u32 RDA5815_ABS_Set(u8 port, u32 freqMHz, u32 symbolRateKsps)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    return RDA5815Set(port, freqMHz, symbolRateKsps, &TUNER_CHIP);
}

// Moves the tuner alone. The stored last frequency and the demodulator's symbol rate stay as they
// were; HDIC2501_LockChannel changes those too.
u32 HDIC2501_SetTuner(u8 port, u32 freqMHz, u32 symbolRateKsps)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    std::lock_guard hold(St().tuning[port]);
    SetTunerLocked(port, freqMHz, symbolRateKsps);
    return 0;
}

u32 HDIC2501_SetSymbolRate(u8 port, u32 symbolRate)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    WriteSymbolRate(port, symbolRate);
    return 0;
}

// The low four bits are forced to ones whatever the mode, so mode 0 writes 0x0F. HDIC2501_GetMode
// tests the same four bits to pick its mode register.
u32 HDIC2501_SetParameters(u8 port, u8 mode, u32 symbolRate)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_WriteRegister(port, HDIC2501_REG_ACQUIRE, static_cast<u8>(mode | 0x0F));
    if (mode == 0) {
        WriteSymbolRate(port, symbolRate);
    }
    return 0;
}

// The two values differ in bit 4 alone, so the second write, after the pause, clears just that
// bit.
u32 HDIC2501_SoftReset(u8 port)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    HDIC2501_WriteRegister(port, HDIC2501_REG_RESET, 0xF0);
    Timer_usleep(RESET_PAUSE_US);
    HDIC2501_WriteRegister(port, HDIC2501_REG_RESET, 0xE0);
    return 0;
}

// Tunes first, then gives the demodulator its symbol rate, then resets it so that it starts on the
// new settings. The result 0 does not mean a signal was found; HDIC2501_IsDemodLocked tells that.
u32 HDIC2501_LockChannel(u8 port, u32 freqMHz, u32 symbolRateKsps)
{
    if (!Valid(port)) {
        return ABS_DRIVER_BAD_PORT;
    }
    LOG_AT("DEBUG", "SYS", "u8Port:%d u32Freq:%d MHz u32SymbolRate:%d KSps\r\n\n", port, static_cast<int>(freqMHz),
           static_cast<int>(symbolRateKsps));
    // Held to the end of the function, the reset pause included, so a second tuning of this port
    // cannot slip between the tuner and the demodulator steps.
    std::lock_guard hold(St().tuning[port]);
    SetTunerLocked(port, freqMHz, symbolRateKsps);
    // Kept in kHz while the tuner takes MHz: 1150 MHz is stored as 1150000. The symbol rate below
    // is scaled the same way, from kS/s to S/s.
    St().lastFrequencyKHz[port] = freqMHz * 1000;
    HDIC2501_SetParameters(port, 0, symbolRateKsps * 1000);
    HDIC2501_SoftReset(port);
    return 0;
}

u32 HDIC2501_IsDemodLocked(u8 port, u8 *lock, u8 *raw)
{
    if (!Valid(port) || lock == nullptr || raw == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    // A failed read leaves 0 here and so reports an unlocked port. Both mask bits are needed: 0x60
    // is locked, 0x40 is not.
    u8 value = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_LOCK, &value);
    *raw = value;
    *lock = (value & HDIC2501_LOCK_MASK) == HDIC2501_LOCK_MASK ? 1 : 0;
    return 0;
}

u32 HDIC2501_GetMode(u8 port, u8 *constellation, u8 *codeRate, u8 *generic, u8 *ccm, u8 *rollOff, u8 *tsId,
                     u8 *modeReg)
{
    if (!Valid(port) || constellation == nullptr || codeRate == nullptr || generic == nullptr || ccm == nullptr ||
        rollOff == nullptr || tsId == nullptr || modeReg == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    // The low half of the acquire register decides which of two registers holds the mode: all ones
    // selects the alternative one.
    u8 acquire = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_ACQUIRE, &acquire);
    u8 mode = 0;
    HDIC2501_ReadRegister(port, (acquire & 0x0F) == 0x0F ? HDIC2501_REG_MODE_ALT : HDIC2501_REG_MODE, &mode);
    *modeReg = mode;
    *constellation = mode & 0x03;
    *codeRate = mode & 0x3C;
    // One register carries four fields. 0x95, for example, gives generic 1, ccm 0, rollOff 1 and
    // tsId 5.
    u8 stream = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_STREAM, &stream);
    *generic = (stream >> 7) & 1;
    *ccm = (stream >> 6) & 1;
    *rollOff = (stream >> 4) & 3;
    *tsId = stream & 0x0F;
    std::printf("[port:%d] mode 0x%02X constellation:%d coderate:0x%02X stream 0x%02X generic:%d ccm/vcm:%d "
                "rolloff:%d tsid:%d\n",
                port, mode, *constellation, *codeRate, stream, *generic, *ccm, *rollOff, *tsId);
    return 0;
}

u32 HDIC2501_GetSignalSNR(u8 port, double *snrDb)
{
    if (!Valid(port) || snrDb == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    u8 lo = 0;
    u8 hi = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_SNR_LO, &lo);
    HDIC2501_ReadRegister(port, HDIC2501_REG_SNR_HI, &hi);
    // The reading falls as the signal improves: 819 gives about 10 dB. Zero has no logarithm here
    // and is reported as 0 dB, which is also the outcome when both reads fail.
    const u32 v = static_cast<u32>(hi) << 8 | lo;
    *snrDb = v != 0 ? 10.0 * std::log10(8192.0 / v) : 0.0;
    return 0;
}

u32 HDIC2501_GetLdpcBER(u8 port, double *ber)
{
    if (!Valid(port) || ber == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    // The 12-bit count is a fraction of 4096: high byte 0xF1 and low byte 0x00 give 0x100, that is
    // 256 / 4096 = 0.0625.
    u8 lo = 0;
    u8 hi = 0;
    HDIC2501_ReadRegister(port, HDIC2501_REG_BER_LO, &lo);
    HDIC2501_ReadRegister(port, HDIC2501_REG_BER_HI, &hi);
    *ber = static_cast<double>(static_cast<u32>(Nibble12Hi(hi)) << 8 | lo) / 4096.0;
    return 0;
}

u32 HDIC2501_GetFieldStrength(u8 port, u32 *strength)
{
    if (!Valid(port) || strength == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    u8 hi = 0;
    u8 lo = 0;
    // A plain OR, not a short-circuit one, so both registers are read and a failure of either
    // remains in rc.
    const u32 rc = HDIC2501_ReadRegister(port, HDIC2501_REG_STRENGTH_HI, &hi) |
                   HDIC2501_ReadRegister(port, HDIC2501_REG_STRENGTH_LO, &lo);
    *strength = static_cast<u32>(Nibble12Hi(hi)) << 8 | lo;
    // A strength that was not read must not pass for a weak signal.
    return rc == 0 ? 0 : ABS_DRIVER_READ_FAILED;
}

// The code-rate bits are still in their register position, so they go up in steps of four: 20
// gives 20 / 4 - 2 = 3. Values outside 8 to 36 give 8.
u8 HDIC2501_FecCode(u8 codeRate)
{
    switch (codeRate) {
    case 8: return 0;
    case 12: return 1;
    case 16: return 2;
    case 20: return 3;
    case 24: return 4;
    case 28: return 5;
    case 32: return 6;
    case 36: return 7;
    default: return 8;
    }
}

// Collects the figures one after another and returns 0 even if a read failed. Of the readings,
// just the strength is marked as missing.
u32 HDIC2501_GetStatus(u8 port, TunerStatus *status)
{
    if (!Valid(port) || status == nullptr) {
        return ABS_DRIVER_BAD_PORT;
    }
    u8 constellation = 0;
    u8 codeRate = 0;
    u8 generic = 0;
    u8 ccm = 0;
    u8 rollOff = 0;
    u8 tsId = 0;
    u8 mode = 0;
    HDIC2501_GetMode(port, &constellation, &codeRate, &generic, &ccm, &rollOff, &tsId, &mode);
    double snr = 0.0;
    HDIC2501_GetSignalSNR(port, &snr);
    double ber = 0.0;
    HDIC2501_GetLdpcBER(port, &ber);
    u32 strength = 0;
    const bool strengthRead = HDIC2501_GetFieldStrength(port, &strength) == 0;

    status->u8FECCodeRate = HDIC2501_FecCode(codeRate);
    status->u32SignalQuality = static_cast<u32>(snr * 10.0);
    // The tenth of the raw strength, or the marker for no level if either strength register could
    // not be read.
    status->s32RFLevel = strengthRead ? static_cast<s32>(strength / 10) : TUNER_RF_LEVEL_NONE;
    status->u32LockFrequency = St().lastFrequencyKHz[port].load();
    // The error rate in millionths, rounded to the nearest. The smallest non-zero reading, 1 /
    // 4096, becomes 244 with exponent 6.
    status->u32BERMantissa = static_cast<u32>(ber * 1000000.0 + 0.5);
    // 0 means no errors: a clean signal must not read as a BER of 1e-6.
    status->u32BERExponent = status->u32BERMantissa == 0 ? 0 : 6;
    status->u32SignalType = 0;
    status->u32Modulation = static_cast<u32>(constellation) + 2;
    status->u32Link_Margin = 5;
    status->fPER = 0.0F;
    std::printf("\r\n==>SNR:%0.1f BER:%0.1f Strength:%d Constellation:%d CodingRate:%d\r\n", snr, ber,
                static_cast<int>(strength), constellation, codeRate);
    return 0;
}

u32 HDIC2501_GetLastFrequency(u8 port)
{
    return Valid(port) ? St().lastFrequencyKHz[port].load() : 0;
}

// Tells of the last tuning that got through the tuner steps; while one is running, the earlier
// result still stands. An invalid port gives 0.
u8 HDIC2501_TunerFault(u8 port)
{
    return Valid(port) && St().tunerFault[port].load() ? 1 : 0;
}

// Takes no tuning lock, so a tuning running at the same time can fill these fields again.
void HDIC2501_ResetState()
{
    for (u8 p = 0; p < ABS_DRIVER_PORTS; ++p) {
        St().lastFrequencyKHz[p] = 0;
        St().tunerMissed[p] = false;
        St().tunerFault[p] = false;
    }
}
