// CXD682x demodulator object and common layer.
#include "drivers/cxd682x/sony_demod.h"

#include "drivers/cxd682x/sony_demod_atsc.h"

#include <algorithm>
#include <cstring>

namespace {

// Creates the demodulator object, identifies and powers up the chip, and moves it between
// shutdown, sleep and active, with d->state deciding which calls are accepted. Create must come
// first, as it fills the object without bus traffic, and Initialize next. Register access goes
// through small helpers that need the bank selected beforehand and report a failed transfer as
// SONY_RESULT_ERROR_I2C. Settings that have to outlast a shutdown are written and recorded in one
// call, then replayed on initialisation and wake. Sleep, soft reset and tune end are dispatched on
// d->system.
constexpr u32 GROUP_A[] = {407, 412, 663, 918, 922};
constexpr u32 CHIP_407 = 407;
constexpr u8 GPIO_PINS = 11;

constexpr std::array<u32, SONY_DEMOD_IF_CONFIGS> IF_DEFAULTS = {
    0x133333, 0x133333, 0x166666, 0x19999A, 0x12AAAB, 0x133333, 0x133333, 0x166666,
    0x19999A, 0x13BBBC, 0x1A2222, 0x13BBBC, 0x1A2222, 0x1A2222, 0x27777777, 0x133333,
    0x166666, 0x19999A, 0x12EEEF, 0x162222, 0x195555, 0x13BBBC, 0x13BBBC, 0x140000,
};

// False for UNKNOWN and INVALID, so saved settings and GPIO calls are refused until Initialize has
// brought the chip to sleep.
bool Known(u32 state)
{
    return state == SONY_DEMOD_STATE_SHUTDOWN || state == SONY_DEMOD_STATE_SLEEP || state == SONY_DEMOD_STATE_ACTIVE;
}

// The last power-up and wake step of group A.
s32 GroupAFinish(sony_demod_context *d)
{
    if (d->chipId == CHIP_407) {
        s32 rc = sony_demod_Select(d, d->addrDemod, 0x9C);
        const u8 zeros[4] = {};
        if (rc == SONY_RESULT_OK && d->i2c->WriteRegister(d->i2c, d->addrDemod, 0x10, zeros, 4) != SONY_RESULT_OK) {
            rc = SONY_RESULT_ERROR_I2C;
        }
        return rc;
    }
    return sony_demod_WriteBank(d, d->addrDemod, 0x95, 0x23, 0x03);
}

// Checks the object and state, then answers NOSUPPORT without touching the bus; sony_demod_Sleep
// turns that answer into the INVALID state.
s32 OtherSleep(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return SONY_RESULT_ERROR_NOSUPPORT;
}

}  // namespace

bool sony_demod_ChipGroupA(u32 chipId)
{
    return std::find(std::begin(GROUP_A), std::end(GROUP_A), chipId) != std::end(GROUP_A);
}

bool sony_demod_ChipGroupB(u32 chipId)
{
    return chipId == 144 || chipId == 145;
}

// The chosen bank stays in force for later accesses at this address, since no helper restores the
// former one.
s32 sony_demod_Select(sony_demod_context *d, u8 address, u8 bank)
{
    return sony_demod_Write(d, address, 0x00, bank);
}

s32 sony_demod_Write(sony_demod_context *d, u8 address, u8 reg, u8 value)
{
    return d->i2c->WriteOneRegister(d->i2c, address, reg, value) == SONY_RESULT_OK ? SONY_RESULT_OK
                                                                                    : SONY_RESULT_ERROR_I2C;
}

s32 sony_demod_WriteBank(sony_demod_context *d, u8 address, u8 bank, u8 reg, u8 value)
{
    const s32 rc = sony_demod_Select(d, address, bank);
    return rc != SONY_RESULT_OK ? rc : sony_demod_Write(d, address, reg, value);
}

s32 sony_demod_Read(sony_demod_context *d, u8 address, u8 reg, u8 *data, u32 size)
{
    return d->i2c->ReadRegister(d->i2c, address, reg, data, size) == SONY_RESULT_OK ? SONY_RESULT_OK
                                                                                     : SONY_RESULT_ERROR_I2C;
}

