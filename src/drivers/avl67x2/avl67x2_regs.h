#pragma once
// AVL67X2 register access (24-bit addresses, big-endian values), the
// receiver command interface, the byte-order and 64-bit helpers and the
// identity reads. Every result is a 16-bit bit set, OR-ed along a sequence.
#include "core/types.h"
#include "drivers/avl67x2/avl67x2_bsp.h"

#include <mutex>

constexpr u16 AVL67X2_EC_OK = 0;
constexpr u16 AVL67X2_EC_SEM_FAIL = 1;
constexpr u16 AVL67X2_EC_GENERAL_FAIL = 2;
constexpr u16 AVL67X2_EC_I2C_FAIL = 4;
constexpr u16 AVL67X2_EC_RUNNING = 0x10;
constexpr u16 AVL67X2_EC_SLEEP = 0x40;
constexpr u16 AVL67X2_EC_NOT_SUPPORTED = 0x80;

constexpr u32 AVL67X2_PORTS = 4;
constexpr u32 AVL67X2_REG_RX_CMD = 0x200;
constexpr u32 AVL67X2_REG_RX_LAST_CMD = 0x202;
constexpr u32 AVL67X2_REG_SP_CMD = 0xA00200;
constexpr u32 AVL67X2_REG_FAMILY_ID = 0x40000;
constexpr u32 AVL67X2_REG_CHIP_ID = 0x100120;
constexpr u16 AVL67X2_READ_CHUNK = 64;
constexpr u16 AVL67X2_WRITE_CHUNK = 60;
constexpr u16 AVL67X2_FW_CHUNK = 61;
constexpr u32 AVL67X2_CMD_POLL_MS = 10;
constexpr u32 AVL67X2_CMD_MAX_DELAYS = 201;

enum AVL67X2_RxCmd : u8 {
    RxCmdInitStep1 = 1,
    RxCmdAcquire = 2,
    RxCmdHalt = 3,
    RxCmdSleep = 7,
    RxCmdWake = 8,
    RxCmdMemTest = 16,
    RxCmdInitStep2 = 18,
};

struct AVL67X2_U64 {
    u32 uiHighWord;
    u32 uiLowWord;
};

struct AVL67X2_ChipData;

// One operation slot of a standard's receiver.
using AVL67X2_InitFn = u16 (*)(u8 port, AVL67X2_ChipData *chip);
using AVL67X2_LockFn = u16 (*)(u8 port, u8 *locked, AVL67X2_ChipData *chip);
using AVL67X2_SnrFn = u16 (*)(u8 port, s32 *snr, AVL67X2_ChipData *chip);
using AVL67X2_SqiFn = u16 (*)(u8 port, u16 *sqi, AVL67X2_ChipData *chip);
using AVL67X2_BerFn = u16 (*)(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip);

// A caller-supplied patch image.
struct AVL67X2_FwRef {
    const u8 *data;
    u32 size;
};

// The error-statistics block of a chip.
struct AVL67X2_ErrorStats {
    u16 patternSynced;
    u16 lostLock;
    AVL67X2_U64 accBits;
    AVL67X2_U64 accBitErrors;
    AVL67X2_U64 totalBits;
    AVL67X2_U64 totalBitErrors;
    AVL67X2_U64 accPackets;
    AVL67X2_U64 accPacketErrors;
    AVL67X2_U64 totalPackets;
    AVL67X2_U64 totalPacketErrors;
    u32 ber;
    u32 per;
};

