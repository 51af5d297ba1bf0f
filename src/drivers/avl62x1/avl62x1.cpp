// AVL62X1 demodulator operations on the chip's registers.
#include "drivers/avl62x1/avl62x1.h"

#include "core/log.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"

#include <algorithm>
#include <array>

namespace {

constexpr u32 NOT_POSSIBLE = 1;

// Registers of the locked carrier and of the stream processor.
constexpr u32 REG_LOCK = 0x000408;
constexpr u32 REG_LOST_LOCK = 0x000409;
constexpr u32 REG_SWITCH_OK = 0x00040A;
constexpr u32 REG_DVBS_CODE_RATE = 0x00040C;
constexpr u32 REG_PLS_CODE = 0x00040D;
constexpr u32 REG_CCM = 0x00040E;
constexpr u32 REG_STANDARD = 0x00040F;
constexpr u32 REG_SNR = 0x000412;
constexpr u32 REG_SYMBOL_RATE = 0x00041C;
constexpr u32 REG_PLS_IN_USE = 0x000430;
constexpr u32 REG_ROLL_OFF = 0x000438;
constexpr u32 REG_PILOT = 0x000448;
constexpr u32 REG_FRAME_LENGTH = 0x000449;
constexpr u32 REG_MODULATION = 0x00044A;
constexpr u32 REG_CODE_RATE = 0x00044B;
constexpr u32 REG_QPSK_DET = 0x000474;
constexpr u32 REG_AGC = 0x0000E8;
constexpr u32 REG_ACQ_SYMBOL_RATE = 0x000804;
constexpr u32 REG_ACQ_OFFSET = 0x000830;
constexpr u32 REG_DISCOVER = 0x000851;
constexpr u32 REG_ACQUIRE_FLAG = 0x000852;
constexpr u32 REG_QPSK_ENABLE = 0x000870;
constexpr u32 REG_SEARCH_RANGE = 0x000878;
constexpr u32 REG_CHIP_ID = 0x100084;
constexpr u32 REG_ERR_CONTROL = 0x174054;
constexpr u32 REG_PKT_ERRORS = 0x174060;
constexpr u32 REG_PKTS = 0x174064;
constexpr u32 REG_STREAM_COUNT = 0xA00452;
constexpr u32 REG_DISCOVERY_DONE = 0xA00453;
constexpr u32 REG_STREAM_LIST = 0xA00454;
constexpr u32 REG_SIS_MIS = 0xA00458;
constexpr u32 REG_PID_LIST = 0xA0045C;
constexpr u32 REG_STREAM_TYPE = 0xA0044D;
constexpr u32 REG_T2MI_RAW = 0xA00604;
constexpr u32 REG_SEL_TYPE = 0xA00605;
constexpr u32 REG_SEL_PLP = 0xA00606;
constexpr u32 REG_OUTPUT_MODE = 0xA00607;
constexpr u32 REG_SEL_ISI = 0xA0060A;
constexpr u32 REG_SEL_PID = 0xA0061A;
constexpr u32 REG_L3_HEADER = 0xA00626;

// Write and read registers of GPIO pins 0-4.
constexpr std::array<u32, AVL62X1_GPIO_PINS> GPIO_WRITE = {0x120014, 0x120018, 0x120010, 0x12000C, 0x120008};
constexpr std::array<u32, AVL62X1_GPIO_PINS> GPIO_READ = {0x120054, 0x120058, 0x120050, 0x12004C, 0x120048};

constexpr u32 PER_WRAP = 0x40000000;

struct Driver_st {
    std::array<Avl62x1ChipObject, AVL62X1_FRONTENDS> chips;
    std::array<Avl62x1ErrorStats, AVL62X1_FRONTENDS> esm{};
};

Avl62x1ChipObject InitialChip(u32 index)
{
    Avl62x1ChipObject c{};
    c.usI2CAddr = index % 2 == 0 ? 0x14 : 0x15;
    c.uiSetting205 = 1;
    c.pTuner = AVL62X1_TunerObject(index);
    c.uiTunerPola = 1;
    c.eMpegMode = 2;
    c.uiMpeg20B = 1;
    c.uiMpeg237 = 3;
    c.uiMpeg235Flag = 1;
    c.uiClockA = AVL62X1_CLOCK_A_INITIAL;
    return c;
}

Driver_st &St()
{
    static Driver_st s_state = [] {
        Driver_st d{};
        for (u32 i = 0; i < AVL62X1_FRONTENDS; ++i) d.chips[i] = InitialChip(i);
        return d;
    }();
    return s_state;
}

// A chip's register access with ORed statuses.
struct Regs {
    u32 index;
    Avl62x1ChipObject *chip;
    u32 rc = 0;

