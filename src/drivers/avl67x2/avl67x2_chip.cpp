// AVL67X2 chip object, bring-up and standard switch.
#include "drivers/avl67x2/avl67x2_chip.h"

#include "core/log.h"
#include "drivers/avl67x2/avl67x2_patch.h"
#include "drivers/avl67x2/avl67x2_priv.h"
#include "drivers/avl67x2/avl67x2_rx.h"
#include "drivers/avlpatch/avl_fwpatch.h"

#include <array>
#include <cstdio>
#include <vector>

using namespace avl67x2;

namespace {

// Of these nine registers set to 1, six go back to 0 through kResetOff. 0xB10840, 0xB10010 and
// 0x110840 are still 1 when the patch is loaded. The last of them is also kBootHold, so the chip
// counts as not ready for as long as it reads 1.
constexpr std::array<u32, 9> kResetOn = {0xB10840, 0xB10010, 0x110840, 0x110010, 0x1000A8,
                                         0x1000AC, 0x100018, 0x1000FC, 0x1000EC};
constexpr std::array<u32, 6> kResetOff = {0x1000A8, 0x1000AC, 0x100018, 0x1000FC, 0x1000EC, 0x110010};
constexpr u32 kBootHold = 0x110840;
constexpr u32 kBootStatus = 0xA0;
constexpr u32 kBootRunning = 0x5AA57FF7;
constexpr u32 kGpioPins = 5;

// The config tables hold what callers set for a port; the chip objects hold the working copy that
// ChipDataInit takes from them. A change to a table therefore does not reach a chip object by
// itself.
struct ChipState {
    std::array<AVL67X2_ChipData, AVL67X2_PORTS> chips{};
    std::array<AVL67X2_CommonConfig, AVL67X2_PORTS> common{};
    std::array<AVL67X2_DVBTxConfig, AVL67X2_PORTS> dvbtx{};
    std::array<AVL67X2_ISDBTConfig, AVL67X2_PORTS> isdbt{};
    std::array<AVL67X2_DVBCConfig, AVL67X2_PORTS> dvbc{};
    // 2 matches no annex: the first DVB-C switch on ports 0 and 1 reboots.
    std::array<u32, AVL67X2_PORTS> lastDvbcStandard{};
    ChipState() { Defaults(); }
    void Defaults()
    {
        // Ports 0 and 1 share one bus and ports 2 and 3 the other, so each pair needs two
        // different addresses, 0x15 and 0x14. Port 0 alone has clock mode 1, which makes SetTSMode
        // leave out the output clock registers.
        common = {{{0x15, 2, 1, 1, 1}, {0x14, 2, 1, 1, 0}, {0x15, 2, 1, 1, 0}, {0x14, 2, 1, 1, 0}}};
        dvbtx.fill({0, 5000000, 0});
        isdbt.fill({0, 0, 5000000, 0});
        dvbc.fill({0, 5000000, 6875000, 0, 0});
        lastDvbcStandard = {2, 2, 0, 0};
    }
};

// The state is built on the first call, so its tables hold their defaults before a caller can see
// them, whatever the order in which other static objects start.
ChipState &St()
{
    static ChipState s;
    return s;
}

bool Valid(u8 port) { return port < AVL67X2_PORTS; }

// T ties the configuration to the table of the same type, so a DVB-C entry cannot land in the
// ISDB-T table. A refused call leaves the table as it was.
template <typename T>
u16 SetEntry(u8 port, const T *config, std::array<T, AVL67X2_PORTS> &table)
{
    if (!Valid(port) || config == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    table[port] = *config;
    return AVL67X2_EC_OK;
}

template <typename T>
u16 GetEntry(u8 port, T *config, const std::array<T, AVL67X2_PORTS> &table)
{
    if (config == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // A port out of range still fills *config, with the entry of port 0, next to the failure code.
    // Callers have to look at the code to tell this from a real entry.
    if (!Valid(port)) {
        *config = table[0];
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *config = table[port];
    return AVL67X2_EC_OK;
}

// The readiness loop of a boot: at most 100 waits of 20 ms.
u16 WaitReady(u8 port, AVL67X2_ChipData *chip)
{
    u32 waits = 0;
    // The check comes before the count, so a chip that stays down is asked 101 times over at least
    // 2 s of sleep. A bus error counts as not ready and is retried like any other answer.
    while (AVL67X2_IBaseCheckChipReady(port, chip) != 0) {
        if (waits >= AVL67X2_READY_WAITS) {
            std::printf("<<AVL67X2>>: AVL67X2_IBaseCheckChipReady failed!! \n");
            return AVL67X2_EC_GENERAL_FAIL;
        }
        AVL67X2_IBSP_Delay(AVL67X2_READY_WAIT_MS);
        ++waits;
    }
    return AVL67X2_EC_OK;
}

// The receiver and TS set-up that follows every boot, with the given TS
// values.
u16 SetUpAfterBoot(u8 port, u32 mode, AVL67X2_ChipData *chip, const std::array<u32, 9> &ts)
{
    // The order matters. SetInternalFunc comes first because IRxInitialize calls through the
    // pointer it sets. IRxInitialize comes before the TS and tuner steps because the receiver
    // set-up, as in DVBCInitialize, reads the output and core clocks they compute with. Results
    // are ORed, so a failed step does not stop the later ones, and the code returned can be a mix:
    // 2 and 4 give 6.
    u16 rc = AVL67X2_SetInternalFunc(mode, chip);
    rc |= W8(port, chip, AVL67X2_REG_CLOCK_SELECT, chip->clockSelect);
    rc |= AVL67X2_IRxInitialize(port, chip);
    rc |= AVL67X2_SetTSMode(port, chip);
    rc |= AVL67X2_SetTSSerialPin(port, ts[0], chip);
    rc |= AVL67X2_SetTSSerialOrder(port, ts[1], chip);
    rc |= AVL67X2_SetTSSerialSyncPulse(port, ts[2], chip);
    rc |= AVL67X2_SetTSErrorBit(port, ts[3], chip);
    rc |= AVL67X2_SetTSErrorPola(port, ts[4], chip);
    rc |= AVL67X2_SetTSValidPola(port, ts[5], chip);
    rc |= AVL67X2_SetTSPacketLen(port, ts[6], chip);
    // This writes the same register as the serial order above, 0xA0020E, so the parallel value is
    // the one that stays in the chip.
    rc |= AVL67X2_SetTSParallelOrder(port, ts[7], chip);
    rc |= AVL67X2_SetTSParallelPhase(port, ts[8], chip);
    rc |= AVL67X2_TunerI2CInitialize(port, chip);
    rc |= AVL67X2_InitErrorStat(port, chip);
    return rc;
}

// The positions are the contract: SetUpAfterBoot and Wakeup pick the values by index, ts[0] for
// the serial pin up to ts[8] for the parallel phase. A changed order here has to be changed in
// both of them and in the literal list in Initialize.
std::array<u32, 9> StoredTs(const AVL67X2_ChipData *c)
{
    return {c->tsSerialPin,     c->tsSerialOrder,   c->tsSerialSyncPulse, c->tsErrorBit,     c->tsErrorPolarity,
            c->tsValidPolarity, c->tsPacketLength, c->tsParallelOrder,   c->tsParallelPhase};
}

// The member pointer picks which of the three image slots is filled, so the three public setters
// share one check. A refused image leaves the slot and fwSupplied untouched.
u16 StoreImage(const u8 *image, u32 size, AVL67X2_ChipData *chip, AVL67X2_FwRef AVL67X2_ChipData::*slot)
{
    // A supplied image is run by the loader as it is: only a sound one is kept.
    if (chip == nullptr || image == nullptr || AvlPatch_Check(image, size, 4, nullptr) != 0) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Only the pointer and the size are kept. The buffer stays the caller's and has to live as
    // long as the chip may be booted again, since each SetMode that reboots reads it anew.
    chip->*slot = {image, size};
    chip->fwSupplied = 1;
    return AVL67X2_EC_OK;
}

// Read, change one bit, write back, so the other pins keep their state. A failed read returns
// before the write, or the zero in v would clear them. The bit number is not checked here; callers
// pass pins below 5. Example: bit 3 on turns 0x11 into 0x19.
u16 SetBit(u8 port, AVL67X2_ChipData *chip, u32 reg, u32 bit, bool on)
{
    u32 v = 0;
    u16 rc = R32(port, chip, reg, &v);
    if (rc != 0) {
        return rc;
    }
    v = on ? v | (1u << bit) : v & ~(1u << bit);
    return W32(port, chip, reg, v);
}

}  // namespace

AVL67X2_ChipData *AVL67X2_GetChipData(u8 port)
{
    return Valid(port) ? &St().chips[port] : nullptr;
}

void AVL67X2_ResetChipState()
{
    ChipState &s = St();
    for (AVL67X2_ChipData &c : s.chips) {
        const AVL67X2_Semaphore sem = c.semRx;
        c = AVL67X2_ChipData{};
        c.semRx = sem;  // created once per port, never destroyed
    }
    s.Defaults();
}

u16 AVL67X2_SetCommonConfig(u8 port, const AVL67X2_CommonConfig *c) { return SetEntry(port, c, St().common); }
u16 AVL67X2_GetCommonConfig(u8 port, AVL67X2_CommonConfig *c) { return GetEntry(port, c, St().common); }
u16 AVL67X2_SetDVBTxConfig(u8 port, const AVL67X2_DVBTxConfig *c) { return SetEntry(port, c, St().dvbtx); }
u16 AVL67X2_GetDVBTxConfig(u8 port, AVL67X2_DVBTxConfig *c) { return GetEntry(port, c, St().dvbtx); }
u16 AVL67X2_SetISDBTConfig(u8 port, const AVL67X2_ISDBTConfig *c) { return SetEntry(port, c, St().isdbt); }
u16 AVL67X2_GetISDBTConfig(u8 port, AVL67X2_ISDBTConfig *c) { return GetEntry(port, c, St().isdbt); }
u16 AVL67X2_SetDVBCConfig(u8 port, const AVL67X2_DVBCConfig *c) { return SetEntry(port, c, St().dvbc); }
u16 AVL67X2_GetDVBCConfig(u8 port, AVL67X2_DVBCConfig *c) { return GetEntry(port, c, St().dvbc); }

// Fills the chip object from the four tables without any bus access. It has to run before
// Initialize, which takes the address, clock select and receiver settings from the object. It also
// clears the sleep and AGC flags, but leaves the stored TS values and the firmware slots alone.
u16 AVL67X2_ChipDataInit(u8 port)
{
    if (!Valid(port)) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    AVL67X2_CommonConfig common{};
    AVL67X2_DVBTxConfig tx{};
    AVL67X2_ISDBTConfig isdbt{};
    AVL67X2_DVBCConfig dvbc{};
    const u16 rc = AVL67X2_GetCommonConfig(port, &common) | AVL67X2_GetDVBTxConfig(port, &tx) |
                   AVL67X2_GetISDBTConfig(port, &isdbt) | AVL67X2_GetDVBCConfig(port, &dvbc);
    if (rc != 0) {
        return rc;
    }
    AVL67X2_ChipData &c = St().chips[port];
    c.usI2CAddr = common.i2cAddr;
    c.clockSelect = common.clockSelect;
    c.tsMode = common.tsMode;
    c.tsClockEdge = common.tsClockEdge;
    c.tsClockMode = common.tsClockMode;
    c.dvbtxInputPath = tx.inputPath;
    c.dvbtxIfHz = tx.ifHz;
    c.dvbtxInputOption = tx.inputOption;
    c.isdbtInputPath = isdbt.inputPath;
    c.isdbtBandwidth = isdbt.bandwidth;
    c.isdbtIfHz = isdbt.ifHz;
    c.isdbtInputOption = isdbt.inputOption;
    c.dvbcInputPath = dvbc.inputPath;
    c.dvbcIfHz = dvbc.ifHz;
    c.dvbcSymbolRate = dvbc.symbolRate;
    c.dvbcInputOption = dvbc.inputOption;
    c.dvbcStandard = dvbc.standard;
    c.sleeping = 0;
    c.tcAgcDisabled = 0;
    return AVL67X2_EC_OK;
}

u16 AVL67X2_EnableSWStrapMode(u8 port, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return W32(port, chip, 0x101104, 15);
}

// Puts the chip into reset, releases part of it and loads the patch for eCurrentMode, which the
// caller must have set. It does not wait for the firmware to start; WaitReady does that
// afterwards.
u16 AVL67X2_IBaseInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    const u32 mode = chip->eCurrentMode;
    AVL67X2_FwRef image{};
    // This vector owns the bytes that image points to when the built-in patch is used, so it has
    // to outlive the ParseFwPatch call below.
    std::vector<u8> builtIn;
    // One supplied image switches all modes to the supplied slots. A mode whose slot holds no data
    // then ends in the error branch below and does not fall back to the built-in patch.
    if (chip->fwSupplied != 0) {
        image = mode == AVL67X2_MODE_DVBC ? chip->dvbcFw : mode == AVL67X2_MODE_ISDBT ? chip->isdbtFw : chip->dvbtxFw;
    } else if (AVL67X2_LoadPatchImage(mode, &builtIn)) {
        image = {builtIn.data(), static_cast<u32>(builtIn.size())};
    }
    u16 rc = 0;
    for (u32 reg : kResetOn) rc |= W32(port, chip, reg, 1);
    AVL67X2_IBSP_Delay(1);
    for (u32 reg : kResetOff) rc |= W32(port, chip, reg, 0);
    // By now the reset writes have been made, so without an image the chip is left in reset and
    // the failure is added to rc. The port is logged because the caller goes on to poll for
    // readiness all the same.
    if (image.data == nullptr) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d] no checked patch image %s, the chip is not booted\n",
                   __func__, __LINE__, port, AVL67X2_PatchName(mode));
        rc |= AVL67X2_EC_GENERAL_FAIL;
    } else {
        rc |= AVL67X2_ParseFwPatch(port, image.data, image.size, chip);
    }
    AVL67X2_IBSP_Delay(1);
    return rc;
}