s32 sony_demod_SetBits(sony_demod_context *d, u8 address, u8 reg, u8 value, u8 mask)
{
    return sony_i2c_SetRegisterBits(d->i2c, address, reg, value, mask) == SONY_RESULT_OK ? SONY_RESULT_OK
                                                                                         : SONY_RESULT_ERROR_I2C;
}

// Clears the whole object, so calling it again drops the saved configuration memory and puts the
// state back to UNKNOWN.
s32 sony_demod_Create(sony_demod_context *d, const sony_demod_create_param *p, sony_i2c_interface *i2c)
{
    if (d == nullptr || p == nullptr || i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (p->i2cAddress != 0xC8 && p->i2cAddress != 0xCA && p->i2cAddress != 0xD8 && p->i2cAddress != 0xDA) {
        return SONY_RESULT_ERROR_ARG;
    }
    std::memset(static_cast<void *>(d), 0, sizeof(*d));
    d->addrDemod = p->i2cAddress;
    // The other three addresses are offsets from the first, cut to 8 bits. For 0xC8 they are 0xCC,
    // 0x88 and 0x20, the last because 0xC8 + 88 is 0x120.
    d->addrSystem = static_cast<u8>(p->i2cAddress + 4);
    d->addrAtscCore = static_cast<u8>(p->i2cAddress - 64);
    d->addrAtscMon = static_cast<u8>(p->i2cAddress + 88);
    d->i2c = i2c;
    d->powerUpSelect = p->powerUpSelect;
    d->tunerI2cMode = p->tunerI2cMode;
    d->atscCoreOff = p->atscCoreOff;
    d->tsSerialClockRow = 1;
    d->ifConfig = IF_DEFAULTS;
    d->atscBlockPreset = 1;
    d->tsSerialClockColumn = 1;
    d->tsTwoPinClockIndex = 1;
    d->config64 = 1;
    d->config65 = 1;
    d->config66 = 1;
    d->atscLevelA = 0x7FFB61;
    d->atscLevelB = 0x7C4926;
    d->tlvSerialClockRow = 1;
    d->tlvClock = {1, 1, 1, 1};
    d->alpSerialClockRow = 1;
    return SONY_RESULT_OK;
}

// Needs no particular state, because Initialize calls it while the state is still UNKNOWN. The
// output is written only when both reads succeed.
s32 sony_demod_ChipID(sony_demod_context *d, u32 *chipId)
{
    if (d == nullptr || chipId == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = sony_demod_Select(d, d->addrSystem, 0x00);
    u8 fb = 0;
    u8 fd = 0;
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_Read(d, d->addrSystem, 0xFB, &fb, 1);
    }
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_Read(d, d->addrSystem, 0xFD, &fd, 1);
    }
    // The id has 10 bits, the upper two from 0xFB. With fb = 0x01 and fd = 0x97 it is 0x197, which
    // is 407.
    if (rc == SONY_RESULT_OK) {
        *chipId = (static_cast<u32>(fb & 0x03) << 8) | fd;
    }
    return rc;
}

// Runs the register sequence of the chip's group, so d->chipId must be set. The two lambdas share
// rc: after the first failure later writes and waits do nothing, and that first error is what gets
// returned.
s32 sony_demod_ChipPowerUpSequence(sony_demod_context *d)
{
    const u8 s = d->addrSystem;
    s32 rc = SONY_RESULT_OK;
    auto w = [&](u8 reg, u8 value) {
        if (rc == SONY_RESULT_OK) {
            rc = sony_demod_Write(d, s, reg, value);
        }
    };
    auto wait = [&](u32 ms) {
        if (rc == SONY_RESULT_OK) {
            sony_sleep_ms(ms);
        }
    };
    if (sony_demod_ChipGroupA(d->chipId)) {
        w(0x02, 0x00);
        wait(4);
        w(0x00, 0x00);
        w(0x1D, 0x00);
        // The rc test lets an earlier bus failure be reported instead of NOSUPPORT. A select value
        // that does get sent is 0 to 2, so the cast below loses nothing.
        if (rc == SONY_RESULT_OK && d->powerUpSelect > 2) {
            return SONY_RESULT_ERROR_NOSUPPORT;
        }
        w(0x14, static_cast<u8>(d->powerUpSelect));
        wait(1);
        w(0x50, 0x00);
        if (d->atscCoreOff != 0) {
            w(0x90, 0x00);
        }
        wait(1);
        w(0x10, 0x00);
        wait(d->atscCoreOff != 0 ? 1 : 21);
        return rc != SONY_RESULT_OK ? rc : GroupAFinish(d);
    }
    if (sony_demod_ChipGroupB(d->chipId)) {
        w(0x00, 0x00);
        w(0x10, 0x01);
        w(0x18, 0x01);
        w(0x28, 0x13);
        w(0x17, 0x01);
        w(0x1D, 0x00);
        if (rc == SONY_RESULT_OK && d->powerUpSelect > 2) {
            return SONY_RESULT_ERROR_NOSUPPORT;
        }
        w(0x14, static_cast<u8>(d->powerUpSelect));
        w(0x1C, 0x03);
        wait(4);
        w(0x50, 0x00);
        wait(1);
        w(0x10, 0x00);
        wait(1);
        return rc;
    }
    return SONY_RESULT_ERROR_OTHER;
}

