// AVL6211 DiSEqC block: tone, bursts, messages, replies and the LNB lines.
#include "drivers/avl6211/avl6211_chip.h"

#include <array>

namespace {

// Values of chip->uiDiseqcState. With any other value IsSafeToSwitchMode fails, so nothing is sent
// until Initialize has succeeded.
constexpr u32 STATE_READY = 1;
constexpr u32 STATE_TONE = 2;
constexpr u32 STATE_BURST = 3;
constexpr u32 STATE_MESSAGE = 4;

// Covers bits 0 to 2, so clearing the mode also clears CTRL_START; Transmit sets that bit again in
// a separate write once the FIFO is filled.
constexpr u32 CTRL_MODE_MASK = 0x7;
constexpr u32 CTRL_START = 1u << 2;
constexpr u32 CTRL_INIT_A = 1u << 3;
constexpr u32 CTRL_INIT_B = 1u << 5;
constexpr u32 CTRL_RX = 1u << 8;
constexpr u32 CTRL_LNB = 1u << 9;
constexpr u32 CTRL_TONE_ON = 1u << 10;
constexpr u32 CTRL_TONE_BITS = 3u << 10;
constexpr u32 MODE_CONTINUOUS = 3;
constexpr u32 TX_DONE = 1u << 6;

u16 Read(u8 port, DvbSxChipObject *chip, u32 address, u32 *value)
{
    return AVL_DVBSx_II2C_Read32(port, chip, address, value);
}

u16 Write(u8 port, DvbSxChipObject *chip, u32 address, u32 value)
{
    return AVL_DVBSx_II2C_Write32(port, chip, address, value);
}

// Writes the continuous mode first and the tone bit second. The state becomes STATE_TONE only if
// every transfer worked.
u16 ToneOn(u8 port, DvbSxChipObject *chip)
{
    u32 c = 0;
    u16 rc = Read(port, chip, AVL_DSQ_CONTROL, &c);
    c = (c & ~CTRL_MODE_MASK) | MODE_CONTINUOUS;
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c);
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c | CTRL_TONE_ON);
    if (rc == AVL_EC_OK) {
        chip->uiDiseqcState = STATE_TONE;
    }
    return rc;
}

// A message (mode 0) or a burst (mode 1 or 2) of count FIFO bytes.
u16 Transmit(u8 port, DvbSxChipObject *chip, const u8 *bytes, u8 count, u32 mode, bool pulse)
{
    if (count > AVL_DSQ_MAX_BYTES) {
        return AVL_EC_MEMORY_RUNOUT;
    }
    // Refuses while an earlier burst or message is still going out, before its control word or
    // FIFO bytes can be overwritten.
    u16 rc = AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(port, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    u32 c = 0;
    bool toneWasOn = false;
    // STATE_TONE alone does not prove the tone is on, because StopContinuous clears the bits and
    // keeps the state. The control bit decides whether there is a tone to silence here and restore
    // at the end.
    if (chip->uiDiseqcState == STATE_TONE) {
        rc |= Read(port, chip, AVL_DSQ_CONTROL, &c);
        if ((c & CTRL_TONE_ON) != 0) {
            toneWasOn = true;
            rc |= Write(port, chip, AVL_DSQ_CONTROL, c & ~CTRL_TONE_BITS);
            AVL_DVBSx_IBSP_Delay(AVL_DSQ_GAP_MS);
        }
    }
    // Messages pulse bit 0 of the receive control, high then low, before sending; bursts leave the
    // register alone.
    if (pulse) {
        u32 rx = 0;
        rc |= Read(port, chip, AVL_DSQ_RX_CONTROL, &rx);
        rc |= Write(port, chip, AVL_DSQ_RX_CONTROL, rx | 1u);
        rc |= Write(port, chip, AVL_DSQ_RX_CONTROL, rx & ~1u);
    }
    rc |= Read(port, chip, AVL_DSQ_CONTROL, &c);
    c = (c & ~CTRL_MODE_MASK) | mode;
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c);
    for (u8 i = 0; i < count; ++i) {
        // A burst has no byte array, so each of its count entries is the value 1.
        rc |= Write(port, chip, AVL_DSQ_TX_FIFO, bytes != nullptr ? bytes[i] : 1u);
    }
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c | CTRL_START);
    chip->uiDiseqcState = mode == 0 ? STATE_MESSAGE : STATE_BURST;
    bool done = false;
    // Polls once per millisecond, up to 500 times. A failed status read counts as not done, so a
    // brief bus error costs one poll instead of ending the wait.
    for (u32 ms = 0; ms < AVL_DSQ_TX_TIMEOUT_MS && !done; ++ms) {
        AVL_DVBSx_IBSP_Delay(1);
        u32 status = 0;
        done = Read(port, chip, AVL_DSQ_TX_STATUS, &status) == AVL_EC_OK && (status & TX_DONE) != 0;
    }
    // After a time-out the state stays at burst or message, so new sends are turned away until
    // TX_DONE appears.
    if (!done) {
        return rc | AVL_EC_TIMEOUT;
    }
    AVL_DVBSx_IBSP_Delay(AVL_DSQ_GAP_MS);
    if (toneWasOn) {
        rc |= ToneOn(port, chip);
    }
    return rc;
}

}  // namespace

