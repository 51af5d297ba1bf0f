// Card type detection and the stored standard choices.
#include "board/cardtype.h"

#include "board/param.h"
#include "board/pins.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"

#include <array>
#include <cstring>

const char *const TunerTypeName[TUNER_TYPE_NAME_COUNT] = {
    "DVBC", "DVBS2", "DTMB", "DVBS2FTA", "DVBTX", "8VSB", "ANNEXB",
    "ISDBT", "CAM", "CAM", "DVBC02", "DVBC03", "ABS", "UNKNOW"};

namespace {

constexpr u32 SELECT_TRIES = 2;
constexpr u32 SELECT_RETRY_US = 100000;
constexpr u32 TX_MODE_COUNT = 5;

CardTypeState_st &State()
{
    static CardTypeState_st s_state;
    return s_state;
}

// Two attempts 100 ms apart; the value is left alone when both fail.
bool RestoreSelectFile(const char *file, u32 *value)
{
    for (u32 u8TryTimes = 0; u8TryTimes < SELECT_TRIES; ++u8TryTimes) {
        u32 read = *value;
        u32 enErrCode = PARAM_ReadFile(file, &read, sizeof(read));
        if (enErrCode == PARAM_OK) {
            *value = read;
            return true;
        }
        log_printf("INFO", "TUNER", "[%s:%d] [%s:%d]PARAM_ReadFile error,u8TryTimes[%u],enErrCode[%08X]\r\n\r\n",
                   __func__, __LINE__, __func__, __LINE__, u8TryTimes, enErrCode);
        Timer_usleep(SELECT_RETRY_US);
    }
    return false;
}

void StoreSelectFile(const char *file, u32 value)
{
    u32 enErrCode = PARAM_WriteFile(file, &value, sizeof(value));
    if (enErrCode != PARAM_OK) {
        log_printf("INFO", "TUNER", "[%s:%d] [%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n\r\n", __func__,
                   __LINE__, __func__, __LINE__, enErrCode);
    }
}

// What a select file may hold, and the choice it is rebuilt with when it
// holds anything else (no copy of these files exists elsewhere).
struct SelectFile {
    const char *file;
    u32 CardTypeState_st::*value;
    bool (*allowed)(u32);
    u32 fallback;
    const char *why;
    bool workMode;  // a missing work mode is set to 0, the others keep theirs
};

const SelectFile kSelectFiles[] = {
    {TUNER_SELECT_FILE, &CardTypeState_st::s_u32TunerSelectType,
     [](u32 v) { return v == TUNER_TYPE_DVBC || v == TUNER_TYPE_DTMB; }, TUNER_TYPE_DVBC, "choice is neither 0 nor 2",
     false},
    {TUNER_SELECT_TX_FILE, &CardTypeState_st::s_u32TxSelectMode, [](u32 v) { return v < TX_MODE_COUNT; }, 0,
     "work mode beyond 4", true},
    {TUNER_SELECT_DVBC01_FILE, &CardTypeState_st::s_u32TunerSelectTypeDvbc01,
     [](u32 v) { return v == TUNER_TYPE_ANNEXB || v == TUNER_TYPE_ISDBT; }, TUNER_TYPE_ANNEXB,
     "choice is neither 6 nor 7", false},
    {TUNER_SELECT_CAM_FILE, &CardTypeState_st::s_u32TunerSelectTypeCam,
     [](u32 v) { return v == TUNER_TYPE_CAM || v == TUNER_TYPE_CAM2; }, TUNER_TYPE_CAM2, "choice is neither 8 nor 9",
     false},
};

void RestoreSelectFiles()
{
    CardTypeState_st &s = State();
    for (const SelectFile &f : kSelectFiles) {
        u32 &value = s.*f.value;
        if (!RestoreSelectFile(f.file, &value)) {
            if (f.workMode) {
                log_printf("INFO", "TUNER",
                           "[%s:%d] [%s:%d]Get tx tuner mode configuration error, set to default\r\n\r\n", __func__,
                           __LINE__, __func__, __LINE__);
                value = 0;
            } else {
                log_printf("INFO", "TUNER", "[%s:%d] [%s:%d]Get tuner configuration error, set to default\r\n\r\n",
                           __func__, __LINE__, __func__, __LINE__);
            }
            continue;
        }
        if (f.allowed(value)) continue;
        // A damaged file would otherwise fall back in memory only, unseen.
        PARAMS_RefuseConfigFile(f.file, f.why);
        value = f.fallback;
        StoreSelectFile(f.file, value);
        log_printf("ERROR", "TUNER", "[%s:%d] Config file [%s] rebuilt with %u\n", __func__, __LINE__, f.file, value);
    }
}

// The sub-board model name equals the variant's name, compared over at most
// 20 bytes; an unreadable name never matches.
u8 SubboardNameIs(const char *variant)
{
    std::array<char, RESOURCE_NAME_LEN + 1> name{};
    if (Resource_GetSubboardName(name.data(), RESOURCE_NAME_LEN) == 0) {
        return 0;
    }
    return std::strncmp(name.data(), variant, RESOURCE_NAME_LEN) == 0 ? 1 : 0;
}

// Board value 0 and any unknown value: DTMB only when chosen and supported.
void DecideDvbcOrDtmb(u32 hwVersion)
{
    CardTypeState_st &s = State();
    if (s.s_u32TunerSelectType == TUNER_TYPE_DTMB && hwVersion != 0) {
        s.s_u32TunerType = TUNER_TYPE_DTMB;
    } else {
        s.s_u32TunerType = TUNER_TYPE_DVBC;
        s.s_u32TunerSelectType = TUNER_TYPE_DVBC;
    }
}

// A card can only switch between the standards of its own hardware: the
// board value tells which pair that is (unknown values start as DVB-C).
bool InCardFamily(u32 choice)
{
    switch (FPGA_GetTunerType()) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
        return false;
    case 5:
        return choice == TUNER_TYPE_ANNEXB || choice == TUNER_TYPE_ISDBT;
    case 7:
        return choice == TUNER_TYPE_CAM || choice == TUNER_TYPE_CAM2;
    default:
        return choice == TUNER_TYPE_DVBC || choice == TUNER_TYPE_DTMB;
    }
}

