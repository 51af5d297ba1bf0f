// AVL6381 boot and firmware download.
#include "drivers/avl6381/avl6381_boot.h"

#include "core/log.h"
#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_fw.h"
#include "drivers/avl6381/avl6381_measure.h"
#include "drivers/avl6381/avl6381_regs.h"
#include "drivers/avl6381/avl6381_rx.h"

#include <array>
#include <mutex>
#include <vector>

using namespace avl6381;

namespace {

// Brings a port's demodulator from reset to a running receiver and keeps the state needed to do
// so. AVL6381_Initialize copies the board configuration into the port's chip record, and the later
// steps read address, mode and crystal from there. ChooseImage picks the firmware,
// IBase_Initialize_6381 sets the clocks, downloads the image and starts the processor, and polling
// then waits for it before the receiver and output are set up. The freeze flags and custom images
// sit in one BootState behind a mutex that is not recursive, so code holding it must not call
// AVL6381_FreezeFlag.
constexpr u32 MHZ = 1000000;
constexpr u32 KHZ = 1000;
constexpr u32 REG_CHIP_ID = 0x108004;
constexpr u32 REG_CHIP_VERSION = 0x40000;
constexpr u32 REG_FW_VERSION_DTMB = 0xF0;
constexpr u32 REG_FW_VERSION_DVBC = 0x1B0;
constexpr u32 REG_FW_MODE = 0x200;
constexpr u32 REG_CORE_RESET = 0x38FFFC;
constexpr u32 REG_ADC_HALF = 0x10403C;
constexpr u32 READY_CHECKS = 20;
constexpr u32 READY_POLL_MS = 10;
constexpr AVL6381VersionPart DRIVER_VERSION{1, 19, 37};

// Builds one row from positional arguments; pllSetting2 is not among them and gets 15 in each row.
constexpr AVL6381PLLEntry E(u32 ref, u8 r1, u8 f1, u8 b1, u8 o1, u32 demod, u8 r2, u8 f2, u8 b2, u8 a, u8 b, u8 c,
                            u8 half, u32 s1, u32 fec, u32 sdram, u32 adc)
{
    return {ref, r1, f1, b1, o1, demod, r2, f2, b2, a, b, c, half, s1, 15, fec, sdram, adc};
}

// Rows come in pairs per crystal, DTMB first and DVB-C second, in the order EntryIndex computes.
// Each clock here is reference / refDiv x fbDiv / outDiv x 2. For row 0, 30 MHz / 2 x 50 / 5 x 2
// gives the 300 MHz demodulator clock, and 30 MHz / 1 x 34 / 12 x 2 gives the 170 MHz FEC clock. A
// changed divider needs its clock value changed with it, as the driver computes with the stored
// figure.
constexpr std::array<AVL6381PLLEntry, AVL6381_PLL_ENTRIES> PLL_COMMON = {
    E(30 * MHZ, 2, 50, 3, 5, 300 * MHZ, 1, 34, 3, 12, 25, 32, 0, 110, 170 * MHZ, 81600 * KHZ, 63750 * KHZ),
    E(30 * MHZ, 2, 44, 3, 6, 220 * MHZ, 1, 34, 3, 12, 25, 32, 0, 110, 170 * MHZ, 81600 * KHZ, 63750 * KHZ),
    E(16 * MHZ, 1, 42, 3, 5, 268800 * KHZ, 1, 54, 3, 10, 24, 27, 1, 110, 172800 * KHZ, 72 * MHZ, 64 * MHZ),
    E(16 * MHZ, 1, 42, 3, 6, 224 * MHZ, 1, 54, 3, 10, 24, 27, 1, 110, 172800 * KHZ, 72 * MHZ, 64 * MHZ),
    E(24 * MHZ, 2, 75, 3, 6, 300 * MHZ, 1, 35, 3, 10, 21, 28, 0, 110, 168 * MHZ, 80 * MHZ, 60 * MHZ),
    E(24 * MHZ, 2, 55, 3, 6, 220 * MHZ, 1, 35, 3, 10, 21, 28, 0, 110, 168 * MHZ, 80 * MHZ, 60 * MHZ),
    E(27 * MHZ, 3, 74, 3, 5, 266400 * KHZ, 1, 32, 3, 10, 24, 27, 0, 110, 172800 * KHZ, 72 * MHZ, 64 * MHZ),
    E(27 * MHZ, 3, 74, 3, 6, 222 * MHZ, 1, 32, 3, 10, 24, 27, 0, 110, 172800 * KHZ, 72 * MHZ, 64 * MHZ),
};

// Runs at compile time. The ports start with the common rows, then single rows are replaced; ports
// 2 and 3 keep the common set.
consteval std::array<std::array<AVL6381PLLEntry, AVL6381_PLL_ENTRIES>, AVL6381_PORTS> MakePllConfig()
{
    std::array<std::array<AVL6381PLLEntry, AVL6381_PLL_ENTRIES>, AVL6381_PORTS> t{};
    for (auto &port : t) {
        port = PLL_COMMON;
    }
    // The two boards' rows that differ.
    t[0][2] = E(16 * MHZ, 1, 75, 3, 8, 300 * MHZ, 1, 54, 3, 10, 24, 27, 1, 110, 172800 * KHZ, 72 * MHZ, 64 * MHZ);
    // Index 5 is crystal 2 (24 MHz) with DVB-C, on port 1. Its demodulator clock is 24 MHz / 1 x
    // 42 / 9 x 2 = 224 MHz, where the common row has 220 MHz.
    t[1][5] = E(24 * MHZ, 1, 42, 2, 9, 224 * MHZ, 1, 42, 2, 12, 25, 2, 0, 95, 168 * MHZ, 80 * MHZ, 60 * MHZ);
    return t;
}
constexpr auto PLL_CONFIG = MakePllConfig();

// The lock guards both arrays. An empty custom vector means that the port uses a shipped image.
struct BootState {
    std::mutex lock;
    std::array<u8, AVL6381_PORTS> freeze{};
    std::array<std::vector<u8>, AVL6381_PORTS> custom;
};

BootState &St()
{
    static BootState s;
    return s;
}

// W32 and R32 dereference the chip record without a test, so the port must be below AVL6381_PORTS
// and the record must already hold the right I2C address.
u16 W32(u8 port, u32 reg, u32 v) { return I2C_Write32_6381(port, AVL6381_Chip(port)->i2cAddress, reg, v); }
u16 R32(u8 port, u32 reg, u32 *v) { return I2C_Read32_6381(port, AVL6381_Chip(port)->i2cAddress, reg, v); }

// The image the port boots with now; empty when it was refused.
std::span<const u8> ChooseImage(u8 port)
{
    BootState &s = St();
    {
        // The lock is held for this block only, because AVL6381_FreezeFlag below takes the same
        // mutex and would deadlock.
        std::lock_guard hold(s.lock);
        if (!s.custom[port].empty()) {
            // A custom image wins over both the freeze flag and the mode. The span views the
            // stored vector without copying it, so it is good only until ResetFwData_6381 next
            // changes this port's image.
            return s.custom[port];
        }
    }
    AVL6381_LoadFirmware();
    if (AVL6381_FreezeFlag(port) == 1) {
        return AVL6381_FirmwareImage(AVL6381Image::Freeze);
    }
    return AVL6381_FirmwareImage(AVL6381_Chip(port)->configuredMode != 0 ? AVL6381Image::Dvbc : AVL6381Image::Dtmb);
}

// Each record one register write: its low 3 address bytes and its data lie
// one after the other in the image.
u16 Download(u8 port, std::span<const u8> image)
{
    u16 rc = 0;
    size_t at = AVL6381_FW_HEADER;
    // Ends when no full record head is left or at a record of length 0. Only the head is tested
    // for room here; the data length is taken from the image as it stands.
    while (at + AVL6381_FW_RECORD_HEAD <= image.size()) {
        const u32 length = static_cast<u32>(image[at]) << 24 | static_cast<u32>(image[at + 1]) << 16 |
                           static_cast<u32>(image[at + 2]) << 8 | image[at + 3];
        if (length == 0) {
            break;
        }
        // The frame starts 5 bytes into the record, past the 4 length bytes and one more byte. It
        // carries 3 address bytes plus the data, so a record of length 16 is sent as 19 bytes. A
        // failed write does not stop the download; its code is ORed into the result.
        rc |= I2C_Write_6381(port, AVL6381_Chip(port)->i2cAddress, image.data() + at + 5,
                             static_cast<u16>(length + 3));
        at += AVL6381_FW_RECORD_HEAD + length;
    }
    return rc;
}

// Crystal 2 with DVB-C gives 2 x 2 + 1 = 5. A crystal index above 3 gives 8 or more, for which
// AVL6381_PLLEntry returns nullptr and SetPLL_6381 then fails.
u32 EntryIndex(const AVL6381_Chip_st &c)
{
    return c.crystalIndex * 2 + (c.configuredMode != 0 ? 1 : 0);
}

// The word 0x01130025 splits into major 1, minor 19, build 37.
void ReadVersionPart(u32 word, AVL6381VersionPart *part)
{
    part->major = static_cast<u8>(word >> 24);
    part->minor = static_cast<u8>(word >> 16);
    part->build = static_cast<u16>(word);
}

}  // namespace

