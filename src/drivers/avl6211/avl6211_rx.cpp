// AVL6211 receiver operations: set-up, acquisition and measurements.
#include "drivers/avl6211/avl6211_chip.h"

namespace {

u16 Read32Into(u8 port, DvbSxChipObject *chip, u32 address, u32 *value)
{
    return AVL_DVBSx_II2C_Read32(port, chip, address, value);
}

// Functional mode 0 (demodulator) or 1 when the read fails or the chip is scanning.
u16 NeedDemodMode(u8 port, DvbSxChipObject *chip)
{
    // Starts at a non-demodulator value, so a mode that was never filled in cannot pass the test.
    u16 mode = 1;
    const u16 rc = AVL_DVBSx_IBase_GetFunctionalMode(port, &mode, chip);
    // Read errors and a wrong mode both come back as AVL_EC_GENERAL; the bus code itself is not
    // passed on.
    return rc != AVL_EC_OK || mode != 0 ? AVL_EC_GENERAL : AVL_EC_OK;
}

}  // namespace

// Clears two words, hands the chip its three clock figures and sets the enable word last, when the
// clocks are in place. EnableMpegManualClockFrequency later reads the MPEG clock back from the
// register written here.
u16 AVL_DVBSx_IRx_Initialize(u8 port, DvbSxChipObject *chip)
{
    if (chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_CLEAR_B, 0);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_CLEAR_A, 0);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_DEMOD_CLOCK, chip->usDemodClk);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_FEC_CLOCK, chip->usFecClk);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG_CLOCK, chip->usMpegClk);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_ENABLE, 1);
    return rc;
}

// The setting is written before the output is driven, so the pin does not start on an old value.
// ReleaseRFAGC undoes only the drive and leaves the setting.
u16 AVL_DVBSx_IRx_DriveRFAGC(u8 port, DvbSxChipObject *chip)
{
    u16 rc = AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_RFAGC_SETTING, AVL_RX_RFAGC_VALUE);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_RFAGC_DRIVE, 1);
    return rc;
}

u16 AVL_DVBSx_IRx_ReleaseRFAGC(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_RFAGC_DRIVE, 0);
}

u16 AVL_DVBSx_IRx_SetRFAGCPola(u8 port, u32 value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_RFAGC_POLA, value);
}

// The first setting word goes out as 32 bits; the other two are cut to their low 16 bits.
u16 AVL_DVBSx_IRx_SetMpegMode(u8 port, const DvbSxMpegSetting *mpeg, DvbSxChipObject *chip)
{
    if (mpeg == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG1, mpeg->words[0]);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG2, static_cast<u16>(mpeg->words[1]));
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG3, static_cast<u16>(mpeg->words[2]));
    return rc;
}

u16 AVL_DVBSx_IRx_SetMpegSerialPin(u8 port, u32 value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_SERIAL_PIN, value);
}

u16 AVL_DVBSx_IRx_DriveMpegOutput(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_DRIVE, 1);
}

u16 AVL_DVBSx_IRx_ReleaseMpegOutput(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_DRIVE, 0);
}

// Changes only the flag in the channel object. The chip learns of it at the next LockChannel, and
// a null channel is ignored with AVL_EC_OK.
u16 AVL_DVBSx_IRx_SetChannelLockMode(DvbSxChannel *channel, bool adaptive)
{
    if (channel != nullptr) {
        channel->uiFlags = adaptive ? channel->uiFlags | AVL_CH_ADAPTIVE : channel->uiFlags & ~AVL_CH_ADAPTIVE;
    }
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IRx_SetAdaptivePowerSaveMode(DvbSxChannel *channel, bool on)
{
    if (channel != nullptr) {
        channel->uiFlags = on ? channel->uiFlags | AVL_CH_POWER_SAVE : channel->uiFlags & ~AVL_CH_POWER_SAVE;
    }
    return AVL_EC_OK;
}

// Larger ranges are cut to 500 rather than refused.
u16 AVL_DVBSx_IRx_SetFreqSweepRange(u8 port, u16 range, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_SWEEP_RANGE,
                                  static_cast<u16>(range > AVL_RX_SWEEP_MAX ? AVL_RX_SWEEP_MAX : range));
}