u8 IsType(u32 type) { return State().s_u32TunerType == type ? 1 : 0; }

// The FPGA accessors' view of the card type, read afresh on every question.
constexpr FpgaCardType_st kFpgaCardType{
    [] { return IsType(TUNER_TYPE_DVBS2FTA); },
    [] { return static_cast<u8>(IsType(TUNER_TYPE_CAM) | IsType(TUNER_TYPE_CAM2)); },
    [] { return IsType(TUNER_TYPE_ABS); },
    Tuner_IsDVBS2CI01,
    Tuner_IsDVBS2FTA01,
    Tuner_IsABSCI,
};

}  // namespace

const char *Tuner_GetTunerTypeName(TunerType type)
{
    return type < TUNER_TYPE_NAME_COUNT ? TunerTypeName[type] : "";
}

u32 Tuner_checkType()
{
    CardTypeState_st &s = State();
    FPGA_SetCardType(&kFpgaCardType);
    RestoreSelectFiles();
    // The board revision with an attenuator answers on the EEPROM bus; it is
    // decided here, once, with the card type.
    PIN_DetectAttenuator();
    const u32 hwVersion = PIN_GetHWVerSion();
    const u32 TunerHwBoardValue = FPGA_GetTunerType();
    switch (TunerHwBoardValue) {
    case 0:
        DecideDvbcOrDtmb(hwVersion);
        break;
    case 1:
        s.s_u32TunerType = TUNER_TYPE_DVBS2;
        s.s_u8IsDVBS2CI01 = SubboardNameIs("JN-DVBS2CI-01");
        break;
    case 2:
        s.s_u32TunerType = TUNER_TYPE_DVBS2FTA;
        s.s_u8IsDVBS2FTA01 = SubboardNameIs("JN-DVBS2FTA-01");
        break;
    case 3:
        s.s_u32TunerType = TUNER_TYPE_DVBTX;
        break;
    case 4:
        s.s_u32TunerType = TUNER_TYPE_8VSB;
        break;
    case 5:
        if (s.s_u32TunerSelectTypeDvbc01 == TUNER_TYPE_ISDBT) {
            s.s_u32TunerType = TUNER_TYPE_ISDBT;
        } else {
            s.s_u32TunerType = TUNER_TYPE_ANNEXB;
            s.s_u32TunerSelectTypeDvbc01 = TUNER_TYPE_ANNEXB;
        }
        break;
    case 6:
        s.s_u32TunerType = TUNER_TYPE_ABS;
        s.s_u8IsABSCI = 1;
        break;
    case 7:
        // Rewritten at every start, so the file always names the variant.
        Tuner_SetTunerSelectType(s.s_u32TunerSelectTypeCam == TUNER_TYPE_CAM ? TUNER_TYPE_CAM : TUNER_TYPE_CAM2);
        break;
    default:
        log_printf("ERROR", "TUNER", "[%s:%d] Tuner Type error!!!!read tuner type:%x\r\n", __func__, __LINE__,
                   TunerHwBoardValue);
        DecideDvbcOrDtmb(hwVersion);
        return s.s_u32TunerType;
    }
    FPGA_CheckPortNumber();
    log_printf("INFO", "TUNER", "[%s:%d] Tuner_checkType  HW value:%d, type %s[0x%x] u8TunerNum[%u]!\r\n\r\n",
               __func__, __LINE__, static_cast<int>(TunerHwBoardValue), Tuner_GetTunerTypeName(s.s_u32TunerType),
               s.s_u32TunerType, static_cast<u32>(FPGA_GetPortNumber()));
    return s.s_u32TunerType;
}