// Wakes the chip from shutdown rather than putting an active one to sleep. It undoes
// sony_demod_ChipShutdownSequence in reverse order: 0x1C back to 0x03 first, then 0x10 cleared,
// with 4 ms between them.
s32 sony_demod_ChipSleepSequence(sony_demod_context *d)
{
    s32 rc = sony_demod_WriteBank(d, d->addrSystem, 0x00, 0x1C, 0x03);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    sony_sleep_ms(4);
    rc = sony_demod_Write(d, d->addrSystem, 0x10, 0x00);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    sony_sleep_ms(d->atscCoreOff != 0 ? 1 : 21);
    return sony_demod_ChipGroupA(d->chipId) ? GroupAFinish(d) : SONY_RESULT_OK;
}

s32 sony_demod_ChipShutdownSequence(sony_demod_context *d)
{
    s32 rc = sony_demod_WriteBank(d, d->addrSystem, 0x00, 0x10, 0x01);
    return rc != SONY_RESULT_OK ? rc : sony_demod_Write(d, d->addrSystem, 0x1C, 0x00);
}

// Can be repeated on a used object: the run state is reset, but the configuration memory is kept
// and replayed at the end. A failure past the null check leaves the state INVALID, which Sleep and
// Shutdown refuse, so a further successful Initialize is the way back.
s32 sony_demod_Initialize(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    d->state = SONY_DEMOD_STATE_UNKNOWN;
    d->system = 0;
    d->chipId = 0;
    d->bandwidth = 0;
    d->scanMode = 0;
    d->otherRunState = {};
    d->otherRunFlags = {};
    // With the mailbox still marked closed, replayed entries for the ATSC core would be refused
    // with HW_STATE.
    d->atscMailboxClosed = 0;
    s32 rc = sony_demod_ChipID(d, &d->chipId);
    if (rc == SONY_RESULT_OK && !sony_demod_ChipGroupA(d->chipId) && !sony_demod_ChipGroupB(d->chipId)) {
        rc = SONY_RESULT_ERROR_NOSUPPORT;
    }
    if (rc == SONY_RESULT_OK) {
        if (sony_demod_ChipGroupB(d->chipId)) {
            // Group B has no ATSC core, so the caller's choice is overridden; the sleep sequence
            // then waits 1 ms instead of 21.
            d->atscCoreOff = 1;
        }
        rc = sony_demod_ChipPowerUpSequence(d);
    }
    if (rc == SONY_RESULT_OK) {
        // The state has to be SLEEP before the next call, because
        // sony_demod_SetAndSaveRegisterBits rejects UNKNOWN.
        d->state = SONY_DEMOD_STATE_SLEEP;
        rc = sony_demod_TunerI2cEnable(d, d->tunerI2cMode);
    }
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_ReplayConfigMemory(d);
    }
    if (rc != SONY_RESULT_OK) {
        d->state = SONY_DEMOD_STATE_INVALID;
    }
    return rc;
}