// Translates the packed channel flags into registers, then sends the acquire operation and waits
// for it to end. The operation must come last because the chip is to start from the values written
// before it. Rejected manual settings return before the acquire operation, though the adaptive and
// IQ registers have been written by then.
u16 AVL_DVBSx_IRx_LockChannel(u8 port, const DvbSxChannel *channel, DvbSxChipObject *chip)
{
    if (channel == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = NeedDemodMode(port, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    const u32 flags = channel->uiFlags;
    if ((flags & AVL_CH_ADAPTIVE) != 0) {
        rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_ADAPTIVE, 1);
        // Slow carriers get a sweep in proportion to their symbol rate: 2000000 gives 200 and
        // 4999999 gives 499. From 5000000 upwards the limit of 500 applies, which also keeps the
        // value within the 16-bit cast.
        const u32 range = channel->uiSymbolRate <= 4999999 ? channel->uiSymbolRate / 10000 : AVL_RX_SWEEP_MAX;
        rc |= AVL_DVBSx_IRx_SetFreqSweepRange(port, static_cast<u16>(range), chip);
    } else {
        rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_ADAPTIVE, 0);
    }
    // The flag is bit 0, so the masked value is already the 0 or 1 to write.
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_IQ_SWAP, flags & AVL_CH_IQ_SWAPPED);
    u32 standard = (flags & AVL_CH_STANDARD_MASK) >> AVL_CH_STANDARD_SHIFT;
    const u32 autoIq = (flags & AVL_CH_AUTO_IQ) != 0 ? 1 : 0;
    const u32 manual = (flags & AVL_CH_MANUAL) != 0 ? 1 : 0;
    const u32 codeRate = (flags >> AVL_CH_CODE_RATE_SHIFT) & 0x1Fu;
    const u32 modulation = (flags >> AVL_CH_MODULATION_SHIFT) & 0x3u;
    // In manual mode the code rate ranges do not overlap: 0 to 5 for DVB-S and 6 to 16 for DVB-S2.
    // A DVB-S2 code rate sent with the DVB-S standard is therefore refused, as is any other
    // standard.
    if (manual != 0) {
        if (standard == AVL_STD_DVBS) {
            if (codeRate > 5) {
                return AVL_EC_GENERAL;
            }
            rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_DVBS_CODE_RATE, codeRate);
        } else if (standard == AVL_STD_DVBS2) {
            if (codeRate < 6 || codeRate > 16 || modulation > 3) {
                return AVL_EC_GENERAL;
            }
            rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_S2_CODE_RATE, static_cast<u16>(codeRate));
            rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_S2_MODULATION, static_cast<u16>(modulation));
        } else {
            return AVL_EC_GENERAL;
        }
    } else if (standard == AVL_STD_UNDEFINED || autoIq != 0) {
        // Automatic IQ also forces automatic decoding, even when the channel names a standard.
        // Manual mode does not reach this branch and keeps the standard it was given.
        standard = AVL_DECODE_AUTO;
    }
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MANUAL, static_cast<u16>(manual));
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_DECODE_MODE, static_cast<u16>(standard));
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_AUTO_IQ, static_cast<u16>(autoIq));
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_SYMBOL_RATE, channel->uiSymbolRate);
    const u16 op = AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_ACQUIRE, chip);
    if (op != AVL_EC_OK) {
        return op;
    }
    u16 status = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
    // Ends on the first status other than AVL_EC_RUNNING, so a status read that fails with another
    // code also stops the wait. If the operation outlasts the reads, the caller gets
    // AVL_EC_RUNNING.
    for (u32 reads = 1; status == AVL_EC_RUNNING && reads < AVL_RX_ACQUIRE_READS; ++reads) {
        AVL_DVBSx_IBSP_Delay(1);
        status = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
    }
    return status;
}

u16 AVL_DVBSx_IRx_GetLockStatus(u8 port, u16 *value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_LOCK, value);
}

// The register holds a two's complement value, so a raw 0xFFFE is reported as -2.
u16 AVL_DVBSx_IRx_GetRFOffset(u8 port, s16 *value, DvbSxChipObject *chip)
{
    u16 raw = 0;
    const u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_RF_OFFSET, &raw);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = static_cast<s16>(raw);
    }
    return rc;
}

