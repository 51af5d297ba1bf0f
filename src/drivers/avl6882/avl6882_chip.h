#pragma once
// The AVL6882 chip object of each port and its base services.
#include "core/types.h"
#include "drivers/avl6882/avl6882_bsp.h"
#include "drivers/avl6882/avl6882_regs.h"

constexpr u32 AVL6882_FAMILY_ID = 0x68624955;
constexpr u16 AVL6882_ADDRESS_EVEN_PORTS = 0x15;
constexpr u16 AVL6882_ADDRESS_ODD_PORTS = 0x14;

// The receiver operations of the running standard.
struct AVL6882_RxOps {
    u16 (*Initialize)(u8 port);
    u16 (*GetLockStatus)(u8 *locked, u8 port);
    u16 (*GetSNR)(u32 *snr, u8 port);
    u16 (*GetSignalQuality)(u16 *sqi, u8 port);
    u16 (*GetPrePostBER)(u32 *ber, u32 type, u8 port);
};

struct ChipInternal6882 {
    u16 usI2CAddr;
    u32 familyID;
    u32 refClockIndex;
    u32 curStandard;
    AVL6882_Semaphore semRx;
    u32 demodClockHz;
    u32 fecClockHz;
    u32 mpegClockHz;
    u32 adcClockHz;
    u32 refClockHz;
    u32 pllClock4Hz;
    u32 pllClock5Hz;
    u32 tsMode;
    u32 tsClockEdge;
    u32 tsClockMode;  // 0: SetTSMode6882 also programs the TS clock
    u8 fwSupplied;  // 1: the patch images below instead of the built-in ones
    struct {
        const u8 *data;
        u32 size;
    } suppliedImages[4];  // DVB-T/T2, DVB-S/S2, ISDB-T, DVB-C
    u32 patchVariables[32];
    // serial pin, serial bit order, serial sync pulse, error bit, error
    // polarity, valid polarity, packet length, parallel order, parallel phase
    u32 tsOptions[9];
    u8 tcAgcOff;
    u8 sAgcOff;
    u8 tsOutputOff;
    u8 gpioState[2];  // pins 0 and 1: 0, 1 or 2
    u32 dvbTxConfig[3];  // IF input selector, IF Hz, receiver option
    u32 dvbSxConfig[2];  // AGC polarity, DiSEqC transmit setting
    u32 isdbtConfig[4];  // IF input selector, bandwidth code, IF Hz, receiver option
    u32 dvbcConfig[5];   // IF input selector, IF Hz, symbol rate, receiver option, standard
    u32 dtmbConfig[4];
    AVL6882_RxOps rx;
    AVL6882_Semaphore semDiseqc;
    u32 diseqcState;
    u8 registerBasesLoaded;
    u16 statsAuxFlag;
    u16 statsInvalid;
    AVL6882_U64 berBitTotal, berErrTotal, berBitSum, berErrSum;
    AVL6882_U64 perPktTotal, perErrTotal, perPktSum, perErrSum;
    u32 lastBER;
    u32 lastPER;
    u8 sleeping;
};

// nullptr for a port above 3.
ChipInternal6882 *AVL6882_Chip(u8 port);
// Tests: every chip object as at power-on (error totals, options, standard);
// the locks are destroyed and made again by the next InitSemaphore6882.
void AVL6882_ResetChipObjects();
// The chip's receiver-command lock; nullptr until InitSemaphore6882 made it.
AVL6882_Semaphore *AVL6882_CommandLock(u8 port);
// The family id word at 0x040000 through the board layer (no gsemI2C);
// *id := 0 when the read failed.
u16 GetFamilyID6882(u8 port, u32 *id);
// Clocks, processor start and the first patch load of the current standard.
u16 IBase_Initialize6882(u8 port);
// 0 when the firmware runs, 2 when not yet, or the read failure.
u16 IBase_CheckChipReady6882(u8 port);
u16 SetPLL6882(u8 port);
u16 SetPLL0_6882(u8 port);
// *standard := the running standard (0 when the read failed).
u16 GetMode6882(u32 *standard, u8 port);
u16 SetTSMode6882(u8 port);
u16 TunerI2C_Initialize6882(u8 port);
// TS options: each kept in the chip object and, but the error bit, written
// as an 8-bit register.
u16 SetTSSerialPin6882(u32 value, u8 port);
u16 SetTSSerialOrder6882(u32 value, u8 port);
u16 SetTSSerialSyncPulse6882(u32 value, u8 port);
u16 SetTSErrorBit6882(u32 value, u8 port);
u16 SetTSErrorPola6882(u32 value, u8 port);
u16 SetTSValidPola6882(u32 value, u8 port);
u16 SetTSPacketLen6882(u32 value, u8 port);
u16 SetTSParallelOrder6882(u32 value, u8 port);
u16 SetTSParallelPhase6882(u32 value, u8 port);
u16 EnableTSOutput6882(u8 port);
u16 DisableTSOutput6882(u8 port);
u16 EnableTCAGC6882(u8 port);
u16 DisableTCAGC6882(u8 port);
u16 EnableSAGC6882(u8 port);
u16 DisableSAGC6882(u8 port);
u16 Initilize_GPIOStatus6882(u8 port);
u16 SetGPIOStatus6882(u8 port);
// Standards a chip code supports (DVB-T/T2, DVB-S/S2, ISDB-T, DVB-C order
// of the code table); an unknown code leaves the list.
void GetValidModeList0_6882(u8 list[4], u32 chipCode);
u16 TestSDRAM6882(u32 *first, u32 *second, u8 port);
// Makes, once per process and port, the command and DiSEqC locks, and once
// gsemI2C; the DiSEqC state goes to 0.
u16 InitSemaphore6882(u8 port);
// The chip's DiSEqC lock; nullptr until InitSemaphore6882 made it.
AVL6882_Semaphore *AVL6882_DiseqcLock(u8 port);
// Register block bases, only for the expected family id.
void IBase_LoadRegisterBaseAddr6882(u8 port);
// Receiver commands 3, 1, 17, 18, then the standard's Initialize operation.
u16 IRx_Initialize6882(u8 port);
// The five operations of standard 0..3; other standards keep the old ones.
u16 SetInternalFunc6882(u32 standard, u8 port);
u16 IBase_SetSleepClock6882(u8 port);
u16 SetSleepPLL0_6882(u8 port);