    u8 R8(u32 reg)
    {
        u8 v = 0;
        rc |= II2C_Read8_AVL62X1(index, chip->usI2CAddr, reg, &v);
        return v;
    }
    u16 R16(u32 reg)
    {
        u16 v = 0;
        rc |= II2C_Read16_AVL62X1(index, chip->usI2CAddr, reg, &v);
        return v;
    }
    u32 R32(u32 reg)
    {
        u32 v = 0;
        rc |= II2C_Read32_AVL62X1(index, chip->usI2CAddr, reg, &v);
        return v;
    }
    void W8(u32 reg, u32 v) { rc |= II2C_Write8_AVL62X1(index, chip->usI2CAddr, reg, static_cast<u8>(v)); }
    void W16(u32 reg, u32 v) { rc |= II2C_Write16_AVL62X1(index, chip->usI2CAddr, reg, static_cast<u16>(v)); }
    void W32(u32 reg, u32 v) { rc |= II2C_Write32_AVL62X1(index, chip->usI2CAddr, reg, v); }
};

void SelectStream(Regs &r, const Avl62x1Stream &s)
{
    r.W8(REG_SEL_TYPE, s.eStreamType);
    r.W8(REG_SEL_ISI, s.ucISI);
    r.W8(REG_SEL_PLP, s.ucPLPId);
    r.W16(REG_SEL_PID, s.usT2MIPID);
}

u32 Gate(u32 index, Avl62x1ChipObject *chip, u32 value)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    Regs r{index, chip};
    for (int i = 0; i < 3; ++i) {
        r.W32(AVL62X1_REG_TI2C_GATE, value);
    }
    return r.rc;
}

}  // namespace

Avl62x1ChipObject *AVL62X1_ChipObject(u32 index)
{
    return index < AVL62X1_FRONTENDS ? &St().chips[index] : nullptr;
}

Avl62x1ErrorStats *AVL62X1_ErrorStatsOf(u32 index)
{
    return index < AVL62X1_FRONTENDS ? &St().esm[index] : nullptr;
}

void AVL62X1_ResetChipObjects()
{
    for (u32 i = 0; i < AVL62X1_FRONTENDS; ++i) {
        St().chips[i] = InitialChip(i);
        St().esm[i] = {};
    }
}

u32 AVL62X1_Initialize(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    u32 rc = IBase_Initialize_AVL62X1(index, chip);
    u32 waits = 0;
    for (u32 ready = IBase_CheckChipReady_AVL62X1(index, chip); ready != 0;
         ready = IBase_CheckChipReady_AVL62X1(index, chip)) {
        if (waits == AVL62X1_READY_CHECKS) {
            return rc | ready | NOT_POSSIBLE;
        }
        AVL_IBSP_Delay(AVL62X1_READY_WAIT_MS);
        ++waits;
    }
    rc |= IBase_Initialize_TunerI2C_AVL62X1(index, chip);
    rc |= IRx_Initialize_AVL62X1(index, chip);
    rc |= IRx_SetTunerPola_AVL62X1(index, static_cast<u8>(chip->uiTunerPola), chip);
    rc |= IRx_DriveAGC_AVL62X1(index, 0, chip, chip->pTuner);
    rc |= IRx_SetMpegMode_AVL62X1(index, chip);
    rc |= IRx_DriveMpegOutput_AVL62X1(index, 0, chip);
    return rc;
}

