#pragma once
// AVL6381 boot: chip identifier, PLLs for the crystal and standard, the
// firmware download from a checked image, the memory map, the processor
// start, the readiness wait, then the receiver and TS output set-up from the
// port's stored settings. Also the version readout and the custom image.
#include "core/types.h"

#include <span>

constexpr u32 AVL6381_CHIP_ID_FREEZE = 14;
constexpr u32 AVL6381_PLL_ENTRIES = 8;

struct AVL6381BoardConfig {
    u8 mode;  // 0 DTMB, 1 DVB-C
    u32 crystalIndex;
    u32 dtmbAdcInput;
    u32 dvbcAdcInput;
    u32 dtmbIfHz;
    u32 dvbcIfHz;
    u32 dtmbSymbolRateSps;
    u32 dvbcSymbolRateSps;
    u32 mpegSerial;
    u32 mpegClockPolarity;
    u32 mpegContinuousOff;
};

struct AVL6381PLLEntry {
    u32 referenceClockHz;
    u8 pll1RefDiv, pll1FbDiv, pll1Band, pll1OutDiv;
    u32 demodClockHz;
    u8 pll2RefDiv, pll2FbDiv, pll2Band, pll2OutDivA, pll2OutDivB, pll2OutDivC;
    u8 adcHalfRate;
    u32 pllSetting1;
    u32 pllSetting2;
    u32 fecClockHz;
    u32 sdramClockHz;
    u32 adcClockHz;
};

struct AVL6381VersionPart {
    u8 major;
    u8 minor;
    u16 build;
};
struct AVL6381Version {
    AVL6381VersionPart chip;
    AVL6381VersionPart driver;
    AVL6381VersionPart firmware;
};

// gAVL6381PLLConfig[port][crystalIndex x 2 + (1 for DVB-C)]; nullptr outside.
const AVL6381PLLEntry *AVL6381_PLLEntry(u8 port, u32 entry);
// 1 when the port's last boot read the freeze chip identifier.
u8 AVL6381_FreezeFlag(u8 port);

u16 AVL6381_GetChipID(u8 port, u16 i2cAddress, u32 *id);
u16 SetPLL_6381(const AVL6381PLLEntry *entry, u8 port);
u16 DigitalCoreReset_6381(u8 port);
u16 IBase_Initialize_6381(const AVL6381PLLEntry *entry, u8 port);
// 2 without writing a register when the image the port needs was refused.
u16 AVL6381_Initialize(u16 i2cAddress, const AVL6381BoardConfig *config, u8 port);
u16 GetVersion_6381(AVL6381Version *version, u8 port);
u16 GetMode_6381(u8 *mode, u8 port);
// The next boots download this image; 2 (and nothing kept) when it fails
// the record check. An empty image goes back to the shipped ones.
u16 ResetFwData_6381(std::span<const u8> image, u8 port);