// The chip object of a port; the I2C address comes first.
struct AVL67X2_ChipData {
    u16 usI2CAddr;
    AVL67X2_Semaphore semRx;
    u32 eCurrentMode;  // standard: 0 DVB-C, 2 DVB-T/T2, 3 ISDB-T
    u32 clockSelect;
    u32 dvbtxIfHz;
    u32 dvbtxInputOption;
    u32 dvbtxInputPath;
    u32 isdbtInputPath;
    u32 isdbtBandwidth;
    u32 isdbtIfHz;
    u32 isdbtInputOption;
    u32 dvbcInputPath;
    u32 dvbcIfHz;
    u32 dvbcSymbolRate;
    u32 dvbcInputOption;
    u32 dvbcStandard;  // 0 Annex A, 1 Annex B
    u32 tsMode;
    u32 tsClockEdge;
    u32 tsClockMode;
    u32 tsSerialPin;
    u32 tsSerialOrder;
    u32 tsSerialSyncPulse;
    u32 tsErrorBit;
    u32 tsErrorPolarity;
    u32 tsValidPolarity;
    u32 tsPacketLength;
    u32 tsParallelOrder;
    u32 tsParallelPhase;
    u32 coreClockHz;
    u32 outputClockHz;
    u32 adcClockHz;
    AVL67X2_InitFn initialize;
    AVL67X2_LockFn getLockStatus;
    AVL67X2_SnrFn getSNR;
    AVL67X2_SqiFn getSignalQuality;
    AVL67X2_BerFn getPrePostBER;
    u8 fwSupplied;
    AVL67X2_FwRef dvbtxFw;
    AVL67X2_FwRef isdbtFw;
    AVL67X2_FwRef dvbcFw;
    AVL67X2_ErrorStats stats;
    u8 tcAgcDisabled;
    u8 tsOutputDisabled;
    u8 sleeping;
};

// Held across each register access and each command of a port, innermost.
std::recursive_mutex &AVL67X2_PortMutex(u8 port);

u16 AVL67X2_I2CRead(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length);
u16 AVL67X2_I2CRead8(u8 port, u16 i2cAddress, u32 reg, u8 *out);
u16 AVL67X2_I2CRead16(u8 port, u16 i2cAddress, u32 reg, u16 *out);
u16 AVL67X2_I2CRead32(u8 port, u16 i2cAddress, u32 reg, u32 *out);
u16 AVL67X2_I2CReadDirect(u8 port, u16 i2cAddress, u8 *buffer, u16 length);
// buffer = 3 address bytes + payload; left as it was.
u16 AVL67X2_I2CWrite(u8 port, u16 i2cAddress, const u8 *buffer, u16 size);
u16 AVL67X2_I2CWrite8(u8 port, u16 i2cAddress, u32 reg, u8 value);
u16 AVL67X2_I2CWrite16(u8 port, u16 i2cAddress, u32 reg, u16 value);
u16 AVL67X2_I2CWrite32(u8 port, u16 i2cAddress, u32 reg, u32 value);
u16 AVL67X2_I2CWriteDirect(u8 port, u16 i2cAddress, const u8 *buffer, u16 length);
u16 AVL67X2_I2CWriteFW(u8 port, u16 i2cAddress, u32 reg, const u8 *data, u32 length);

void AVL67X2_ChunkAddr(u32 address, u8 *out3);
void AVL67X2_Chunk16(u16 value, u8 *out2);
void AVL67X2_Chunk32(u32 value, u8 *out4);
u16 AVL67X2_DeChunk16(const u8 *in2);
u32 AVL67X2_DeChunk32(const u8 *in4);
// The big-endian word at data + *offset; *offset advances by 4.
u32 AVL67X2_PatchRead32(const u8 *data, u32 *offset);

void AVL67X2_Multiply32(AVL67X2_U64 *out, u32 a, u32 b);
void AVL67X2_AddScaled32To64(AVL67X2_U64 *v, u32 a);
void AVL67X2_Add32To64(AVL67X2_U64 *v, u32 a);
// x / y as 32 bits; 0 for a zero divisor or a quotient that does not fit.
u32 AVL67X2_Divide64(AVL67X2_U64 y, AVL67X2_U64 x);

// The only writer of the receiver command register.
u16 AVL67X2_IBaseSendRxOPWait(u8 port, u8 opcode, AVL67X2_ChipData *chip);
u16 AVL67X2_IBaseGetRxOPStatus(u8 port, const AVL67X2_ChipData *chip);
u16 AVL67X2_IBaseGetLastCommand(u8 port, u8 *opcode, const AVL67X2_ChipData *chip);
u16 AVL67X2_IBaseSendSPRxOPWait(u8 port, u8 opcode, AVL67X2_ChipData *chip);
u16 AVL67X2_IBaseGetSPRxOPStatus(u8 port, const AVL67X2_ChipData *chip);
// 0, or 1 when the command semaphore cannot be made.
u16 AVL67X2_InitSemaphore(AVL67X2_ChipData *chip);

u16 AVL67X2_GetFamilyID(u8 port, u32 *familyId, const AVL67X2_ChipData *chip);
// 2 for a port above 3; *chipId 0 when nothing could be read.
u16 AVL67X2_GetChipID(u8 port, u32 *chipId, const AVL67X2_ChipData *chip);