u32 AVL62X1_LockTP(u32 index, const Avl62x1Carrier *carrier, const Avl62x1Stream *stream, bool discover,
                   Avl62x1ChipObject *chip)
{
    if (chip == nullptr || carrier == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.rc |= IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_HALT, chip);
    r.W8(REG_DISCOVER, discover ? 1 : 0);
    r.W8(REG_ACQUIRE_FLAG, 1);
    r.W32(REG_ACQ_SYMBOL_RATE, carrier->uiSymbolRate);
    r.W32(REG_ACQ_OFFSET, static_cast<u32>(carrier->iFrequencyOffsetHz));
    if (stream != nullptr) {
        SelectStream(r, *stream);
    } else {
        r.W8(REG_SEL_TYPE, AVL62X1_STREAM_NONE);
        r.W8(REG_SEL_ISI, 0);
    }
    r.rc |= IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_ACQUIRE, chip);
    return r.rc;
}

u32 AVL62X1_DiscoverStreams(u32 index, const Avl62x1Carrier *carrier, bool discover, Avl62x1ChipObject *chip)
{
    return AVL62X1_LockTP(index, carrier, nullptr, discover, chip);
}

u32 AVL62X1_GetLockStatus(u32 index, u32 *locked, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || locked == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *locked = r.R8(REG_LOCK) != 0 ? 1 : 0;
    return r.rc;
}

u32 AVL62X1_GetLostLockStatus(u32 index, u32 *lost, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || lost == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *lost = r.R8(REG_LOST_LOCK) != 0 ? 1 : 0;
    if (*lost == 1) {
        r.W8(REG_LOST_LOCK, 0);
    }
    return r.rc;
}

u32 AVL62X1_GetStreamNumber(u32 index, u8 *count, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || count == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *count = r.R8(REG_STREAM_COUNT);
    return r.rc;
}

u32 AVL62X1_GetStreamList(u32 index, Avl62x1Stream *streams, u8 max, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || (streams == nullptr && max != 0)) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    const u32 list = r.R32(REG_STREAM_LIST);
    const u32 pids = r.R32(REG_PID_LIST);
    const u8 count = std::min(max, r.R8(REG_STREAM_COUNT));
    for (u8 k = 0; k < count; ++k) {
        u8 entry[4] = {};
        r.rc |= II2C_Read_AVL62X1(index, chip->usI2CAddr, list + 4u * k, entry, 4);
        Avl62x1Stream s{};
        s.ucCarrierIndex = entry[0];
        s.eStreamType = entry[1];
        s.ucISI = entry[3];
        if (s.eStreamType == AVL62X1_STREAM_T2MI) {
            s.usT2MIPID = r.R16(pids + 4u * k);
        }
        streams[k] = s;
    }
    return r.rc;
}

u32 AVL62X1_GetDiscoveryStatus(u32 index, u8 *done, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || done == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *done = r.R8(REG_DISCOVERY_DONE) != 0 ? 1 : 0;
    return r.rc;
}

u32 AVL62X1_SwitchStream(u32 index, const Avl62x1Stream *stream, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || stream == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    if (r.R8(REG_SWITCH_OK) == 0) {
        return r.rc | NOT_POSSIBLE;
    }
    r.rc |= IBase_SendSPOP_AVL62X1(index, AVL62X1_SPOP_HALT, chip);
    SelectStream(r, *stream);
    r.W8(REG_LOCK, 0);
    r.rc |= IBase_SendSPOP_AVL62X1(index, AVL62X1_SPOP_START, chip);
    return r.rc;
}

u32 AVL62X1_GetSNR(u32 index, u16 *snr, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || snr == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *snr = r.R16(REG_SNR);
    return r.rc;
}

u16 AVL62X1_StrengthOf(u16 agc)
{
    if (agc <= 5000) {
        return 103;
    }
    if (agc > 63000) {
        return 18;
    }
    return static_cast<u16>(108 - agc / 700);
}

u16 AVL62X1_QualityOf(s16 snr)
{
    if (snr > 2799) {
        return 3400;
    }
    return snr <= 0 ? 500 : static_cast<u16>(snr);
}