// Serves as wake-up from SHUTDOWN and as stop from ACTIVE; from SLEEP it only clears d->system. A
// failed chip sequence marks the object INVALID, because the chip may have stopped halfway.
s32 sony_demod_Sleep(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = SONY_RESULT_OK;
    if (d->state == SONY_DEMOD_STATE_SHUTDOWN) {
        rc = sony_demod_ChipSleepSequence(d);
        if (rc == SONY_RESULT_OK) {
            // Set before the replay, since entries for the ATSC core are accepted only in SLEEP or
            // ACTIVE.
            d->state = SONY_DEMOD_STATE_SLEEP;
            rc = sony_demod_ReplayConfigMemory(d);
        }
    } else if (d->state == SONY_DEMOD_STATE_ACTIVE) {
        switch (d->system) {
        case 1: rc = sony_demod_dvbt_Sleep(d); break;
        case 2: rc = sony_demod_dvbt2_Sleep(d); break;
        case 3: rc = sony_demod_dvbc_Sleep(d); break;
        case 4: rc = sony_demod_dvbc2_Sleep(d); break;
        case SONY_DTV_SYSTEM_ATSC: rc = sony_demod_atsc_Sleep(d); break;
        case 6: rc = sony_demod_atsc3_Sleep(d); break;
        case 7: rc = sony_demod_isdbt_Sleep(d); break;
        case 8: rc = sony_demod_isdbc_Sleep(d); break;
        case 9: rc = sony_demod_j83b_Sleep(d); break;
        case 10:
        case 11:
        case 12:
        case 13:
        case 14: rc = SONY_RESULT_ERROR_NOSUPPORT; break;
        // An unlisted system number returns at once and leaves the state as it was, while the
        // NOSUPPORT cases above go on to INVALID.
        default: return SONY_RESULT_ERROR_SW_STATE;
        }
    } else if (d->state != SONY_DEMOD_STATE_SLEEP) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (rc != SONY_RESULT_OK) {
        d->state = SONY_DEMOD_STATE_INVALID;
        return rc;
    }
    d->state = SONY_DEMOD_STATE_SLEEP;
    d->system = 0;
    return SONY_RESULT_OK;
}

s32 sony_demod_Shutdown(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state == SONY_DEMOD_STATE_SHUTDOWN) {
        d->system = 0;
        return SONY_RESULT_OK;
    }
    if (d->state == SONY_DEMOD_STATE_ACTIVE) {
        const s32 rc = sony_demod_Sleep(d);
        if (rc != SONY_RESULT_OK) {
            d->state = SONY_DEMOD_STATE_INVALID;
            return rc;
        }
    }
    if (d->state != SONY_DEMOD_STATE_SLEEP) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const s32 rc = sony_demod_ChipShutdownSequence(d);
    if (rc != SONY_RESULT_OK) {
        d->state = SONY_DEMOD_STATE_INVALID;
        return rc;
    }
    d->state = SONY_DEMOD_STATE_SHUTDOWN;
    d->system = 0;
    return SONY_RESULT_OK;
}

// For ATSC the reset goes through the core's mailbox and needs ACTIVE. After a failed ATSC tune
// d->system is still ATSC in SLEEP, so the call then gives SW_STATE instead of the plain register
// write.
s32 sony_demod_SoftReset(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (d->system == SONY_DTV_SYSTEM_ATSC) {
        return sony_demod_atsc_SoftReset(d);
    }
    return sony_demod_WriteBank(d, d->addrDemod, 0x00, 0xFE, 0x01);
}

s32 sony_demod_TuneEnd(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (d->system == SONY_DTV_SYSTEM_ATSC) {
        return sony_demod_atsc_TuneEnd(d);
    }
    const s32 rc = sony_demod_SoftReset(d);
    return rc != SONY_RESULT_OK ? rc : sony_demod_SetStreamOutput(d, 1);
}

s32 sony_demod_TunerI2cEnable(sony_demod_context *d, u32 mode)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Saving the bit makes the replay restore it after a shutdown. The mode is remembered only
    // once the write and the save have succeeded, so the repeater logic keeps the old one on
    // failure.
    const s32 rc = sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, 0x1A, mode != 0 ? 1 : 0, 0xFF);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    d->tunerI2cMode = mode;
    return SONY_RESULT_OK;
}

