// AVL6211 port wrapper: bring-up, lock, lock state with the I2C fault flag,
// and the reception figures of a locked port.
#include "drivers/avl6211/avl6211_ops.h"

#include "core/log.h"
#include "core/platform.h"
#include "drivers/avl6211/avl6211_chip.h"
#include "drivers/frontend/fe_status.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Failed bus reads in a row, counted across calls, before AVLTunerGetTunerStatus raises the port's
// I2C fault.
constexpr u32 I2C_FAULT_READS = 5;
constexpr u32 STATUS_READS = 3;
constexpr u32 STATUS_RETRY_MS = 20;
// Upper limit on status reads after a halt request, with a pause after each read that still finds
// it running.
constexpr u32 HALT_READS = 20;
constexpr u32 LOCK_POLL_MS = 10;
constexpr u32 SETTLE_MS = 150;
constexpr u32 BRINGUP_PAUSE_MS = 100;
constexpr u32 DEFAULT_MARGIN = 5;
// The flags passed with every lock request. The assertion below stops the build if a change to one
// of the constants alters the combined value.
constexpr u32 LOCK_FLAGS = (AVL_STD_UNDEFINED << AVL_CH_STANDARD_SHIFT) | AVL_CH_AUTO_IQ | AVL_CH_ADAPTIVE;
static_assert(LOCK_FLAGS == 0x70);

// The chip and tuner objects are handed to the chip layer by pointer, so a port must stay at one
// address. The atomic fields can be polled while another thread works on the port.
struct Port_st {
    DvbSxChipObject chip;
    DvbSxTunerObject tuner;
    std::atomic<u32> u32TunerFrequency{0};
    std::atomic<u32> u32DemodState{0};
    std::atomic<u8> u8I2CErrorCnt{0};
    std::atomic<u8> u8I2Cstatus{0};
    std::atomic<u8> u8TunerFault{0};  // the last lock's tuner programming failed
};

// fileLock guards the firmware path and nothing else; it does not serialise work on the ports.
struct State_st {
    std::array<Port_st, AVL6211_PORTS> ports;
    std::mutex fileLock;
    std::string firmwareFile = AVL6211_FIRMWARE_FILE;
    State_st()
    {
        for (u32 p = 0; p < AVL6211_PORTS; ++p) {
            ports[p].chip = {};
            // Even and odd ports differ in their chip address. It is assigned when the state is
            // built, and AVL6211_ResetState leaves it alone.
            ports[p].chip.usI2CAddr = p % 2 == 0 ? AVL6211_ADDR_EVEN : AVL6211_ADDR_ODD;
            ports[p].tuner = {};
        }
    }
};

State_st &St()
{
    static State_st s_state;
    return s_state;
}

bool Valid(u8 port) { return port < AVL6211_PORTS; }

// Always reports success: whether a signal is locked is read from the demodulator, not from the
// tuner.
u16 TunerLockStatus(DvbSxTunerObject *) { return AVL_EC_OK; }

// The image is read at every bring-up, so a replaced file is taken up.
bool ReadFirmware(std::vector<u8> *image)
{
    std::string name;
    {
        // The path is copied under the lock, and the file is then read without it, so a slow read
        // does not hold up AVL6211_SetFirmwareFile.
        std::lock_guard hold(St().fileLock);
        name = St().firmwareFile;
    }
    std::ifstream in(Path_Resolve(name), std::ios::binary);
    if (in) {
        image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The buffer iterators leave the stream's state flags alone, so a stream in error here is one
    // that did not open. An empty file counts as unreadable too.
    if (!in || image->empty()) {
        LOG_AT("ERROR", "TUNER", "AVL6211 firmware %s cannot be read\n", name.c_str());
        return false;
    }
    return true;
}

// Asks the receiver to halt and polls until it no longer reports running. If the reads run out,
// the running code itself is returned, which callers treat as a failure like any other code but
// AVL_EC_OK.
u16 HaltAndWait(u8 port, DvbSxChipObject *chip)
{
    u16 rc = AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_HALT, chip);
    if (rc == AVL_EC_OK) {
        for (u32 reads = 0; reads < HALT_READS; ++reads) {
            rc = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
            if (rc != AVL_EC_RUNNING) {
                break;
            }
            AVL_DVBSx_IBSP_Delay(AVL_OP_WAIT_MS);
        }
    }
    if (rc != AVL_EC_OK) {
        std::printf("\r\n CPU halt failed! Err = %d \r\n", rc);
    }
    return rc;
}