u32 AVL62X1_GetSignalStrength(u32 index, u16 *strength, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || strength == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    const u16 agc = r.R16(REG_AGC);
    log_printf("DEBUG", "TUNER", "[%s:%d] Signal Strength source value: %d\n\n", __func__, __LINE__,
               static_cast<int>(agc));
    *strength = AVL62X1_StrengthOf(agc);
    return r.rc;
}

u32 AVL62X1_GetSignalQuality(u32 index, u16 *quality, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || quality == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    const s16 snr = static_cast<s16>(r.R16(REG_SNR));
    log_printf("DEBUG", "TUNER", "[%s:%d] Signal Quality source value: %d\n\n", __func__, __LINE__,
               static_cast<int>(snr));
    *quality = AVL62X1_QualityOf(snr);
    return r.rc;
}

u32 AVL62X1_GetSignalInfo(u32 index, Avl62x1Carrier *carrier, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || carrier == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    // The carrier optimiser that would record an offset of its own is not used.
    carrier->iFrequencyOffsetHz = static_cast<s32>(r.R32(AVL62X1_REG_CFO_A) + r.R32(AVL62X1_REG_CFO_B));
    carrier->uiSymbolRate = r.R32(REG_SYMBOL_RATE);
    carrier->eStandard = r.R8(REG_STANDARD);
    if (carrier->eStandard == 0) {
        carrier->eModulation = 2;
        carrier->eCodeRate = r.R8(REG_DVBS_CODE_RATE);
        carrier->eRollOff = 0;
        carrier->eSisMis = 1;
        return r.rc;
    }
    carrier->ePilot = r.R8(REG_PILOT);
    carrier->eFrameLength = r.R8(REG_FRAME_LENGTH);
    carrier->eModulation = r.R8(REG_MODULATION);
    carrier->eCodeRate = r.R8(REG_CODE_RATE);
    if (r.R8(REG_CCM) != 0) {
        carrier->uiCcm = 1;
        carrier->ucPLSCode = r.R8(REG_PLS_CODE);
    } else {
        carrier->uiCcm = 0;
        carrier->ucPLSCode = 0;
    }
    carrier->eRollOff = r.R8(REG_ROLL_OFF);
    carrier->uiPLSSetting = r.R32(REG_PLS_IN_USE);
    carrier->eSisMis = r.R8(REG_SIS_MIS);
    return r.rc;
}

u32 AVL62X1_ResetPER(u32 index, Avl62x1ChipObject *chip)
{
    Avl62x1ErrorStats *esm = AVL62X1_ErrorStatsOf(index);
    if (chip == nullptr || esm == nullptr) {
        return NOT_POSSIBLE;
    }
    esm->swPERAccPackets = {};
    esm->swPERAccErrors = {};
    esm->swPERCurPackets = {};
    esm->swPERCurErrors = {};
    esm->uiPER = 0;
    Regs r{index, chip};
    u32 v = r.R32(REG_ERR_CONTROL) | 1u;
    r.W32(REG_ERR_CONTROL, v);
    v = r.R32(REG_ERR_CONTROL) | 8u;
    r.W32(REG_ERR_CONTROL, v);
    r.W32(REG_ERR_CONTROL, v | 1u);
    r.W32(REG_ERR_CONTROL, v & ~1u);
    return r.rc;
}