// Returns 0 only when both reads worked, the hold register is not 1 and the status word matches
// exactly. A bus error is returned as its own code, so a caller can tell it from a chip that is
// still starting.
u16 AVL67X2_IBaseCheckChipReady(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 hold = 0;
    u32 status = 0;
    const u16 rc = R32(port, chip, kBootHold, &hold) | R32(port, chip, kBootStatus, &status);
    if (rc != 0) {
        return rc;
    }
    return hold != 1 && status == kBootRunning ? AVL67X2_EC_OK : AVL67X2_EC_GENERAL_FAIL;
}

// Halts the receiver and runs the two common steps before the part that depends on the standard.
// That part is reached through chip->initialize, so SetInternalFunc must have run for the current
// mode; with no pointer set the call fails instead of jumping to null.
u16 AVL67X2_IRxInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    rc |= Cmd(port, chip, RxCmdInitStep1);
    rc |= Cmd(port, chip, RxCmdInitStep2);
    rc |= chip->initialize != nullptr ? chip->initialize(port, chip) : AVL67X2_EC_GENERAL_FAIL;
    return rc;
}

// Points the object's five calls at one standard, with no bus access. They must match the firmware
// in the chip, so this runs after each boot. An unknown mode fails and leaves the pointers of the
// previous standard in place.
u16 AVL67X2_SetInternalFunc(u32 mode, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    switch (mode) {
    case AVL67X2_MODE_DVBC:
        chip->initialize = AVL67X2_DVBCInitialize;
        chip->getLockStatus = AVL67X2_DVBCGetLockStatus;
        chip->getSNR = AVL67X2_DVBCGetSNR;
        chip->getSignalQuality = AVL67X2_DVBCGetSignalQuality;
        chip->getPrePostBER = AVL67X2_DVBCGetPrePostBER;
        return AVL67X2_EC_OK;
    case AVL67X2_MODE_DVBTX:
        chip->initialize = AVL67X2_DVBTxInitialize;
        chip->getLockStatus = AVL67X2_DVBTxGetLockStatus;
        chip->getSNR = AVL67X2_DVBTxGetSNR;
        chip->getSignalQuality = AVL67X2_DVBTxGetSignalQuality;
        chip->getPrePostBER = AVL67X2_DVBTxGetPrePostBER;
        return AVL67X2_EC_OK;
    case AVL67X2_MODE_ISDBT:
        chip->initialize = AVL67X2_ISDBTInitialize;
        chip->getLockStatus = AVL67X2_ISDBTGetLockStatus;
        chip->getSNR = AVL67X2_ISDBTGetSNR;
        chip->getSignalQuality = AVL67X2_ISDBTGetSignalQuality;
        chip->getPrePostBER = AVL67X2_ISDBTGetPrePostBER;
        return AVL67X2_EC_OK;
    default:
        return AVL67X2_EC_GENERAL_FAIL;
    }
}