// Brings a port up in fixed order: firmware, boot check, receiver, gain control, spectrum
// polarity, transport output, tuner, DiSEqC. The first checked step that fails ends it and its
// code is returned, leaving the later steps undone.
u16 Initialize(u8 port, DvbSxChipObject *chip, DvbSxTunerObject *tuner)
{
    Init_AVL_DVBSx_ChipObject(chip);
    tuner->usTunerAddr = AVL_TUNER_ADDRESS;
    tuner->usRepeaterKHz = AVL_TUNER_BUS_KHZ;
    tuner->uiParams = 0;
    tuner->uiSymbolRate = AVL_TUNER_SET_UP_RATE;
    // The tuner object keeps a pointer to the chip object. Both live in the static port table, so
    // the pointer remains valid for the whole process.
    tuner->pChip = chip;
    tuner->Initialize = RDA5815Init;
    tuner->GetLockStatus = TunerLockStatus;
    tuner->Lock = RDA5815Lock;
    AVL_DVBSx_IBSP_Delay(BRINGUP_PAUSE_MS);

    std::vector<u8> image;
    // Without an image the chip is not loaded at all and the general error stands in for the
    // loader's result.
    u16 rc = ReadFirmware(&image) ? AVL_DVBSx_IBase_Initialize(port, &AVL6211_PLL_27MHZ, image, chip)
                                  : AVL_EC_GENERAL;
    if (rc != AVL_EC_OK) {
        std::printf("\r\n IBase Initialization failed! Err = %d \r\n", rc);
        return rc;
    }
    AVL_DVBSx_IBSP_Delay(BRINGUP_PAUSE_MS);
    // The loader's success is not enough: the chip must also report a good status before the
    // receiver is initialised.
    if ((rc = AVL_DVBSx_IBase_GetStatus(port, chip)) != AVL_EC_OK) {
        std::printf("\r\n Booted failed! Err = %d \r\n", rc);
        return rc;
    }
    if ((rc = AVL_DVBSx_IRx_Initialize(port, chip)) != AVL_EC_OK) {
        std::printf("\r\n Avl6211_IDVBSxRx_Initialize failed! Err = %d \r\n", rc);
        return rc;
    }
    // The results of this write and of the next call are not checked, so bring-up goes on whatever
    // they return. The polarity call after them is checked.
    AVL_DVBSx_II2C_Write16(port, chip, AVL_RX_RFAGC_SETTING, AVL_RX_RFAGC_VALUE);
    AVL_DVBSx_IRx_DriveRFAGC(port, chip);
    if ((rc = AVL_DVBSx_IRx_SetRFAGCPola(port, 1, chip)) != AVL_EC_OK) {
        std::printf("\r\n Avl6211_IDVBSxRx_SetRFAGCPola failed! Err = %d \r\n", rc);
        return rc;
    }
    if ((rc = AVL_DVBSx_IBase_SetSpectrumPolarity(port, 1, chip)) != AVL_EC_OK) {
        std::printf("Set Spectrum Polar failed !\n");
        return rc;
    }
    const DvbSxMpegSetting mpeg = {{1, 1, 1}};
    if ((rc = AVL_DVBSx_IRx_SetMpegMode(port, &mpeg, chip)) != AVL_EC_OK) {
        std::printf("\r\n Avl6211_IDVBSxRx_SetMpegMode failed! Err = %d \r\n", rc);
        return rc;
    }
    AVL_DVBSx_IRx_SetMpegSerialPin(port, 0, chip);
    AVL_DVBSx_IRx_DriveMpegOutput(port, chip);
    // Goes through the pointer set above, so RDA5815Init runs here, after the demodulator has been
    // set up.
    if ((rc = tuner->Initialize(tuner, port)) != AVL_EC_OK) {
        std::printf("\r\n Tuner Initialization failed! Err = %d \r\n", rc);
        return rc;
    }
    const DvbSxDiseqcSetting diseqc = {22, 0, 0, 0, 0};
    if ((rc = AVL_DVBSx_IDiseqc_Initialize(port, &diseqc, chip)) != AVL_EC_OK) {
        std::printf("\r\n Diseqc Initialization failed! Err = %d \r\n", rc);
        return rc;
    }
    return rc;
}

