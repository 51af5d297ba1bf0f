#pragma once
// ST STV0373 8VSB demodulator of the ATSC card below hardware version 2, with
// an MxL608 behind its I2C repeater, on the four input ports. Register layer
// (single registers and fields over the generic tuner I2C access), the
// acquisition, and the port API the tuner framework calls. Ports 0 and 2 at
// 0x0C, ports 1 and 3 at 0x0D. The repeater is opened only inside the tuner
// I2C semaphore and closed on every path.
#include "core/types.h"
#include "drivers/mxl608/mxl608_ops.h"
#include "drivers/stv0373/stv0373_regs.h"

#include <string_view>

constexpr u32 STV0373_PORTS = 4;
inline constexpr const char *STV0373_DEFAULTS_FILE = "/ombrix_app/app/stv0373_defaults.json";

// FE373Error.
constexpr u32 FE_373_NO_ERROR = 0;
constexpr u32 FE_373_REPEATER_ERROR = 5;
constexpr u32 FE_373_INVALID_HANDLE = 7;
constexpr u32 FE_373_CHIP_ERROR = 13;
constexpr u32 FE_373_SEARCH_FAILED = 14;
// A field write whose read or write failed on the bus.
constexpr s32 D0373_BUS_FAIL = 4;

// VSBSearchStatus.
constexpr s32 VSB_AGC_OK = 0;
constexpr s32 VSB_AGC_SATURATED = 1;
constexpr s32 VSB_FSM1_LOCKED = 8;
constexpr s32 VSB_FSM1_TIMEOUT = 9;
constexpr s32 VSB_FSM2_LOCKED = 10;
constexpr s32 VSB_FSM2_TIMEOUT = 11;

struct STV0373ChipHandle {
    u8 u8I2cAddress;
    u8 u8Port;
    u32 u32RegCount;
    D0373RegEntry *pRegMap;
    s32 s32Error;  // 0 none, 2 register run outside the map
    u8 u8Abort;
};

struct VSBSearchState {
    STV0373ChipHandle *hDemod;
    STV0373ChipHandle *hTuner;
    s32 s32Status;
    u32 u32Clock;
    u32 u32FrequencyKHz;
    s32 s32OffsetHz;
    u32 u32Fsm1TimeoutMs;
    u32 u32Fsm2TimeoutMs;
    u32 u32IfSelect;
    u32 u32LockedFrequencyKHz;
    s32 s32ErrorCode;
    s32 s32ErrorDetail;
};

struct VSBSignalInfo {
    u8 u8Locked;
    s32 s32CnDbX10;
    s32 s32Ber;
};

struct VSBSearchRequest {
    u32 u32FrequencyKHz;
    u32 u32IfSelect;
    u32 u32Fsm1TimeoutMs;
    u32 u32Fsm2TimeoutMs;
};

struct VSBSearchResult {
    u32 u32LockedFrequencyKHz;
    u8 u8Locked;
    s32 s32OffsetHz;
};

struct STV0373Block {
    u8 u8I2cAddress;
    u32 u32TsClockPolarity;
    u32 u32TsMode;
    u32 u32ReferenceClock;
    VSBSearchState search;
    VSBSignalInfo info;
};

// What a status read hands the framework: BER exponent, quality, level.
struct AtscSignalReport {
    u32 u32BerWord;
    u32 u32CnValue;
    s32 s32RfLevel;
};
static_assert(sizeof(AtscSignalReport) == 12);

extern const u16 stv373I2CAddr[4];

// ---- register layer ----
s32 D0373_ChipSetOneRegister(u8 port, STV0373ChipHandle *handle, u16 reg, u8 value);
// 0 when the read failed.
u8 D0373_ChipGetOneRegister(u8 port, STV0373ChipHandle *handle, u16 reg);
// The handle's error state, or D0373_BUS_FAIL when the read or the write
// failed (no write follows a failed read).
s32 D0373_ChipSetField(u8 port, STV0373ChipHandle *handle, D0373FieldId field, s32 value);
u8 D0373_ChipGetField(u8 port, STV0373ChipHandle *handle, D0373FieldId field);
u16 D0373_ChipGetRegAddress(D0373FieldId field);
u8 D0373_ChipGetFieldMask(D0373FieldId field);
u8 D0373_ChipGetFieldSign(D0373FieldId field);
u8 D0373_ChipGetFieldPosition(u8 mask);
u8 D0373_ChipGetFieldBits(u8 mask, u8 position);
s32 D0373_ChipUpdateDefaultValues(STV0373ChipHandle *handle, const D0373RegEntry *table);
s32 D0373_ChipGetRegisterIndex(STV0373ChipHandle *handle, u16 reg);
s32 D0373_ChipCheckHandle(STV0373ChipHandle *handle);
s32 D0373_ChipCheckRegRange(STV0373ChipHandle *handle, u16 reg, s32 count, s32 *index);
void D0373_ChipAbort(STV0373ChipHandle *handle, u8 flag);
void D0373_ChipWaitOrAbort(STV0373ChipHandle *handle, u32 ms);
u8 STV0373_Version(u8 port);