s32 sony_demod_I2cRepeaterEnable(sony_demod_context *d, u8 enable)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Without a tuner behind the repeater there is no gate to switch, and the call succeeds so
    // that callers need no check of their own.
    if (d->tunerI2cMode != 1) {
        return SONY_RESULT_OK;
    }
    // The system block stays at bank 0x00, so the gate needs no bank select.
    return sony_demod_Write(d, d->addrSystem, 0x08, enable != 0 ? 1 : 0);
}

// Writes the chip first and records the setting afterwards, so a failed write is not recorded. If
// the memory is full, OVERFLOW is returned although the register has already been written.
s32 sony_demod_SetAndSaveRegisterBits(sony_demod_context *d, u8 slave, u8 bank, u8 reg, u8 value, u8 mask)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!Known(d->state)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const sony_demod_config_entry entry{slave, bank, reg, value, mask};
    const s32 rc = sony_demod_WriteConfigEntry(d, &entry);
    return rc != SONY_RESULT_OK ? rc : sony_demod_StoreConfigMemory(d, &entry);
}

s32 sony_demod_WriteConfigEntry(sony_demod_context *d, const sony_demod_config_entry *e)
{
    if (d == nullptr || e == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // The ATSC core's registers are reached by mailbox commands, not direct writes, so this works
    // only while the mailbox is open.
    if (e->slaveAddress == d->addrAtscCore) {
        return sony_demod_atsc_SlaveRWriteRegister(d, e->bank, e->registerAddress, e->value, e->mask);
    }
    const s32 rc = sony_demod_Select(d, e->slaveAddress, e->bank);
    return rc != SONY_RESULT_OK ? rc : sony_demod_SetBits(d, e->slaveAddress, e->registerAddress, e->value, e->mask);
}

// Keeps one entry per slave, bank and register by merging masks. Saving 0x01 with mask 0x01 and
// then 0x04 with mask 0x04 for register 0xA2 leaves a single entry with value 0x05 and mask 0x05.
s32 sony_demod_StoreConfigMemory(sony_demod_context *d, const sony_demod_config_entry *e)
{
    if (d == nullptr || e == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const u8 value = static_cast<u8>(e->value & e->mask);
    for (u32 i = 0; i < d->configMemoryCount; ++i) {
        sony_demod_config_entry &m = d->configMemory[i];
        if (m.slaveAddress == e->slaveAddress && m.bank == e->bank && m.registerAddress == e->registerAddress) {
            m.value = static_cast<u8>((m.value & ~e->mask) | value);
            m.mask = static_cast<u8>(m.mask | e->mask);
            return SONY_RESULT_OK;
        }
    }
    if (d->configMemoryCount >= SONY_DEMOD_MAX_CONFIG_MEMORY) {
        return SONY_RESULT_ERROR_OVERFLOW;
    }
    d->configMemory[d->configMemoryCount++] = {e->slaveAddress, e->bank, e->registerAddress, value, e->mask};
    return SONY_RESULT_OK;
}

// Entries go out in the order they were first saved, and the first failure ends the replay with
// the rest unwritten.
s32 sony_demod_ReplayConfigMemory(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    for (u32 i = 0; i < d->configMemoryCount; ++i) {
        const s32 rc = sony_demod_WriteConfigEntry(d, &d->configMemory[i]);
        if (rc != SONY_RESULT_OK) {
            return rc;
        }
    }
    return SONY_RESULT_OK;
}

// The pointer must cover all 24 words. No register is written here: the ATSC entry reaches the
// chip at the next full tune from sleep, not on a retune while ATSC is active.
s32 sony_demod_SetIFFreqConfig(sony_demod_context *d, const u32 *config)
{
    if (d == nullptr || config == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    std::copy(config, config + SONY_DEMOD_IF_CONFIGS, d->ifConfig.begin());
    return SONY_RESULT_OK;
}

s32 sony_demod_GPIOSetConfig(sony_demod_context *d, u8 pin, u8 enable, u8 mode)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!Known(d->state)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (pin >= GPIO_PINS) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (mode == 4 && pin <= 1) {
        return SONY_RESULT_ERROR_NOSUPPORT;
    }
    // Pins 0 to 2 have a mode register each, 0xA3 to 0xA5. The bit in 0x82 is inverted against
    // enable: it is set when enable is 0, and also for mode 1 whatever enable says.
    if (pin <= 2) {
        s32 rc = sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, static_cast<u8>(0xA3 + pin), mode, 0x0F);
        const bool high = mode == 1 || enable == 0;
        const u8 bit = static_cast<u8>(1U << pin);
        return rc != SONY_RESULT_OK ? rc
                                    : sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, 0x82, high ? bit : 0, bit);
    }
    // Pins 3 to 10 share a mode register in pairs, low nibble for even k. Pin 6 with mode 2 gives
    // k = 3, register 0xB4, value 0x20 under mask 0xF0.
    const u8 k = static_cast<u8>(pin - 3);
    const u8 mask = k % 2 == 0 ? 0x0F : 0xF0;
    const u8 value = static_cast<u8>(k % 2 == 0 ? mode & 0x0F : (mode & 0x0F) << 4);
    s32 rc = sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, static_cast<u8>(0xB3 + k / 2), value, mask);
    const bool high = mode == 1 || mode == 4 || enable == 0;
    const u8 bit = static_cast<u8>(1U << k);
    return rc != SONY_RESULT_OK ? rc : sony_demod_SetAndSaveRegisterBits(d, d->addrDemod, 0x00, 0x81, high ? bit : 0, bit);
}