// Halts the receiver, programs the tuner, starts the demodulator and polls for lock. *realKHz is
// written only on success, and *tunerFailed only when the tuner step itself fails, which lets the
// caller tell a tuner fault from a missing signal.
u16 LockSignal(u8 port, u32 frequencyKHz, u32 rateKsps, u32 oscillatorMHz, u32 *realKHz, DvbSxChipObject *chip,
               DvbSxTunerObject *tuner, bool *tunerFailed)
{
    tuner->usFrequency = static_cast<u16>(frequencyKHz / 100);
    AVL_DVBSx_ITuner_CalculateLPF(static_cast<u16>(rateKsps / 10), tuner);
    // The receiver must have stopped before the tuner is moved; if the halt fails, the tuner is
    // left where it was.
    u16 rc = HaltAndWait(port, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    const u32 ifMHz = Avl6211_IntermediateMHz(frequencyKHz, oscillatorMHz);
    if ((rc = tuner->Lock(port, ifMHz, rateKsps, chip)) != AVL_EC_OK) {
        *tunerFailed = true;
        std::printf("\r\n Tuner lock function failed! Err = %d \r\n", rc);
        return rc;
    }
    // Gives the tuner 150 ms to settle before the demodulator starts its search.
    AVL_DVBSx_IBSP_Delay(SETTLE_MS);
    // The demodulator takes the rate in S/s while the caller gives kS/s: 27500 becomes 27500000.
    const DvbSxChannel channel = {0, rateKsps * 1000u, LOCK_FLAGS};
    if ((rc = AVL_DVBSx_IRx_LockChannel(port, &channel, chip)) != AVL_EC_OK) {
        std::printf("\r\n Avl6211_IDVBSxRx_LockChannel failed! Err = %d \r\n", rc);
        return rc;
    }
    // The wait is turned into a number of polls: 27500 kS/s allows 500 ms, so 50 polls, and 4000
    // kS/s allows 1000. Time spent in the reads themselves comes on top.
    const u32 polls = Avl6211_LockWaitMs(rateKsps) / LOCK_POLL_MS;
    bool locked = false;
    for (u32 i = 0; i < polls && !locked; ++i) {
        u16 lock = 0;
        // A read that fails counts as not locked and polling continues, so a passing bus error
        // does not end the lock attempt.
        locked = AVL_DVBSx_IRx_GetLockStatus(port, &lock, chip) == AVL_EC_OK && lock == 1;
        if (!locked) {
            AVL_DVBSx_IBSP_Delay(LOCK_POLL_MS);
        }
    }
    if (!locked) {
        return AVL_EC_TIMEOUT;
    }
    // The offset is signed and in steps of 100 kHz: -5 on 1150000 kHz gives 1149500 kHz. The sum
    // is therefore formed in signed arithmetic.
    s16 offset = 0;
    if ((rc = AVL_DVBSx_IRx_GetRFOffset(port, &offset, chip)) != AVL_EC_OK) {
        std::printf("\r\n Get RFOffset --- Failed! Err = %d \r\n", rc);
        return rc;
    }
    *realKHz = static_cast<u32>(static_cast<s32>(offset) * 100 + static_cast<s32>(frequencyKHz));
    return AVL_EC_OK;
}

// Lock status of one read: 1 locked, 0 not, -1 the read failed.
s32 ReadLock(u8 port, Port_st &p, u16 *code)
{
    u16 lock = 0;
    *code = AVL_DVBSx_IRx_GetLockStatus(port, &lock, &p.chip);
    return *code == AVL_EC_OK ? (lock == 1 ? 1 : 0) : -1;
}

// Linear search for a code rate's row. Null means the table has no such rate, and the caller then
// keeps its default margin.
template <size_t N>
const AvlMarginRow_st *FindRow(const std::array<AvlMarginRow_st, N> &rows, u32 key)
{
    for (const AvlMarginRow_st &row : rows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// Corrects a measured SNR in hundredths. Up to 2499 a table adds a fixed offset, from there to
// 2630 straight segments stretch the scale, and above that the result is a flat 5200.
u32 Avl6211_CorrectSNR(u32 snr)
{
    struct Row {
        u32 bound;
        s32 add;
    };
    static constexpr std::array<Row, 23> OFFSETS = {{
        {469, 0},    {569, -70},  {609, -50},  {639, -40},  {769, -20},  {1249, 0},   {1399, 20},  {1499, 30},
        {1599, 40},  {1699, 50},  {1799, 60},  {1879, 70},  {1949, 80},  {1999, 120}, {2099, 140}, {2149, 170},
        {2219, 205}, {2279, 245}, {2319, 290}, {2379, 340}, {2419, 395}, {2459, 455}, {2499, 515},
    }};
    // The rows ascend, so the first bound not below the reading applies: 1450 falls under 1499 and
    // becomes 1480. The sum is signed because some offsets are negative.
    for (const Row &row : OFFSETS) {
        if (snr <= row.bound) {
            return static_cast<u32>(static_cast<s32>(snr) + row.add);
        }
    }
    // Each segment starts at the value where the one before it ends: 2530 gives 3100 and 2540
    // gives 3200. Changing one segment means adjusting its neighbours. 2520 gives 2000 / 30 + 3000
    // = 3066 in whole numbers.
    const s64 r = snr;
    if (snr <= 2530) return static_cast<u32>((r * 100 - 250000) / 30 + 3000);
    if (snr <= 2540) return static_cast<u32>((r * 100 - 253000) / 10 + 3100);
    if (snr <= 2560) return static_cast<u32>((r * 100 - 254000) / 20 + 3200);
    if (snr <= 2590) return static_cast<u32>((r * 700 - 1792000) / 30 + 3300);
    if (snr <= 2610) return static_cast<u32>((r * 500 - 1295000) / 20 + 4000);
    if (snr <= 2630) return static_cast<u32>((r * 500 - 1305000) / 20 + 4500);
    return 5200;
}

// Turns a raw reading into dBm by interpolating between table rows, which must ascend by reading.
// Returns false, with *dbm untouched, for a reading above the last row.
bool Avl6211_LevelOfReading(u16 reading, s32 *dbm, bool *tooWeak)
{
    *tooWeak = false;
    const auto &t = AVL_RF_LEVEL_TABLE;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].reading < reading) {
            continue;
        }
        // There is no row below the first to interpolate from. An exact match takes that row's
        // level; anything lower is flagged and gets the fixed too-weak level.
        if (i == 0) {
            *tooWeak = t[0].reading > reading;
            *dbm = *tooWeak ? AVL_LEVEL_TOO_WEAK_DBM : t[0].dbm;
            return true;
        }
        // Interpolates in whole dBm, multiplying before dividing to keep precision. With rows of
        // 100 at -60 and 200 at -50, for instance, a reading of 150 gives -60 + 50 * 10 / 100 =
        // -55.
        const s32 dr = static_cast<s32>(reading) - t[i - 1].reading;
        *dbm = t[i - 1].dbm + dr * (t[i].dbm - t[i - 1].dbm) / (static_cast<s32>(t[i].reading) - t[i - 1].reading);
        return true;
    }
    return false;
}

