// MxL608 tuner: register access through the demodulator's generic tuner I2C
// functions, configuration and tuning operations, and the board wrappers.
#include "drivers/mxl608/mxl608_ops.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "drivers/avl6381/avl6381_bsp.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/mxl608/mxl608_regs.h"

#include <array>
#include <cstdio>
#include <string_view>

using namespace mxl608;

// Brings up, tunes and queries the tuner with register reads and writes sent through the
// demodulator that fits the card type. The MxL608_ wrappers turn a tuner record into settings and
// run the MxLWare608_API_ steps in order: bring-up first, then mode, channel and status. This
// address is shared state: an initialize call stores it, and later wrapper calls on every port use
// it. Registers lie on pages, so a function that selects page 1 goes back to page 0 before it
// ends. Many steps OR their results together, so a late success cannot hide an earlier failure.
std::atomic<u8> devId_608{MXL608_I2C_ADDRESS};

namespace {

std::array<std::atomic<void *>, 4> s_oemDataPtr{};

bool TerrestrialCard()
{
    return Tuner_GetTunerType() == TUNER_TYPE_DVBTX;
}

u32 Write(u8 port, u8 devId, u8 reg, u8 value)
{
    return MxLWare608_OEM_WriteRegister(port, devId, reg, value);
}

u32 Read(u8 port, u8 devId, u8 reg, u8 *value)
{
    return MxLWare608_OEM_ReadRegister(port, devId, reg, value);
}

// The selection lasts until the next page write. The REG_P1_ registers are reached with page 1
// selected, the others with page 0.
u32 Page(u8 port, u8 devId, u8 page)
{
    return Write(port, devId, REG_PAGE, page);
}

bool Cable(u8 signalMode)
{
    return signalMode == MXL608_DIG_DVB_C || signalMode == MXL608_DIG_J83B;
}

bool ValidBandwidth(u8 code)
{
    // Two groups of codes pass: 0 to 2, from which the cable settings take theirs, and 0x20 to
    // 0x22 from TerrestrialBandwidth.
    return code <= 2 || (code >= 0x20 && code <= 0x22);
}

u8 Pack(const u8 *four)
{
    // The first entry lands in the lowest two bits: {1, 2, 0, 3} gives 0xC9. Entries must be 0 to
    // 3, or they spill into their neighbours.
    return static_cast<u8>(four[0] | four[1] << 2 | four[2] << 4 | four[3] << 6);
}

// The standard table of the wrappers.
struct TuneSettings {
    u8 tunerMode;
    u8 signalMode;
    u8 bandwidthCode;
};

u8 TerrestrialBandwidth(u32 mhz)
{
    // Every width other than 6 and 7, so 8 as well, takes the code 0x22.
    return mhz == 6 ? 0x20 : mhz == 7 ? 0x21 : 0x22;
}

TuneSettings PlainSettings(const MxL608TunerRecord &r)
{
    switch (r.u8Standard) {
    case 0: return {MXL608_DIG_DVB_T_DTMB, MXL608_DIG_DVB_T_DTMB, TerrestrialBandwidth(r.u32BandwidthMHz)};
    case 1: return {MXL608_DIG_DVB_C, MXL608_DIG_DVB_C, 2};
    case 2: return {MXL608_DIG_ISDBT_ATSC, MXL608_DIG_ISDBT_ATSC, 0x20};
    case 3: return {MXL608_DIG_J83B, MXL608_DIG_J83B, 0};
    // Other standards pass the record's bandwidth on as a raw code, not as MHz: 0x20 is accepted
    // by ValidBandwidth, 8 is not.
    default:
        return {MXL608_DIG_DVB_T_DTMB, MXL608_DIG_DVB_T_DTMB, static_cast<u8>(r.u32BandwidthMHz)};
    }
}

TuneSettings Settings0373(const MxL608TunerRecord &r)
{
    switch (r.u8Standard) {
    case 0: return {MXL608_DIG_DVB_T_DTMB, MXL608_DIG_DVB_T_DTMB, TerrestrialBandwidth(r.u32BandwidthMHz)};
    case 1: return {MXL608_DIG_DVB_C, MXL608_DIG_DVB_C, 2};
    case 2: return {MXL608_DIG_ISDBT_ATSC, MXL608_DIG_ISDBT_ATSC, 0x20};
    default:
        return {MXL608_DIG_DVB_C, MXL608_DIG_DVB_T_DTMB, static_cast<u8>(r.u32BandwidthMHz)};
    }
}

// Values that differ between the two board variants. BringUp selects the IF by ifPreset; ifKHz
// takes effect later, in MxLWare608_API_CfgTunerMode, so both must describe the same variant.
struct InitSettings {
    u8 loadCode;
    u8 ifPreset;
    u32 ifKHz;
};

constexpr InitSettings PLAIN_INIT{28, 6, 5000};
constexpr InitSettings INIT_0373{10, 16, 44000};
constexpr u8 IF_INVERTED = 1;
constexpr u8 IF_GAIN_LEVEL = 11;
constexpr u8 AGC_SET_POINT = 66;
constexpr u8 AGC_OPTION = 0;
constexpr u8 AGC_SELECT = 1;
constexpr u8 LT_GAIN[4] = {3, 0, 0, 0};
constexpr u8 LT_ATT[4] = {0, 0, 0, 0};

// Steps 2 to 5 of a bring-up; the failing step's name, or nullptr.
const char *BringUp(u8 port, const InitSettings &s)
{
    // Loaded once, so all steps address the same device even if another port's initialize changes
    // the shared address meanwhile.
    const u8 id = devId_608.load();
    if (MxLWare608_API_CfgDevSoftReset(port, id) != 0) {
        return "MxLWare608_API_CfgDevSoftReset";
    }
    if (MxLWare608_API_CfgDevOverwriteDefaults(port, id, 1) != 0) {
        return "MxLWare608_API_CfgDevOverwriteDefaults";
    }
    // Crystal 0, clock output off, single supply, no sharing: the load code is all that differs
    // here between the variants.
    if (MxLWare608_API_CfgDevXtal(port, id, 0, s.loadCode, 0, 0, 1, 0) != 0) {
        return "MxLWare608_API_CfgDevXtal";
    }
    // manualIf is 0, so the preset is written and the kHz argument has no effect in this call.
    if (MxLWare608_API_CfgTunerIFOutParam(port, id, s.ifPreset, 0, IF_INVERTED, IF_GAIN_LEVEL, s.ifKHz) != 0) {
        return "MxLWare608_API_CfgTunerIFOutParam";
    }
    return nullptr;
}

u32 FinishBringUp(u8 port)
{
    const u8 id = devId_608.load();
    if (MxLWare608_API_CfgTunerAGC(port, id, AGC_SET_POINT, AGC_OPTION, AGC_SELECT) != 0) {
        log_printf("ERROR", "TUNER", "[JQZTUN_Init]: Error! MxLWare608_API_CfgTunerAGC !!\r\n");
        return MXL608_WRAPPER_FAIL;
    }
    u8 v[7] = {};
    // The version only feeds the log line, so a failed read does not fail the bring-up; the chip
    // fields then print as 0.
    MxLWare608_API_ReqDevVersionInfo(port, id, v);
    log_printf("DEBUG", "TUNER", "[JQZTUN_Init]:success, chipId=%u, chipVersion=%d, mxlwareVer = %d %d %d %d %d!!\r\n",
           v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    log_printf("DEBUG", "TUNER", "[JQZTUN_Init]: MxL608_Initialize  success !!\r\n");
    return 0;
}

}  // namespace

// ---- register access -----------------------------------------------------------

u32 MxLWare608_OEM_WriteRegister(u8 port, u8 devId, u8 reg, u8 value)
{
    // Register number and value travel in one two-byte message.
    const u8 bytes[2] = {reg, value};
    const u16 rc = TerrestrialCard() ? AVL6882_TunerWrite(port, devId, bytes, 2) : AVL6381_TunerWrite(port, devId, bytes, 2);
    // A bus failure is reported: a missing tuner must not look configured.
    return rc == 0 ? MXL608_OK : MXL608_INVALID;
}

u32 MxLWare608_OEM_ReadRegister(u8 port, u8 devId, u8 reg, u8 *value)
{
    if (value == nullptr) {
        return MXL608_INVALID;
    }
    const u8 bytes[2] = {READ_PREFIX, reg};
    // Reading into a local leaves *value untouched on failure. Callers in this driver preset
    // theirs to 0 and check the status.
    u8 byte = 0;
    const u16 rc = TerrestrialCard() ? AVL6882_TunerRead(port, devId, bytes, 2, &byte, 1)
                                     : AVL6381_TunerRead(port, devId, bytes, 2, &byte, 1);
    if (rc != 0) {
        return MXL608_INVALID;
    }
    *value = byte;
    return MXL608_OK;
}

void MxLWare608_OEM_Sleep(u16 ms)
{
    AVL6381_IBSP_Delay(ms);
}

// ---- control ----------------------------------------------------------------

u32 MxL608_Ctrl_ProgramRegisters(u8 port, u8 devId, const MxL608RegRow_st *table)
{
    if (table == nullptr) {
        return MXL608_INVALID;
    }
    u32 status = MXL608_OK;
    // A row of three zeros ends the table, so every table needs one, and no real entry may be all
    // zero.
    for (const MxL608RegRow_st *row = table; row->reg != 0 || row->mask != 0 || row->value != 0; ++row) {
        u8 value = row->value;
        // A full mask replaces the whole register, which saves the read.
        if (row->mask != 0xFF) {
            u8 old = 0;
            status = Read(port, devId, row->reg, &old);
            if (status != 0) {
                break;
            }
            // The row's value is not masked here, so table rows must keep it inside their mask.
            // With old 0xA5, mask 0x0F and value 0x03 the result is 0xA3.
            value = static_cast<u8>((old & ~row->mask) | row->value);
        }
        status = Write(port, devId, row->reg, value);
        // The first failure ends the run and leaves the remaining rows unwritten.
        if (status != 0) {
            break;
        }
    }
    return status;
}

u32 MxL608_Ctrl_WriteRegField(u8 port, u8 devId, const MxL608RegRow_st *row)
{
    if (row == nullptr || (row->reg == 0 && row->mask == 0 && row->value == 0)) {
        return 1;
    }
    u8 old = 0;
    u32 status = MXL608_OK;
    if (row->mask != 0xFF) {
        status = Read(port, devId, row->reg, &old);
    }
    // Here the value is masked, so stray bits cannot reach other fields: old 0xF0, mask 0x0C and
    // value 0xFF give 0xFC.
    return status | Write(port, devId, row->reg, static_cast<u8>((old & ~row->mask) | (row->value & row->mask)));
}

u32 Ctrl608_SetRfFreqLutTblReg(u8 port, u8 devId, u32 frequencyHz, const MxL608SpurEntry_st *lut)
{
    u8 values[2] = {0, 0};
    if (lut != nullptr) {
        const MxL608SpurEntry_st *e = lut;
        // A row with centre 1 marks the start of the usable part and carries the default values.
        // Rows before it are passed over, and a table that ends without it leaves both values 0.
        while (e->centreHz != 0 && e->centreHz != 1) {
            ++e;
        }
        if (e->centreHz == 1) {
            values[0] = e->reg0xEA;
            values[1] = e->reg0xEB;
            for (++e; e->centreHz != 0; ++e) {
                // Subtracting the smaller from the larger keeps the unsigned distance from
                // wrapping when the spur lies above the wanted frequency.
                const u32 distance = e->centreHz > frequencyHz ? e->centreHz - frequencyHz : frequencyHz - e->centreHz;
                // The first entry close enough wins, so the order of overlapping entries matters;
                // with no match the marker's defaults stay.
                if (e->centreHz != 1 && distance <= SPUR_HALF_WIDTH_HZ) {
                    values[0] = e->reg0xEA;
                    values[1] = e->reg0xEB;
                    break;
                }
            }
        }
    }
    u32 status = MXL608_OK;
    // Element 0 is the number of registers and their addresses follow it. The count must not
    // exceed the two entries of values.
    for (u8 i = 0; i < SPUR_REGISTER[0]; ++i) {
        status |= Write(port, devId, SPUR_REGISTER[1 + i], values[i]);
    }
    return status;
}

// ---- configuration ------------------------------------------------------------

u32 MxLWare608_API_CfgDrvInit(u8 deviceIndex, void *data)
{
    // No data is a success and leaves the slots alone, even with an index that would otherwise be
    // refused.
    if (data == nullptr) {
        return MXL608_OK;
    }
    if (deviceIndex >= s_oemDataPtr.size()) {
        return MXL608_INVALID;
    }
    // Just the pointer is stored; the data stays the caller's and must outlive its use.
    s_oemDataPtr[deviceIndex] = data;
    return MXL608_OK;
}

u32 MxLWare608_API_CfgDevSoftReset(u8 port, u8 devId)
{
    return Write(port, devId, REG_SOFT_RESET, 0x00);
}

u32 MxLWare608_API_CfgDevOverwriteDefaults(u8 port, u8 devId, u8 singleSupply)
{
    u32 status = MxL608_Ctrl_ProgramRegisters(port, devId, OVERWRITE_DEFAULTS);
    status |= Page(port, devId, 1);
    u8 value = 0;
    status |= Read(port, devId, REG_P1_RF_31, &value);
    // Bits 0 to 3 and bit 5 are kept, while bits 4, 6 and 7 are set: 0x25 becomes 0xF5. A later
    // channel tune overwrites this register whole.
    status |= Write(port, devId, REG_P1_RF_31, static_cast<u8>((value & 0x2F) | 0xD0));
    status |= Page(port, devId, 0);
    if (singleSupply == 1) {
        // MxLWare608_API_CfgDevXtal writes 0x14 to the same register for a single supply, so in a
        // bring-up this value holds only until that step.
        status |= Write(port, devId, REG_SUPPLY, 0x04);
    }
    return status;
}

u32 MxLWare608_API_CfgDevXtal(u8 port, u8 devId, u8 xtalSelect, u8 loadCode, u8 clkOutEnable, u8 clkOutDivider,
                              u8 singleSupply, u8 xtalSharing)
{
    if (xtalSelect > 1) {
        return MXL608_INVALID;
    }
    // Bits 0 to 4 take the load code, bit 5 the crystal and bit 7 the clock output. Load code 28
    // with the rest 0 gives 0x1C.
    u32 status = Write(port, devId, REG_XTAL,
                       static_cast<u8>(xtalSelect << 5 | (loadCode & 0x1F) | (clkOutEnable & 1) << 7));
    status |= Write(port, devId, REG_XTAL_CLK, static_cast<u8>((clkOutDivider & 1) | (xtalSharing == 1 ? 0x40 : 0)));
    status |= Write(port, devId, REG_XTAL_SHARE, xtalSharing == 1 ? 0x80 : 0x0A);
    if (singleSupply == 1) {
        status |= Write(port, devId, REG_SUPPLY, 0x14);
    }
    return status;
}

u32 MxLWare608_API_CfgTunerIFOutParam(u8 port, u8 devId, u8 presetCode, u8 manualIf, u8 inverted, u8 gainLevel,
                                      u32 manualIfKHz)
{
    u8 value = 0;
    u32 status = Read(port, devId, REG_IF_SELECT, &value);
    if (manualIf == 1) {
        status |= Write(port, devId, REG_IF_SELECT, static_cast<u8>(value | 0x20));
        // The IF becomes a 12-bit fraction of 108000 kHz: 44000 gives 1668, or 0x684, sent as 0x84
        // and 0x06. The product stays within 32 bits for inputs below 1048576 kHz.
        const u32 code = manualIfKHz * 4096 / 108000;
        status |= Write(port, devId, REG_IF_FREQ_LO, static_cast<u8>(code & 0xFF));
        status |= Write(port, devId, REG_IF_FREQ_HI, static_cast<u8>((code >> 8) & 0x0F));
    } else if (manualIf == 0) {
        // Bits 6 and 7 are kept and bit 5, the manual flag, is cleared. The preset is not masked,
        // so it must stay below 0x20.
        status |= Write(port, devId, REG_IF_SELECT, static_cast<u8>((value & 0xC0) | presetCode));
    } else {
        status |= MXL608_INVALID;
    }
    // The gain register is written only when the IF selection went through.
    if (status == MXL608_OK) {
        if (inverted > 1) {
            status = MXL608_INVALID;
        } else {
            // Inversion sets the two top bits and bit 5 is set in either case: inverted with gain
            // level 11 gives 0xEB.
            const u8 gain = static_cast<u8>(((inverted == 1 ? 0xC0 : 0) + (gainLevel & 0x0F)) | 0x20);
            status = Write(port, devId, REG_IF_GAIN, gain);
        }
    }
    return status;
}

u32 MxLWare608_API_CfgTunerAGC(u8 port, u8 devId, u8 setPoint, u8 agcOption, u8 agcSelect)
{
    // Both options end up as single bits, so larger values would reach neighbouring fields.
    if (agcOption > 1 || agcSelect > 1) {
        return MXL608_INVALID;
    }
    u8 value = 0;
    u32 status = Read(port, devId, REG_AGC, &value);
    // Bits 0, 2 and 3 are cleared, then bit 0 is set and the selection goes into bit 2: 0x0A with
    // agcSelect 1 becomes 0x07.
    status |= Write(port, devId, REG_AGC, static_cast<u8>((value & 0xF2) | agcSelect << 2 | 1));
    // Cleared before each read, because a failed read leaves the variable alone and would carry
    // over the previous register's byte.
    value = 0;
    status |= Read(port, devId, REG_AGC_SET_POINT, &value);
    // Bit 7 is preserved, so the set point must fit in 7 bits: 66 over an old 0x80 gives 0xC2.
    status |= Write(port, devId, REG_AGC_SET_POINT, static_cast<u8>((value & 0x80) | setPoint));
    value = 0;
    status |= Read(port, devId, REG_AGC_OPTION, &value);
    status |= Write(port, devId, REG_AGC_OPTION, static_cast<u8>((value & 0xEF) | agcOption << 4));
    return status;
}

u32 MxLWare608_API_ReqDevVersionInfo(u8 port, u8 devId, u8 *out7)
{
    if (out7 == nullptr) {
        return MXL608_INVALID;
    }
    u8 id = 0;
    u8 version = 0;
    u32 status = Read(port, devId, REG_CHIP_ID, &id);
    status |= Read(port, devId, REG_CHIP_VERSION, &version);
    // All seven bytes are filled even when a read fails, so the caller's buffer must hold seven:
    // chip id, chip version, then the five driver version numbers.
    out7[0] = id;
    out7[1] = version;
    for (u32 i = 0; i < 5; ++i) {
        out7[2 + i] = DRV_VERSION[i];
    }
    return status;
}

u32 MxLWare608_API_CfgTunerMode(u8 port, u8 devId, u8 signalMode, u8 xtalSelect, u32 ifKHz, u8 gainLevel)
{
    if (signalMode > MXL608_DIG_J83B) {
        return MXL608_INVALID;
    }
    // This flag picks between two register sets, so ifKHz must belong to the variant used at
    // bring-up.
    const bool highIf = ifKHz > HIGH_IF_ABOVE_KHZ;
    u32 status = MXL608_OK;
    if (Cable(signalMode)) {
        status |= MxL608_Ctrl_ProgramRegisters(port, devId, DIGITAL_DVBC);
        status |= Write(port, devId, REG_DIG_5A, highIf ? 0xD9 : 0xFE);
        status |= Write(port, devId, REG_DIG_5B, highIf ? 0x16 : 0x10);
    } else {
        const bool atsc = signalMode == MXL608_DIG_ISDBT_ATSC;
        status |= MxL608_Ctrl_ProgramRegisters(port, devId, atsc ? DIGITAL_ISDBT_ATSC : DIGITAL_DVBT);
        status |= Write(port, devId, REG_DIG_5A, highIf ? 0xD9 : (atsc ? 0xF9 : 0xFE));
        status |= Write(port, devId, REG_DIG_5B, highIf ? 0x16 : 0x18);
        status |= Write(port, devId, REG_DIG_5C, highIf ? 0xB1 : 0xF1);
    }
    if (xtalSelect <= 1) {
        status |= Write(port, devId, REG_XTAL_SELECT, xtalSelect == 0 ? 0x0D : 0x0E);
    } else {
        // An unknown crystal still writes 0x00, but the added error makes the function return
        // before the restart.
        status |= Write(port, devId, REG_XTAL_SELECT, 0x00) | MXL608_INVALID;
    }
    if (!Cable(signalMode)) {
        u8 gain = signalMode == MXL608_DIG_ISDBT_ATSC ? 0x1C : 0x00;
        // Levels 5 to 9 map to 0x40 to 0x44, so 7 gives 0x42. The wrappers pass 11, which falls
        // outside, so the mode's own value is used.
        if (gainLevel >= 5 && gainLevel <= 9) {
            gain = static_cast<u8>(0x40 + gainLevel - 5);
        }
        status |= Write(port, devId, REG_DIG_GAIN, gain);
    }
    // The restart is left out after any failure, so the tuner is not restarted on a partly written
    // mode.
    if (status != MXL608_OK) {
        return status;
    }
    // Writing 0 and then 1 restarts the tuner; the sleep gives it time before the channel
    // registers are written.
    status |= Write(port, devId, REG_RESTART, 0);
    status |= Write(port, devId, REG_RESTART, 1);
    MxLWare608_OEM_Sleep(MODE_RESTART_MS);
    return status;
}

u32 MxLWare608_API_CfgTunerChanTune(u8 port, u8 devId, u32 frequencyHz, u8 tune, u8 bandwidthCode, u8 signalMode)
{
    // Tuning is switched off first, so the registers below change while it is stopped. With tune
    // other than 1 the function ends here and serves as a stop; an invalid signal mode also leaves
    // it off.
    u32 status = Write(port, devId, REG_TUNE, 0);
    if (tune != 1) {
        return status;
    }
    if (signalMode > MXL608_DIG_J83B) {
        return MXL608_INVALID;
    }
    const bool high = frequencyHz > HIGH_RF_ABOVE_HZ;
    const bool cable = Cable(signalMode);
    status |= Write(port, devId, REG_RF_7C, high ? 0x9F : 0x1F);
    status |= Page(port, devId, 1);
    status |= Write(port, devId, REG_P1_RF_31, cable ? (high ? 0xD1 : 0xC1) : (high ? 0x91 : 0x81));
    // Page 0 must be back before the next writes, including those of the spur table.
    status |= Page(port, devId, 0);
    status |= Write(port, devId, REG_RF_A9, cable && frequencyHz > CABLE_A9_ABOVE_HZ ? 0x37 : 0x59);
    status |= Ctrl608_SetRfFreqLutTblReg(port, devId, frequencyHz, cable ? DIG_CABLE_FREQ_LUT : DIG_TERR_FREQ_LUT);
    if (ValidBandwidth(bandwidthCode)) {
        status |= Write(port, devId, REG_BANDWIDTH, bandwidthCode);
        // The frequency is sent in steps of 1/64 MHz, rounded to the nearest: 474000000 Hz gives
        // 30336, or 0x7680. Dividing by 1000 first keeps the product within 32 bits, and the
        // 16-bit code holds frequencies below about 1024 MHz.
        const u32 code = ((frequencyHz / 1000) * 64 + 500) / 1000;
        status |= Write(port, devId, REG_FREQ_LO, static_cast<u8>(code & 0xFF));
        status |= Write(port, devId, REG_FREQ_HI, static_cast<u8>((code >> 8) & 0xFF));
    } else {
        status |= MXL608_INVALID;
    }
    status |= Write(port, devId, REG_ENABLE, 1);
    u8 loop = 0;
    u8 b6 = 0;
    u8 r60 = 0;
    u8 r5f = 0;
    status |= Page(port, devId, 1);
    // The four registers lie on both pages, hence the switching; their values are collected first
    // and written back after the decision below.
    status |= Read(port, devId, REG_P1_LOOP_THROUGH, &loop);
    status |= Page(port, devId, 0);
    status |= Read(port, devId, REG_LT_B6, &b6);
    status |= Page(port, devId, 1);
    status |= Read(port, devId, REG_P1_LT_60, &r60);
    status |= Read(port, devId, REG_P1_LT_5F, &r5f);
    // Bit 4 is the one MxLWare608_API_CfgTunerLoopThrough sets, so a change made there reaches
    // these three registers at the next tune. For an old b6 of 0x8A the result is 0x8E with
    // loop-through on and 0xC0 with it off.
    if ((loop & 0x10) != 0) {
        b6 = static_cast<u8>((b6 & ~0x40) | 0x0E);
        r60 = static_cast<u8>((r60 & 0xC0) | 0x0E);
        r5f = static_cast<u8>((r5f & 0xC0) | 0x0E);
    } else {
        b6 = static_cast<u8>((b6 | 0x40) & 0xC0);
        r60 = static_cast<u8>((r60 & 0xC0) | 0x37);
        r5f = static_cast<u8>((r5f & 0xC0) | 0x37);
    }
    status |= Write(port, devId, REG_P1_LT_60, r60);
    status |= Write(port, devId, REG_P1_LT_5F, r5f);
    status |= Page(port, devId, 0);
    status |= Write(port, devId, REG_LT_B6, b6);
    // Starting comes after every other channel register, so the tuner starts with the complete
    // setup.
    status |= Write(port, devId, REG_TUNE, 1);
    MxLWare608_OEM_Sleep(TUNE_SETTLE_MS);
    // With loop-through on, bit 6 was held clear during the settling time and is set only now.
    // With it off the bit was already set and the write repeats the same value.
    status |= Write(port, devId, REG_LT_B6, static_cast<u8>(b6 | 0x40));
    return status;
}

u32 MxLWare608_API_CfgTunerLoopThrough(u8 port, u8 devId, u8 enable, const u8 *gain4, const u8 *att4)
{
    if (enable > 1) {
        return MXL608_INVALID;
    }
    u32 status = Page(port, devId, 1);
    u8 value = 0;
    status |= Read(port, devId, REG_P1_LOOP_THROUGH, &value);
    value = enable == 1 ? static_cast<u8>(value | 0x10) : static_cast<u8>(value & ~0x10);
    status |= Write(port, devId, REG_P1_LOOP_THROUGH, value);
    // Gains and attenuations are touched only when enabling with both arrays given; otherwise the
    // registers keep what they had.
    if (enable == 1 && gain4 != nullptr && att4 != nullptr) {
        status |= Write(port, devId, REG_P1_LT_GAIN, Pack(gain4));
        status |= Write(port, devId, REG_P1_LT_ATT, Pack(att4));
    }
    status |= Page(port, devId, 0);
    return status;
}

u32 MxLWare608_API_ReqTunerLockStatus(u8 port, u8 devId, int *rfSynthLocked, int *refSynthLocked)
{
    if (rfSynthLocked == nullptr || refSynthLocked == nullptr) {
        return MXL608_INVALID;
    }
    u8 value = 0;
    // A failed read leaves value at 0, so both synthesizers are then reported as unlocked along
    // with the error.
    const u32 status = Read(port, devId, REG_LOCK, &value);
    *rfSynthLocked = (value >> 1) & 1;
    *refSynthLocked = value & 1;
    return status;
}

u32 MxLWare608_API_ReqTunerRxPower(u8 port, u8 devId, s16 *power)
{
    if (power == nullptr) {
        return MXL608_INVALID;
    }
    u8 lo = 0;
    u8 hi = 0;
    u32 status = Read(port, devId, REG_POWER_LO, &lo);
    status |= Read(port, devId, REG_POWER_HI, &hi);
    const u32 raw = static_cast<u32>(hi & 3) << 8 | lo;
    // The reading is a 10-bit two's complement number in quarter dB, turned into hundredths: raw
    // 0x338 gives 312 * 25 - 12800 = -5000, or -50 dBm. Results run from -12800 to 12775 and fit
    // in s16.
    s32 value = static_cast<s32>(raw & 0x1FF) * 25;
    if ((raw & 0x200) != 0) {
        value -= 12800;
    }
    *power = static_cast<s16>(value);
    return status;
}

u32 MxLWare608_API_CfgDevPowerMode(u8 port, u8 devId, u8 mode, u8 singleSupply, u8 standbyValue)
{
    u32 status = MXL608_OK;
    switch (mode) {
    case 0:
        break;
    case 1:
        // Power-up enables the chip before tuning; standby below undoes the two in the opposite
        // order.
        status |= Write(port, devId, REG_ENABLE, 1);
        status |= Write(port, devId, REG_TUNE, 1);
        status |= Page(port, devId, 1);
        status |= Write(port, devId, REG_P1_LT_60, singleSupply == 1 ? 0x0E : 0x37);
        status |= Page(port, devId, 0);
        break;
    case 2:
        status |= Write(port, devId, REG_TUNE, 0);
        status |= Write(port, devId, REG_ENABLE, 0);
        // A standby value of 0, or a supply other than single, leaves the page 1 register as it
        // is.
        if (standbyValue != 0 && singleSupply == 1) {
            status |= Page(port, devId, 1);
            status |= Write(port, devId, REG_P1_LT_60, static_cast<u8>(standbyValue & 0x3F));
            status |= Page(port, devId, 0);
        }
        break;
    default:
        status = MXL608_INVALID;
    }
    return status;
}

u32 MxLWare608_API_CfgDevGPO(u8 port, u8 devId, u8 state)
{
    if (state > 2) {
        return MXL608_INVALID;
    }
    u8 value = 0;
    u32 status = Read(port, devId, REG_GPO, &value);
    // Bit 4 clear means state 2, whatever bit 5 holds; with bit 4 set, bit 5 tells state 0 from
    // state 1. From 0x00 the states 0, 1 and 2 write 0x30, 0x10 and 0x00.
    if (state == 2) {
        value = static_cast<u8>(value & ~0x10);
    } else if (state == 0) {
        value = static_cast<u8>(value | 0x30);
    } else {
        value = static_cast<u8>((value | 0x10) & ~0x20);
    }
    return status | Write(port, devId, REG_GPO, value);
}

u32 MxLWare608_API_ReqDevGPOStatus(u8 port, u8 devId, u8 *state)
{
    if (state == nullptr) {
        return MXL608_INVALID;
    }
    u8 value = 0;
    // A failed read decodes as state 2, so the status has to be checked before the state is used.
    const u32 status = Read(port, devId, REG_GPO, &value);
    *state = (value & 0x10) == 0 ? 2 : ((value & 0x20) != 0 ? 0 : 1);
    return status;
}

u32 MxLWare608_API_ReqDevPllState(u8 port, u8 devId, u8 *state)
{
    if (state == nullptr) {
        return MXL608_INVALID;
    }
    // The order matters below: r[0] stands alone, r[1] to r[3] form one group and r[4] to r[6] the
    // other.
    constexpr u8 regs[7] = {0x2B, 0x30, 0x32, 0x34, 0x2F, 0x31, 0x33};
    u8 r[7] = {};
    u32 status = MXL608_OK;
    for (u32 i = 0; i < 7; ++i) {
        status |= Read(port, devId, regs[i], &r[i]);
    }
    if (status != MXL608_OK) {
        *state = 2;
    } else {
        // State 1 means that 0x2B does not read 7, that the first group is all zero, or that both
        // groups are uniform. Readings of 5, 5, 5 and 9, 9, 9 give 1, but one differing value
        // gives 0. State 2 is kept for failed reads.
        const bool bad = r[0] != 7 || (r[1] == 0 && r[2] == 0 && r[3] == 0) ||
                         (r[1] == r[2] && r[2] == r[3] && r[4] == r[5] && r[5] == r[6]);
        *state = bad ? 1 : 0;
    }
    return status;
}

u32 MxLWare608_API_CfgTunerSouthAfricaLT(u8 port, u8 devId)
{
    u32 status = Page(port, devId, 1);
    // 0x95 is what Pack makes of {1, 1, 1, 2}. A later loop-through call that enables with its own
    // arrays replaces both registers.
    status |= Write(port, devId, REG_P1_LT_GAIN, 0x95);
    status |= Write(port, devId, REG_P1_LT_ATT, 0x00);
    return status | Page(port, devId, 0);
}

u32 MxLWare608_API_ReqTunerAGCLock(u8 port, u8 devId, u8 *locked)
{
    if (locked == nullptr) {
        return MXL608_INVALID;
    }
    u8 value = 0;
    const u32 status = Read(port, devId, REG_AGC_LOCK, &value);
    *locked = (value >> 3) & 1;
    return status;
}

// ---- board wrappers ----------------------------------------------------------

u32 MxL608_Initialize(u8 port, MxL608TunerRecord *record)
{
    if (record == nullptr) {
        return MXL608_WRAPPER_FAIL;
    }
    // Stored before the bring-up, whose steps read the address from here; only the low byte of the
    // record's value is kept.
    devId_608 = static_cast<u8>(record->u16I2cAddress);
    const char *failed = BringUp(port, PLAIN_INIT);
    if (failed != nullptr) {
        const std::string_view name(failed);
        // These texts must match the names BringUp returns. Failures of the crystal and IF steps
        // give the same result without a printed line.
        if (name == "MxLWare608_API_CfgDevSoftReset" || name == "MxLWare608_API_CfgDevOverwriteDefaults") {
            std::printf("Error! %s\n", failed);
        }
        return MXL608_WRAPPER_FAIL;
    }
    return FinishBringUp(port);
}

u32 MxL608_Initialize_0373(u8 port, MxL608TunerRecord *record)
{
    if (record == nullptr) {
        return MXL608_WRAPPER_FAIL;
    }
    devId_608 = static_cast<u8>(record->u16I2cAddress);
    // Same steps as the plain variant with load code 10, IF preset 16 and a 44000 kHz IF, and here
    // every failing step is logged.
    const char *failed = BringUp(port, INIT_0373);
    if (failed != nullptr) {
        log_printf("ERROR", "TUNER", "[port:%d]Error! %s\r\n", port, failed);
        return MXL608_WRAPPER_FAIL;
    }
    return FinishBringUp(port);
}

u32 MxL608_Lock(u8 port, MxL608TunerRecord *record)
{
    if (record == nullptr) {
        return MXL608_WRAPPER_FAIL;
    }
    const u8 id = devId_608.load();
    const TuneSettings s = PlainSettings(*record);
    // The IF must be the one the plain initialize set up, so this call pairs with
    // MxL608_Initialize and not with the 0373 variant.
    if (MxLWare608_API_CfgTunerMode(port, id, s.tunerMode, 0, PLAIN_INIT.ifKHz, IF_GAIN_LEVEL) != 0) {
        return MXL608_WRAPPER_FAIL;
    }
    if (MxLWare608_API_CfgTunerChanTune(port, id, record->u32RfFrequencyHz, 1, s.bandwidthCode, s.signalMode) != 0) {
        return MXL608_WRAPPER_FAIL;
    }
    // This wait comes on top of the one inside the channel tune.
    MxLWare608_OEM_Sleep(TUNE_SETTLE_MS);
    log_printf("DEBUG", "TUNER", "[%s:%d] port:%d gainArray[0]:%d gainArray[1]:%d gainArray[2]:%d gainArray[3]:%d\n\n",
           "MxL608_Lock", __LINE__, port, LT_GAIN[0], LT_GAIN[1], LT_GAIN[2], LT_GAIN[3]);
    log_printf("DEBUG", "TUNER", "[%s:%d] port:%d attArray[0]:%d attArray[1]:%d attArray[2]:%d attArray[3]:%d\n\n",
           "MxL608_Lock", __LINE__, port, LT_ATT[0], LT_ATT[1], LT_ATT[2], LT_ATT[3]);
    // Loop-through is enabled once tuning is done, with gains packed to 0x03 and attenuations to
    // 0x00. A return of 0 says that the tune was written, not that the tuner locked;
    // MxL608_GetStatus tells that.
    MxLWare608_API_CfgTunerLoopThrough(port, id, 1, LT_GAIN, LT_ATT);
    return 0;
}

u32 MxL608_Lock_0373(u8 port, MxL608TunerRecord *record)
{
    if (record == nullptr) {
        return MXL608_WRAPPER_FAIL;
    }
    const u8 id = devId_608.load();
    const TuneSettings s = Settings0373(*record);
    // Pairs with MxL608_Initialize_0373 through the shared 44000 kHz IF. Unlike MxL608_Lock, this
    // variant does not touch loop-through.
    if (MxLWare608_API_CfgTunerMode(port, id, s.tunerMode, 0, INIT_0373.ifKHz, IF_GAIN_LEVEL) != 0) {
        log_printf("ERROR", "TUNER", "[port:%d]Error! MxLWare608_API_CfgTunerMode\r\n", port);
        return MXL608_WRAPPER_FAIL;
    }
    if (record->u8Standard > 2) {
        log_printf("ERROR", "TUNER", "[port:%d]Error! chanTuneCfg.signalMode == MXL608_DIG_DVB_T_DTMB\r\n", port);
    }
    if (MxLWare608_API_CfgTunerChanTune(port, id, record->u32RfFrequencyHz, 1, s.bandwidthCode, s.signalMode) != 0) {
        return MXL608_WRAPPER_FAIL;
    }
    MxLWare608_OEM_Sleep(TUNE_SETTLE_MS);
    return 0;
}

u32 MxL608_GetStatus(u8 port, MxL608TunerRecord *record)
{
    if (record == nullptr) {
        return MXL608_WRAPPER_FAIL;
    }
    int rf = 0;
    int ref = 0;
    // If the read fails, u32Locked keeps its previous value.
    if (MxLWare608_API_ReqTunerLockStatus(port, devId_608.load(), &rf, &ref) != 0) {
        log_printf("ERROR", "TUNER", "[port:%d]status != MXL608_TRUE\r\n", port);
        return MXL608_WRAPPER_FAIL;
    }
    // Both synthesizers must be locked. An unlocked tuner returns the same code as a failed read,
    // but it also clears u32Locked.
    if (rf == 1 && ref == 1) {
        record->u32Locked = 1;
        log_printf("DEBUG", "TUNER", "[port:%d]Tuner locked\r\n", port);
        return 0;
    }
    record->u32Locked = 0;
    log_printf("DEBUG", "TUNER", "[port:%d]Tuner unlocked\r\n", port);
    return MXL608_WRAPPER_FAIL;
}

u32 MxL608_GetRFStrength(u8 port, u32, s32 *levelDbm)
{
    s16 power = 0;
    const u32 status = MxLWare608_API_ReqTunerRxPower(port, devId_608.load(), &power);
    // Hundredths become whole dBm and the fraction is dropped toward zero: -7575 gives -75. A null
    // levelDbm makes the call fail even when the read worked.
    if (levelDbm != nullptr) {
        *levelDbm = power / 100;
    }
    return status == 0 && levelDbm != nullptr ? 0 : MXL608_WRAPPER_FAIL;
}