// The default register table: rows parsed from the JSON text
// {"registers": [["0x00", "0x11"], ...]} (numbers or hex text, at most 207
// rows, each register and value 0-255); 0, or 1 when the text is refused as
// a whole (no row of a refused text is used).
u32 D0373_ParseDefaults(std::string_view text, D0373RegEntry *rows, u32 capacity, u32 *count);
// Reads STV0373_DEFAULTS_FILE again at the next bring-up (tests).
void D0373_ForgetDefaults();
// The rows the bring-up writes (after a bring-up loaded them).
u32 D0373_DefaultCount();

// ---- acquisition ----
u32 FE_373_Init(u8 port, STV0373Block *block, u8 mode);
u32 FE_373_Search(u8 port, STV0373Block *block, const VSBSearchRequest *request, VSBSearchResult *result);
s32 FE_373_Algo(u8 port, VSBSearchState *state);
u8 FE_373_Status(u8 port, STV0373ChipHandle **slot);
u32 FE_373_GetSignalInfo(u8 port, STV0373ChipHandle **slot, VSBSignalInfo *info);
s32 FE_373_GetCarrierToNoiseRatio(u8 port, STV0373ChipHandle *handle);
s32 FE_373_GetBitErrorRate(u8 port, STV0373ChipHandle *handle);
u32 STV373_RepeaterFn(u8 port, STV0373ChipHandle *handle, u8 on);
u32 FE_STV0373VSB_SetTS_Parallel_Serial(u8 port, STV0373ChipHandle *handle, u32 mode);
u32 FE_STV0373VSB_SetCLK_Polarity(u8 port, STV0373ChipHandle *handle, u32 mode);
void FE_373_SetInternalError(s32 code, s32 detail, VSBSearchState *pair);
u32 FE_373e_GetAD12clkFreq(u8 port, STV0373ChipHandle *handle, u32 reference);
u32 Calc_NCOcnst(u32 f, u32 fs);
u32 Calc_vcxoOffset(u32 rate, u32 fs);
s32 Get_NCOerr_Value(u8 port, STV0373ChipHandle *handle);
s32 Get_FrequencyOffset(u8 port, STV0373ChipHandle *handle, u32 clock);
s32 CheckAGC_VSB(u8 port, STV0373ChipHandle *handle);
s32 FE_373_GetPowerEstimation(u8 port, STV0373ChipHandle *handle);
u32 FE_373_GetSegmentErrorRate(u8 port, STV0373ChipHandle *handle);
u32 GetBERPeriod(u8 port, STV0373ChipHandle *handle);
u32 GetSERPeriod(u8 port, STV0373ChipHandle *handle);
u32 Get_VCXOerr_Value(u8 port, STV0373ChipHandle *handle);
u32 FE_373_Term(STV0373ChipHandle *handle);

// ---- port API ----
STV0373Block *STV073GetBlockHandle(u8 port);
s32 demod_STV0373_I2cCheck(u8 port);
// The bus error (4) when the chip took none of its registers.
s32 demod_STV0373_Init(u8 port, u8 mode);
s32 demod_STV0373_Search(u8 port, u32 frequencyKHz, u8 *locked);
s32 demod_STV0373_Tracking(u8 port, u8 *locked);
// FE_373_CHIP_ERROR when the tuner's power read failed: the BER word and
// C/N are filled, the level is left as the caller had it.
s32 demod_STV0373_GetInfo(u8 port, AtscSignalReport *report);
s32 demod_STV0373_Close(u8 port);
s32 demod_STV0373_Term(u8 port);
s32 demod_STV0373_StandbyMode(u8 port);
s32 demod_STV0373_Abort(u8 port);
s32 stv0373_search(u8 port, u32 frequencyKHz);
u8 stv0373_lock(u8 port);
s32 stv0373_status(u8 port, AtscSignalReport *report);
u32 Prepare_373_LLA_CnrMap(u32 figure);
s32 Prepare_373_LLA_RflevelMap(s32 key);
// 7 less the decimal digits of the BER figure.
u32 STV0373_BerWord(s32 ber);
// The port's tuner record.
MxL608TunerRecord *STV0373_TunerRecord(u8 port);
