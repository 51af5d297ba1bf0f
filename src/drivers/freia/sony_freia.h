#pragma once
// FREIA silicon tuner behind the CXD682x's I2C repeater: the chip driver
// (power-on, terrestrial tune, sleep, RSSI, options) and the adapter that
// binds it to the family's generic tuner object. The caller opens the
// repeater. Results are the family's result codes.
#include "drivers/cxd682x/sony_common.h"

#include <array>

constexpr u8 SONY_FREIA_ADDRESS = 0xC0;
constexpr u32 SONY_FREIA_CARD_FLAGS = 0x10003080;
constexpr u32 SONY_FREIA_SYSTEM_ATSC = 9;
constexpr u32 SONY_FREIA_MIN_KHZ = 1000;
constexpr u32 SONY_FREIA_MAX_KHZ = 1200000;
extern const char *const sony_tuner_freia_version;

enum sony_freia_state_t : u32 {
    SONY_FREIA_STATE_CREATED = 0,
    SONY_FREIA_STATE_SLEEP = 1,
    SONY_FREIA_STATE_TERR = 2,
    SONY_FREIA_STATE_SAT = 3,
    SONY_FREIA_STATE_TERR_IQ = 4,
};

using sony_freia_row = std::array<u8, 14>;

struct sony_freia {
    u8 i2cAddress;
    sony_i2c_interface *i2c;
    u32 flags;
    u32 state;
    u32 frequencyKHz;
    u32 system;
    u32 symbolRateKSps;
    u8 freesatMode;
    u8 externalOvldTcMode;
    u8 agcLimiter;
    u8 qDump;
    u32 chipType;
    const sony_freia_row *table;  // 31 rows, one per system code
    u8 level1;                    // register 0x82 low five bits
    u8 level2;                    // register 0x83 low six bits
};

s32 sony_freia_Create(sony_freia *freia, u8 i2cAddress, sony_i2c_interface *i2c, u32 flags);
s32 sony_freia_Initialize(sony_freia *freia);
s32 sony_freia_terr_Tune(sony_freia *freia, u32 frequencyKHz, u32 system);
s32 sony_freia_terr_TuneEnd(sony_freia *freia);
s32 sony_freia_Sleep(sony_freia *freia);
s32 sony_freia_terr_ReadRssi(sony_freia *freia, s32 *rssi);
s32 sony_freia_SetFreesatMode(sony_freia *freia, u8 value);
s32 sony_freia_SetExternalOvldTcMode(sony_freia *freia, u8 value);
s32 sony_freia_SetAgcLimiter(sony_freia *freia, u8 value);
s32 sony_freia_SetQDump(sony_freia *freia, u8 value);
s32 sony_freia_ShiftFRF(sony_freia *freia, u32 frequencyKHz);
s32 sony_freia_SetGPO(sony_freia *freia, u8 id, u8 value);
s32 sony_freia_GetGPI(sony_freia *freia, u8 id, u8 *value);
s32 sony_freia_SetRfExtCtrl(sony_freia *freia, u8 on);
s32 sony_freia_RFFilterConfig(sony_freia *freia, u8 c1, u8 c2, u8 c3, u8 c4);
// The satellite and IQ paths this card never enters: checks only, then no
// support.
s32 sony_freia_sat_Tune(sony_freia *freia, u32 frequencyKHz, u32 system, u32 symbolRateKSps);
s32 sony_freia_terr_IQ_Tune(sony_freia *freia, u32 frequencyKHz, u32 system, u32 symbolRateKSps);
s32 sony_freia_terr_IQ_TuneEnd(sony_freia *freia);
s32 sony_freia_sat_ReadRssi(sony_freia *freia, s32 *rssi);
s32 sony_freia_terr_IQ_ReadRssi(sony_freia *freia, s32 *rssi);

// The generic tuner object of the family.
struct sony_tuner_object {
    u8 i2cAddress;
    sony_i2c_interface *i2c;
    u32 flags;
    u32 fixedValue;  // 45000; nothing reads it
    u32 rfLevelMode;     // 1 the tuner measures, 2 from the demodulator's IF AGC
    u32 satRfLevelMode;
    void *user;
    u32 frequencyKHz;
    u32 system;
    u32 bandwidth;
    u32 symbolRateKSps;
    s32 (*Initialize)(sony_tuner_object *tuner);
    s32 (*TerrCableTune)(sony_tuner_object *tuner, u32 frequencyKHz, u32 system, u32 bandwidth);
    s32 (*SatTune)(sony_tuner_object *tuner, u32 frequencyKHz, u32 system, u32 symbolRateKSps);
    s32 (*TunerSleep)(sony_tuner_object *tuner);
    s32 (*Shutdown)(sony_tuner_object *tuner);
    s32 (*ReadRFLevel)(sony_tuner_object *tuner, s32 *level);
    s32 (*CalcRFLevelFromAGC)(sony_tuner_object *tuner, u32 agc, s32 *level);
};

s32 sony_tuner_freia_Create(sony_tuner_object *tuner, u8 i2cAddress, sony_i2c_interface *i2c, u32 flags,
                            sony_freia *freia);
// The FREIA system code of a family system and bandwidth; 0 for none.
u32 sony_tuner_freia_SystemCode(u32 system, u32 bandwidth);
s32 sony_tuner_freia_SetGPO(sony_tuner_object *tuner, u8 id, u8 value);
s32 sony_tuner_freia_GetGPI(sony_tuner_object *tuner, u8 id, u8 *value);
s32 sony_tuner_freia_RFFilterConfig(sony_tuner_object *tuner, u8 c1, u8 c2, u8 c3, u8 c4);
s32 sony_tuner_freia_terr_IQ_Tune(sony_tuner_object *tuner, u32 frequencyKHz, u32 system, u32 symbolRateKSps);