// Turns a signed 24-bit AGC reading into an unsigned 16-bit level. Adding 0x800000 and masking to
// 24 bits moves the most negative reading to 0, and the shift keeps the top 16 bits. A reading of
// 0 gives 0x8000, 0x800000 gives 0 and 0xFFFFFF, which is -1, gives 0x7FFF.
u16 AVL_DVBSx_IRx_AgcToLevel(u32 reading)
{
    return static_cast<u16>(((reading + 0x800000u) & 0xFFFFFFu) >> 8);
}

u16 AVL_DVBSx_IRx_GetSignalLevel(u8 port, u16 *value, DvbSxChipObject *chip)
{
    u32 raw = 0;
    const u16 rc = Read32Into(port, chip, AVL_RX_AGC, &raw);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = AVL_DVBSx_IRx_AgcToLevel(raw);
    }
    return rc;
}

// The reading is in units of 0.01 dB. Anything above 10000, that is 100 dB, is taken as no valid
// figure and reported as 0 with AVL_EC_OK.
u16 AVL_DVBSx_IRx_GetSNR(u8 port, u32 *value, DvbSxChipObject *chip)
{
    u32 raw = 0;
    const u16 rc = Read32Into(port, chip, AVL_RX_SNR, &raw);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = raw > 10000 ? 0 : raw;
    }
    return rc;
}

// Gives errors / count in units of 10^-9: 3 errors in 1000 are 3000000. A count of 0 also gives 0,
// so the caller cannot tell "nothing counted" from "no errors".
u32 AVL_DVBSx_IRx_ErrorRate(u32 errors, u32 count)
{
    if (errors == 0 || count == 0) {
        return 0;
    }
    // The product needs 64 bits, since 5 errors times 10^9 already exceed a u32.
    return static_cast<u32>(static_cast<u64>(errors) * 1000000000ull / count);
}

// Both counters must be read successfully; otherwise *value is left alone. GetRSError follows the
// same pattern with its own pair of registers.
u16 AVL_DVBSx_IRx_GetPER(u8 port, u32 *value, DvbSxChipObject *chip)
{
    u32 errors = 0;
    u32 count = 0;
    u16 rc = Read32Into(port, chip, AVL_RX_PKT_ERRORS, &errors);
    rc |= Read32Into(port, chip, AVL_RX_PKT_COUNT, &count);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = AVL_DVBSx_IRx_ErrorRate(errors, count);
    }
    return rc;
}

// Marks the figure as not available. GetDVBSBER fails with AVL_EC_GENERAL while this value is
// still in the register.
u16 AVL_DVBSx_IRx_ResetDVBSBER(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_DVBS_BER, 0xFFFFFFFFu);
}

u16 AVL_DVBSx_IRx_GetSignalInfo(u8 port, DvbSxSignalInfo *info, DvbSxChipObject *chip)
{
    if (info == nullptr) {
        return AVL_EC_GENERAL;
    }
    // One reading buffer: a failed read leaves the previous value in it.
    u32 buffer = 0;
    u16 rc = Read32Into(port, chip, AVL_RX_PILOT, &buffer);
    // Each field is stored before the result is known, so on an error the structure may mix new
    // and carried-over values. The caller must check the result first.
    info->uiPilot = buffer;
    rc |= Read32Into(port, chip, AVL_RX_CODE_RATE, &buffer);
    info->uiCodeRate = buffer;
    rc |= Read32Into(port, chip, AVL_RX_MODULATION, &buffer);
    info->uiModulation = buffer;
    rc |= Read32Into(port, chip, AVL_RX_ROLLOFF, &buffer);
    // The roll-off is a two-bit field at bits 22 and 23 of a wider register: 0x00800000 gives 2.
    info->uiRollOff = (buffer >> 22) & 3u;
    return rc;
}

// The operation is sent only when the chip reports functional mode 0; otherwise AVL_EC_GENERAL
// comes back and nothing is sent.
u16 AVL_DVBSx_IRx_ResetErrorStat(u8 port, DvbSxChipObject *chip)
{
    const u16 rc = NeedDemodMode(port, chip);
    return rc != AVL_EC_OK ? rc : AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_RESET_STATS, chip);
}

