// CXD682x ATSC 1.0 control: tune, sleep, soft reset, lock checks and the
// ATSC core mailbox.
#include "drivers/cxd682x/sony_demod_atsc.h"

#include <array>

namespace {

// Controls ATSC 1.0 reception: a tune programs the chip from sleep, a tune end resets the core and
// switches on the stream output, and a sleep takes the setup back. Registers inside the ATSC core
// are reached by commands in a mailbox, each written and then polled for its reply. The soft reset
// marks that mailbox closed in d->atscMailboxClosed, and register access is refused until the
// mailbox is opened again. A failed step ends its sequence early and its error is returned.
constexpr std::array<u8, 14> PRESET_BLOCK = {0x31, 0xA5, 0x2E, 0x9F, 0x2B, 0x99, 0x00,
                                             0xCD, 0x00, 0xCD, 0x00, 0x00, 0x2B, 0x9D};

// Runs steps in the order called and keeps the first error; once rc is set, later lambdas are
// skipped. Returning itself allows the chained calls.
struct Steps {
    s32 rc = SONY_RESULT_OK;
    template <typename F>
    Steps &operator()(F f)
    {
        if (rc == SONY_RESULT_OK) {
            rc = f();
        }
        return *this;
    }
};

bool AtscActive(const sony_demod_context *d)
{
    return d->state == SONY_DEMOD_STATE_ACTIVE && d->system == SONY_DTV_SYSTEM_ATSC;
}

// Bytes of a value, least significant first.
template <u32 N>
std::array<u8, N> Le(u32 v)
{
    // Le<4> of 0x27777777 gives 0x77, 0x77, 0x77, 0x27; with N = 3 the top byte is dropped.
    std::array<u8, N> out{};
    for (u32 i = 0; i < N; ++i) {
        out[i] = static_cast<u8>(v >> (8 * i));
    }
    return out;
}

s32 CoreCommand(sony_demod_context *d, u8 code, u8 a1, u8 a2, u8 a3, u8 a4, u8 *reply)
{
    const u8 command[SONY_ATSC_MAILBOX_BYTES] = {code, a1, a2, a3, a4, 0};
    const s32 rc = sony_demod_atsc_CoreCommandWrite(d, command);
    return rc != SONY_RESULT_OK ? rc : sony_demod_atsc_CoreCommandWaitReply(d, reply, code);
}

// A closed mailbox gives HW_STATE. Opening the mailbox and the soft reset do not pass through
// here, as they have to work while it is closed.
s32 CoreAccessAllowed(const sony_demod_context *d)
{
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return d->atscMailboxClosed != 0 ? SONY_RESULT_ERROR_HW_STATE : SONY_RESULT_OK;
}

}  // namespace