// The result points into a constant table, so it stays valid for the whole run.
const AVL6381PLLEntry *AVL6381_PLLEntry(u8 port, u32 entry)
{
    return port < AVL6381_PORTS && entry < AVL6381_PLL_ENTRIES ? &PLL_CONFIG[port][entry] : nullptr;
}

u8 AVL6381_FreezeFlag(u8 port)
{
    std::lock_guard hold(St().lock);
    return port < AVL6381_PORTS ? St().freeze[port] : 0;
}

// Takes the I2C address as an argument because AVL6381_Initialize calls it before the chip record
// has been filled in. The buffer starts zeroed, so a read that delivers nothing yields identifier
// 0.
u16 AVL6381_GetChipID(u8 port, u16 i2cAddress, u32 *id)
{
    u8 address[3];
    ChunkAddr_6381(REG_CHIP_ID, address);
    const u16 n = 3;
    u16 rc = AVL6381_IBSP_I2C_Write(port, i2cAddress, address, &n);
    u8 bytes[4] = {};
    const u16 four = 4;
    rc |= AVL6381_IBSP_I2C_Read(port, i2cAddress, bytes, &four);
    if (id != nullptr) {
        *id = DeChunk32_6381(bytes);
    }
    return rc;
}

// Programs both PLLs and then stores the resulting clocks in the chip record.
// TunerI2C_Initialize_6381 derives its divider from demodClockHz, so it has to run after this.
u16 SetPLL_6381(const AVL6381PLLEntry *e, u8 port)
{
    AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (e == nullptr || c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    // Dividers are written as their value minus one, so a feedback divider of 50 goes out as 49;
    // the band values are written unchanged.
    u16 rc = W32(port, 0x1000C0, e->pll1RefDiv - 1U);
    rc |= W32(port, 0x1000C4, e->pll1FbDiv - 1U);
    rc |= W32(port, 0x1000D4, e->pll1Band);
    rc |= W32(port, 0x1000C8, e->pll1OutDiv - 1U);
    rc |= W32(port, 0x100080, e->pll2RefDiv - 1U);
    rc |= W32(port, 0x100084, e->pll2FbDiv - 1U);
    rc |= W32(port, 0x100094, e->pll2Band);
    rc |= W32(port, 0x100088, e->pll2OutDivA - 1U);
    rc |= W32(port, 0x10008C, e->pll2OutDivB - 1U);
    rc |= W32(port, 0x100090, e->pll2OutDivC - 1U);
    rc |= W32(port, 0x100000, 0);
    rc |= W32(port, 0x100000, 1);
    AVL6381_IBSP_Delay(5);
    rc |= W32(port, 0x100018, e->pllSetting1);
    rc |= W32(port, 0x10001C, e->pllSetting2);
    rc |= W32(port, 0x100010, 1);
    rc |= W32(port, 0x100008, 1);
    rc |= W32(port, 0x100008, 0);
    if (e->adcHalfRate != 0) {
        // The 16 MHz rows set this flag: their 64 MHz entry is recorded as 32 MHz.
        c->adcClockHz = e->adcClockHz / 2;
        rc |= W32(port, REG_ADC_HALF, 12);
    } else {
        c->adcClockHz = e->referenceClockHz;
    }
    c->referenceClockHz = e->referenceClockHz;
    c->demodClockHz = e->demodClockHz;
    c->sdramClockHz = e->sdramClockHz;
    c->fecClockHz = e->fecClockHz;
    return rc;
}

// The second write is made even when the first one failed, so that an error does not by itself
// leave the register at 0.
u16 DigitalCoreReset_6381(u8 port)
{
    u16 rc = W32(port, REG_CORE_RESET, 0);
    AVL6381_IBSP_Delay(1);
    return rc | W32(port, REG_CORE_RESET, 1);
}

u16 IBase_Initialize_6381(const AVL6381PLLEntry *entry, u8 port)
{
    AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    // The image is chosen before the first register write, so a refused image leaves the chip
    // untouched.
    const std::span<const u8> image = ChooseImage(port);
    if (image.empty()) {
        return EC_GENERAL_FAIL;
    }
    // The processor is held first and let go last, so it does not run while its clocks and memory
    // are being changed.
    u16 rc = W32(port, REG_CPU_HOLD, 1);
    rc |= SetPLL_6381(entry, port);
    rc |= DigitalCoreReset_6381(port);
    // A null entry or a bus error stops here, before the download, and the hold is not lifted.
    if (rc != 0) {
        return rc;
    }
    rc |= Download(port, image);
    const bool freeze = AVL6381_FreezeFlag(port) == 1;
    // The memory map has to match the downloaded image, so three of these four addresses depend on
    // the freeze flag.
    rc |= W32(port, 0x228, 0x280000);
    rc |= W32(port, 0x22C, freeze ? 0x2D0008 : 0x2D4000);
    rc |= W32(port, 0x230, freeze ? 0x28CB00 : 0x28A000);
    rc |= W32(port, 0x234, freeze ? 0x2F2C08 : 0x2E8000);
    rc |= I2C_Write8_6381(port, c->i2cAddress, 0x225, 1);
    rc |= I2C_Write8_6381(port, c->i2cAddress, 0x226, c->configuredMode != 0 ? 1 : 0);
    rc |= I2C_Write16_6381(port, c->i2cAddress, 0x2D0000, c->configuredMode);
    rc |= I2C_Write16_6381(port, c->i2cAddress, 0x2D0002, 0);
    // Cleared before the hold is lifted, so that what CheckChipReady_6381 reads afterwards comes
    // from this boot and not from an earlier one.
    rc |= W32(port, REG_BOOT_STATUS, 0);
    rc |= W32(port, REG_CPU_HOLD, 0);
    return rc;
}

u16 AVL6381_Initialize(u16 i2cAddress, const AVL6381BoardConfig *config, u8 port)
{
    AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr || config == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 id = 0;
    {
        std::lock_guard hold(St().lock);
        // Reset first, so a chip whose identifier cannot be read boots as a normal one even if an
        // earlier boot had set the flag.
        St().freeze[port] = 0;
    }
    AVL6381_GetChipID(port, i2cAddress, &id);
    if (id == AVL6381_CHIP_ID_FREEZE) {
        std::lock_guard hold(St().lock);
        St().freeze[port] = 1;
    }
    // Stored before the calls below, since W32, ChooseImage and EntryIndex work from this record.
    c->i2cAddress = i2cAddress;
    c->configuredMode = config->mode;
    c->currentMode = config->mode;
    c->crystalIndex = config->crystalIndex;
    c->dtmbAdcInput = config->dtmbAdcInput;
    c->dvbcAdcInput = config->dvbcAdcInput;
    c->dtmbIfHz = config->dtmbIfHz;
    c->dvbcIfHz = config->dvbcIfHz;
    c->dtmbSymbolRateSps = config->dtmbSymbolRateSps;
    c->dvbcSymbolRateSps = config->dvbcSymbolRateSps;
    c->mpegSerial = config->mpegSerial;
    c->mpegClockPolarity = config->mpegClockPolarity;
    c->mpegContinuousOff = config->mpegContinuousOff;
    c->errorTestOptionA = 1;
    c->errorTestOptionB = 1;
    c->errorStatOption = 0;
    // A refused image boots nothing: the chip gets no register write.
    if (ChooseImage(port).empty()) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d] no checked firmware image, the chip is not booted\n", __func__,
                   __LINE__, port);
        return EC_GENERAL_FAIL;
    }
    u16 rc = InitSemaphore_6381(port);
    rc |= IBase_Initialize_6381(AVL6381_PLLEntry(port, EntryIndex(*c)), port);
    // With the waits in the loop, a chip that never becomes ready costs 10 + 20 x 10 = 210 ms of
    // sleep. The last check's code then stays in rc, and the set-up below still runs but the
    // result is nonzero.
    AVL6381_IBSP_Delay(READY_POLL_MS);
    // A chip that comes up ready hides the earlier steps' errors.
    for (u32 i = 0; i < READY_CHECKS; ++i) {
        rc = CheckChipReady_6381(port);
        if (rc == 0) {
            break;
        }
        AVL6381_IBSP_Delay(READY_POLL_MS);
    }
    const AVL6381OutputSettings_st *o = AVL6381_OutputSettings(port);
    rc |= IRx_Initialize_6381(port);
    rc |= DTMB_SetSymbolRate_6381(c->dtmbSymbolRateSps, port);
    rc |= SetMpegMode_6381(port);
    rc |= SetMpegSerialPin_6381(o->serialPin, port);
    rc |= SetMpegSerialOrder_6381(o->serialOrder, port);
    rc |= SetMpegSerialSyncPulse_6381(o->serialSync, port);
    rc |= SetMpegErrorBit_6381(o->errorBit, port);
    rc |= SetMpegErrorPola_6381(o->errorPola, port);
    rc |= SetMpegValidPola_6381(o->validPola, port);
    rc |= SetMpegPacketLen_6381(o->packetLen, port);
    if (c->mpegContinuousOff == 0) {
        // Serial output has a separate rate for each standard, while parallel output uses one rate
        // for both.
        const u32 hz = c->mpegSerial == 1 ? (c->currentMode == 0 ? o->dtmbSerialContinuousHz : o->dvbcSerialContinuousHz)
                                          : o->parallelContinuousHz;
        rc |= EnableMpegContinuousMode_6381(hz, port);
    }
    if (o->disableMpegOutput == 0) {
        rc |= EnableMpegOutput_6381(port);
    }
    // Needs the demodulator clock that SetPLL_6381 recorded during IBase_Initialize_6381.
    rc |= TunerI2C_Initialize_6381(port);
    rc |= SetAGCPola_6381(o->agcPola, port);
    if (o->disableAgc == 0) {
        rc |= EnableAGC_6381(port);
    }
    rc |= InitErrorStat_6381(port);
    rc |= W32(port, 0x6F4, 10);
    return rc;
}