// First bring-up: it boots in any case, without asking the chip which mode it runs. The nine
// literals are the starting TS values, and the setters store them in the object, which is where
// SetMode and Wakeup find them later.
u16 AVL67X2_Initialize(u8 port, u32 mode, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->eCurrentMode = mode;
    u16 rc = AVL67X2_IBaseInitialize(port, chip);
    rc |= WaitReady(port, chip);
    rc |= SetUpAfterBoot(port, mode, chip, {0, 1, 1, 1, 0, 0, 0, 1, 0});
    return rc;
}

u16 AVL67X2_GetDemodMode(u8 port, u32 *mode, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr || mode == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return R32(port, chip, AVL67X2_REG_MODE, mode);
}

// Reboots only when the firmware has to change. Unlike Initialize, it first asks the chip for its
// mode and afterwards puts back the stored TS values, so settings made since bring-up survive the
// switch.
u16 AVL67X2_SetMode(u8 port, u32 newMode, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // The read goes straight into eCurrentMode, so the decisions below rest on what the chip
    // reports and not on what was last asked for. If the read fails, nothing has been halted or
    // reset yet.
    u16 rc = AVL67X2_GetDemodMode(port, &chip->eCurrentMode, chip);
    if (rc != 0) {
        return rc;
    }
    // A reference, so the assignment further down updates the remembered standard of this port.
    u32 &last = St().lastDvbcStandard[port];
    if (chip->eCurrentMode == newMode && newMode != AVL67X2_MODE_DVBC) {
        return AVL67X2_EC_OK;
    }
    // Two DVB-C requests share one mode number, so the annex decides. With last at 0 and
    // dvbcStandard at 1, the mode is unchanged but the chip is still booted again.
    if (chip->eCurrentMode == AVL67X2_MODE_DVBC && newMode == AVL67X2_MODE_DVBC && chip->dvbcStandard == last) {
        return AVL67X2_EC_OK;
    }
    u8 lastCommand = 0;
    rc |= AVL67X2_IBaseGetLastCommand(port, &lastCommand, chip);
    // A DVB-C receiver whose last command was an acquire gets an extra halt before the one below,
    // which is sent in each case.
    if (chip->eCurrentMode == AVL67X2_MODE_DVBC && lastCommand == RxCmdAcquire) {
        rc |= Cmd(port, chip, RxCmdHalt);
    }
    chip->eCurrentMode = newMode;
    if (newMode == AVL67X2_MODE_DVBC) {
        last = chip->dvbcStandard;
    }
    rc |= Cmd(port, chip, RxCmdHalt);
    rc |= AVL67X2_EnableSWStrapMode(port, chip);
    rc |= AVL67X2_IBaseInitialize(port, chip);
    rc |= WaitReady(port, chip);
    rc |= SetUpAfterBoot(port, newMode, chip, StoredTs(chip));
    return rc;
}

