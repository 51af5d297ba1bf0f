// Satellite front-end layer of the AVL62X1 ports.
#include "drivers/avl62x1/avl62x1_ops.h"

#include "core/log.h"
#include "core/platform.h"
#include "drivers/avl62x1/avl62x1.h"
#include "drivers/avl62x1/avl62x1_diseqc.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"
#include "drivers/frontend/fe_params.h"
#include "drivers/frontend/fe_status.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The driver's own lines carry the function and line, as quoted.
#define FE_LOG(level, fmt, ...) log_printf(level, "TUNER", "[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr u32 FAIL = 1;
constexpr u32 TUNER_POLLS = 52;
constexpr u32 TUNER_POLL_MS = 20;
constexpr u32 LOCK_POLLS = 100;
constexpr u32 LOCK_POLL_MS = 10;
constexpr u32 SWITCH_POLLS = 150;
constexpr u32 STATUS_READS = 3;
constexpr u32 STATUS_READ_MS = 20;
constexpr u32 DISEQC_PAUSE_MS = 23;
constexpr u32 PER_WINDOW_MS = 1;
constexpr u32 SEARCH_RANGE_UNIT_HZ = 2000000;
constexpr u32 LINK_MARGIN_DEFAULT = 5;
constexpr u32 MAX_STREAMS = 256;
constexpr u32 USER_DISEQC_MAX = 6;  // the record holds six bytes

struct CN {
    u32 codeRate;
    float db;
};
constexpr CN CN_DVBS[] = {{0, 2.1F}, {1, 3.9F}, {2, 4.9F}, {3, 6.0F}, {4, 6.7F}};
constexpr CN CN_QPSK[] = {{3, 1.0F}, {4, 2.3F}, {5, 3.1F}, {6, 4.1F}, {7, 4.7F}, {8, 5.2F}, {9, 6.3F}, {10, 6.5F}};
constexpr CN CN_8PSK[] = {{4, 5.7F}, {5, 6.7F}, {6, 8.0F}, {8, 9.5F}, {9, 10.9F}, {10, 11.2F}};
constexpr CN CN_16APSK[] = {{5, 9.2F}, {6, 10.45F}, {7, 11.3F}, {8, 11.8F}, {9, 13.2F}, {10, 13.35F}};
constexpr CN CN_32APSK[] = {{6, 13.1F}, {7, 14.0F}, {8, 14.5F}, {9, 16.1F}, {10, 16.3F}};

struct Port_st {
    u8 isiLock = 0;
    bool streamSelected = false;  // the switch to selectedIsi locked
    u8 selectedIsi = 0;
    u32 lastModulation = 0;
    u8 lastS2CodeRate = 0;
    bool tunerFault = false;  // the tuner did not take its last initialisation or tuning
};

struct Fe_st {
    std::array<std::mutex, AVL62X1_FRONTENDS> frontend;
    // Frontends 0/1, 2/3, 4/5 and 6/7 share a bus and their tuners one address.
    std::array<std::mutex, AVL62X1_FRONTENDS / 2> gate;
    std::array<Port_st, AVL62X1_FRONTENDS> ports;
    std::mutex patchLock;
    std::string patchFile = AVL62X1_PATCH_FILE;
};

Fe_st &St()
{
    static Fe_st s_state;
    return s_state;
}

bool BadIndex(u8 port) { return port >= AVL62X1_FRONTENDS; }

S2TunerParam Record(u8 port)
{
    S2TunerParam p{};
    Fe_S2GetParameter(port, &p);
    return p;
}

// Runs fn with the port's tuner gate open; the bus's gate lock is held
// from the open to the close.
template <typename Fn>
u32 WithGate(u8 port, Avl62x1ChipObject *chip, Fn fn)
{
    std::lock_guard hold(St().gate[port / 2]);
    u32 rc = AVL62X1_OpenTunerI2C(port, chip);
    rc |= fn();
    rc |= AVL62X1_CloseTunerI2C(port, chip);
    return rc;
}