// The division drops the tenths before the subtraction: quality 125 counts as 12, and with a
// required 5.2 the margin 6.8 is returned as 6.
u32 Avl6211_LinkMargin(u32 qualityTenths, float requiredCn)
{
    // Below the required C/N there is no margin (not its magnitude).
    const float margin = static_cast<float>(qualityTenths / 10) - requiredCn;
    return margin > 0.0F ? static_cast<u32>(margin) : 0;
}

// Splits a rate counted in units of 1e-9 into one digit and a negative power of ten. 12345 is
// divided four times, giving digit 1 and exponent 5, so 1e-5; lower digits are cut off, not
// rounded. Zero is given as 1e-9, the smallest rate this form can show.
void AVLTunerSplitErrorRate(u32 value, u32 *digit, u32 *exponent)
{
    u32 k = 0;
    while (value > 9) {
        value /= 10;
        ++k;
    }
    *exponent = 9 - k;
    *digit = value == 0 ? 1 : value;
}

// Takes the distance between the two frequencies, so an oscillator above the signal works as well:
// 3840000 kHz with 5150 MHz gives 1310 MHz.
u32 Avl6211_IntermediateMHz(u32 frequencyKHz, u32 oscillatorMHz)
{
    // Widened to signed 64 bits first, because an unsigned difference would wrap around when the
    // oscillator is the higher one.
    const s64 diff = static_cast<s64>(frequencyKHz) - static_cast<s64>(oscillatorMHz) * 1000;
    return static_cast<u32>((diff < 0 ? -diff : diff) / 1000);
}