// The flag is set only when both commands were accepted. From then on the DVB-C lock calls return
// AVL67X2_EC_SLEEP without touching the bus, until Wakeup succeeds.
u16 AVL67X2_Sleep(u8 port, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    const u16 rc = Cmd(port, chip, RxCmdHalt) | Cmd(port, chip, RxCmdSleep);
    if (rc == 0) {
        chip->sleeping = 1;
    }
    return rc;
}

// Repeats the set-up that follows a boot, but loads no firmware and does not wait for readiness.
// The standard's pointers are still those of the last SetInternalFunc.
u16 AVL67X2_Wakeup(u8 port, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt) | Cmd(port, chip, RxCmdWake);
    rc |= W8(port, chip, AVL67X2_REG_CLOCK_SELECT, chip->clockSelect);
    rc |= AVL67X2_IRxInitialize(port, chip);
    rc |= AVL67X2_SetTSMode(port, chip);
    // Taken as a copy, and with the values the setters last stored, so the output comes back as it
    // was configured before the sleep.
    const std::array<u32, 9> ts = StoredTs(chip);
    rc |= AVL67X2_SetTSSerialPin(port, ts[0], chip);
    rc |= AVL67X2_SetTSSerialOrder(port, ts[1], chip);
    rc |= AVL67X2_SetTSSerialSyncPulse(port, ts[2], chip);
    rc |= AVL67X2_SetTSErrorBit(port, ts[3], chip);
    rc |= AVL67X2_SetTSErrorPola(port, ts[4], chip);
    rc |= AVL67X2_SetTSValidPola(port, ts[5], chip);
    rc |= AVL67X2_SetTSPacketLen(port, ts[6], chip);
    rc |= AVL67X2_SetTSParallelOrder(port, ts[7], chip);
    rc |= AVL67X2_SetTSParallelPhase(port, ts[8], chip);
    // An output that was switched off on purpose stays off; only DisableTSOutput sets this flag.
    if (chip->tsOutputDisabled == 0) {
        rc |= AVL67X2_EnableTSOutput(port, chip);
    }
    rc |= AVL67X2_TunerI2CInitialize(port, chip);
    rc |= AVL67X2_InitErrorStat(port, chip);
    // One failed step leaves the object marked as asleep, so locks stay refused and the caller can
    // try the wake-up again.
    if (rc == 0) {
        chip->sleeping = 0;
    }
    return rc;
}

