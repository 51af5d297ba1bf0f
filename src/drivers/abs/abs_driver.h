#pragma once
// ABS-S front end of each port: the HDIC2501 demodulator and the RDA5815
// tuner behind its I2C gate. Port 0 is on I2C bus 1, every other port on
// bus 0. Operations return 0 (transfer failures are printed, not returned),
// or 4 for a port beyond the driver's table, which is never touched.
#include "core/types.h"
#include "drivers/rda5815m/rda5815m_regs.h"

struct TunerStatus;

constexpr u32 ABS_DRIVER_PORTS = 8;
constexpr u32 ABS_DRIVER_BAD_PORT = 4;
constexpr u32 ABS_DRIVER_READ_FAILED = 1;
constexpr u8 HDIC2501_I2C_ADDRESS = 0x76;
constexpr u8 RDA5815_GATE_ADDRESS = 0x18;  // the tuner's 8-bit address, as the gate takes it

// Demodulator registers.
constexpr u8 HDIC2501_REG_MODE = 1;
constexpr u8 HDIC2501_REG_MODE_ALT = 3;
constexpr u8 HDIC2501_REG_ACQUIRE = 4;
constexpr u8 HDIC2501_REG_TS_FORMAT = 5;
constexpr u8 HDIC2501_REG_RESET = 6;
constexpr u8 HDIC2501_REG_GATE = 9;
constexpr u8 HDIC2501_REG_GATE_ADDRESS = 10;
constexpr u8 HDIC2501_REG_LOCK = 16;
constexpr u8 HDIC2501_REG_SYMBOL_RATE = 56;  // 56..59, least significant first
constexpr u8 HDIC2501_REG_STRENGTH_HI = 72;
constexpr u8 HDIC2501_REG_STRENGTH_LO = 73;
constexpr u8 HDIC2501_REG_SNR_LO = 101;
constexpr u8 HDIC2501_REG_SNR_HI = 102;
constexpr u8 HDIC2501_REG_STREAM = 160;
constexpr u8 HDIC2501_REG_BER_LO = 161;
constexpr u8 HDIC2501_REG_BER_HI = 162;
constexpr u8 HDIC2501_LOCK_MASK = 0x60;

u32 HDIC2501_WriteRegister(u8 port, u8 reg, u8 value);
// *value is 0 and the result ABS_DRIVER_READ_FAILED when the read failed
// (most callers go on regardless, as the chip's sequences do).
u32 HDIC2501_ReadRegister(u8 port, u8 reg, u8 *value);
u32 RDA5815_ABS_WriteReg(u8 port, u8 reg, u8 value);

u32 HDIC2501_Init(u8 port);
// Intermediate frequency in MHz, symbol rate in kS/s.
u32 HDIC2501_LockChannel(u8 port, u32 freqMHz, u32 symbolRateKsps);
// *lock 1 when register 16 has bits 6 and 5 set; *raw the register.
u32 HDIC2501_IsDemodLocked(u8 port, u8 *lock, u8 *raw);
// Reception fields of a locked port.
u32 HDIC2501_GetStatus(u8 port, TunerStatus *status);
u32 HDIC2501_SetTuner(u8 port, u32 freqMHz, u32 symbolRateKsps);
u32 HDIC2501_OpenTunerI2C(u8 port, u8 tunerAddress);
u32 HDIC2501_CloseTunerI2C(u8 port);
// Mode 0 also writes the symbol rate (S/s).
u32 HDIC2501_SetParameters(u8 port, u8 mode, u32 symbolRate);
u32 HDIC2501_SetSymbolRate(u8 port, u32 symbolRate);
u32 HDIC2501_SoftReset(u8 port);
u32 HDIC2501_InitReg(u8 port);
u32 HDIC2501_SetTsFormat(u8 port, u8 format);
u32 HDIC2501_GetMode(u8 port, u8 *constellation, u8 *codeRate, u8 *generic, u8 *ccm, u8 *rollOff, u8 *tsId,
                     u8 *modeReg);
u32 HDIC2501_GetSignalSNR(u8 port, double *snrDb);
u32 HDIC2501_GetLdpcBER(u8 port, double *ber);
u32 HDIC2501_GetFieldStrength(u8 port, u32 *strength);
u32 RDA5815_ABS_Initial(u8 port);
u32 RDA5815_ABS_Set(u8 port, u32 freqMHz, u32 symbolRateKsps);

// FEC code of the mode register's code-rate bits (value AND 0x3C).
u8 HDIC2501_FecCode(u8 codeRate);
// Filter register value for a symbol rate in kS/s.
u8 RDA5815_FilterValue(u32 symbolRateKsps);
// The intermediate frequency (kHz) of the port's last tuning; 0 before any.
u32 HDIC2501_GetLastFrequency(u8 port);
// 1 when the tuner did not take a write of the port's last tuning.
u8 HDIC2501_TunerFault(u8 port);
// Tests: last frequencies back to 0.
void HDIC2501_ResetState();