// Lower symbol rates get more time: 10 s up to 4999 kS/s, 1.2 s up to 9999 and half a second
// above. LockSignal divides the result into polls.
u32 Avl6211_LockWaitMs(u32 symbolRateKsps)
{
    if (symbolRateKsps <= 4999) {
        return 10000;
    }
    return symbolRateKsps <= 9999 ? 1200 : 500;
}

s32 AVLTunerInit(u8 port)
{
    if (!Valid(port)) {
        return -1;
    }
    Port_st &p = St().ports[port];
    // Cleared before the attempt, so a port whose bring-up fails does not keep an old frequency.
    p.u32TunerFrequency = 0;
    if (Initialize(port, &p.chip, &p.tuner) != AVL_EC_OK) {
        log_printf("ERROR", "TUNER", "[S2TNR]: Avl6211 init port %d error!!\r\n", port);
        return -1;
    }
    return 0;
}

s32 AVLTunerLockSignal(u8 port, const AVL6211_LockRequest_st *request)
{
    if (!Valid(port) || request == nullptr) {
        return 1;
    }
    Port_st &p = St().ports[port];
    // The requested frequency is stored before the attempt and stays even if the lock fails.
    // AVLTunerGetLockFrequency builds on it; the measured frequency below is only printed.
    p.u32TunerFrequency = request->u32FrequencyKHz;
    u32 real = 0;
    bool tunerFailed = false;
    const u16 rc = LockSignal(port, request->u32FrequencyKHz, request->u32SymbolRate, request->u32LNBFreqMHz, &real,
                              &p.chip, &p.tuner, &tunerFailed);
    // Rewritten on each attempt, so it also returns to 0 when the lock fails for a reason other
    // than the tuner.
    p.u8TunerFault = tunerFailed ? 1 : 0;
    if (rc != AVL_EC_OK) {
        return 1;
    }
    std::printf(" ~~~ [AVLTunerLockSignal]  uRealFrequency: %d \r\n", static_cast<int>(real));
    return 0;
}

// Reads the lock up to three times and stops at the first locked answer. It also keeps the I2C
// fault flag up to date, so that flag changes only as often as this is polled.
u8 AVLTunerGetTunerStatus(u8 port)
{
    if (!Valid(port)) {
        return 0;
    }
    Port_st &p = St().ports[port];
    // The latest read that worked decides the result; a failed read does not overwrite it. With no
    // good read at all the port counts as unlocked.
    s32 last = 0;
    for (u32 read = 0; read < STATUS_READS; ++read) {
        u16 code = 0;
        const s32 lock = ReadLock(port, p, &code);
        if (code == AVL_EC_I2C_FAIL) {
            // The count carries over between calls. With three failed reads per call, the fault is
            // raised during the second call, at the fifth failure. The flag then stays set even if
            // the 8-bit count wraps to 0.
            const u8 count = static_cast<u8>(p.u8I2CErrorCnt.load() + 1);
            p.u8I2CErrorCnt = count;
            if (count >= I2C_FAULT_READS) {
                p.u8I2Cstatus = 1;
            }
        } else {
            // Any result other than an I2C failure shows that the bus answered, so the count
            // starts again and the fault is withdrawn, whether or not the port is locked.
            p.u8I2CErrorCnt = 0;
            p.u8I2Cstatus = 0;
        }
        if (lock >= 0) {
            last = lock;
        }
        if (lock == 1) {
            break;
        }
        // Every miss waits, the last one too: an unlocked port takes 60 ms.
        AVL_DVBSx_IBSP_Delay(STATUS_RETRY_MS);
    }
    return last == 1 ? 1 : 0;
}

u8 AVLTunerGetTunerFault(u8 port)
{
    return Valid(port) ? St().ports[port].u8TunerFault.load() : 0;
}

// Returns the flag left by the last AVLTunerGetTunerStatus and does not touch the bus itself.
u8 AVLTunerGetI2CStatus(u8 port)
{
    if (!Valid(port)) {
        log_printf("ERROR", "TUNER", "line[%d]: ePortIndex(%d) error\r\n", __LINE__, port);
        return 0;
    }
    return St().ports[port].u8I2Cstatus.load();
}