u16 AVL67X2_DVBCSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip)
{
    return StoreImage(image, size, chip, &AVL67X2_ChipData::dvbcFw);
}

u16 AVL67X2_DVBTxSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip)
{
    return StoreImage(image, size, chip, &AVL67X2_ChipData::dvbtxFw);
}

u16 AVL67X2_ISDBTSetFwData(const u8 *image, u32 size, AVL67X2_ChipData *chip)
{
    return StoreImage(image, size, chip, &AVL67X2_ChipData::isdbtFw);
}

// Needs outputClockHz, which the receiver set-up reads from the chip, so it must come after
// IRxInitialize. With clock mode 0 the clock is written out, and for TS modes other than 1 also
// its quarter: 200000000 gives 50000000 in 0xA00224. Any other clock mode only clears 0xA0020A.
u16 AVL67X2_SetTSMode(u8 port, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = W8(port, chip, 0xA0020C, chip->tsMode);
    rc |= W8(port, chip, 0xA0020B, chip->tsClockEdge);
    if (chip->tsClockMode == 0) {
        rc |= W8(port, chip, 0xA0020A, 1);
        rc |= W32(port, chip, 0xA00228, chip->outputClockHz);
        if (chip->tsMode != 1) {
            rc |= W32(port, chip, 0xA00224, chip->outputClockHz / 4);
        }
    } else {
        rc |= W8(port, chip, 0xA0020A, 0);
    }
    return rc;
}