// Keeps the reset register at 1 while clocks, tone rate and control are programmed, and writes 0
// to it last. STATE_READY is set only if every transfer worked.
u16 AVL_DVBSx_IDiseqc_Initialize(u8 port, const DvbSxDiseqcSetting *setting, DvbSxChipObject *chip)
{
    if (setting == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = Write(port, chip, AVL_DSQ_RESET, 1);
    rc |= Write(port, chip, AVL_DSQ_REG_28, 200);
    rc |= Write(port, chip, AVL_DSQ_CLOCK, chip->usDemodClk);
    // The register takes twice the tone frequency: a setting of 22 kHz writes 44.
    rc |= Write(port, chip, AVL_DSQ_TONE_FREQ, static_cast<u32>(setting->usToneKHz) * 2u);
    rc |= Write(port, chip, AVL_DSQ_CLOCK_X10, static_cast<u32>(chip->usDemodClk) * 10u);
    u32 c = 0;
    rc |= Read(port, chip, AVL_DSQ_CONTROL, &c);
    // Of the old control word only the receive bit and the LNB bit survive, so initialising again
    // does not switch the LNB line.
    c &= CTRL_RX | CTRL_LNB;
    c |= CTRL_INIT_B | ((setting->a & 3u) << 6) | (setting->b << 4) | CTRL_INIT_A;
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c);
    // CTRL_INIT_B is pulsed, set by the write above and cleared here, while CTRL_INIT_A stays set.
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c & ~CTRL_INIT_B);
    rc |= Write(port, chip, AVL_DSQ_RX_CONTROL, (setting->d << 2) | 0x0Au);
    rc |= Write(port, chip, AVL_DSQ_SETTING_C, setting->c);
    rc |= Write(port, chip, AVL_DSQ_RESET, 0);
    if (rc == AVL_EC_OK) {
        chip->uiDiseqcState = STATE_READY;
    }
    return rc;
}

// Ready and tone states pass without a bus access. Burst and message states ask the chip and give
// AVL_EC_RUNNING until TX_DONE is set; the stored state is not changed.
u16 AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(u8 port, DvbSxChipObject *chip)
{
    switch (chip->uiDiseqcState) {
    case STATE_READY:
    case STATE_TONE: return AVL_EC_OK;
    case STATE_BURST:
    case STATE_MESSAGE: {
        u32 status = 0;
        const u16 rc = Read(port, chip, AVL_DSQ_TX_STATUS, &status);
        if (rc != AVL_EC_OK) {
            return rc;
        }
        return (status & TX_DONE) != 0 ? AVL_EC_OK : AVL_EC_RUNNING;
    }
    default: return AVL_EC_GENERAL;
    }
}