s32 AVLTunerGetSignalStrength(u8 port, s32 *dbm)
{
    if (!Valid(port) || dbm == nullptr) {
        return -1;
    }
    u16 reading = 0;
    const u16 rc = AVL_DVBSx_IRx_GetSignalLevel(port, &reading, &St().ports[port].chip);
    if (rc != AVL_EC_OK) {
        std::printf("\r\n Get SignalLevel --- Failed! Err = %d \r\n", rc);
        return -1;
    }
    bool weak = false;
    // A reading above the table is an error, while one that is too weak still succeeds with the
    // fixed level and a printed note.
    if (!Avl6211_LevelOfReading(reading, dbm, &weak)) {
        return -1;
    }
    if (weak) {
        std::printf("RFSignalLevel is too weak  port %d!\n", port);
    }
    return 0;
}

s32 AVLTunerGetPER(u8 port, float *per)
{
    if (!Valid(port) || per == nullptr) {
        return -1;
    }
    DvbSxChipObject *chip = &St().ports[port].chip;
    // The error counter is restarted and given 1 ms, so the rate read below covers the time since
    // this call. The reading is in units of 1e-9.
    u16 rc = AVL_DVBSx_IRx_ResetDVBSBER(port, chip);
    if (rc != AVL_EC_OK) {
        std::printf("\r\n Avl6211_IDVBSxRx_ResetDVBSBER is failed! Err = %d \r\n", rc);
        return -1;
    }
    AVL_DVBSx_IBSP_Delay(1);
    u32 value = 0;
    if ((rc = AVL_DVBSx_IRx_GetPER(port, &value, chip)) != AVL_EC_OK) {
        std::printf("==>[%s] is failed! Err = %d \r\n", "Avl6211_GetPacketErrorRate", rc);
        return -1;
    }
    *per = static_cast<float>(static_cast<double>(value) * 1e-9);
    std::printf("PER=%.9f\n", static_cast<double>(*per));
    return 0;
}

s32 AVLTunerGetSignalQuality(u8 port, u32 *quality)
{
    if (!Valid(port) || quality == nullptr) {
        return -1;
    }
    DvbSxChipObject *chip = &St().ports[port].chip;
    DvbSxSignalInfo info{};
    u16 rc = AVL_DVBSx_IRx_GetSignalInfo(port, &info, chip);
    if (rc != AVL_EC_OK) {
        std::printf("Avl6211_IDVBSxRx_GetSignalInfo is failed! Err = %d \r\n", rc);
        return -1;
    }
    // The SNR comes in hundredths and the quality goes out in tenths: 1450 is corrected to 1480
    // and reported as 148. A failed SNR read gives quality 0, and the call still succeeds.
    u32 snr = 0;
    if ((rc = AVL_DVBSx_IRx_GetSNR(port, &snr, chip)) != AVL_EC_OK) {
        std::printf("\nGet SNR is failed! Err = %d \r\n", rc);
        snr = 0;
    }
    *quality = Avl6211_CorrectSNR(snr) / 10;
    return 0;
}

s32 AVLTunerGetSignalInfo(u8 port, DvbSxSignalInfo *info)
{
    if (!Valid(port) || info == nullptr) {
        return -1;
    }
    return AVL_DVBSx_IRx_GetSignalInfo(port, info, &St().ports[port].chip) == AVL_EC_OK ? 0 : -1;
}