u16 AVL67X2_SetTSSerialPin(u8 port, u32 value, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->tsSerialPin = value;
    return W8(port, chip, 0xA0020F, value);
}

// Each setter stores the value before it writes, so a value whose write failed is still sent again
// by the next Wakeup or by a SetMode that reboots. Unlike SetTSSerialPin, these do not check the
// port themselves.
#define AVL67X2_TS_SETTER(name, field, reg)                                  \
    u16 name(u8 port, u32 value, AVL67X2_ChipData *chip)                     \
    {                                                                        \
        if (chip == nullptr) {                                               \
            return AVL67X2_EC_GENERAL_FAIL;                                  \
        }                                                                    \
        chip->field = value;                                                 \
        return W8(port, chip, reg, value);                                   \
    }

AVL67X2_TS_SETTER(AVL67X2_SetTSSerialOrder, tsSerialOrder, 0xA0020E)
AVL67X2_TS_SETTER(AVL67X2_SetTSSerialSyncPulse, tsSerialSyncPulse, 0xA0020D)
AVL67X2_TS_SETTER(AVL67X2_SetTSErrorBit, tsErrorBit, 0xA00208)
AVL67X2_TS_SETTER(AVL67X2_SetTSErrorPola, tsErrorPolarity, 0xA00211)
AVL67X2_TS_SETTER(AVL67X2_SetTSValidPola, tsValidPolarity, 0xA00210)
AVL67X2_TS_SETTER(AVL67X2_SetTSPacketLen, tsPacketLength, 0xA00209)
AVL67X2_TS_SETTER(AVL67X2_SetTSParallelOrder, tsParallelOrder, 0xA0020E)
AVL67X2_TS_SETTER(AVL67X2_SetTSParallelPhase, tsParallelPhase, 0xA00237)
#undef AVL67X2_TS_SETTER