u16 AVL_DVBSx_IDiseqc_SendModulationData(u8 port, const u8 *bytes, u8 count, DvbSxChipObject *chip)
{
    if (bytes == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    return Transmit(port, chip, bytes, count, 0, true);
}

// A value of 0 selects burst mode 1, any other value mode 2; count is the number of FIFO entries,
// at most 8.
u16 AVL_DVBSx_IDiseqc_SendTone(u8 port, u8 value, u8 count, DvbSxChipObject *chip)
{
    if (chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    return Transmit(port, chip, nullptr, count, value == 0 ? 1u : 2u, false);
}

u16 AVL_DVBSx_IDiseqc_StartContinuous(u8 port, DvbSxChipObject *chip)
{
    const u16 rc = AVL_DVBSx_IDiseqc_IsSafeToSwitchMode(port, chip);
    return rc != AVL_EC_OK ? rc : ToneOn(port, chip);
}

// Succeeds without a transfer unless the state is STATE_TONE. The state is kept afterwards, so
// GetContinuous still answers and reports 0.
u16 AVL_DVBSx_IDiseqc_StopContinuous(u8 port, DvbSxChipObject *chip)
{
    if (chip->uiDiseqcState != STATE_TONE) {
        return AVL_EC_OK;
    }
    u32 c = 0;
    u16 rc = Read(port, chip, AVL_DSQ_CONTROL, &c);
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c & ~CTRL_TONE_BITS);
    return rc;
}

u16 AVL_DVBSx_IDiseqc_GetContinuous(u8 port, u8 *on, DvbSxChipObject *chip)
{
    if (on == nullptr || chip->uiDiseqcState != STATE_TONE) {
        return AVL_EC_GENERAL;
    }
    u32 c = 0;
    const u16 rc = Read(port, chip, AVL_DSQ_CONTROL, &c);
    if (rc == AVL_EC_OK) {
        *on = (c & CTRL_TONE_ON) != 0 ? 1 : 0;
    }
    return rc;
}

u16 AVL_DVBSx_IDiseqc_ReadModulationData(u8 port, u8 *bytes, u8 *count, DvbSxChipObject *chip)
{
    if (bytes == nullptr || count == nullptr) {
        return AVL_EC_GENERAL;
    }
    u32 status = 0;
    u32 c = 0;
    u16 rc = Read(port, chip, AVL_DSQ_RX_STATUS, &status);
    rc |= Read(port, chip, AVL_DSQ_CONTROL, &c);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if ((c & CTRL_RX) != 0) {
        chip->uiDiseqcState = STATE_MESSAGE;
    }
    const bool rxBit = (c & CTRL_RX) != 0;
    const bool flag = (status & (1u << 2)) != 0;
    // A reply is taken only when the receive bit and status bit 2 differ. With the receive bit
    // set, status 0x28 passes: bit 2 is 0 and the count field gives 0x28 >> 3 = 5 bytes.
    if (chip->uiDiseqcState != STATE_MESSAGE || rxBit == flag) {
        return AVL_EC_GENERAL;
    }
    // At most 15 by the field; the caller's buffer holds 8.
    u32 n = (status >> 3) & 0xFu;
    if (n > AVL_DSQ_MAX_BYTES) {
        n = AVL_DSQ_MAX_BYTES;
    }
    for (u32 i = 0; i < n; ++i) {
        u32 b = 0;
        // Each read uses the same FIFO address. A failed read does not stop the loop, so the
        // caller must check the result before using the bytes.
        rc |= Read(port, chip, AVL_DSQ_RX_FIFO, &b);
        bytes[i] = static_cast<u8>(b);
    }
    *count = static_cast<u8>(n);
    return rc;
}

// Answers only in the burst and message states. Status 0x4C, for example, has bit 6 set, so done
// is 1, and (0x4C >> 2) & 0xF gives a count of 3.
u16 AVL_DVBSx_IDiseqc_GetTxStatus(u8 port, u8 *done, u8 *count, DvbSxChipObject *chip)
{
    if (done == nullptr || count == nullptr ||
        (chip->uiDiseqcState != STATE_BURST && chip->uiDiseqcState != STATE_MESSAGE)) {
        return AVL_EC_GENERAL;
    }
    u32 status = 0;
    const u16 rc = Read(port, chip, AVL_DSQ_TX_STATUS, &status);
    if (rc == AVL_EC_OK) {
        *done = (status & TX_DONE) != 0 ? 1 : 0;
        *count = static_cast<u8>((status >> 2) & 0xFu);
    }
    return rc;
}

// The count is the raw 4-bit field, up to 15, while ReadModulationData hands over at most 8 bytes.
u16 AVL_DVBSx_IDiseqc_GetRxStatus(u8 port, u8 *count, u8 *info, u8 *flag, DvbSxChipObject *chip)
{
    if (count == nullptr || info == nullptr || flag == nullptr || chip->uiDiseqcState != STATE_MESSAGE) {
        return AVL_EC_GENERAL;
    }
    u32 status = 0;
    u32 information = 0;
    u16 rc = Read(port, chip, AVL_DSQ_RX_STATUS, &status);
    rc |= Read(port, chip, AVL_DSQ_RX_INFO, &information);
    if (rc == AVL_EC_OK) {
        *count = static_cast<u8>((status >> 3) & 0xFu);
        *flag = static_cast<u8>((status >> 2) & 1u);
        *info = static_cast<u8>(information);
    }
    return rc;
}

// Only bit 0 of value counts, so 2 clears the line, whereas SetLNB1Out takes any non-zero value as
// on.
u16 AVL_DVBSx_IDiseqc_SetLNBOut(u8 port, u8 value, DvbSxChipObject *chip)
{
    u32 c = 0;
    u16 rc = Read(port, chip, AVL_DSQ_CONTROL, &c);
    c = (value & 1u) != 0 ? c | CTRL_LNB : c & ~CTRL_LNB;
    rc |= Write(port, chip, AVL_DSQ_CONTROL, c);
    AVL_DVBSx_IBSP_Delay(AVL_DSQ_GAP_MS);
    return rc;
}

u16 AVL_DVBSx_IDiseqc_GetLNBOut(u8 port, u8 *value, DvbSxChipObject *chip)
{
    u32 c = 0;
    const u16 rc = Read(port, chip, AVL_DSQ_CONTROL, &c);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = (c & CTRL_LNB) != 0 ? 1 : 0;
    }
    return rc;
}

// This line is GPIO bit 1 (mask 2), not part of the DiSEqC control word. The direction bit is
// cleared before the output bit is changed.
u16 AVL_DVBSx_IDiseqc_SetLNB1Out(u8 port, u8 value, DvbSxChipObject *chip)
{
    u32 dir = 0;
    u32 out = 0;
    u16 rc = Read(port, chip, AVL_REG_GPIO_DIR, &dir);
    rc |= Write(port, chip, AVL_REG_GPIO_DIR, dir & ~2u);
    rc |= Read(port, chip, AVL_REG_GPIO_OUT, &out);
    rc |= Write(port, chip, AVL_REG_GPIO_OUT, value != 0 ? out | 2u : out & ~2u);
    AVL_DVBSx_IBSP_Delay(AVL_DSQ_GAP_MS);
    return rc;
}

// Reads the output register, so it reports the level last commanded, not one sensed at the pin.
u16 AVL_DVBSx_IDiseqc_GetLNB1Out(u8 port, u8 *value, DvbSxChipObject *chip)
{
    u32 out = 0;
    const u16 rc = Read(port, chip, AVL_REG_GPIO_OUT, &out);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = (out & 2u) != 0 ? 1 : 0;
    }
    return rc;
}