// Fills the record from several separate reads and carries on past a failed one, so the remaining
// fields are still filled. The result is 0 if all reads worked, 65535 if one or more failed, and 1
// for bad arguments.
s32 Avl6211_GetSignalStatus(u8 port, TunerStatus *status)
{
    if (!Valid(port) || status == nullptr) {
        LOG_AT("ERROR", "TUNER", "Error Frontend ID input!\n\n");
        return 1;
    }
    LOG_AT("DEBUG", "TUNER", "port:%d\n\n", port);
    u16 failed = 0;
    s32 level = 0;
    // A failed read is no level, not the strong 0 dBm.
    if (AVLTunerGetSignalStrength(port, &level) != 0) {
        failed |= 0xFFFF;
        level = TUNER_RF_LEVEL_NONE;
    }
    status->s32RFLevel = level;
    LOG_AT("DEBUG", "TUNER", "Signal Strength: %d\n\n", level);

    float per = 0.0F;
    if (AVLTunerGetPER(port, &per) != 0) {
        failed |= 0xFFFF;
        per = 0.0F;
    }
    status->fPER = per;
    LOG_AT("DEBUG", "TUNER", "Signal PER: %.9f\n\n", static_cast<double>(per));

    // A failed read leaves what the reading buffer held.
    DvbSxSignalInfo info{};
    if (AVLTunerGetSignalInfo(port, &info) != 0) {
        failed |= 0xFFFF;
    }
    status->u32Modulation = info.uiModulation + 2;
    status->u8FECCodeRate = static_cast<u8>(info.uiCodeRate);

    u32 quality = 0;
    if (AVLTunerGetSignalQuality(port, &quality) != 0) {
        failed |= 0xFFFF;
        quality = 0;
    }
    status->u32SignalQuality = quality;
    LOG_AT("DEBUG", "TUNER", "Signal Quality: %d\n\n", static_cast<int>(quality));

    // Stands unless a margin row is found further down.
    status->u32Link_Margin = DEFAULT_MARGIN;
    LOG_AT("DEBUG", "TUNER", "Code Rate: %d\n\n", static_cast<int>(info.uiCodeRate));
    LOG_AT("DEBUG", "TUNER", "Modulation: %d\n\n", static_cast<int>(info.uiModulation));
    LOG_AT("DEBUG", "TUNER", "Roll off: %d\n\n", static_cast<int>(info.uiRollOff));

    // The chip's code-rate number also tells the standard: 0 to 5 belong to DVB-S, 6 to 16 to
    // DVB-S2. Above 16 neither branch runs, so u32SignalType keeps what the caller's record held
    // and the margin stays at its default.
    const u32 c = info.uiCodeRate;
    const AvlMarginRow_st *row = nullptr;
    if (c <= 5) {
        if (c == 5) {
            status->u8FECCodeRate = 4;
        }
        status->u32SignalType = 0;
        row = FindRow(AVL_MARGIN_DVBS, status->u8FECCodeRate);
    } else if (c <= 16) {
        // The DVB-S2 rates are renumbered from zero, so 6 becomes 0 and 16 becomes 10. The margin
        // tables are searched by this new number.
        status->u8FECCodeRate = static_cast<u8>(c - 6);
        status->u32SignalType = 1;
        // Each of the two modulations has its own table of required C/N. Another modulation is
        // logged and keeps the default margin.
        if (info.uiModulation == 0) {
            row = FindRow(AVL_MARGIN_S2_QPSK, status->u8FECCodeRate);
        } else if (info.uiModulation == 1) {
            row = FindRow(AVL_MARGIN_S2_8PSK, status->u8FECCodeRate);
        } else {
            LOG_AT("ERROR", "TUNER", "Modulation: %d\n\n", static_cast<int>(info.uiModulation));
        }
    }
    if (row != nullptr) {
        status->u32Link_Margin = Avl6211_LinkMargin(quality, row->cn);
    }
    LOG_AT("DEBUG", "TUNER", "u32Link_Margin: %d\n\n", static_cast<int>(status->u32Link_Margin));
    return failed;
}

s32 AVLTunerGetTunFeqOffset(u8 port)
{
    if (!Valid(port)) {
        return 0;
    }
    s16 offset = 0;
    AVL_DVBSx_IRx_GetRFOffset(port, &offset, &St().ports[port].chip);
    return static_cast<s32>(offset) * 100;
}

// Adds the offset read from the chip at this moment to the frequency that was requested, both in
// kHz, so the result can change from call to call.
s32 AVLTunerGetLockFrequency(u8 port)
{
    if (!Valid(port)) {
        return 0;
    }
    return static_cast<s32>(St().ports[port].u32TunerFrequency.load()) + AVLTunerGetTunFeqOffset(port);
}