u16 GetVersion_6381(AVL6381Version *version, u8 port)
{
    if (version == nullptr || AVL6381_Chip(port) == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 word = 0;
    // A failure here returns with the caller's structure unchanged. If the firmware read further
    // down fails instead, the chip and driver parts are already filled in.
    u16 rc = R32(port, REG_CHIP_VERSION, &word);
    if (rc != 0) {
        return rc;
    }
    ReadVersionPart(word, &version->chip);
    version->driver = DRIVER_VERSION;
    // The DTMB and DVB-C firmware keep their version at different registers, so the current mode
    // selects the address.
    switch (AVL6381_Chip(port)->currentMode) {
    case 0: rc = R32(port, REG_FW_VERSION_DTMB, &word); break;
    case 1: rc = R32(port, REG_FW_VERSION_DVBC, &word); break;
    default: break;
    }
    ReadVersionPart(word, &version->firmware);
    return rc;
}

// Asks the chip itself instead of the stored record. The caller's value is left alone when the
// read fails.
u16 GetMode_6381(u8 *mode, u8 port)
{
    if (mode == nullptr || AVL6381_Chip(port) == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u32 word = 0;
    const u16 rc = R32(port, REG_FW_MODE, &word);
    if (rc == 0) {
        *mode = static_cast<u8>(word);
    }
    return rc;
}

u16 ResetFwData_6381(std::span<const u8> image, u8 port)
{
    AVL6381_Chip_st *c = AVL6381_Chip(port);
    // The check comes before the store is touched, so a refused image leaves an earlier custom
    // image in force.
    if (c == nullptr || (!image.empty() && AVL6381_CheckImage(image) != 0)) {
        return EC_GENERAL_FAIL;
    }
    std::lock_guard hold(St().lock);
    // The bytes are copied, so the caller may release its buffer afterwards. The copy can move the
    // vector's storage, which is why customFirmware is set again right after it.
    St().custom[port].assign(image.begin(), image.end());
    c->customFirmware = St().custom[port].empty() ? nullptr : St().custom[port].data();
    return 0;
}
