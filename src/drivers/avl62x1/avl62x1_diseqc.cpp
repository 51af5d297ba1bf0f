// AVL62X1 DiSEqC block: set-up, continuous tone, messages and bursts, and
// replies, on the block's 32-bit registers.
#include "drivers/avl62x1/avl62x1_diseqc.h"

#include "drivers/avl62x1/avl62x1_ibsp.h"

namespace {

constexpr u32 NOT_SET_UP = 1;
constexpr u32 BUSY = 2;
constexpr u32 MODE_MASK = 0x3;
constexpr u32 MODE_CONTINUOUS = 0x3;
constexpr u32 START = 1u << 2;
constexpr u32 TONE_ON = 1u << 10;
constexpr u32 TONE_CLEAR = (1u << 10) | (1u << 11);
constexpr u32 RX_INDICATOR = 1u << 8;
constexpr u32 TX_DONE = 1u << 6;
constexpr u32 RX_REPLY = 1u << 2;
constexpr u32 FIFO_RESET = 1u << 0;
constexpr u32 DONE_WAITS = 500;
constexpr u32 DONE_POLL_MS = 1;
constexpr u32 TONE_SETTLE_MS = 20;

struct Chip {
    u32 index;
    Avl62x1ChipObject *chip;
    u32 rc = 0;

    u32 Read(u32 reg)
    {
        u32 v = 0;
        rc |= II2C_Read32_AVL62X1(index, chip->usI2CAddr, reg, &v);
        return v;
    }
    void Write(u32 reg, u32 v) { rc |= II2C_Write32_AVL62X1(index, chip->usI2CAddr, reg, v); }
};

bool Ready(const Avl62x1ChipObject *chip)
{
    return chip != nullptr && chip->uiDiseqcState != AVL62X1_DOS_UNINIT;
}

// Message and burst: FIFO filled with one word per entry, then started and
// awaited.
u32 Transmit(u32 index, Avl62x1ChipObject *chip, u32 mode, const u8 *bytes, u8 count, u32 state)
{
    u32 check = IDiseqc_IsSafeToSwitchMode_AVL62X1(index, chip);
    if (check != 0) {
        return check;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    Chip c{index, chip};
    if (chip->uiDiseqcState == AVL62X1_DOS_CONTINUOUS) {
        const u32 control = c.Read(AVL62X1_DISEQC_CONTROL);
        if ((control & TONE_ON) != 0) {
            c.Write(AVL62X1_DISEQC_CONTROL, control & ~TONE_CLEAR);
            AVL_IBSP_Delay(TONE_SETTLE_MS);
        }
    }
    const u32 fifo = c.Read(AVL62X1_DISEQC_FIFO_CONTROL);
    c.Write(AVL62X1_DISEQC_FIFO_CONTROL, fifo | FIFO_RESET);
    c.Write(AVL62X1_DISEQC_FIFO_CONTROL, fifo & ~FIFO_RESET);
    u32 control = c.Read(AVL62X1_DISEQC_CONTROL);
    control = (control & ~(MODE_MASK | START)) | mode;
    c.Write(AVL62X1_DISEQC_CONTROL, control);
    for (u8 i = 0; i < count; ++i) {
        c.Write(AVL62X1_DISEQC_TX_FIFO, bytes != nullptr ? bytes[i] : 1);
    }
    c.Write(AVL62X1_DISEQC_CONTROL, control | START);
    if (c.rc == 0) {
        chip->uiDiseqcState = state;
    }
    for (u32 waits = 0;;) {
        AVL_IBSP_Delay(DONE_POLL_MS);
        if (++waits > DONE_WAITS) {
            AVL_IBSP_ReleaseSemaphore(nullptr);
            return c.rc | AVL62X1_EC_TIMEOUT;
        }
        u32 status = 0;
        if (II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_DISEQC_TX_STATUS, &status) == 0 &&
            (status & TX_DONE) != 0) {
            break;
        }
    }
    AVL_IBSP_Delay(TONE_SETTLE_MS);
    AVL_IBSP_ReleaseSemaphore(nullptr);
    // A byte that did not reach the FIFO made another message: not a success.
    return c.rc;
}

}  // namespace

u32 IDiseqc_Initialize_AVL62X1(u32 index, const Avl62x1DiseqcSetting *setting, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || setting == nullptr) {
        return NOT_SET_UP;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    Chip c{index, chip};
    c.Write(AVL62X1_DISEQC_HOLD, 1);
    c.Write(AVL62X1_DISEQC_REF, 2000000);
    c.Write(AVL62X1_DISEQC_CLOCK, chip->uiClockB);
    c.Write(AVL62X1_DISEQC_TONE_FREQ, static_cast<u32>(setting->usToneFrequencyKHz) * 2);
    c.Write(AVL62X1_DISEQC_CLOCK_KHZ, chip->uiClockB / 1000);
    u32 control = c.Read(AVL62X1_DISEQC_CONTROL) & 0x300;
    control |= (1u << 5) | (setting->uiCodeA << 6) | (setting->uiCodeB << 4) | (1u << 3);
    c.Write(AVL62X1_DISEQC_CONTROL, control);
    c.Write(AVL62X1_DISEQC_CONTROL, control & ~(1u << 5));
    c.Write(AVL62X1_DISEQC_FIFO_CONTROL, (setting->uiCodeD << 2) | 2 | 8);
    c.Write(AVL62X1_DISEQC_CODE_C, setting->uiCodeC);
    c.Write(AVL62X1_DISEQC_HOLD, 0);
    if (c.rc == 0) {
        chip->uiDiseqcState = AVL62X1_DOS_INIT;
    }
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return c.rc;
}