s32 sony_demod_atsc_CoreCommandWrite(sony_demod_context *d, const u8 *command)
{
    if (d == nullptr || command == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return d->i2c->WriteRegister(d->i2c, d->addrAtscCore, SONY_ATSC_MAILBOX_SUB, command, SONY_ATSC_MAILBOX_BYTES) ==
                   SONY_RESULT_OK
               ? SONY_RESULT_OK
               : SONY_RESULT_ERROR_I2C;
}

// A zero first byte means no reply yet. A reply must echo the command code in byte 5, else
// HW_STATE, and carry 0x30 in the low six bits of byte 0: 0x70 passes, 0x31 gives ERROR_OTHER.
s32 sony_demod_atsc_CoreCommandWaitReply(sony_demod_context *d, u8 *buffer, u8 expected)
{
    if (d == nullptr || buffer == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    for (u32 read = 1; read <= SONY_ATSC_REPLY_POLLS; ++read) {
        if (sony_demod_Read(d, d->addrAtscCore, SONY_ATSC_MAILBOX_SUB, buffer, SONY_ATSC_MAILBOX_BYTES) !=
            SONY_RESULT_OK) {
            return SONY_RESULT_ERROR_I2C;
        }
        if (buffer[0] != 0) {
            if (buffer[5] != expected) {
                return SONY_RESULT_ERROR_HW_STATE;
            }
            return (buffer[0] & 0x3F) != 0x30 ? SONY_RESULT_ERROR_OTHER : SONY_RESULT_OK;
        }
        if (read < SONY_ATSC_REPLY_POLLS) {
            sony_sleep_ms(SONY_ATSC_REPLY_POLL_MS);
        }
    }
    return SONY_RESULT_ERROR_TIMEOUT;
}

// The mask travels with the value, so a partial change takes one command and no read beforehand.
s32 sony_demod_atsc_SlaveRWriteRegister(sony_demod_context *d, u8 bank, u8 reg, u8 value, u8 mask)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = CoreAccessAllowed(d);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    u8 reply[SONY_ATSC_MAILBOX_BYTES] = {};
    return CoreCommand(d, SONY_ATSC_CMD_WRITE, bank, reg, value, mask, reply);
}

s32 sony_demod_atsc_SlaveRReadRegister(sony_demod_context *d, u8 bank, u8 reg, u8 *value)
{
    if (d == nullptr || value == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = CoreAccessAllowed(d);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    u8 reply[SONY_ATSC_MAILBOX_BYTES] = {};
    rc = CoreCommand(d, SONY_ATSC_CMD_READ, bank, reg, 0, 0, reply);
    if (rc == SONY_RESULT_OK) {
        *value = reply[1];
    }
    return rc;
}

// Sends one mailbox command per byte, so a failure leaves the earlier registers already changed.
// The register number wraps within 8 bits and does not carry into the bank.
s32 sony_demod_atsc_CoreBlockWrite(sony_demod_context *d, u8 bank, u8 firstReg, const u8 *data, u32 count)
{
    if (d == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    for (u32 i = 0; i < count; ++i) {
        const s32 rc = sony_demod_atsc_SlaveRWriteRegister(d, bank, static_cast<u8>(firstReg + i), data[i], 0xFF);
        if (rc != SONY_RESULT_OK) {
            return rc;
        }
    }
    return SONY_RESULT_OK;
}

// These are direct writes to the core's address, not mailbox commands, and the flag is cleared
// only when both went through.
s32 sony_demod_atsc_CoreMailboxOpen(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    Steps st;
    st([&] { return sony_demod_Write(d, d->addrAtscCore, 0x00, 0x01); })([&] {
        return sony_demod_Write(d, d->addrAtscCore, 0x48, 0x01);
    });
    if (st.rc == SONY_RESULT_OK) {
        d->atscMailboxClosed = 0;
    }
    return st.rc;
}

s32 sony_demod_atsc_TuneSequence(sony_demod_context *d)
{
    const u8 D = d->addrDemod;
    const u8 S = d->addrSystem;
    Steps st;
    st([&] { return sony_demod_SetTSClockModeAndFreq(d, SONY_DTV_SYSTEM_ATSC); });
    st([&] { return sony_demod_WriteBank(d, S, 0x00, 0x17, 0x0F); });
    st([&] { return sony_demod_WriteBank(d, D, 0x00, 0xA9, 0x00); })([&] { return sony_demod_Write(d, D, 0x2C, 0x01); })(
        [&] { return sony_demod_Write(d, D, 0x4B, 0x74); })([&] { return sony_demod_Write(d, D, 0x49, 0x00); });
    st([&] { return sony_demod_Write(d, S, 0x18, 0x00); });
    // The core block writes below would be refused with HW_STATE if the mailbox were still marked
    // closed.
    st([&] { return sony_demod_atsc_CoreMailboxOpen(d); });
    st([&] {
        const auto ifWord = Le<4>(d->ifConfig[SONY_DEMOD_ATSC_IF_ENTRY]);
        return sony_demod_atsc_CoreBlockWrite(d, 0xA3, 0xA1, ifWord.data(), 4);
    });
    st([&] { return sony_demod_atsc_SlaveRWriteRegister(d, 0xA0, 0x13, d->atscBlockPreset == 1 ? 3 : 0, 0x03); });
    if (d->atscBlockPreset == 1) {
        st([&] { return sony_demod_atsc_CoreBlockWrite(d, 0x06, 0xA0, PRESET_BLOCK.data(), PRESET_BLOCK.size()); });
    }
    // Each level is sent as its low 24 bits, lowest byte first, to two places: 0x7FFB61 goes out
    // as 0x61, 0xFB, 0x7F. A negative level is sent in two's complement.
    const auto a = Le<3>(static_cast<u32>(d->atscLevelA));
    const auto b = Le<3>(static_cast<u32>(d->atscLevelB));
    st([&] { return sony_demod_atsc_CoreBlockWrite(d, 0xA0, 0x6F, a.data(), 3); })([&] {
        return sony_demod_atsc_CoreBlockWrite(d, 0x09, 0x80, a.data(), 3);
    })([&] { return sony_demod_atsc_CoreBlockWrite(d, 0xA0, 0x73, b.data(), 3); })([&] {
        return sony_demod_atsc_CoreBlockWrite(d, 0x09, 0x83, b.data(), 3);
    });
    st([&] { return sony_demod_atsc_SlaveRWriteRegister(d, 0x06, 0x71, 5, 0x07); });
    st([&] {
        // Only whether the two inversion settings differ matters: both 0 or both 1 set the bit,
        // since two inversions cancel out.
        const u8 bit = d->atscSpectrumInverted == d->spectrumInverted ? 0x10 : 0x00;
        return sony_demod_atsc_SlaveRWriteRegister(d, 0xA3, 0xA0, bit, 0x10);
    });
    st([&] { return sony_demod_Select(d, D, 0x00); })([&] { return sony_demod_SetBits(d, D, 0x80, 0x08, 0x1F); });
    st([&] { return sony_demod_SetTSDataPinHiZ(d, 0); });
    return st.rc;
}

// Only the stream output is stopped; the chip keeps its setup, and sony_demod_atsc_TuneEnd
// switches the output on again.
s32 sony_demod_atsc_RetuneSameSystem(sony_demod_context *d)
{
    return sony_demod_SetStreamOutput(d, 0);
}

// During ATSC reception this is a short retune; from another active system the chip is put to
// sleep first and then gets the full sequence. A tune end has to follow, as it resets the core and
// enables the stream output.
s32 sony_demod_atsc_Tune(sony_demod_context *d, const sony_atsc_tune_param *param)
{
    if (d == nullptr || param == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    s32 rc = SONY_RESULT_OK;
    if (AtscActive(d)) {
        rc = sony_demod_atsc_RetuneSameSystem(d);
    } else {
        if (d->state == SONY_DEMOD_STATE_ACTIVE) {
            rc = sony_demod_Sleep(d);
            if (rc != SONY_RESULT_OK) {
                return rc;
            }
        }
        if (d->state != SONY_DEMOD_STATE_SLEEP) {
            return SONY_RESULT_ERROR_SW_STATE;
        }
        d->system = SONY_DTV_SYSTEM_ATSC;
        d->bandwidth = SONY_DTV_BW_6_MHZ;
        rc = sony_demod_atsc_TuneSequence(d);
    }
    // When the full sequence fails the state stays SLEEP, so the next tune runs it again from the
    // start.
    if (rc == SONY_RESULT_OK) {
        d->state = SONY_DEMOD_STATE_ACTIVE;
    }
    return rc;
}

s32 sony_demod_atsc_SoftReset(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!AtscActive(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    // An earlier reset closed the mailbox, and a retune does not open it, so it is opened here
    // before the command is sent.
    s32 rc = sony_demod_atsc_CoreMailboxOpen(d);
    u8 reply[SONY_ATSC_MAILBOX_BYTES] = {};
    if (rc == SONY_RESULT_OK) {
        rc = CoreCommand(d, SONY_ATSC_CMD_SOFT_RESET, 0x10, d->atscSoftResetOption != 0 ? 4 : 0, 0, 0, reply);
    }
    if (rc == SONY_RESULT_OK) {
        // The core runs on its own now; no register access until the next
        // tune or sleep opens the mailbox.
        d->atscMailboxClosed = 1;
    }
    return rc;
}

s32 sony_demod_atsc_TuneEnd(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (!AtscActive(d)) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const s32 rc = sony_demod_SoftReset(d);
    return rc != SONY_RESULT_OK ? rc : sony_demod_SetStreamOutput(d, 1);
}

// Undoes the tune, with the output stopped and the data pins set to high impedance before the
// other registers change. Opening the mailbox also lets saved settings reach the core again during
// sleep.
s32 sony_demod_atsc_SleepSequence(sony_demod_context *d)
{
    const u8 D = d->addrDemod;
    const u8 S = d->addrSystem;
    Steps st;
    st([&] { return sony_demod_SetStreamOutput(d, 0); });
    st([&] { return sony_demod_Select(d, D, 0x00); })([&] { return sony_demod_SetBits(d, D, 0x80, 0x1F, 0x1F); });
    st([&] { return sony_demod_SetTSDataPinHiZ(d, 1); });
    st([&] { return sony_demod_atsc_CoreMailboxOpen(d); });
    st([&] { return sony_demod_WriteBank(d, D, 0x00, 0xD3, 0x00); });
    st([&] { return sony_demod_WriteBank(d, S, 0x00, 0x18, 0x01); });
    // These four need no bank select, as 0xD3 above was written in bank 0x00. The first three take
    // back the tune's writes in reverse order.
    st([&] { return sony_demod_Write(d, D, 0x49, 0x33); })([&] { return sony_demod_Write(d, D, 0x4B, 0x21); })(
        [&] { return sony_demod_Write(d, D, 0x2C, 0x00); })([&] { return sony_demod_Write(d, D, 0xA9, 0x00); });
    st([&] { return sony_demod_Write(d, S, 0x17, 0x01); });
    return st.rc;
}

// Leaves d->state and d->system alone; sony_demod_Sleep updates them, so a direct call would leave
// ACTIVE in place.
s32 sony_demod_atsc_Sleep(sony_demod_context *d)
{
    if (d == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_SLEEP && d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    return sony_demod_atsc_SleepSequence(d);
}

s32 sony_demod_atsc_CheckDemodLock(sony_demod_context *d, u8 *lock)
{
    if (d == nullptr || lock == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    *lock = 0;
    u8 vq = 0;
    u8 agc = 0;
    u8 ts = 0;
    u8 unlock = 0;
    const s32 rc = sony_demod_atsc_monitor_SyncStat(d, &vq, &agc, &ts, &unlock);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // A detected loss wins over lock here: with vq and unlock both set the result is 2 when
    // atscUnlockDetect is on, otherwise 1.
    if (d->atscUnlockDetect != 0 && unlock != 0) {
        *lock = 2;
    } else if (vq != 0) {
        *lock = 1;
    }
    return SONY_RESULT_OK;
}

s32 sony_demod_atsc_CheckTSLock(sony_demod_context *d, u8 *lock)
{
    if (d == nullptr || lock == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (d->state != SONY_DEMOD_STATE_ACTIVE) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    *lock = 0;
    u8 vq = 0;
    u8 agc = 0;
    u8 ts = 0;
    u8 unlock = 0;
    const s32 rc = sony_demod_atsc_monitor_SyncStat(d, &vq, &agc, &ts, &unlock);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    // The order is the reverse of the demodulator check: a stream lock is reported as 1 even when
    // unlock is set as well.
    if (ts != 0) {
        *lock = 1;
    } else if (d->atscUnlockDetect != 0 && unlock != 0) {
        *lock = 2;
    }
    return SONY_RESULT_OK;
}