// The image is read at every bring-up, so a replaced file is taken up; the
// caller keeps it alive for the bring-up that reads it.
std::shared_ptr<const std::vector<u8>> LoadPatch()
{
    Fe_st &s = St();
    std::lock_guard hold(s.patchLock);
    std::ifstream in(Path_Resolve(s.patchFile), std::ios::binary);
    auto bytes = std::make_shared<std::vector<u8>>();
    if (in) {
        bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (bytes->empty()) {
        LOG_AT("ERROR", "TUNER", "AVL62X1 firmware patch %s cannot be read\n", s.patchFile.c_str());
        return nullptr;
    }
    return bytes;
}

u32 TunerLockAndPoll(u8 port, Avl62x1TunerObject *tuner)
{
    u32 rc = 0;
    if (tuner->fpLockFunc != nullptr) {
        rc |= tuner->fpLockFunc(port, tuner);
    }
    if (tuner->fpGetLockStatusFunc == nullptr) {
        tuner->ucTunerLocked = 1;
        return rc;
    }
    for (u32 i = 0; i < TUNER_POLLS; ++i) {
        rc |= tuner->fpGetLockStatusFunc(port, tuner);
        if (tuner->ucTunerLocked == 1) {
            break;
        }
        AVL_IBSP_Delay(TUNER_POLL_MS);
    }
    return rc;
}

u32 SearchRange(u8 port, Avl62x1ChipObject *chip)
{
    const u32 range = static_cast<u32>(Record(port).u8CarrierSearchRange) * SEARCH_RANGE_UNIT_HZ;
    FE_LOG("DEBUG", "fe_index[%d],u32CarrierSerchRangeHz[%u]\n", port, range);
    const u32 rc = AVL62X1_SetCarrierSearchRange(port, range, chip);
    if (rc != 0) {
        FE_LOG("ERROR", "AVL62X1_SetCarrierSearchRange failed!\n");
    }
    return rc;
}

// Switches to the stream and waits for the lock; the ORed status.
u32 SwitchAndWait(u8 port, const Avl62x1Stream &stream, Avl62x1ChipObject *chip, u32 *locked)
{
    const u32 switched = AVL62X1_SwitchStream(port, &stream, chip);
    u32 rc = switched;
    for (u32 i = 0; i < LOCK_POLLS; ++i) {
        AVL_IBSP_Delay(LOCK_POLL_MS);
        rc = switched | AVL62X1_GetLockStatus(port, locked, chip);
        if (rc == 0 && *locked == 1) {
            return 0;
        }
    }
    return rc != 0 ? rc : FAIL;
}

std::vector<Avl62x1Stream> Streams(u8 port, Avl62x1ChipObject *chip)
{
    u8 n = 0;
    AVL62X1_GetStreamNumber(port, &n, chip);
    std::vector<Avl62x1Stream> streams(n);
    if (n != 0) {
        AVL62X1_GetStreamList(port, streams.data(), n, chip);
    }
    return streams;
}

u32 SendDiseqc(u8 port, const u8 *bytes, u8 count, u32 version, u32 switchPort, const S2TunerParam &p,
               Avl62x1ChipObject *chip)
{
    const u32 rc = AVL62X1_IDiseqc_SendModulationData(port, bytes, count, chip);
    FE_LOG("DEBUG",
           "Sending data complete,                                           fe_index:%d, DisEqcVersion is:%d, "
           "switch port=%d,data is[0x%x], LNB voltage statu is:%d, LNB22k statu is:%d\r\n",
           port, version, switchPort, bytes[3], p.u32LNBVoltage, p.u32LNB22k);
    return rc;
}

u32 LinkMargin(u32 qualityTenths, float required)
{
    const float margin = static_cast<float>(qualityTenths / 10) - required;
    // A carrier below its threshold has no margin left: its magnitude would
    // show a failing carrier as one with that much margin to spare.
    return margin > 0.0F ? static_cast<u32>(margin) : 0;
}

}  // namespace

