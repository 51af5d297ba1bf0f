// AVL6211 I2C repeater mailbox and the RDA5815M tuner behind it.
#include "drivers/avl6211/avl6211_chip.h"

#include "drivers/rda5815m/rda5815m.h"

#include <array>

namespace {

// The shared tuner programming names only the port; the call in progress on
// this thread carries the chip object its writes go through.
struct TunerCall {
    explicit TunerCall(DvbSxChipObject *c);
    ~TunerCall();
    TunerCall(const TunerCall &) = delete;
    TunerCall &operator=(const TunerCall &) = delete;
    DvbSxChipObject *chip;
    u16 failed = AVL_EC_OK;  // the first write the tuner did not take
    TunerCall *saved;
};

thread_local TunerCall *t_call = nullptr;

TunerCall::TunerCall(DvbSxChipObject *c) : chip(c), saved(t_call) { t_call = this; }
TunerCall::~TunerCall() { t_call = saved; }

u32 WriteRegOfCall(u8 port, u8 reg, u8 value)
{
    if (t_call == nullptr) {
        return AVL_EC_GENERAL;
    }
    // After a write the tuner did not take, the rest of the sequence is not
    // sent: each would wait out the held repeater, and the tuning is lost anyway.
    if (t_call->failed == AVL_EC_OK) {
        t_call->failed = RDA5815WriteReg(port, reg, value, t_call->chip);
    }
    return t_call->failed;
}

constexpr RDA5815Chip_st TUNER_CHIP = {WriteRegOfCall};

// Waits until the repeater is idle: 0, or 4 after the time-out.
u16 WaitIdle(u8 port, DvbSxChipObject *chip)
{
    for (u32 ms = 0; ms < AVL_RPT_READ_TIMEOUT_MS; ++ms) {
        AVL_DVBSx_IBSP_Delay(1);
        if (AVL_DVBSx_II2CRepeater_GetOPStatus(port, chip) == AVL_EC_OK) {
            return AVL_EC_OK;
        }
    }
    return AVL_EC_TIMEOUT;
}

}  // namespace

u16 AVL_DVBSx_II2CRepeater_GetOPStatus(u8 port, DvbSxChipObject *chip)
{
    std::array<u8, 2> b{};
    const u16 rc = AVL_DVBSx_II2C_Read(port, chip, AVL_RPT_STATUS, b.data(), 2);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return b[1] != 0 ? AVL_EC_RUNNING : AVL_EC_OK;
}

u16 AVL_DVBSx_II2CRepeater_SendOP(u8 port, const u8 *command, u16 length, DvbSxChipObject *chip)
{
    if (command == nullptr || length == 0 || length > AVL_RPT_COMMAND_MAX) {
        return AVL_EC_GENERAL;
    }
    u32 waits = 0;
    while (AVL_DVBSx_II2CRepeater_GetOPStatus(port, chip) != AVL_EC_OK) {
        if (waits == AVL_RPT_SEND_WAITS) {
            return AVL_EC_RUNNING;
        }
        ++waits;
        AVL_DVBSx_IBSP_Delay(AVL_RPT_SEND_WAIT_MS);
    }
    std::array<u8, 3 + AVL_RPT_COMMAND_MAX> bytes{};
    ChunkAddr(AVL_RPT_COMMAND_END - length, bytes.data());
    for (u16 i = 0; i < length; ++i) {
        bytes[3u + i] = command[i];
    }
    return AVL_DVBSx_II2C_Write(port, chip, bytes.data(), static_cast<u16>(3u + length));
}

u16 AVL_DVBSx_II2CRepeater_Initialize(u8 port, u16 busKHz, DvbSxChipObject *chip)
{
    u16 rc = AVL_DVBSx_II2C_Write16(port, chip, AVL_RPT_CLOCK, busKHz);
    const std::array<u8, 2> command = {AVL_RPT_OP_INIT, AVL_RPT_OP_INIT};
    rc |= AVL_DVBSx_II2CRepeater_SendOP(port, command.data(), 2, chip);
    return rc;
}