u16 AVL_DVBSx_IRx_GetDVBSBER(u8 port, u32 *value, DvbSxChipObject *chip)
{
    u32 raw = 0;
    const u16 rc = Read32Into(port, chip, AVL_RX_DVBS_BER, &raw);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (raw == 0xFFFFFFFFu) {
        return AVL_EC_GENERAL;
    }
    if (value != nullptr) {
        *value = raw;
    }
    return AVL_EC_OK;
}

// Hands over the register as it stands, without the "no figure yet" test of GetDVBSBER or the
// scaling of GetPER.
u16 AVL_DVBSx_IRx_GetBER(u8 port, u32 *value, DvbSxChipObject *chip) { return Read32Into(port, chip, AVL_RX_BER, value); }

u16 AVL_DVBSx_IRx_GetErrPacket(u8 port, u32 *value, DvbSxChipObject *chip)
{
    return Read32Into(port, chip, AVL_RX_PKT_ERRORS, value);
}

u16 AVL_DVBSx_IRx_GetRSError(u8 port, u32 *value, DvbSxChipObject *chip)
{
    u32 count = 0;
    u32 errors = 0;
    u16 rc = Read32Into(port, chip, AVL_RX_RS_COUNT, &count);
    rc |= Read32Into(port, chip, AVL_RX_RS_ERRORS, &errors);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = AVL_DVBSx_IRx_ErrorRate(errors, count);
    }
    return rc;
}

// The value is ORed in unmasked and must be 0 or 1, because higher bits belong to the bit order
// and error polarity. A failed read returns before the write, so those bits are not lost.
u16 AVL_DVBSx_IRx_SetMpegValidPolarity(u8 port, u16 value, DvbSxChipObject *chip)
{
    u16 word = 0;
    const u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_MPEG_POLARITY, &word);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG_POLARITY, static_cast<u16>((word & ~1u) | value));
}

// The mask 0xFFF3 clears bits 2 and 3, then a goes to bit 2 and b to bit 3. Both must be 0 or 1; a
// = 1 with b = 0 adds 4 to the word.
u16 AVL_DVBSx_IRx_SetMpegErrorPolarity(u8 port, u16 a, u16 b, DvbSxChipObject *chip)
{
    u16 word = 0;
    const u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_MPEG_POLARITY, &word);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG_POLARITY,
                                  static_cast<u16>((word & 0xFFF3u) | (a << 2) | (b << 3)));
}

// The order has two homes. In mode 1 it goes to its own register and bit 1 of the shared word
// stays 0; in other modes it becomes bit 1 of the shared word, so it must be 0 or 1 there.
u16 AVL_DVBSx_IRx_SetMpegBitOrder(u8 port, u32 mode, u16 order, DvbSxChipObject *chip)
{
    u16 word = 0;
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_MPEG_POLARITY, &word);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    word = static_cast<u16>(word & ~2u);
    if (mode == 1) {
        rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_BIT_ORDER, order);
    } else {
        word = static_cast<u16>(word | (order << 1));
    }
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_MPEG_POLARITY, word);
    return rc;
}

// Bit 15 switches the mode on and the lower bits carry the period: 0x0010 is written as 0x8010.
// Periods must stay below 0x8000 to keep the two apart.
u16 AVL_DVBSx_IRx_EnableMpegPersistentClockMode(u8 port, u16 period, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_PERSISTENT_CLOCK, static_cast<u16>(period | 0x8000u));
}

u16 AVL_DVBSx_IRx_DisableMpegPersistentClockMode(u8 port, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_PERSISTENT_CLOCK, 0);
}