u32 Tuner_GetTunerType()
{
    return State().s_u32TunerType;
}

u8 Tuner_IsDVBS2CI01()
{
    return State().s_u8IsDVBS2CI01;
}

u8 Tuner_IsDVBS2FTA01()
{
    return State().s_u8IsDVBS2FTA01;
}

u8 Tuner_IsABSCI()
{
    return State().s_u8IsABSCI;
}

u32 Tuner_SetTunerSelectType(u32 choice)
{
    CardTypeState_st &s = State();
    if (!InCardFamily(choice)) {
        // 0 would read as success.
        return choice != 0 ? choice : 1;
    }
    // Hardware whose version pins read 0 receives DVB-C only: the start would
    // drop the choice again, so it is refused here, where it is asked.
    if (choice == TUNER_TYPE_DTMB && PIN_GetHWVerSion() == 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] DTMB refused: hardware version 0 receives DVB-C only\r\n", __func__,
                   __LINE__);
        return choice;
    }
    switch (choice) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
        s.s_u32TunerType = choice;
        s.s_u32TunerSelectType = choice;
        StoreSelectFile(TUNER_SELECT_FILE, choice);
        return 0;
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
        s.s_u32TunerType = choice;
        s.s_u32TunerSelectTypeDvbc01 = choice;
        StoreSelectFile(TUNER_SELECT_DVBC01_FILE, choice);
        return 0;
    case TUNER_TYPE_CAM:
    case TUNER_TYPE_CAM2:
        s.s_u32TunerType = choice;
        s.s_u32TunerSelectTypeCam = choice;
        StoreSelectFile(TUNER_SELECT_CAM_FILE, choice);
        return 0;
    default:
        return choice;
    }
}

u32 Tuner_GetSelectTunerType()
{
    const CardTypeState_st &s = State();
    switch (s.s_u32TunerType) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
        return s.s_u32TunerSelectType;
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
        return s.s_u32TunerSelectTypeDvbc01;
    default:
        return s.s_u32TunerType;
    }
}

u32 Tuner_SetTxSelectMode(u32 mode)
{
    if (mode < TX_MODE_COUNT) {
        State().s_u32TxSelectMode = mode;
        StoreSelectFile(TUNER_SELECT_TX_FILE, mode);
    }
    return 0;
}

u32 Tuner_GetTxSelectMode()
{
    return State().s_u32TxSelectMode;
}

void Tuner_ResetTypeState()
{
    State() = CardTypeState_st{};
}

CardTypeState_st Tuner_GetTypeState()
{
    return State();
}

void Tuner_SetTypeState(const CardTypeState_st &state)
{
    State() = state;
}