void AVL_FE_SetPatchFile(const char *path)
{
    std::lock_guard hold(St().patchLock);
    St().patchFile = path != nullptr ? path : AVL62X1_PATCH_FILE;
}

u8 AVL_FE_IsiLock(u8 port)
{
    if (BadIndex(port)) {
        return 0;
    }
    std::lock_guard hold(St().frontend[port]);
    return St().ports[port].isiLock;
}

u8 AVL_FE_TunerFault(u8 port)
{
    if (BadIndex(port)) {
        return 0;
    }
    std::lock_guard hold(St().frontend[port]);
    return St().ports[port].tunerFault ? 1 : 0;
}

void AVL_FE_ResetState()
{
    for (u8 p = 0; p < AVL62X1_FRONTENDS; ++p) {
        std::lock_guard hold(St().frontend[p]);
        St().ports[p] = Port_st{};
    }
    AVL_FE_SetPatchFile(nullptr);
}

u32 AVL_FE_Init(u8 port)
{
    if (BadIndex(port)) {
        std::printf("Error Frontend ID input!");
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    const std::shared_ptr<const std::vector<u8>> patch = LoadPatch();
    if (!patch) {
        std::printf("AVL62X1_Initialize port%d failed !\n", port);
        return FAIL;
    }
    chip->pPatchData = patch->data();
    chip->uiPatchSize = static_cast<u32>(patch->size());
    u32 rc = AVL62X1_Initialize(port, chip);
    // Only the boot reads the image.
    chip->pPatchData = nullptr;
    chip->uiPatchSize = 0;
    if (rc != 0) {
        std::printf("AVL62X1_Initialize port%d failed !\n", port);
        return rc;
    }
    const Avl62x1DiseqcSetting setting = {22, 0, 0, 0, 0};
    if (IDiseqc_Initialize_AVL62X1(port, &setting, chip) != 0) {
        std::printf("Diseqc Init failed !");
    }
    Avl62x1TunerObject *tuner = chip->pTuner;
    if (tuner != nullptr && tuner->fpInitializeFunc != nullptr) {
        const u32 tunerRc = WithGate(port, chip, [&] { return tuner->fpInitializeFunc(port, tuner); });
        St().ports[port].tunerFault = tunerRc != 0;
        rc |= tunerRc;
        if (rc != 0) {
            std::printf("Tuner port%d Init failed !\n", port);
        }
    }
    return rc;
}

u32 AVL_FE_SetCarrierSearchRange(u8 port)
{
    if (BadIndex(port)) {
        FE_LOG("ERROR", "Error fe_index[%d]\n", port);
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    return SearchRange(port, AVL62X1_ChipObject(port));
}

u32 AVL_FE_LockChannel(u8 port, u32 frequencyKHz, u32 symbolRate, u32 lnbFreqMHz)
{
    if (BadIndex(port)) {
        std::printf("Error Frontend ID input!");
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    Avl62x1TunerObject *tuner = chip->pTuner;
    Port_st &state = St().ports[port];
    const S2TunerParam p = Record(port);

    const u32 lo = lnbFreqMHz * 1000;
    const u32 ifKHz = lo >= frequencyKHz ? lo - frequencyKHz : frequencyKHz - lo;
    tuner->uiRFFrequencyHz = ifKHz * 1000;
    tuner->uiLPFHz = symbolRate * 1000;
    tuner->eBlindScanMode = 0;
    Avl62x1Carrier carrier{};
    carrier.uiFrequencyKHz = ifKHz;
    carrier.uiSymbolRate = symbolRate * 1000;
    carrier.uiPLSSetting = AVL62X1_PLS_AUTO;

    SearchRange(port, chip);
    tuner->ucTunerLocked = 0;
    const u32 tuned = WithGate(port, chip, [&] { return TunerLockAndPoll(port, tuner); });
    state.tunerFault = tuned != 0;
    if (tuned != 0 || tuner->ucTunerLocked != 1) {
        std::printf("Tuner lock failed !");
        return FAIL;
    }
    if (p.u32PLSMode != 0) {
        IRx_SetPLSAutoDetect_AVL62X1(port, chip);
    } else {
        IRx_ConfigPLS_AVL62X1(port, 0, chip);
    }
    state.streamSelected = false;
    AVL62X1_LockTP(port, &carrier, nullptr, false, chip);
    AVL62X1_Enable_T2MIRawMode(port, chip);
    u32 locked = 0;
    bool found = false;
    for (u32 i = 0; i < LOCK_POLLS && !found; ++i) {
        AVL_IBSP_Delay(LOCK_POLL_MS);
        found = AVL62X1_GetLockStatus(port, &locked, chip) == 0 && locked == 1;
    }
    if (!found) {
        std::printf("Lock channel[%d] timed out\n", port);
        return FAIL;
    }
    std::printf("Channel[%d] locked.\n", port);

    const std::vector<Avl62x1Stream> streams = Streams(port, chip);
    FE_LOG("INFO", " stream_num is: %d\n", static_cast<int>(streams.size()));
    for (size_t k = 0; k < streams.size() && k < MAX_STREAMS; ++k) {
        const Avl62x1Stream &s = streams[k];
        FE_LOG("INFO", " stream_id:%d, Channel[%d], WEB_ISI:%d, m_ISI: %d\n\n", static_cast<int>(k), port,
               p.u8ISI, s.ucISI);
        if (s.ucISI != p.u8ISI) {
            state.isiLock = 0;
            continue;
        }
        const u32 rc = SwitchAndWait(port, s, chip, &locked);
        FE_LOG("INFO", " Stream_id: %d, retSwitch: %d, sinal_lock: %d\n\n", static_cast<int>(k), rc, locked);
        if (rc != 0) {
            state.isiLock = 0;
            FE_LOG("INFO", " Switch stream failed\n");
            continue;
        }
        state.isiLock = 1;
        state.streamSelected = true;
        state.selectedIsi = s.ucISI;
        FE_LOG("INFO", " Stream_id: %d, Channel[%d] locked, s_bIsiLock: %d\n\n", static_cast<int>(k), port, 1);
        return 0;
    }
    return 0;
}

u32 AVL_FE_LNBControl(u8 port, u32 code)
{
    if (BadIndex(port)) {
        std::printf("Error Frontend ID input!");
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    // GPIO 3 switches the supply, GPIO 4 selects its voltage.
    u32 rc = AVL62X1_SetGPIODir(port, 3, 0, chip);
    rc |= AVL62X1_SetGPIODir(port, 4, 0, chip);
    switch (code) {
    case 0:
        rc |= AVL62X1_SetGPIOVal(port, 3, 0, chip);
        break;
    case 1:
        rc |= AVL62X1_SetGPIOVal(port, 3, 1, chip);
        rc |= AVL62X1_SetGPIOVal(port, 4, 2, chip);
        break;
    case 2:
        rc |= AVL62X1_SetGPIOVal(port, 3, 1, chip);
        rc |= AVL62X1_SetGPIOVal(port, 4, 0, chip);
        break;
    default:
        break;
    }
    return rc;
}

u32 AVL_FE_FreControl(u8 port, u32 on)
{
    if (BadIndex(port)) {
        std::printf("Error Frontend ID input!");
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    if (on == 1) {
        return AVL62X1_IDiseqc_Start22K(port, chip);
    }
    return on == 0 ? AVL62X1_IDiseqc_Stop22K(port, chip) : 0;
}

u8 DisEqcData_ChangeToV1_0(u32 switchPort, u32 supply, u32 tone)
{
    const u8 base = static_cast<u8>(4 * switchPort + tone);
    if (supply == 2) {
        return static_cast<u8>(base - 16);
    }
    if (supply == 1) {
        return static_cast<u8>(base - 14);
    }
    FE_LOG("ERROR", "LNBVoltage is 0V, DisEqc1_0 is invalid\r\n");
    return 0;
}

u32 AVL_FE_DiseqcControl(u8 port, u32 mode, u32 switchPort)
{
    if (mode == 0) {
        return 0;
    }
    if (BadIndex(port) || (mode == 2 && switchPort >= 4) || switchPort >= 16) {
        log_printf("ERROR", "ERROR", "Error Frontend ID input or flag,fe_index = %d,switch port=%d!\r\n", port,
                   switchPort);
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    const S2TunerParam p = Record(port);
    AVL_IBSP_Delay(DISEQC_PAUSE_MS);
    u32 rc = 0;
    // Version 1 on ports 4 to 15 sends the committed byte as it wraps (a
    // wrapped 0 is not sent), then the uncommitted message.
    if (mode == 1 || mode == 2) {
        const u8 d = DisEqcData_ChangeToV1_0(switchPort, p.u32LNBVoltage, p.u32LNB22k);
        if (d == 0) {
            FE_LOG("ERROR", "fe_index:%d,DisEqc1_0 is invalid\r\n", port);
        } else {
            const u8 message[4] = {0xE0, 0x10, 0x38, d};
            rc |= SendDiseqc(port, message, 4, mode, switchPort, p, chip);
        }
    }
    if (mode == 1 || mode == 3) {
        const u8 message[4] = {0xE0, 0x10, 0x39, static_cast<u8>(switchPort - 16)};
        rc |= SendDiseqc(port, message, 4, mode, switchPort, p, chip);
    }
    if (p.u32LNB22k == 1) {
        rc |= AVL62X1_IDiseqc_Start22K(port, chip);
        FE_LOG("DEBUG", "fe_index%d,u32LNB22k == 1\r\n", port);
    }
    return rc;
}

u32 Manually_Define_DiseqcControl(u8 port, const u8 *message, u8 count)
{
    if (BadIndex(port)) {
        log_printf("ERROR", "ERROR", "Error Frontend ID input,fe_index = %d!\r\n", port);
        return FAIL;
    }
    if (message == nullptr || count > USER_DISEQC_MAX) {
        return AVL62X1_EC_MEMORY_RUNOVER;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    const S2TunerParam p = Record(port);
    AVL_IBSP_Delay(DISEQC_PAUSE_MS);
    u32 rc = AVL62X1_IDiseqc_SendModulationData(port, message, count, chip);
    if (p.u32LNB22k == 1) {
        rc |= AVL62X1_IDiseqc_Start22K(port, chip);
    }
    u8 leading = 0;
    while (leading < USER_DISEQC_MAX && p.aru8DisEqcByte[leading] != 0) {
        ++leading;
    }
    FE_LOG("DEBUG",
           "Sending data complete, fe_index:%d,DisEqcByte len is[%d], u8DisEqcByte_len is[%d]                         "
           "data[1]=[0x%x],data[2]=[0x%x],data[3]=[0x%x],data[4]=[0x%x],data[5]=[0x%x],data[6]=[0x%x], LNB22k "
           "statu is:%d\r\n",
           port, count, leading, p.aru8DisEqcByte[0], p.aru8DisEqcByte[1], p.aru8DisEqcByte[2], p.aru8DisEqcByte[3],
           p.aru8DisEqcByte[4], p.aru8DisEqcByte[5], p.u32LNB22k);
    return rc;
}

u8 AVLX1TunerGetTunerStatus(u8 port)
{
    if (BadIndex(port)) {
        return 0;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    u32 locked = 0;
    for (u32 i = 0; i < STATUS_READS; ++i) {
        if (AVL62X1_GetLockStatus(port, &locked, chip) == 0 && locked == 1) {
            return 1;
        }
        AVL_IBSP_Delay(STATUS_READ_MS);
    }
    return 0;
}

bool AVL_FE_RequiredCN(u32 standard, u32 modulation, u32 codeRate, float *db)
{
    auto find = [&](const auto &list) {
        for (const CN &row : list) {
            if (row.codeRate == codeRate) {
                *db = row.db;
                return true;
            }
        }
        return false;
    };
    if (standard == 0) {
        return find(CN_DVBS);
    }
    if (standard != 1) {
        return false;
    }
    switch (modulation) {
    case 2: return find(CN_QPSK);
    case 3: return find(CN_8PSK);
    case 4: return find(CN_16APSK);
    case 5: return find(CN_32APSK);
    default: return false;
    }
}

s32 AVLX1_GetSignalStatus(u8 port, TunerStatus *status)
{
    if (BadIndex(port) || status == nullptr) {
        FE_LOG("ERROR", " Error Frontend ID input!\n\n");
        return FAIL;
    }
    std::lock_guard hold(St().frontend[port]);
    Avl62x1ChipObject *chip = AVL62X1_ChipObject(port);
    Port_st &state = St().ports[port];
    const S2TunerParam p = Record(port);
    FE_LOG("DEBUG", " port:%d\n\n", port);
    u32 rc = 0;

    u16 strength = 0;
    const u32 strengthRc = AVL62X1_GetSignalStrength(port, &strength, chip);
    rc |= strengthRc;
    status->s32RFLevel = strengthRc == 0 ? static_cast<s32>(strength) - 108 : TUNER_RF_LEVEL_NONE;
    FE_LOG("DEBUG", " Signal Strength: %d\n\n", strength);

    u16 quality = 0;
    rc |= AVL62X1_GetSignalQuality(port, &quality, chip);
    status->u32SignalQuality = quality / 10u;
    FE_LOG("DEBUG", " Signal Quality: %d\n\n", quality);

    u16 snr = 0;
    rc |= AVL62X1_GetSNR(port, &snr, chip);
    status->fSNR = static_cast<float>(static_cast<s16>(snr)) / 100.0F;
    FE_LOG("DEBUG", " Signal SNR: %.2f\n\n", static_cast<double>(status->fSNR));

    s32 offset = 0;
    rc |= IRx_GetCarrierFreqOffset_AVL62X1(port, &offset, chip);
    status->fFrequencyOffset = static_cast<float>(offset) / 1000000.0F;
    FE_LOG("DEBUG", " RFoffset: %2fMHz\n\n", static_cast<double>(status->fFrequencyOffset));

    rc |= AVL62X1_ResetPER(port, chip);
    AVL_IBSP_Delay(PER_WINDOW_MS);
    u32 per = 0;
    rc |= AVL62X1_GetPER(port, &per, chip);
    status->fPER = static_cast<float>(per / 1e9);
    FE_LOG("DEBUG", " Signal PER: %.9f\n\n", per / 1e9);

    Avl62x1Carrier info{};
    rc |= AVL62X1_GetSignalInfo(port, &info, chip);
    if (info.eModulation >= 1 && info.eModulation <= 8) {
        state.lastModulation = info.eModulation;
    }
    status->u32Modulation = state.lastModulation;
    status->u32SignalType = info.eStandard;
    status->u32StreamStatus = info.eSisMis;
    status->u32Link_Margin = LINK_MARGIN_DEFAULT;
    FE_LOG("DEBUG", " Standard: %d\n\n", info.eStandard);
    FE_LOG("DEBUG", " Modulation: %d\n\n", info.eModulation);
    FE_LOG("DEBUG", " Roll off: %d\n\n", info.eRollOff);
    FE_LOG("DEBUG", " m_SIS_MIS: %d\n\n", info.eSisMis);

    bool margin = false;
    if (info.eStandard == 0) {
        if (info.eCodeRate <= 4) {
            status->u8FECCodeRate = static_cast<u8>(info.eCodeRate);
        }
        FE_LOG("DEBUG", " Code Rate: %d\n\n", info.eCodeRate);
        margin = true;
    } else if (info.eStandard == 1) {
        if (info.eCodeRate <= 40) {
            state.lastS2CodeRate = static_cast<u8>(info.eCodeRate);
        }
        status->u8FECCodeRate = state.lastS2CodeRate;
        FE_LOG("DEBUG", " dvbs2_code_rate: %d\n\n", status->u8FECCodeRate);
        if (info.eSisMis == 0) {
            status->u8MisFlag = 1;
            const std::vector<Avl62x1Stream> streams = Streams(port, chip);
            FE_LOG("DEBUG", " stream_num is: %d\n", static_cast<int>(streams.size()));
            if (streams.empty()) {
                status->u8ISI = p.u8ISI;
                status->u8ISILockStatus = state.isiLock;
            }
            // Re-switching a selected stream cuts the output TS: only when
            // the configured stream is not the one selected or its lock went.
            u32 locked = 0;
            const bool keep = state.streamSelected && state.selectedIsi == p.u8ISI && state.isiLock == 1 &&
                              AVL62X1_GetLockStatus(port, &locked, chip) == 0 && locked == 1;
            for (size_t k = 0; k < streams.size(); ++k) {
                const Avl62x1Stream &s = streams[k];
                FE_LOG("DEBUG", " stream_id:%d, Channel[%d], web_ISI: %d, m_ISI: %d\n",
                       static_cast<int>(k), port, p.u8ISI, s.ucISI);
                if (s.ucISI != p.u8ISI) {
                    continue;
                }
                status->u8ISI = s.ucISI;
                if (keep) {
                    status->u8ISILockStatus = 1;
                    continue;
                }
                u32 switched = FAIL;
                for (u32 i = 0; i < SWITCH_POLLS && switched != 0; ++i) {
                    AVL_IBSP_Delay(LOCK_POLL_MS);
                    switched = AVL62X1_SwitchStream(port, &s, chip);
                }
                FE_LOG("DEBUG", " stream_id:%d, retSwitch:%d\n", static_cast<int>(k), switched);
                u32 orred = switched;
                bool done = false;
                for (u32 i = 0; i < SWITCH_POLLS && !done; ++i) {
                    AVL_IBSP_Delay(LOCK_POLL_MS);
                    orred = switched | AVL62X1_GetLockStatus(port, &locked, chip);
                    done = orred == 0 && locked == 1;
                }
                FE_LOG("DEBUG", " stream_id:%d, retSwitch:%d, signal_status:%d\n", static_cast<int>(k),
                       orred, locked);
                if (!done) {
                    state.isiLock = 0;
                    state.streamSelected = false;
                    status->u8ISILockStatus = 0;
                    FE_LOG("DEBUG", " Switch stream failed\n");
                } else {
                    state.isiLock = 1;
                    state.streamSelected = true;
                    state.selectedIsi = s.ucISI;
                    status->u8ISILockStatus = 1;
                }
            }
            FE_LOG("DEBUG", " Channel[%d], web_ISI:%d, isilock_status:%d\n", port, p.u8ISI, state.isiLock);
        }
        margin = true;
    }
    float required = 0.0F;
    if (margin && AVL_FE_RequiredCN(info.eStandard, status->u32Modulation, status->u8FECCodeRate, &required)) {
        status->u32Link_Margin = LinkMargin(status->u32SignalQuality, required);
    }
    FE_LOG("DEBUG", " u32Link_Margin: %d\n\n", status->u32Link_Margin);
    status->u8RollOff = static_cast<u8>(info.eRollOff);
    status->u8Pilots = static_cast<u8>(info.ePilot);
    u32 spectrum = 0;
    rc |= IRx_GetTunerPola_AVL62X1(port, &spectrum, chip);
    status->u8SpectrumPolarity = static_cast<u8>(spectrum);
    return static_cast<s32>(rc);
}