// Sets bit 11 of the manual word, then programs a rate as a pair of values: one derived from the
// frequency and the MPEG clock figure read from the chip. Mode 1 fills a second pair as well.
u16 AVL_DVBSx_IRx_EnableMpegManualClockFrequency(u8 port, u32 frequency, u32 mode, DvbSxChipObject *chip)
{
    u32 word = 0;
    u16 rc = Read32Into(port, chip, AVL_RX_MPEG_MANUAL, &word);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_MANUAL, word | (1u << 11));
    u16 clock = 0;
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_MPEG_CLOCK, &clock);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_CLK_C, frequency << 1);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_CLK_D, clock);
    if (mode == 1) {
        // The division drops the remainder, so this pair moves in steps of 8. A frequency of 804
        // gives 100 << 4 = 1600 here but 804 << 1 = 1608 in the other pair.
        rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_CLK_A, (frequency / 8) << 4);
        rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_CLK_B, clock);
    }
    return rc;
}

// Clears only bit 11; the rate registers keep their last values until manual mode is enabled
// again.
u16 AVL_DVBSx_IRx_DisableMpegManualClockFrequency(u8 port, DvbSxChipObject *chip)
{
    u32 word = 0;
    const u16 rc = Read32Into(port, chip, AVL_RX_MPEG_MANUAL, &word);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_MANUAL, word & ~(1u << 11));
}

// Sets or clears all twelve low bits together; there is no control of single bits here.
u16 AVL_DVBSx_IRx_SetMpegPulldown(u8 port, bool on, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_RX_MPEG_PULLDOWN, on ? 0xFFFu : 0u);
}

// Needs functional mode 0, like LockChannel. The two registers belong together, 12 with 1 for on
// and 10 with 0 for off, so change them as a pair.
u16 AVL_DVBSx_IRx_SetDishPointingMode(u8 port, bool on, DvbSxChipObject *chip)
{
    u16 rc = NeedDemodMode(port, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_DISH_POINTING, on ? 12 : 10);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_DISH_MODE, on ? 1 : 0);
    return rc;
}

// On entry *count is the room in the buffer, on return the number of samples copied. A sample
// takes two bytes, so a count of 100 needs a buffer of 200 bytes.
u16 AVL_DVBSx_IRx_GetScatterData(u8 port, u8 *buffer, u16 *count, DvbSxChipObject *chip)
{
    if (buffer == nullptr || count == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 ready = 0;
    u16 available = 0;
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_SCATTER_READY, &ready);
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_SCATTER_COUNT, &available);
    // A failed read gives the same AVL_EC_RUNNING as data that is not ready, and *count is left
    // unchanged.
    if (rc != AVL_EC_OK || ready == 0) {
        return AVL_EC_RUNNING;
    }
    *count = available < *count ? available : *count;
    rc |= AVL_DVBSx_II2C_Read(port, chip, AVL_RX_SCATTER_DATA, buffer, static_cast<u16>(*count * 2u));
    // The ready word is cleared after the copy, so a later call waits for the chip to set it again
    // instead of taking the same samples twice.
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_SCATTER_READY, 0);
    return rc;
}

// The two values are delivered together: if either pointer is null, neither is written, and the
// result still reports only the transfers.
u16 AVL_DVBSx_IRx_GetIQ_Imbalance(u8 port, s16 *amplitude, s16 *phase, DvbSxChipObject *chip)
{
    u16 a = 0;
    u16 p = 0;
    u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_IQ_AMPLITUDE, &a);
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_RX_IQ_PHASE, &p);
    if (rc == AVL_EC_OK && amplitude != nullptr && phase != nullptr) {
        *amplitude = static_cast<s16>(a);
        *phase = static_cast<s16>(p);
    }
    return rc;
}

// Combines the swap requested by LockChannel with the one the chip detected. If both are 1 they
// cancel out and the result is 0; if just one is set it is 1.
u16 AVL_DVBSx_IRx_GetIQ_Swap(u8 port, u32 *value, DvbSxChipObject *chip)
{
    u32 requested = 0;
    u32 detected = 0;
    u16 rc = Read32Into(port, chip, AVL_RX_IQ_SWAP, &requested);
    rc |= Read32Into(port, chip, AVL_RX_IQ_SWAP_DETECTED, &detected);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = requested ^ detected;
    }
    return rc;
}

u16 AVL_DVBSx_IRx_GetDeviceID(u8 port, u32 *value, DvbSxChipObject *chip)
{
    return Read32Into(port, chip, AVL_RX_DEVICE_ID, value);
}