u16 AVL67X2_EnableTSOutput(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->tsOutputDisabled = 0;
    return W32(port, chip, 0x1010F4, 1);
}

// The flag outlives the write: Wakeup reads it to decide whether to switch the output on again.
u16 AVL67X2_DisableTSOutput(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->tsOutputDisabled = 1;
    return W32(port, chip, 0x1010F4, 0);
}

// Enabled and disabled differ in one bit of 0x120000 (6 against 2). The flag makes the choice
// last, because DVBCInitialize applies it again after a boot or a wake-up; ChipDataInit sets it
// back to enabled.
u16 AVL67X2_EnableTCAGC(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->tcAgcDisabled = 0;
    return W32(port, chip, 0x120000, 6);
}

u16 AVL67X2_DisableTCAGC(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    chip->tcAgcDisabled = 1;
    return W32(port, chip, 0x120000, 2);
}

u16 AVL67X2_TunerI2CInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Holds the tuner-side master in reset for at least 1 ms while the write of 0 waits. The
    // settings below come after the release.
    u16 rc = W32(port, chip, 0x118000, 1);
    AVL67X2_IBSP_Delay(1);
    rc |= W32(port, chip, 0x118000, 0);
    u32 v = 0;
    rc |= R32(port, chip, 0x118004, &v);
    rc |= W32(port, chip, 0x118004, v & ~1u);
    rc |= W32(port, chip, AVL67X2_REG_BYPASS, 2);
    // Dividing by 1000 first keeps the product within 32 bits. A core clock of 250000000 gives
    // 250000 * 42 / 300000 = 35, while 250000000 * 42 would overflow. coreClockHz must have been
    // read by the receiver set-up before, or the divider is computed from an old value or from 0.
    rc |= W32(port, chip, 0x118018, (chip->coreClockHz / 1000) * 42 / 300000);
    return rc;
}

namespace {

// Writes the same value three times and returns the code of the last write only, so an earlier bus
// error does not show when the third write works. 7 and 6 differ in bit 0, which opens or closes
// the path to the tuner.
u16 Bypass(u8 port, AVL67X2_ChipData *chip, u32 value)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    for (u32 i = 0; i < 3; ++i) {
        rc = W32(port, chip, AVL67X2_REG_BYPASS, value);
    }
    return rc;
}

}  // namespace

u16 AVL67X2_I2CBypassOn(u8 port, AVL67X2_ChipData *chip) { return Bypass(port, chip, 7); }
u16 AVL67X2_I2CBypassOff(u8 port, AVL67X2_ChipData *chip) { return Bypass(port, chip, 6); }