u32 AVL62X1_GetPER(u32 index, u32 *per, Avl62x1ChipObject *chip)
{
    Avl62x1ErrorStats *esm = AVL62X1_ErrorStatsOf(index);
    if (chip == nullptr || esm == nullptr || per == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    if (r.R8(REG_LOCK) == 0) {
        esm->usPERNotLocked = 1;
        *per = AVL62X1_PER_FULL;
        return r.rc | NOT_POSSIBLE;
    }
    esm->usPERNotLocked = 0;
    u32 errors = r.R32(REG_PKT_ERRORS);
    u32 packets = r.R32(REG_PKTS);
    if (packets > PER_WRAP) {
        const u32 control = r.R32(REG_ERR_CONTROL);
        r.W32(REG_ERR_CONTROL, control | 1u);
        errors = r.R32(REG_PKT_ERRORS);
        packets = r.R32(REG_PKTS);
        r.W32(REG_ERR_CONTROL, control & ~1u);
        Add32To64_AVL62X1(&esm->swPERAccPackets, packets);
        Add32To64_AVL62X1(&esm->swPERAccErrors, errors);
        errors = 0;
        packets = 0;
    }
    esm->swPERCurPackets = esm->swPERAccPackets;
    Add32To64_AVL62X1(&esm->swPERCurPackets, packets);
    esm->swPERCurErrors = esm->swPERAccErrors;
    Add32To64_AVL62X1(&esm->swPERCurErrors, errors);
    Avl62x1Uint64 scaled{};
    Multiply32_AVL62X1(&scaled, esm->swPERCurErrors.uiLowWord, AVL62X1_PER_FULL);
    esm->uiPER = Divide64_AVL62X1(esm->swPERCurPackets, scaled);
    *per = esm->uiPER;
    return r.rc;
}

u32 AVL62X1_OpenTunerI2C(u32 index, Avl62x1ChipObject *chip)
{
    return Gate(index, chip, AVL62X1_TI2C_GATE_OPEN);
}

u32 AVL62X1_CloseTunerI2C(u32 index, Avl62x1ChipObject *chip)
{
    return Gate(index, chip, AVL62X1_TI2C_GATE_CLOSED);
}

u32 AVL62X1_SetGPIODir(u32 index, u8 pin, u8 direction, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || pin >= AVL62X1_GPIO_PINS || direction > 1) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W32(GPIO_WRITE[pin], direction == 0 ? 0 : 2);
    return r.rc;
}

u32 AVL62X1_SetGPIOVal(u32 index, u8 pin, u8 level, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || pin >= AVL62X1_GPIO_PINS || level > 2) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W32(GPIO_WRITE[pin], level);
    return r.rc;
}

u32 AVL62X1_GetGPIOVal(u32 index, u8 pin, u8 *level, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || level == nullptr || pin >= AVL62X1_GPIO_PINS) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *level = static_cast<u8>(r.R32(GPIO_READ[pin]));
    return r.rc;
}

u32 AVL62X1_Enable_T2MIRawMode(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W8(REG_T2MI_RAW, 1);
    return r.rc;
}

u32 AVL62X1_Disable_T2MIRawMode(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W8(REG_T2MI_RAW, 0);
    return r.rc;
}

u32 AVL62X1_SetCarrierSearchRange(u32 index, u32 rangeHz, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W32(REG_SEARCH_RANGE, rangeHz);
    return r.rc;
}

u32 AVL62X1_GetChipID(u32 index, u16 address7, u32 *id)
{
    return II2C_Read32_AVL62X1(index, address7, REG_CHIP_ID, id);
}

u32 AVL62X1_Get_Unconfirm_QPSK_Det_Status(u32 index, u8 *detected, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || detected == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *detected = static_cast<u8>(r.R32(REG_QPSK_DET) & 1);
    return r.rc;
}

u32 AVL62X1_Enable_UnConfirmed_QPSK(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    const u32 v = r.R32(REG_QPSK_ENABLE);
    r.W32(REG_QPSK_ENABLE, v | (1u << 8));
    return r.rc;
}

u32 AVL62X1_Disable_UnConfirmed_QPSK(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    const u32 v = r.R32(REG_QPSK_ENABLE);
    r.W32(REG_QPSK_ENABLE, v & ~(1u << 8));
    return r.rc;
}

u32 AVL62X1_Get_StreamType(u32 index, u8 *type, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || type == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    *type = r.R8(REG_STREAM_TYPE);
    return r.rc;
}

u32 AVL62X1_OutputModeSelection(u32 index, u8 mode, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    r.W8(REG_OUTPUT_MODE, mode);
    return r.rc;
}

u32 AVL62X1_L3HearderInsertControl(u32 index, u8 enable, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return NOT_POSSIBLE;
    }
    Regs r{index, chip};
    if (r.R8(REG_OUTPUT_MODE) != 1) {
        return r.rc | NOT_POSSIBLE;
    }
    const u8 v = r.R8(REG_L3_HEADER);
    r.W8(REG_L3_HEADER, enable != 0 ? (v & ~1u) : (v | 1u));
    return r.rc;
}