u16 AVL_DVBSx_II2CRepeater_SendData(u8 port, u8 device, const u8 *bytes, u16 n, DvbSxChipObject *chip)
{
    if (bytes == nullptr || n > AVL_RPT_WRITE_MAX) {
        return AVL_EC_GENERAL;
    }
    // The command ends at 0x0417 and has an even length: a pad byte first when n is even.
    std::array<u8, AVL_RPT_COMMAND_MAX> command{};
    u16 at = (n % 2 == 0) ? 1 : 0;
    for (u16 i = 0; i < n; ++i) {
        command[at++] = bytes[i];
    }
    command[at++] = static_cast<u8>(n);
    command[at++] = device;
    command[at++] = AVL_RPT_OP_WRITE;
    return AVL_DVBSx_II2CRepeater_SendOP(port, command.data(), at, chip);
}

u16 AVL_DVBSx_II2CRepeater_ReadData(u8 port, u8 device, u8 *buffer, u16 n, DvbSxChipObject *chip)
{
    if (buffer == nullptr || n > AVL_RPT_READ_MAX) {
        return AVL_EC_GENERAL;
    }
    const std::array<u8, 4> command = {0x00, static_cast<u8>(n), device, AVL_RPT_OP_READ};
    u16 rc = AVL_DVBSx_II2CRepeater_SendOP(port, command.data(), 4, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    rc = WaitIdle(port, chip);
    return rc != AVL_EC_OK ? rc : AVL_DVBSx_II2C_Read(port, chip, AVL_RPT_DATA, buffer, n);
}

u16 AVL_DVBSx_II2CRepeater_ReadData_Multi(u8 port, u8 device, u8 *buffer, u8 reg, u16 n, DvbSxChipObject *chip)
{
    if (buffer == nullptr || n > AVL_RPT_READ_MAX) {
        return AVL_EC_GENERAL;
    }
    const std::array<u8, 6> command = {0x00, reg, 0x01, static_cast<u8>(n), device, AVL_RPT_OP_READ};
    u16 rc = AVL_DVBSx_II2CRepeater_SendOP(port, command.data(), 6, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    rc = WaitIdle(port, chip);
    return rc != AVL_EC_OK ? rc : AVL_DVBSx_II2C_Read(port, chip, AVL_RPT_DATA, buffer, n);
}

u16 AVL_DVBSx_ITuner_CalculateLPF(u16 rate10ksps, DvbSxTunerObject *tuner)
{
    if (tuner == nullptr) {
        return AVL_EC_GENERAL;
    }
    tuner->usLPF = static_cast<u16>(static_cast<u32>(rate10ksps) * 675u / 10000u + 30u);
    return AVL_EC_OK;
}

u16 RDA5815Init(DvbSxTunerObject *tuner, u8 port)
{
    if (tuner == nullptr || tuner->pChip == nullptr) {
        return AVL_EC_GENERAL;
    }
    DvbSxChipObject *chip = tuner->pChip;
    u16 rc = AVL_DVBSx_II2C_Write16(port, chip, AVL_RPT_TUNER_ADDR, tuner->usTunerAddr);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RPT_SETTING_C, 0);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RPT_SETTING_B, 0);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_RPT_SETTING_A, AVL_RPT_SETTING_A_VALUE);
    rc |= AVL_DVBSx_II2CRepeater_Initialize(port, tuner->usRepeaterKHz, chip);
    return rc;
}

u16 RDA5815Lock(u8 port, u32 freqMHz, u32 symbolRateKsps, DvbSxChipObject *chip)
{
    const TunerCall call(chip);
    RDA5815Initial(port, &TUNER_CHIP);
    const u16 rc = static_cast<u16>(RDA5815Set(port, freqMHz, symbolRateKsps, &TUNER_CHIP));
    // A tuner that missed a write is not tuned: the lock must not go on as if it were.
    return call.failed != AVL_EC_OK ? call.failed : rc;
}

u16 RDA5815WriteReg(u8 port, u8 reg, u8 value, DvbSxChipObject *chip)
{
    AVL_DVBSx_IBSP_Delay(AVL_TUNER_WRITE_PAUSE_MS);
    // A dead bus reads as busy: wait no longer than a command send would.
    u32 waits = 0;
    while (AVL_DVBSx_II2CRepeater_GetOPStatus(port, chip) != AVL_EC_OK) {
        if (waits == AVL_RPT_SEND_WAITS) {
            return AVL_EC_RUNNING;
        }
        ++waits;
        AVL_DVBSx_IBSP_Delay(AVL_RPT_SEND_WAIT_MS);
    }
    const std::array<u8, 2> bytes = {reg, value};
    return AVL_DVBSx_II2CRepeater_SendData(port, static_cast<u8>(AVL_TUNER_ADDRESS), bytes.data(), 2, chip);
}