// The family is stored as soon as its own read works, so it can be filled even when the call fails
// on the firmware word. The API numbers are constants of this driver and do not come from the
// chip.
u16 AVL67X2_GetVersion(u8 port, AVL67X2_VersionInfo *version, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr || version == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 family = 0;
    u16 rc = R32(port, chip, AVL67X2_REG_FAMILY_ID, &family);
    if (rc == 0) {
        version->familyId = family;
    }
    u32 word = 0;
    const u16 rc2 = R32(port, chip, 0xA8, &word);
    if ((rc | rc2) != 0) {
        return rc | rc2;
    }
    // The word packs major, minor and build from the top down: 0x01020304 gives major 1, minor 2
    // and build 0x0304, which is 772.
    version->fwMajor = static_cast<u8>(word >> 24);
    version->fwMinor = static_cast<u8>(word >> 16);
    version->fwBuild = static_cast<u16>(word & 0xFFFF);
    version->apiMajor = 1;
    version->apiMinor = 2;
    version->apiBuild = 1;
    return AVL67X2_EC_OK;
}

// The register is read before pin and enable are checked, so a bus error takes precedence over a
// bad argument. If the bit already has the wanted value, nothing is written.
u16 AVL67X2_SetGPIORedirection(u8 port, u32 pin, u32 enable, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x10120C, &v);
    if (rc != 0) {
        return rc;
    }
    if (pin >= kGpioPins || enable > 1) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    const bool set = ((v >> pin) & 1) != 0;
    if (set == (enable == 1)) {
        return AVL67X2_EC_OK;
    }
    return W32(port, chip, 0x10120C, enable == 1 ? v | (1u << pin) : v & ~(1u << pin));
}

// The pin is redirected first, and this also checks pin, port and chip. A direction above 1 is
// refused only after that, so the redirection stays in force. The bit is inverted: direction 0
// sets it and 1 clears it.
u16 AVL67X2_SetGPIODirection(u8 port, u32 pin, u32 direction, AVL67X2_ChipData *chip)
{
    u16 rc = AVL67X2_SetGPIORedirection(port, pin, 1, chip);
    if (rc != 0) {
        return rc;
    }
    if (direction > 1) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return SetBit(port, chip, 0x101208, pin, direction == 0);
}

u16 AVL67X2_SetGPIOValue(u8 port, u32 pin, u32 value, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr || value > 1) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // A pin out of range fails in any case; the read is still made, so a bus error is mixed into
    // the code. Nothing is written.
    if (pin >= kGpioPins) {
        u32 v = 0;
        return R32(port, chip, 0x101204, &v) | AVL67X2_EC_GENERAL_FAIL;
    }
    return SetBit(port, chip, 0x101204, pin, value == 1);
}

// Reads 0x101200, not the 0x101204 that SetGPIOValue writes. *value is changed only on success.
u16 AVL67X2_GetGPIOValue(u8 port, u32 pin, u32 *value, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || chip == nullptr || value == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x101200, &v);
    if (rc != 0) {
        return rc;
    }
    if (pin >= kGpioPins) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *value = (v >> pin) & 1;
    return AVL67X2_EC_OK;
}

u16 AVL67X2_RunSDRAMTest(u8 port, u32 *first, u32 *second, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || first == nullptr || second == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt) | Cmd(port, chip, RxCmdMemTest);
    // Starts at 1 so that at least one poll is made. 800 polls with 5 ms before each give the test
    // at least 4 s to end.
    u8 busy = 1;
    for (u32 polls = 0; polls < 800 && busy == 1; ++polls) {
        AVL67X2_IBSP_Delay(5);
        rc |= R8(port, chip, 0x10B, &busy);
    }
    // A test that does not end is shown by 0x800 in both results and not by the return code, which
    // only carries command and bus errors.
    if (busy == 1) {
        *first = 0x800;
        *second = 0x800;
        return rc;
    }
    rc |= R32(port, chip, 0xE4, first);
    rc |= R32(port, chip, 0xE0, second);
    return rc;
}

// The phase is neither range-checked nor stored in the chip object, so no later set-up step here
// writes it again.
u16 AVL67X2_SetDLLOutPhase(u8 port, u8 phase, AVL67X2_ChipData *chip)
{
    return chip == nullptr ? AVL67X2_EC_GENERAL_FAIL : W8(port, chip, 0x2B7, phase);
}

u16 AVL67X2_SetDLLReadPhase(u8 port, u8 phase, AVL67X2_ChipData *chip)
{
    return chip == nullptr ? AVL67X2_EC_GENERAL_FAIL : W8(port, chip, 0x2B6, phase);
}
