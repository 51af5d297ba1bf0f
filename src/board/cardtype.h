#pragma once
// Card type: which variant of the receiver family this card is, decided once
// at start from the FPGA's board value, and the stored standard choices of
// the cards that can receive two standards.
#include "core/types.h"

using TunerType = u32;

constexpr TunerType TUNER_TYPE_DVBC = 0;
constexpr TunerType TUNER_TYPE_DVBS2 = 1;      // DVB-S/S2 with Common Interface
constexpr TunerType TUNER_TYPE_DTMB = 2;
constexpr TunerType TUNER_TYPE_DVBS2FTA = 3;   // DVB-S/S2 free-to-air
constexpr TunerType TUNER_TYPE_DVBTX = 4;      // DVB-T/T2 (and the multi-standard variant)
constexpr TunerType TUNER_TYPE_8VSB = 5;
constexpr TunerType TUNER_TYPE_ANNEXB = 6;
constexpr TunerType TUNER_TYPE_ISDBT = 7;
constexpr TunerType TUNER_TYPE_CAM = 8;        // CAM card, first variant
constexpr TunerType TUNER_TYPE_CAM2 = 9;       // CAM card, second variant
constexpr TunerType TUNER_TYPE_DVBC02 = 10;    // named only
constexpr TunerType TUNER_TYPE_DVBC03 = 11;    // named only
constexpr TunerType TUNER_TYPE_ABS = 12;       // ABS-S with Common Interface
constexpr TunerType TUNER_TYPE_UNKNOW = 13;    // named only
constexpr TunerType TUNER_TYPE_NONE = 14;      // before detection: no name, no model name

constexpr u32 TUNER_TYPE_NAME_COUNT = 14;
// Indexed by the card type code.
extern const char *const TunerTypeName[TUNER_TYPE_NAME_COUNT];
// The name of a code, "" for 14 and above.
const char *Tuner_GetTunerTypeName(TunerType type);

// The select files, fixed paths (4-byte raw u32 images, little-endian).
constexpr const char *TUNER_SELECT_FILE = "/ombrix_data/tuner_type.config";
constexpr const char *TUNER_SELECT_DVBC01_FILE = "/ombrix_data/tuner_type_dvbc01.config";
constexpr const char *TUNER_SELECT_CAM_FILE = "/ombrix_data/tuner_type_cam.config";
constexpr const char *TUNER_SELECT_TX_FILE = "/ombrix_data/tuner_type_tx.config";

// Detection at start-up: restores the select files, maps the board value to
// the card type, fixes the port count. Never fails.
u32 Tuner_checkType();
// The card type; 14 before detection.
u32 Tuner_GetTunerType();
u8 Tuner_IsDVBS2CI01();
u8 Tuner_IsDVBS2FTA01();
u8 Tuner_IsABSCI();

// 0, 2, 6, 7, 8, 9: the card type becomes the choice and its file is stored;
// result 0 (a failed store is only logged). Anything else: the value itself.
u32 Tuner_SetTunerSelectType(u32 choice);
u32 Tuner_GetSelectTunerType();
// Modes 0..4 are stored; 5 or more are ignored. Always 0.
u32 Tuner_SetTxSelectMode(u32 mode);
u32 Tuner_GetTxSelectMode();

// Tests: back to the state before detection.
void Tuner_ResetTypeState();
// Tests: the detection's outcome whole, and back to one taken so (a fuzz
// target switching among card types it detected once each).
struct CardTypeState_st {
    u32 s_u32TunerType = TUNER_TYPE_NONE;
    u32 s_u32TunerSelectType = TUNER_TYPE_DVBC;
    u32 s_u32TunerSelectTypeDvbc01 = TUNER_TYPE_ANNEXB;
    u32 s_u32TunerSelectTypeCam = TUNER_TYPE_CAM2;
    u32 s_u32TxSelectMode = 0;
    u8 s_u8IsDVBS2CI01 = 0;
    u8 s_u8IsDVBS2FTA01 = 0;
    u8 s_u8IsABSCI = 0;
};
CardTypeState_st Tuner_GetTypeState();
void Tuner_SetTypeState(const CardTypeState_st &state);