s32 sony_demod_GPIORead(sony_demod_context *d, u8 pin, u8 *value)
{
    if (d == nullptr || value == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!Known(d->state)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (pin >= GPIO_PINS) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = sony_demod_Select(d, d->addrSystem, 0x00);
    u8 byte = 0;
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_Read(d, d->addrSystem, pin <= 2 ? 0xA0 : 0xB0, &byte, 1);
    }
    // Pins from 3 on are numbered from bit 0 of their own register, so pin 5 is bit 2 of 0xB0.
    if (rc == SONY_RESULT_OK) {
        *value = static_cast<u8>((byte >> (pin <= 2 ? pin : pin - 3)) & 1U);
    }
    return rc;
}

// The level is saved as well as written, so it comes back after a shutdown and wake. Only the
// pin's own bit is in the mask; pin 10 is 0x80 of register 0xB2.
s32 sony_demod_GPIOWrite(sony_demod_context *d, u8 pin, u8 value)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!Known(d->state)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    if (pin >= GPIO_PINS) {
        return SONY_RESULT_ERROR_ARG;
    }
    const u8 bit = static_cast<u8>(1U << (pin <= 2 ? pin : pin - 3));
    return sony_demod_SetAndSaveRegisterBits(d, d->addrSystem, 0x00, pin <= 2 ? 0xA2 : 0xB2, value != 0 ? bit : 0,
                                             bit);
}

s32 sony_demod_terr_cable_monitor_InternalDigitalAGCOut(sony_demod_context *d, u32 *value)
{
    if (d == nullptr || value == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE || d->system < 1 || d->system > 9 || d->system == SONY_DTV_SYSTEM_ATSC) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    s32 rc = sony_demod_Select(d, d->addrDemod, 0x11);
    u8 b[2] = {};
    if (rc == SONY_RESULT_OK) {
        rc = sony_demod_Read(d, d->addrDemod, 0x6D, b, 2);
    }
    // A 14-bit value, high byte first, with the top two bits of b[0] cut off: 0xD2 and 0x34 give
    // 0x1234.
    if (rc == SONY_RESULT_OK) {
        *value = (static_cast<u32>(b[0] & 0x3F) << 8) | b[1];
    }
    return rc;
}

s32 sony_demod_dvbt_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_dvbt2_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_dvbc_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_dvbc2_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_atsc3_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_isdbc_Sleep(sony_demod_context *d) { return OtherSleep(d); }
s32 sony_demod_j83b_Sleep(sony_demod_context *d) { return OtherSleep(d); }

// Unlike its siblings it succeeds from SLEEP, by turning NOSUPPORT into OK; argument and state
// errors pass through unchanged.
s32 sony_demod_isdbt_Sleep(sony_demod_context *d)
{
    const s32 rc = OtherSleep(d);
    // Nothing to undo unless the chip is receiving ISDB-T.
    if (rc == SONY_RESULT_ERROR_NOSUPPORT && !(d->state == SONY_DEMOD_STATE_ACTIVE && d->system == 7)) {
        return SONY_RESULT_OK;
    }
    return rc;
}