// Besides giving the index, this records the standard in u32DemodState, 3 for DVB-S and 2 for
// DVB-S2. AVLTunerGetBER_PER relies on that, so call this first after a lock on another standard.
s32 AVLTunerGetFECCodeRate(u8 port, u32 *index)
{
    if (!Valid(port) || index == nullptr) {
        return -1;
    }
    Port_st &p = St().ports[port];
    DvbSxSignalInfo info{};
    const u16 rc = AVL_DVBSx_IRx_GetSignalInfo(port, &info, &p.chip);
    if (rc != AVL_EC_OK) {
        std::printf("Avl6211_IDVBSxRx_GetSignalInfo is failed! Err = %d \r\n", rc);
        return -1;
    }
    const u32 c = info.uiCodeRate;
    if (c <= 5) {
        // The index leaves out 3, so rates 3, 4 and 5 become 4, 5 and 6.
        static constexpr std::array<u32, 6> DVBS = {0, 1, 2, 4, 5, 6};
        *index = DVBS[c];
        p.u32DemodState = 3;
        return 0;
    }
    // An unknown rate still returns success, with *index and the recorded standard unchanged.
    // Callers should set *index beforehand.
    if (c > 16) {
        return 0;
    }
    p.u32DemodState = 2;
    // Each modulation has its own index range: 1 to 11, 12 to 17, 18 to 23 and 24 to 28. Rate 12,
    // for example, gives 7, 14, 19 or 24. A rate that the modulation does not have gives 0, and an
    // unknown modulation leaves *index alone.
    switch (info.uiModulation) {
    case 0: *index = c - 5; break;
    case 1: {
        static constexpr std::array<u32, 7> PSK8 = {12, 13, 14, 0, 15, 16, 17};  // C = 10..16
        *index = c >= 10 ? PSK8[c - 10] : 0;
        break;
    }
    case 2: *index = c >= 11 ? c + 7 : 0; break;
    case 3: *index = c >= 12 ? c + 12 : 0; break;
    default: break;
    }
    return 0;
}

s32 AVLTunerGetBER_PER(u8 port, u32 *digit, u32 *exponent)
{
    if (!Valid(port) || digit == nullptr || exponent == nullptr) {
        return -1;
    }
    Port_st &p = St().ports[port];
    // The codes of the reset and of the read are OR-ed together, so a failed reset also makes the
    // call fail, even if the read after it works.
    u16 rc = AVL_DVBSx_IRx_ResetDVBSBER(port, &p.chip);
    AVL_DVBSx_IBSP_Delay(1);
    u32 value = 0;
    // DVB-S2 is measured by its packet error rate. Every other state, including 0 before
    // AVLTunerGetFECCodeRate has run, takes the DVB-S bit error rate.
    if (p.u32DemodState == 2) {
        rc |= AVL_DVBSx_IRx_GetPER(port, &value, &p.chip);
    } else {
        rc |= AVL_DVBSx_IRx_GetDVBSBER(port, &value, &p.chip);
        if (rc != AVL_EC_OK) {
            std::printf("\nAvl6211_IDVBSxRx_GetDVBSBER is failed! port %d Err = %d \r\n", port, rc);
        } else {
            std::printf("BER=%.9f\n", static_cast<double>(value) * 1e-9);
        }
    }
    if (rc != AVL_EC_OK) {
        return -1;
    }
    AVLTunerSplitErrorRate(value, digit, exponent);
    return 0;
}

u32 AVL6211_GetDemodState(u8 port)
{
    return Valid(port) ? St().ports[port].u32DemodState.load() : 0;
}

s32 Av16211_SetLNB22K(u8 port, u8 on)
{
    if (port > 3) {
        return -1;
    }
    std::printf("[Av16211_SetLNB22K] tuner index: %d \r\n", port);
    DvbSxChipObject *chip = &St().ports[port].chip;
    // Values other than 0 and 1 change nothing and still return 0. The results of the chip calls
    // are not passed on either.
    if (on == 0) {
        AVL_DVBSx_IDiseqc_StopContinuous(port, chip);
    } else if (on == 1) {
        AVL_DVBSx_IDiseqc_StartContinuous(port, chip);
    }
    return 0;
}

// The path is copied, so the caller's string may go away afterwards; null restores the default
// file. The change takes effect at the next bring-up of a port.
void AVL6211_SetFirmwareFile(const char *path)
{
    std::lock_guard hold(St().fileLock);
    St().firmwareFile = path != nullptr ? path : AVL6211_FIRMWARE_FILE;
}

void AVL6211_ResetState()
{
    for (u32 i = 0; i < AVL6211_PORTS; ++i) {
        Port_st &p = St().ports[i];
        // Of the chip object only the DiSEqC state is reset; its address and the tuner object keep
        // their values, so the port needs no new setup.
        p.chip.uiDiseqcState = 0;
        p.u32TunerFrequency = 0;
        p.u32DemodState = 0;
        p.u8I2CErrorCnt = 0;
        p.u8I2Cstatus = 0;
        p.u8TunerFault = 0;
    }
}