u32 IDiseqc_IsSafeToSwitchMode_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (!Ready(chip)) {
        return NOT_SET_UP;
    }
    switch (chip->uiDiseqcState) {
    case AVL62X1_DOS_INIT:
    case AVL62X1_DOS_CONTINUOUS:
        return 0;
    case AVL62X1_DOS_TONE:
    case AVL62X1_DOS_MODULATION: {
        u32 status = 0;
        const u32 rc = II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_DISEQC_TX_STATUS, &status);
        if (rc != 0) {
            return rc;
        }
        return (status & TX_DONE) != 0 ? 0 : BUSY;
    }
    default:
        return NOT_SET_UP;
    }
}

u32 AVL62X1_IDiseqc_SendModulationData(u32 index, const u8 *bytes, u8 count, Avl62x1ChipObject *chip)
{
    if (count > AVL62X1_DISEQC_MAX_BYTES) {
        return AVL62X1_EC_MEMORY_RUNOVER;
    }
    if (bytes == nullptr && count != 0) {
        return NOT_SET_UP;
    }
    return Transmit(index, chip, 0, bytes, count, AVL62X1_DOS_MODULATION);
}

u32 AVL62X1_IDiseqc_SendTone(u32 index, u8 kind, u8 count, Avl62x1ChipObject *chip)
{
    if (count > AVL62X1_DISEQC_MAX_BYTES) {
        return AVL62X1_EC_MEMORY_RUNOVER;
    }
    return Transmit(index, chip, kind == 0 ? 1 : 2, nullptr, count, AVL62X1_DOS_TONE);
}

u32 AVL62X1_IDiseqc_Start22K(u32 index, Avl62x1ChipObject *chip)
{
    const u32 check = IDiseqc_IsSafeToSwitchMode_AVL62X1(index, chip);
    if (check != 0) {
        return check;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    Chip c{index, chip};
    u32 control = c.Read(AVL62X1_DISEQC_CONTROL);
    control = (control & ~MODE_MASK) | MODE_CONTINUOUS;
    c.Write(AVL62X1_DISEQC_CONTROL, control);
    c.Write(AVL62X1_DISEQC_CONTROL, control | TONE_ON);
    if (c.rc == 0) {
        chip->uiDiseqcState = AVL62X1_DOS_CONTINUOUS;
    }
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return c.rc;
}

u32 AVL62X1_IDiseqc_Stop22K(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || chip->uiDiseqcState != AVL62X1_DOS_CONTINUOUS) {
        return 0;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    Chip c{index, chip};
    const u32 control = c.Read(AVL62X1_DISEQC_CONTROL);
    c.Write(AVL62X1_DISEQC_CONTROL, control & ~TONE_CLEAR);
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return c.rc;
}

u32 AVL62X1_IDiseqc_GetTxStatus(u32 index, Avl62x1DiseqcTxStatus *status, Avl62x1ChipObject *chip)
{
    if (!Ready(chip) || status == nullptr ||
        (chip->uiDiseqcState != AVL62X1_DOS_TONE && chip->uiDiseqcState != AVL62X1_DOS_MODULATION)) {
        return NOT_SET_UP;
    }
    u32 v = 0;
    const u32 rc = II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_DISEQC_TX_STATUS, &v);
    if (rc == 0) {
        status->ucTxDone = (v & TX_DONE) != 0 ? 1 : 0;
        status->ucTxFifoCount = static_cast<u8>((v >> 2) & 0xF);
    }
    return rc;
}

u32 AVL62X1_IDiseqc_GetRxStatus(u32 index, Avl62x1DiseqcRxStatus *status, Avl62x1ChipObject *chip)
{
    if (!Ready(chip) || status == nullptr || chip->uiDiseqcState != AVL62X1_DOS_MODULATION) {
        return NOT_SET_UP;
    }
    Chip c{index, chip};
    const u32 rx = c.Read(AVL62X1_DISEQC_RX_STATUS);
    const u32 count = c.Read(AVL62X1_DISEQC_RX_COUNT);
    if (c.rc == 0) {
        status->ucRxFifoCount = static_cast<u8>(count);
        status->ucRxDone = (rx & RX_REPLY) != 0 ? 1 : 0;
    }
    return c.rc;
}

u32 AVL62X1_IDiseqc_ReadModulationData(u32 index, u8 *bytes, u8 *count, Avl62x1ChipObject *chip)
{
    if (!Ready(chip) || bytes == nullptr || count == nullptr) {
        return NOT_SET_UP;
    }
    Chip c{index, chip};
    const u32 rx = c.Read(AVL62X1_DISEQC_RX_STATUS);
    const u32 control = c.Read(AVL62X1_DISEQC_CONTROL);
    if (c.rc != 0) {
        return c.rc;
    }
    if ((control & RX_INDICATOR) != 0) {
        chip->uiDiseqcState = AVL62X1_DOS_MODULATION;
    }
    const bool indicator = (control & RX_INDICATOR) != 0;
    const bool reply = (rx & RX_REPLY) != 0;
    if (chip->uiDiseqcState != AVL62X1_DOS_MODULATION || indicator == reply) {
        return NOT_SET_UP;
    }
    // The caller's buffer holds a message: at most 8 bytes.
    const u8 n = static_cast<u8>(c.Read(AVL62X1_DISEQC_RX_COUNT));
    *count = n > AVL62X1_DISEQC_MAX_BYTES ? static_cast<u8>(AVL62X1_DISEQC_MAX_BYTES) : n;
    for (u8 i = 0; i < *count; ++i) {
        u8 word[4] = {};
        c.rc |= II2C_Read_AVL62X1(index, chip->usI2CAddr, AVL62X1_DISEQC_RX_DATA, word, 4);
        bytes[i] = word[3];
    }
    return c.rc;
}
